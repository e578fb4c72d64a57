// Every handler is installed here, through one sigaction wrapper.
#include "host/signals.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <unistd.h>

#include "host/frontend/pacing.h"

namespace host {

namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
constexpr unsigned kAlarmSeconds = pc::Machine::kStopGraceNs / pc::kNsPerSecond + 2;
pc::Machine* volatile g_stopping = nullptr;
volatile sig_atomic_t g_first_signal = 0;
volatile sig_atomic_t g_holding = 0;
// What the alarm's line adds: the outputs an abrupt end leaves unwritten.
char g_abrupt_note[1024] = "";

// `blocking`: the handler runs with the stop signals and the alarm held,
// so that one stop signal's handler is done before the next one's begins.
void SetAction(int signo, void (*handler)(int), int flags, bool blocking = false) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  if (blocking) {
    for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
    sigaddset(&action.sa_mask, SIGALRM);
  }
  action.sa_flags = flags;
  sigaction(signo, &action, nullptr);
}

// The host's screen back, then the signal's own ending.
void EndAsTheSignalDoes(int signo) {
  pc::RunAbruptEndHook();
  SetAction(signo, SIG_DFL, 0);
  raise(signo);
}

void NoteFirst(int signo) {
  if (g_first_signal != 0) return;
  g_first_signal = signo;
  alarm(kAlarmSeconds);
}

void OnStopSignal(int signo) {
  if (g_holding) {
    // The end of the run is writing its outputs: the process ends with the
    // run's code once they are written (the alarm guards a stuck end).
    NoteFirst(signo);
    return;
  }
  pc::Machine* m = g_stopping;
  if (!m) {
    EndAsTheSignalDoes(signo);
    return;
  }
  // A hang-up comes twice when a terminal closes, from the kernel and from
  // the shell that passes its own on: the second is the same stop, however
  // late. Any other signal soon after the first is the machine's to judge.
  if (signo != SIGHUP || m->StopSignal() != SIGHUP) m->RequestStop(signo);
  NoteFirst(signo);
  WakePacing();
}

void Write(const char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  (void)!write(STDERR_FILENO, text, n);
}

void OnAlarm(int) {
  // The terminal is given back before the line, so that the line stays.
  pc::RunAbruptEndHook();
  if (g_holding) {
    Write("korvalin: the end of the run did not finish in time; ended at once\n");
  } else {
    Write("korvalin: the program did not stop in time; ended at once");
    Write(g_abrupt_note);
    Write("\n");
  }
  std::_Exit(128 + g_first_signal);
}

void OnCrash(int signo) {
  // Installed with SA_RESETHAND: after the restore the signal does what it
  // always does (a core dump for SIGSEGV, SIGABRT, SIGBUS), with its status.
  pc::RunAbruptEndHook();
  raise(signo);
}

void OnResize(int) { WakePacing(); }

}  // namespace

void HandleSignals() {
  WakeFd();  // the pacing loop's wake exists before a handler writes to it
  // A stack of its own, so that a stack overflow still gives the terminal back.
  static std::vector<char> alternate(size_t(SIGSTKSZ) * 4);
  stack_t ss{};
  ss.ss_sp = alternate.data();
  ss.ss_size = alternate.size();
  sigaltstack(&ss, nullptr);
  for (int s : kCrashSignals) SetAction(s, OnCrash, SA_RESETHAND | SA_ONSTACK);
  for (int s : kStopSignals) SetAction(s, OnStopSignal, SA_RESTART, true);
  SetAction(SIGALRM, OnAlarm, SA_RESTART, true);
  SetAction(SIGWINCH, OnResize, SA_RESTART);
  SetAction(SIGXFSZ, SIG_IGN, 0);
}

void StopSignalsReach(pc::Machine* m) { g_stopping = m; }

void HoldStopSignals() {
  g_holding = 1;  // first: a handler between the two must not find neither
  g_stopping = nullptr;
  // The end has time of its own, however long the stop took.
  if (g_first_signal != 0) alarm(kAlarmSeconds);
}

void NoteUnwrittenAtAbruptEnd(const std::string& note) {
  const size_t n = std::min(note.size(), sizeof g_abrupt_note - 1);
  std::memcpy(g_abrupt_note, note.data(), n);
  g_abrupt_note[n] = '\0';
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

}  // namespace host
