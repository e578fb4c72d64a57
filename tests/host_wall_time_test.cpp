// Emulated time against wall time at --speed 1, on a wall clock of the
// test's own: ten minutes of a user who types at a fixed rhythm, lets the
// program work and leaves it idle, in the way each front-end waits (the
// terminal's and the window's frames, a paced script, the demonstration's
// player). The clock never drifts by more than one timer tick, so the BIOS
// time of day keeps step with the wall clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/frontend/pacing.h"
#include "host/script/script.h"
#include "pc/machine.h"

namespace {

constexpr uint64_t kMs = pc::kNsPerMs;
constexpr uint64_t kTenMinutes = 600 * pc::kNsPerSecond;
constexpr uint64_t kRhythm = 325 * kMs;  // one key every 0.325 s, 5.9 ticks

// Sleeps end a little late, by up to 0.4 ms, as on a real host.
class FakeClock : public pc::WallClock {
 public:
  uint64_t Now() override { return now_; }
  bool SleepUntil(uint64_t until, int) override {
    Reach(until);
    return false;
  }
  void Reach(uint64_t until) {
    now_ = std::max(now_, until);
    seed_ = seed_ * 6364136223846793005ull + 1442695040888963407ull;
    now_ += (seed_ >> 33) % (400 * 1000);
  }

 private:
  uint64_t now_ = 7 * pc::kNsPerSecond;
  uint64_t seed_ = 26;
};

// The user: a key every kRhythm for a minute, then a minute away, again and
// again. A key falls into the keyboard buffer at its moment, whatever the
// program does then.
class Typist {
 public:
  explicit Typist(uint64_t start) : next_(start + kRhythm), start_(start) {}
  uint64_t NextKey() const { return next_; }
  // Types the keys that are due at `now`; true when one went in.
  bool TypeDue(pc::Machine& m, uint64_t now) {
    bool any = false;
    while (next_ <= now) {
      any = m.PushKey(0x2D78) || any;  // x
      next_ += kRhythm;
      if ((next_ - start_) % (120 * pc::kNsPerSecond) > 60 * pc::kNsPerSecond)
        next_ += 60 * pc::kNsPerSecond - (next_ - start_) % (60 * pc::kNsPerSecond);
    }
    return any;
  }

 private:
  uint64_t next_, start_;
};

// The terminal and the window: the pacing loop over a wait for input that
// also wakes for every frame (60 or 70 a second), as theirs does while the
// screen changes.
class Interactive : public pc::FrontEnd, public host::InputWait {
 public:
  Interactive(FakeClock& clock, uint64_t frame_ns) : clock_(clock), typist_(clock.Now()), frame_ns_(frame_ns) {}
  void Idle(pc::Machine& m) override { host::IdleToNextTick(m, *this); }
  void Sleep(pc::Machine& m, uint64_t ahead_ns) override { host::CatchUp(m, ahead_ns, *this); }
  bool WaitForInput(pc::Machine& m, uint64_t until, int) override {
    const uint64_t frame = (clock_.Now() / frame_ns_ + 1) * frame_ns_;
    clock_.Reach(std::min({until, frame, typist_.NextKey()}));
    return typist_.TypeDue(m, clock_.Now());
  }

 private:
  FakeClock& clock_;
  Typist typist_;
  uint64_t frame_ns_;
};

// The demonstration's player: answers at once, so wall time passes only
// while the machine is held back to it.
class Player : public pc::FrontEnd {
 public:
  void Idle(pc::Machine& m) override { m.PushKey(0x1C0D); }
  void Sleep(pc::Machine& m, uint64_t ahead_ns) override { host::CatchUp(m, ahead_ns, pause_); }

 private:
  host::NoInput pause_;
};

// The script of the same user: "type x" and "sleep 325", a minute of
// pausing after each minute of typing.
std::string TypistScript() {
  std::string s;
  for (int minute = 0; minute < 10; minute += 2) {
    for (uint64_t t = kRhythm; t <= 60 * pc::kNsPerSecond; t += kRhythm) s += "sleep 325\ntype x\n";
    s += "sleep 60000\n";
  }
  return s;
}

// The program: waits for keys as the toolkit does (the DOS idle call), clicks
// for each, and after every 25th works for three seconds (disk requests of
// 20 ms). Returns the largest distance of emulated from wall time seen when
// it took a key, and at its end.
uint64_t RunProgram(pc::Machine& m, FakeClock& clock) {
  const uint64_t start = clock.Now();
  uint64_t worst = 0;
  auto look = [&] {
    m.Touch();  // delivers the ticks that fell due
    const uint64_t wall = clock.Now() - start;
    worst = std::max(worst, m.Now() > wall ? m.Now() - wall : wall - m.Now());
    // And the BIOS's tick count tells the same time.
    const uint64_t ticks = m.Bda32(kBdaTickCount), wall_ticks = wall * 1193182 / 65536 / pc::kNsPerSecond;
    EXPECT_LE(ticks > wall_ticks ? ticks - wall_ticks : wall_ticks - ticks, 1u) << "at wall " << wall / kMs << " ms";
  };
  try {
    for (int keys = 1; clock.Now() - start < kTenMinutes; ++keys) {
      while (!m.KeyInBuffer()) m.Idle();
      m.PopKey();
      look();
      m.DisableInterrupts();
      m.SpeakerOn(100);
      m.Elapse(5 * kMs);
      m.SpeakerOff();
      m.EnableInterrupts();
      for (int i = 0; i < 300; ++i) m.Touch();
      if (keys % 25 == 0)
        for (int i = 0; i < 150; ++i) m.Elapse(20 * kMs);
    }
  } catch (const host::ScriptStop& s) {
    EXPECT_EQ(s.code, 4) << "the script ran dry";
  }
  look();
  return worst;
}

pc::MachineConfig AtSpeedOne(FakeClock& clock) {
  pc::MachineConfig c;
  c.speed = 1;
  c.clock = &clock;
  return c;
}

TEST(WallTime, TenMinutesOfTypingAndIdlingKeepEmulatedTimeWithinATick) {
  const uint64_t tick = pc::TickTimeNs(1);
  for (const char* who : {"terminal", "window", "script", "demo"}) {
    SCOPED_TRACE(who);
    FakeClock clock;
    pc::Machine m(AtSpeedOne(clock));
    const std::string w = who;
    Interactive terminal(clock, pc::kNsPerSecond / 60), window(clock, pc::kNsPerSecond / 70);
    Player player;
    std::vector<host::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(host::ParseScript(TypistScript(), &commands, &error)) << error;
    host::ScriptFrontEnd script(std::move(commands));
    m.SetFrontEnd(w == "terminal" ? static_cast<pc::FrontEnd*>(&terminal)
                  : w == "window" ? static_cast<pc::FrontEnd*>(&window)
                  : w == "script" ? static_cast<pc::FrontEnd*>(&script)
                                  : &player);
    const uint64_t worst = RunProgram(m, clock);
    m.SetFrontEnd(nullptr);
    EXPECT_GE(clock.Now(), kTenMinutes);
    EXPECT_LE(worst, tick) << "emulated time drifted " << worst / kMs << " ms from the wall clock";
    std::printf("%s: at most %.3f ms between emulated and wall time over %.0f s\n", who, double(worst) / 1e6,
                double(m.Now()) / 1e9);
  }
}

TEST(WallTime, BusyWorkLetsALagOfOverASecondGoAndIdleTimeCatchesUp) {
  FakeClock clock;
  pc::Machine m(AtSpeedOne(clock));
  struct NobodyTypes : pc::FrontEnd {
    void Idle(pc::Machine& machine) override { host::IdleToNextTick(machine, none); }
    void Sleep(pc::Machine& machine, uint64_t ahead_ns) override { host::CatchUp(machine, ahead_ns, none); }
    host::NoInput none;
  } frontend;
  m.SetFrontEnd(&frontend);
  const uint64_t start = clock.Now();
  // Stopped for 5 s while working: the work does not race to make that up.
  m.Elapse(500 * kMs);
  clock.Reach(clock.Now() + 5 * pc::kNsPerSecond);
  m.Elapse(20 * kMs);
  const uint64_t resumed = clock.Now();
  for (int i = 0; i < 10; ++i) m.Elapse(100 * kMs);
  EXPECT_NEAR(double(clock.Now() - resumed), 1e9, 5e6) << "a second of work takes a second again";
  EXPECT_NEAR(double(clock.Now() - start - m.Now()), 5e9, 25e6) << "the stop's seconds are let go";
  // Stopped for 5 s while waiting: the ticks of those seconds come at once.
  m.Touch();
  const uint64_t ticks = m.Bda32(kBdaTickCount);
  clock.Reach(clock.Now() + 5 * pc::kNsPerSecond);
  const uint64_t before = clock.Now();
  m.Idle();
  EXPECT_LT(clock.Now() - before, kMs) << "caught up without waiting";
  EXPECT_GE(m.Bda32(kBdaTickCount) - ticks, 91u) << "five seconds of ticks";
  EXPECT_NEAR(double(m.EmulatedAt(clock.Now())), double(m.Now()), 1e6);
  m.SetFrontEnd(nullptr);
}

}  // namespace
