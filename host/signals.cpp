// Every handler is installed here, through one sigaction wrapper.
#include "host/signals.h"

#include <csignal>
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

void SetAction(int signo, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signo, &action, nullptr);
}

// The host's screen back, then the signal's own ending.
void EndAsTheSignalDoes(int signo) {
  pc::RunAbruptEndHook();
  SetAction(signo, SIG_DFL, 0);
  raise(signo);
}

void OnStopSignal(int signo) {
  pc::Machine* m = g_stopping;
  if (!m) {
    EndAsTheSignalDoes(signo);
    return;
  }
  if (g_first_signal == 0) {
    g_first_signal = signo;
    alarm(kAlarmSeconds);
  }
  m->RequestStop(signo);
  WakePacing();
}

void OnAlarm(int) {
  // The terminal is given back before the line, so that the line stays.
  pc::EndAbruptly(128 + g_first_signal, "korvalin: the program did not stop in time; ended at once\n");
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
  for (int s : kStopSignals) SetAction(s, OnStopSignal, SA_RESTART);
  SetAction(SIGALRM, OnAlarm, SA_RESTART);
  SetAction(SIGWINCH, OnResize, SA_RESTART);
  SetAction(SIGXFSZ, SIG_IGN, 0);
}

void StopSignalsReach(pc::Machine* m) {
  if (!m) alarm(0);
  g_stopping = m;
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
