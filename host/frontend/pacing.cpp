// The wake is a pipe: a signal handler may write to it, and a front-end's
// poll() waits on it beside its own descriptors.
#include "host/frontend/pacing.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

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

bool NoInput::WaitForInput(pc::Machine&, uint64_t until, int wake_fd) {
  const uint64_t now = pc::WallNs();
  if (until <= now) return false;
  const uint64_t ns = until - now;
  pollfd p{wake_fd, POLLIN, 0};
  timespec ts{time_t(ns / pc::kNsPerSecond), long(ns % pc::kNsPerSecond)};
  if (ppoll(&p, wake_fd >= 0 ? 1 : 0, &ts, nullptr) > 0) DrainWake();
  return false;
}

Woken PaceUntil(pc::Machine& m, uint64_t until, InputWait& input, bool until_key) {
  const int wake = WakeFd();
  for (;;) {
    if (m.StopRequested()) return Woken::Stop;
    if (pc::WallNs() >= until) return Woken::Deadline;
    if (input.WaitForInput(m, until, wake) && until_key) return Woken::Key;
  }
}

namespace {

// Wall time of `ns` of emulated time at the machine's speed (max: as at 1).
uint64_t WallOf(const pc::Machine& m, uint64_t ns) {
  const double speed = m.Config().speed > 0 ? m.Config().speed : 1.0;
  return uint64_t(double(ns) / speed);
}

}  // namespace

void IdleToNextTick(pc::Machine& m, InputWait& input) {
  const uint64_t tick = m.NextTickDue();
  if (PaceUntil(m, pc::WallNs() + WallOf(m, tick - m.Now()), input, true) == Woken::Key) return;
  m.IdleUntil(tick);
}

void CatchUp(pc::Machine& m, uint64_t ahead_ns, InputWait& input) {
  PaceUntil(m, pc::WallNs() + ahead_ns, input, false);
}

bool PauseUntil(pc::Machine& m, uint64_t t, InputWait& input) {
  if (m.StopRequested()) return false;
  if (t <= m.Now()) return true;
  if (m.Config().speed > 0 && PaceUntil(m, pc::WallNs() + WallOf(m, t - m.Now()), input, false) == Woken::Stop)
    return false;
  m.IdleUntil(t);
  return true;
}

}  // namespace host
