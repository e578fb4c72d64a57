// Signal handling of the korvalin command: a signal is no power failure, so
// it only asks the machine to stop; the machine and the DOS program do the
// rest at their next safe point. A machine that has not ended 2 s after its
// own grace time (it cannot: it is stuck outside the emulated hardware) is
// ended by the alarm with the same exit code.
#include "host/signals.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "core/runlog.h"

namespace host {

namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
constexpr unsigned kAlarmSeconds = pc::Machine::kStopGraceNs / pc::kNsPerSecond + 2;
pc::Machine* volatile g_stopping = nullptr;
volatile sig_atomic_t g_first_signal = 0;

void OnStopSignal(int signo) {
  if (g_first_signal == 0) {
    g_first_signal = signo;
    alarm(kAlarmSeconds);
  }
  if (pc::Machine* m = g_stopping) m->RequestStop(signo);
}

void OnAlarm(int) {
  // The terminal is given back before the line, so that the line stays.
  pc::EndAbruptly(128 + g_first_signal, "korvalin: the program did not stop in time; ended at once\n");
}

void SetAction(int signo, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signo, &action, nullptr);
}

}  // namespace

void InstallStopSignals(pc::Machine& m) {
  g_stopping = &m;
  SetAction(SIGALRM, OnAlarm);
  for (int s : kStopSignals) SetAction(s, OnStopSignal);
}

void RemoveStopSignals() {
  alarm(0);
  for (int s : kStopSignals) SetAction(s, SIG_DFL);
  SetAction(SIGALRM, SIG_DFL);
  g_stopping = nullptr;
}

std::string SignalName(int signo) {
  switch (signo) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGTERM: return "SIGTERM";
    default: return "signal " + std::to_string(signo);
  }
}

void ReportRunEnd(const pc::Machine& m) {
  for (const LostSectorRecord& s : LostSectors)
    std::fprintf(stderr,
                 "korvalin: data lost: drive %02Xh cylinder %u head %u sector %u (logical sector %u)\n",
                 unsigned(s.Drive), unsigned(s.Cylinder), unsigned(s.Head), unsigned(s.Sector),
                 unsigned(s.LogicalSector));
  const int signo = m.StopSignal();
  if (signo == 0) return;
  if (m.StopWasImmediate()) {
    std::fprintf(stderr,
                 "korvalin: %s: ended at once; the tracks in work at that moment may have lost their data\n",
                 SignalName(signo).c_str());
    return;
  }
  const std::string what = StoppedOperation.empty() ? "no disk operation was under way" : StoppedOperation;
  const std::string loss = LostSectors.empty() ? "no data was lost"
                                               : "no data was lost but the sectors named above";
  std::fprintf(stderr, "korvalin: %s: %s; %s\n", SignalName(signo).c_str(), what.c_str(), loss.c_str());
}

void TraceLostSectors(pc::Machine& m) {
  for (const LostSectorRecord& s : LostSectors) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "{\"t_us\":%llu,\"lost\":{\"drive\":%u,\"cylinder\":%u,\"head\":%u,\"sector\":%u,\"lba\":%u}}",
                  (unsigned long long)(m.Now() / 1000), unsigned(s.Drive), unsigned(s.Cylinder),
                  unsigned(s.Head), unsigned(s.Sector), unsigned(s.LogicalSector));
    m.TraceLine(line);
  }
}

}  // namespace host
