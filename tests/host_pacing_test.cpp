// The front-ends' one pacing loop: it lets wall time pass until the deadline,
// a key or a stop request, and a stop request from another thread (as from a
// signal handler) wakes it at once, however far away the deadline is.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "host/frontend/pacing.h"
#include "pc/machine.h"

namespace {

// Asks the machine to stop, as the signal handler does, once the test has
// gone to sleep.
std::thread StopSoon(pc::Machine& m) {
  return std::thread([&m] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m.RequestStop(SIGTERM);
    host::WakePacing();
  });
}


// A machine paced at the real PC's speed.
pc::MachineConfig AtSpeedOne() {
  pc::MachineConfig config;
  config.speed = 1;
  return config;
}

constexpr uint64_t kAnHour = 3600 * pc::kNsPerSecond;

TEST(Pacing, AStopRequestWakesTheLoopLongBeforeItsDeadline) {
  pc::Machine m(AtSpeedOne());
  host::NoInput input;
  std::thread stopper = StopSoon(m);
  const host::Woken woken = host::PaceUntil(m, pc::WallNs() + kAnHour, input, true);
  stopper.join();
  EXPECT_EQ(woken, host::Woken::Stop);
  // And once stopped it does not wait again.
  EXPECT_EQ(host::PaceUntil(m, pc::WallNs() + kAnHour, input, false), host::Woken::Stop);
}

TEST(Pacing, AScriptsPauseEndsAtAStopAndLeavesTheClockWhereItWas) {
  pc::Machine m(AtSpeedOne());
  host::NoInput input;
  std::thread stopper = StopSoon(m);
  EXPECT_FALSE(host::PauseUntil(m, m.Now() + kAnHour, input));
  stopper.join();
  EXPECT_LT(m.Now(), pc::kNsPerSecond);
}

TEST(Pacing, TheDeadlineAndAKeyEndTheWaitToo) {
  pc::Machine m(AtSpeedOne());
  // A front-end whose input brings one key at its second wait.
  struct OneKey : host::InputWait {
    bool WaitForInput(pc::Machine& machine, uint64_t, int) override { return ++waits == 2 && machine.PushKey(0x1C0D); }
    int waits = 0;
  } keyboard;
  EXPECT_EQ(host::PaceUntil(m, pc::WallNs() + kAnHour, keyboard, true), host::Woken::Key);
  EXPECT_EQ(keyboard.waits, 2);
  EXPECT_TRUE(m.KeyInBuffer());
  host::NoInput input;
  EXPECT_EQ(host::PaceUntil(m, pc::WallNs() + 20 * pc::kNsPerMs, input, true), host::Woken::Deadline);
  EXPECT_TRUE(host::PauseUntil(m, m.Now() + 20 * pc::kNsPerMs, input));
  EXPECT_GE(m.Now(), 20 * pc::kNsPerMs);
}

}  // namespace
