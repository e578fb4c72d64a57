// The wake is a pipe: a signal handler may write to it, and a front-end's
// poll() waits on it beside its own descriptors.
#include "host/frontend/pacing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pc/machine.h"

namespace host {

namespace {

int g_wake[2] = {-1, -1};

// Made before any signal handler can write to it (WakeFd is asked first).
void MakeWake() {
  if (g_wake[0] >= 0) return;
  if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
}

}  // namespace

int WakeFd() {
  MakeWake();
  return g_wake[0];
}

void WakePacing() {
  if (g_wake[1] < 0) return;
  const int saved = errno;
  const char byte = 1;
  (void)!write(g_wake[1], &byte, 1);  // a full pipe is awake already
  errno = saved;
}

void DrainWake() {
  char buf[64];
  if (g_wake[0] >= 0)
    while (read(g_wake[0], buf, sizeof buf) > 0) {
    }
}

bool NoInput::WaitForInput(pc::Machine& m, uint64_t until, int wake_fd) {
  if (until > m.Wall() && m.Clock().SleepUntil(until, wake_fd)) DrainWake();
  return false;
}

Woken PaceUntil(pc::Machine& m, uint64_t until, InputWait& input, bool until_key) {
  const int wake = WakeFd();
  for (;;) {
    if (m.StopRequested()) return Woken::Stop;
    if (m.Wall() >= until) return Woken::Deadline;
    if (input.WaitForInput(m, until, wake) && until_key) return Woken::Key;
  }
}

void IdleToNextTick(pc::Machine& m, InputWait& input) {
  const uint64_t tick = m.NextTickDue();
  switch (PaceUntil(m, m.WallDue(tick), input, true)) {
    case Woken::Key:
      // The key came between two ticks: the time up to it has passed, and
      // none of it is dropped.
      m.IdleUntil(std::min(tick, m.EmulatedAt(m.Wall())));
      break;
    case Woken::Deadline:
      // The tick's time has come, or long gone (a stopped process): every
      // tick up to the wall's time falls due now.
      m.IdleUntil(std::max(tick, m.EmulatedAt(m.Wall())));
      break;
    case Woken::Stop:
      m.IdleUntil(tick);
      break;
  }
}

void CatchUp(pc::Machine& m, uint64_t ahead_ns, InputWait& input) {
  PaceUntil(m, m.Wall() + ahead_ns, input, false);
}

bool PauseUntil(pc::Machine& m, uint64_t t, InputWait& input) {
  if (m.StopRequested()) return false;
  if (t <= m.Now()) return true;
  if (m.Config().speed > 0 && PaceUntil(m, m.WallDue(t), input, false) == Woken::Stop) return false;
  m.IdleUntil(t);
  return true;
}

}  // namespace host
