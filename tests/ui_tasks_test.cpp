// The task tables, the timer runner on interrupt 8 and the clock.
#include <gtest/gtest.h>

#include <string>

#include "pc/console.h"
#include "tests/ui_fixture.h"

namespace {

struct TaskPc : ToolkitPc {
  uint32_t Ticks() { return Machine().Bda32(kBdaTickCount); }
  // Lets `ms` of emulated time pass and the ticks of it be delivered.
  void Pass(unsigned ms) {
    Run([ms] {
      WaitMs(ms);
      KeyWaiting();
    });
  }
  std::string Clock() { return Cells(1, 1, 8); }
};

int runs[10];
template <int N>
void CountRun() {
  ++runs[N];
}

TEST(Clock, TimeOfDayFromTheTickCount) {
  struct Case {
    uint32_t ticks;
    const char* shown;
  } cases[] = {
      {0, "00:00:00"},       {65519, "00:59:59"}, {65520, "01:00:00"}, {1092, "00:01:00"},
      {91, "00:00:05"},      {1572479, "23:59:59"}, {1572480, "24:00:00"}, {0x1800AF, "24:00:30"},
  };
  for (const Case& c : cases) {
    TaskPc pc;
    pc.Machine().SetBda32(kBdaTickCount, c.ticks);
    pc.Run([] { ClockTask(); });
    EXPECT_EQ(pc.Clock(), c.shown) << c.ticks;
    EXPECT_EQ(pc.Attr(1, 1), 120);
  }
}

TEST(Clock, RunsFromTheTimerAndWrapsAtMidnight) {
  TaskPc pc;
  pc.Machine().SetBda32(kBdaTickCount, kTicksPerDay - 40);
  int column = 0, row = 0;
  pc.Run([&] {
    SetClockPlace(70, 2, 0x1F);
    MoveCursor(12, 13);
    ClockOn();
  });
  EXPECT_TRUE(ClockIsOn());
  pc.Pass(1100);  // 20 ticks: the clock's count of 18 runs out once
  EXPECT_EQ(pc.Row(2).substr(69, 8), "24:00:29");
  EXPECT_EQ(pc.Attr(70, 2), 0x1F);
  pc.Pass(2000);  // across the wrap: the chained BIOS handler keeps counting
  EXPECT_LT(pc.Ticks(), 40u);
  EXPECT_EQ(pc.Row(2).substr(69, 8), "00:00:00");
  pc.Run([&] {
    column = CursorColumn();
    row = CursorRow();
  });
  EXPECT_EQ(column, 12);
  EXPECT_EQ(row, 13);

  pc.Run([] { ClockOff(); });
  EXPECT_FALSE(ClockIsOn());
  pc.Run([] { PutText(70, 2, 7, "--------"); });
  pc.Pass(2000);
  EXPECT_EQ(pc.Row(2).substr(69, 8), "--------");
}

TEST(TimerTable, EveryActiveSlotOncePerTickAndNoneBeyond) {
  TaskPc pc;
  for (int& r : runs) r = 0;
  uint32_t before = pc.Ticks();
  pc.Run([] {
    SetTimerTask(CountRun<1>, 8, 1);
    SetTimerTask(CountRun<2>, 9, 1);
    SetTimerTask(CountRun<3>, 3, 5);
    InstallTimerRunner();
  });
  pc.Pass(1000);
  uint32_t ticks = pc.Ticks() - before;
  EXPECT_GE(ticks, 18u);
  EXPECT_EQ(runs[1], int(ticks));
  EXPECT_EQ(runs[2], 0);
  EXPECT_EQ(runs[3], int(ticks) / 5);

  pc.Run([] { SetTimerSlots(9); });
  pc.Pass(1000);
  EXPECT_GT(runs[2], 0);

  // Put back: the ticks go on, the tasks stop.
  pc.Run([] { RestoreTimerVector(); });
  int counted = runs[1];
  before = pc.Ticks();
  pc.Pass(1000);
  EXPECT_GE(pc.Ticks() - before, 18u);
  EXPECT_EQ(runs[1], counted);
}

TEST(TimerTable, RestoreWithoutClockOnLeavesTheVector) {
  TaskPc pc;
  for (int& r : runs) r = 0;
  pc.Run([] {
    SetVector(8, [](RegisterBlock& r) {
      ++runs[5];
      KeptTimerVector(r);
    });
    RestoreTimerVector();
  });
  pc.Pass(500);
  EXPECT_GT(runs[5], 0);
}

TEST(TimerTable, ClockOffThenOnRestartsTheCount) {
  TaskPc pc;
  pc.Run([] {
    ClockOn();
    ClockOff();
    PutText(1, 1, 7, "........");
    ClockOn();
  });
  pc.Pass(17 * 55 - 30);  // 16 ticks: not yet
  EXPECT_EQ(pc.Clock(), "........");
  pc.Pass(3 * 55);
  EXPECT_EQ(pc.Clock().substr(2, 1), ":");
}

// A task runs with the shape of the latest input's start; the foreground
// gets its own shape and cursor position back. A tick that arrives while the
// foreground is inside the video service leaves the shape alone.
uint8_t seen_start, seen_end;
void NoteShapeAndMove() {
  GetCursorShape(seen_start, seen_end);
  MoveCursor(1, 1);
}

TEST(TaskWrapper, SetsTheInputShapeAndPutsTheForegroundBack) {
  TaskPc pc;
  uint8_t start = 0, end = 0;
  int column = 0;
  std::string text;
  pc.Keys({"Enter"});
  pc.Run([&] {
    SetCursorShape(2, 5);
    InputLine(10, 10, 5, 0, text);  // begins with shape 2..5
    BlockCursor();
    MoveCursor(30, 20);
    SetTimerTask(NoteShapeAndMove, 2, 1);
    InstallTimerRunner();
    WaitMs(200);
    KeyWaiting();  // the ticks arrive here
    GetCursorShape(start, end);
    column = CursorColumn();
  });
  EXPECT_EQ(seen_start, 2);
  EXPECT_EQ(seen_end, 5);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 7);
  EXPECT_EQ(column, 30);

  pc.Run([&] {
    WaitMs(200);
    GetCursorShape(start, end);  // the ticks arrive inside this call
    column = CursorColumn();
  });
  EXPECT_EQ(seen_start, 0);
  EXPECT_EQ(seen_end, 7);
  EXPECT_EQ(column, 30);
}

TEST(IdleTable, SweepStopsWhenAKeyWaits) {
  TaskPc pc;
  for (int& r : runs) r = 0;
  pc.Run([&] {
    SetIdleTask(CountRun<1>, 1, 1);
    SetIdleTask([] { pc::Machine::Current().PushKey(0x1E61); }, 2, 1);
    SetIdleTask(CountRun<3>, 3, 1);
    IdleRunner();
    IdleRunner();  // goes on at slot 3
  });
  EXPECT_EQ(runs[1], 1);
  EXPECT_EQ(runs[3], 1);
}

TEST(Blanking, PlainSettings) {
  TaskPc pc;
  pc.Run([] {
    SetBlankDelay(100);
    NoteActivity();
  });
  EXPECT_EQ(BlankDelayTicks, 1820);
  EXPECT_EQ(BlankDelayDigits, 3);
  EXPECT_FALSE(ScreenBlanked());
  pc.Run([] { AllowBlanking(); });
  EXPECT_TRUE(BlankingAllowed());
  pc.Run([] { ForbidBlanking(); SetBlankDelay(7); });
  EXPECT_FALSE(BlankingAllowed());
  EXPECT_EQ(BlankDelayTicks, 127);
  EXPECT_EQ(BlankDelayDigits, 1);
}

}  // namespace
