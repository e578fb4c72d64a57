// The emulated PC's clock, timer, keyboard buffer and console services.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/frontend/dump.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_trace.h"

namespace {

struct Pc {
  explicit Pc(pc::MachineConfig c = {}) : m(c) {}
  pc::Machine m;
  std::string Row(int r) { return host::ScreenRowText(host::Snapshot(m), r); }
};

// The exit code a stop ends with, and whether it ended at once.
std::pair<int, bool> StopOutcome(pc::Machine& m, void (pc::Machine::*call)()) {
  try {
    (m.*call)();
  } catch (const pc::ProgramExit& e) {
    return {e.code, m.StopWasImmediate()};
  }
  return {0, false};
}

TEST(SafeStop, ReachesTheProgramAsCtrlBreakAndEndsAtItsNextWaitForInput) {
  Pc pc;
  pc.m.PushKey(0x1C0D);  // typed ahead: a break clears the buffer
  pc.m.RequestStop(SIGTERM);
  EXPECT_EQ(pc.m.StopSignal(), SIGTERM);
  EXPECT_EQ(StopOutcome(pc.m, &pc::Machine::Touch), std::make_pair(0, false));
  EXPECT_EQ(pc.m.Bda8(kBdaBreakFlag) & kBdaBreakBit, 0x80);
  ASSERT_TRUE(pc.m.KeyInBuffer());
  EXPECT_EQ(pc.m.PopKey(), 0x0000);
  EXPECT_FALSE(pc.m.KeyInBuffer());
  EXPECT_EQ(StopOutcome(pc.m, &pc::Machine::Touch), std::make_pair(0, false)) << "work goes on to its safe point";
  EXPECT_EQ(StopOutcome(pc.m, &pc::Machine::Idle), std::make_pair(128 + SIGTERM, false));
}

TEST(SafeStop, ASecondRequestWithinASecondIsTheSameStopALaterOneEndsAtTheNextCall) {
  Pc pc;
  pc.m.RequestStop(SIGHUP);
  pc.m.RequestStop(SIGTERM);  // a closed terminal's second hang-up, a key pressed twice
  EXPECT_EQ(pc.m.StopSignal(), SIGHUP) << "the first signal names the stop";
  EXPECT_EQ(StopOutcome(pc.m, &pc::Machine::Touch), std::make_pair(0, false));
  std::this_thread::sleep_for(std::chrono::nanoseconds(pc::Machine::kStopEchoNs + 50 * pc::kNsPerMs));
  pc.m.RequestStop(SIGINT);
  EXPECT_EQ(StopOutcome(pc.m, &pc::Machine::Touch), std::make_pair(128 + SIGHUP, true));
}

TEST(SafeStop, AStopOfTheHostsOwnEndsWithItsCodeAndNamesNoSignal) {
  Pc pc;
  pc.m.RequestStopFor(6);
  EXPECT_TRUE(pc.m.StopRequested());
  EXPECT_EQ(pc.m.StopSignal(), 0);
  EXPECT_EQ(StopOutcome(pc.m, &pc::Machine::Touch), std::make_pair(0, false));
  pc.m.PopKey();
  EXPECT_EQ(StopOutcome(pc.m, &pc::Machine::Idle), std::make_pair(6, false));
}

// The host's watch at each wait for input may ask for a stop; the program
// then goes to its safe point as after a signal.
TEST(SafeStop, TheIdleWatchCanAskForAStop) {
  Pc pc;
  int watched = 0;
  pc.m.SetIdleWatch([&](pc::Machine& m) {
    if (++watched == 2) m.RequestStopFor(6);
  });
  EXPECT_EQ(StopOutcome(pc.m, &pc::Machine::Idle), std::make_pair(0, false));
  EXPECT_EQ(StopOutcome(pc.m, &pc::Machine::Idle), std::make_pair(0, false));
  EXPECT_EQ(StopOutcome(pc.m, &pc::Machine::Idle), std::make_pair(0, false)) << "the break reaches the program";
  EXPECT_EQ(pc.m.PopKey(), 0x0000);
  EXPECT_EQ(StopOutcome(pc.m, &pc::Machine::Idle), std::make_pair(6, false));
  EXPECT_EQ(watched, 2) << "not asked again once a stop is under way";
}

// A front-end whose wait for the wall clock is cut short by a stop request
// (as a signal's would be); it counts how often the pacing asks it to wait.
struct StoppedWhileWaiting : pc::FrontEnd {
  void Idle(pc::Machine&) override {}
  void Sleep(pc::Machine& m, uint64_t) override {
    ++sleeps;
    m.RequestStop(SIGTERM);
  }
  int sleeps = 0;
};

TEST(SafeStop, FromTheRequestOnNothingHoldsTheMachineBack) {
  pc::MachineConfig config;
  config.speed = 0.01;  // a second of emulated time would take 100 s
  Pc pc(config);
  StoppedWhileWaiting frontend;
  pc.m.SetFrontEnd(&frontend);
  pc.m.Elapse(pc::kNsPerSecond);
  EXPECT_EQ(frontend.sleeps, 1) << "the stop during the wait ends it";
  for (int i = 0; i < 10; ++i) pc.m.Elapse(pc::kNsPerSecond);
  EXPECT_EQ(frontend.sleeps, 1) << "after the stop request the machine runs on to its safe point";
  pc.m.SetFrontEnd(nullptr);
}

TEST(Timer, AnEmulatedHourHas65543Ticks) {
  Pc pc;
  pc.m.IdleUntil(3600 * pc::kNsPerSecond);
  EXPECT_EQ(pc.m.Bda32(kBdaTickCount), 65543u);
}

TEST(Timer, MidnightWrapsTheCountAndSetsTheFlag) {
  pc::MachineConfig c;
  c.start_ticks = kTicksPerDay - 3;
  Pc pc(c);
  pc.m.IdleUntil(pc::TickTimeNs(2));
  EXPECT_EQ(pc.m.Bda32(kBdaTickCount), kTicksPerDay - 1);
  EXPECT_EQ(pc.m.Bda8(kBdaMidnight), 0);
  pc.m.IdleUntil(pc::TickTimeNs(4));
  EXPECT_EQ(pc.m.Bda32(kBdaTickCount), 1u);
  EXPECT_EQ(pc.m.Bda8(kBdaMidnight), 1);
}

TEST(Timer, TicksWaitWhileInterruptsAreDisabledAndArriveOnePerTick) {
  Pc pc;
  int calls = 0;
  InterruptHandler bios = GetVector(8);
  SetVector(8, [&](RegisterBlock& r) { ++calls; bios(r); });
  DisableInterrupts();
  WaitMs(1000);  // 18 ticks fall due
  MemWord(kBdaSegment, kBdaTickCount);
  EXPECT_EQ(calls, 0);
  EnableInterrupts();
  EXPECT_EQ(calls, 18);
  EXPECT_EQ(MemWord(kBdaSegment, kBdaTickCount), 18);
}

TEST(Keyboard, TheBufferHoldsFifteenKeys) {
  Pc pc;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(pc.m.PushKey(uint16_t(0x1E61 + i)));
  EXPECT_FALSE(pc.m.PushKey(0x1E61));
  EXPECT_EQ(ReadKeyCode(), 0x61);
}

// Hears everything the machine sounds, in the order it comes.
struct Ears : pc::SpeakerListener, pc::FrontEnd {
  std::vector<std::string> heard;
  void SpeakerChanged(unsigned hz, uint64_t at_ns) override {
    heard.push_back("speaker " + std::to_string(hz) + " at " + std::to_string(at_ns / 1000) + " us");
  }
  void HostBeep(unsigned hz, uint64_t duration_ns) override {
    heard.push_back("beep " + std::to_string(hz) + " for " + std::to_string(duration_ns / 1'000'000) + " ms");
  }
  void Idle(pc::Machine&) override {}
  void Tone(pc::Machine&, unsigned hz, uint64_t duration_ns) override {
    heard.push_back("bell " + std::to_string(hz) + " for " + std::to_string(duration_ns / 1'000'000) + " ms");
  }
};

TEST(Keyboard, AKeyDroppedFromAFullBufferBeepsOnTheHostAndCostsTheClockNothing) {
  Pc pc;
  TempFolder folder("korvalin-machine");
  TestTrace trace(pc.m, folder.File("beep.jsonl"));
  Ears ears;
  pc.m.SetSpeakerListener(&ears);
  pc.m.SetFrontEnd(&ears);
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(pc.m.PushKey(uint16_t(0x1E61 + i)));
  WaitMs(7);
  ToneOn(440);  // the program's own tone goes on through the beeps
  const uint64_t before = pc.m.Now();
  for (int i = 0; i < 25; ++i) EXPECT_FALSE(pc.m.PushKey(0x1E61));
  EXPECT_EQ(pc.m.Now(), before);
  WaitMs(50);
  ToneOff();
  pc.m.SetFrontEnd(nullptr);
  pc.m.SetSpeakerListener(nullptr);

  ASSERT_EQ(ears.heard.size(), 3u + 2 * 25);
  EXPECT_EQ(ears.heard.front(), "speaker 440 at " + std::to_string(before / 1000) + " us");
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(ears.heard[size_t(1 + 2 * i)], "beep 880 for 80 ms");
    EXPECT_EQ(ears.heard[size_t(2 + 2 * i)], "bell 880 for 80 ms");
  }
  EXPECT_EQ(ears.heard[51].substr(0, 13), "speaker 0 at ");
  EXPECT_EQ(ears.heard[52], "bell 440 for 50 ms");
  // The trace has each beep at its moment with its length, and the tone whole.
  const std::vector<std::string> lines = trace.Lines();
  ASSERT_EQ(lines.size(), 26u);
  const std::string at = std::to_string(before / 1000);
  EXPECT_EQ(lines[0], "{\"t_us\":" + at + ",\"tone_hz\":880,\"duration_ms\":80}");
  EXPECT_EQ(lines[25], "{\"t_us\":" + at + ",\"tone_hz\":440,\"duration_ms\":50}");
  EXPECT_EQ(ReadKeyCode(), 0x61);
}

TEST(Keyboard, AnExtendedKeyReadsAsZeroThenItsScanCode) {
  Pc pc;
  pc.m.PushKey(0x3B00);  // F1
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 59);
  EXPECT_FALSE(KeyWaiting());
}

TEST(Console, WritesWrapAfterColumn80AndScrollAfterRow25) {
  Pc pc;
  TextAttribute = 0x1F;
  MoveCursor(78, 25);
  WriteText("ABCDE");
  EXPECT_EQ(pc.Row(24).substr(77, 3), "ABC");
  EXPECT_EQ(pc.Row(25).substr(0, 3), "DE ");
  EXPECT_EQ(pc.m.Screen()[160 * 24 + 1], 0x1F);
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 25);
  TextAttribute = 15;
}

TEST(Console, MoveCursorIgnoresPositionsOffTheScreen) {
  Pc pc;
  MoveCursor(10, 5);
  MoveCursor(81, 5);
  MoveCursor(10, 26);
  MoveCursor(0, 1);
  EXPECT_EQ(CursorColumn(), 10);
  EXPECT_EQ(CursorRow(), 5);
}

TEST(Console, NumbersAreRightAlignedAndNeverCut) {
  struct Case {
    double value;
    int width, decimals;
    const char* text;
  } reals[] = {{21.39, 3, 1, "21.4"}, {1.5, 1, 1, "1.5"},   {402.0, 4, 0, " 402"}, {0.04, 5, 1, "  0.0"},
               // a true half goes up, as the runtime's fixed notation rounds; printf would go to even
               {92.5, 3, 0, " 93"},   {0.5, 1, 0, "1"},     {2.25, 1, 1, "2.3"},   {-2.5, 1, 0, "-3"},
               {99.96, 3, 1, "100.0"}, {2.675, 1, 2, "2.67"}, {-0.04, 1, 1, "0.0"}};
  Pc pc;
  for (const Case& c : reals) {
    MoveCursor(1, 1);
    ClearLineEnd();
    WriteReal(c.value, c.width, c.decimals);
    EXPECT_EQ(pc.Row(1).substr(0, std::string(c.text).size() + 1), std::string(c.text) + " ") << c.value;
  }
  MoveCursor(1, 2);
  WriteNumber(615, 4);
  WriteNumber(2460, 2);
  WriteNumber(-7, 3);
  EXPECT_EQ(pc.Row(2).substr(0, 11), " 6152460 -7");
}

TEST(Console, ClearScreenBlanksInTheAttributeAndHomesTheCursor) {
  Pc pc;
  TextAttribute = 0x70;
  ClearScreen();
  EXPECT_EQ(pc.m.Screen()[3999], 0x70);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  TextAttribute = 15;
}

TEST(Console, TonesOf18HzAndLessAreIgnored) {
  Pc pc;
  TempFolder folder("korvalin-machine");
  TestTrace trace(pc.m, folder.File("tones.jsonl"));
  ToneOn(18);
  WaitMs(10);
  ToneOff();
  ToneOn(440);
  WaitMs(50);
  ToneOff();
  const std::vector<std::string> lines = trace.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"tone_hz\":440,\"duration_ms\":50"), std::string::npos) << lines[0];
}

TEST(Console, UpperCaseTouchesOnlyAToZ) {
  EXPECT_EQ(UpperCase('a'), 'A');
  EXPECT_EQ(UpperCase('z'), 'Z');
  EXPECT_EQ(UpperCase('A'), 'A');
  EXPECT_EQ(UpperCase('\x84'), '\x84');  // ä stays
  EXPECT_EQ(UpperCase('1'), '1');
}

TEST(Heap, ConventionalMemoryLessTheProgramIsWhatTheHeapHasToGive) {
  pc::MachineConfig c;
  c.dos_memory_kb = 200;  // 104 KB of heap
  Pc pc(c);
  EXPECT_FALSE(pc.m.HeapAlloc(100 * 1024).IsNil());
  EXPECT_TRUE(pc.m.HeapAlloc(8 * 1024).IsNil());
  try {
    GetMem(8 * 1024);
    FAIL() << "GetMem returned";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.code, 203);
  }
}

}  // namespace
