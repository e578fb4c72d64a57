// The one screen model: the snapshot's cursor rule, which the terminal and the
// window both draw by, VGA's frames and blink phases, and the program's last
// words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/frontend/dump.h"
#include "host/frontend/screen.h"
#include "pc/console.h"
#include "pc/machine.h"

namespace {

TEST(ScreenSnapshot, OneRuleDecidesTheCursorsShapeForEveryRenderer) {
  using host::CursorShape;
  struct Case {
    bool mono;
    uint8_t start, end;
    CursorShape shape;
  } cases[] = {
      {false, 7, 7, CursorShape::Line},     // the thin line of overwriting
      {false, 6, 7, CursorShape::Line},     // DOS's own cursor
      {false, 0, 7, CursorShape::Block},    // inserting
      {false, 8, 13, CursorShape::Hidden},  // below the colour cell
      {false, 0x20, 7, CursorShape::Hidden},
      {false, 5, 4, CursorShape::Hidden},   // a start after the end
      {true, 8, 13, CursorShape::Line},     // inside the monochrome cell
      {true, 11, 12, CursorShape::Line},
      {true, 0, 13, CursorShape::Block},
      {true, 14, 0, CursorShape::Hidden},
  };
  for (const Case& c : cases) {
    host::ScreenSnapshot s;
    s.video_mode = c.mono ? 7 : 3;
    s.cursor_start = c.start;
    s.cursor_end = c.end;
    EXPECT_EQ(s.Cursor(), c.shape) << (c.mono ? "mono " : "") << int(c.start) << "-" << int(c.end);
  }
}

TEST(BlinkPhase, FollowsVgasSeventyFramesASecond) {
  // The cursor changes every 8 frames (114.3 ms), blinking characters every
  // 16 (228.6 ms): 70/16 Hz and 70/32 Hz.
  struct Case {
    uint64_t ms;
    bool blink_on, cursor_on;
  } cases[] = {
      {0, true, true},      {114, true, true},     {115, true, false},   {228, true, false},
      {229, false, true},   {342, false, true},    {343, false, false},  {457, false, false},
      {458, true, true},    {1000, true, true},    {1029, true, false},  {1143, false, true},
      {60'000, true, false}, {60'115, false, true}, {60'229, false, false},  // frame 4200 on
  };
  const host::VgaFrames frames(5 * pc::kNsPerSecond);  // frames counted from the picture's start
  for (const Case& c : cases) {
    const host::BlinkPhase phase = frames.PhaseAt(5 * pc::kNsPerSecond + c.ms * pc::kNsPerMs);
    EXPECT_EQ(phase.blink_on, c.blink_on) << c.ms << " ms";
    EXPECT_EQ(phase.cursor_on, c.cursor_on) << c.ms << " ms";
  }
}

TEST(VgaFrames, AFrontEndThatWaitsForTheNextFrameShowsSeventyASecond) {
  // A window's loop on a clock of the test's own: it draws the frame that
  // stands, then sleeps until the next one begins, waking up to 1.2 ms late
  // (a wait in whole milliseconds, and the scheduler).
  const uint64_t start = 3 * pc::kNsPerSecond;
  const host::VgaFrames frames(start);
  uint64_t now = start, seed = 70;
  std::vector<uint64_t> drawn;
  int blinks = 0;
  while (now < start + 10 * pc::kNsPerSecond) {
    const uint64_t frame = frames.At(now);
    ASSERT_GE(now, frames.Start(frame));
    ASSERT_LT(now, frames.Start(frame + 1));
    if (!drawn.empty() && frames.PhaseAt(now).blink_on != host::BlinkPhaseOfFrame(drawn.back()).blink_on) ++blinks;
    drawn.push_back(frame);
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    now = frames.NextStart(now) + (seed >> 33) % 1'200'000;
  }
  ASSERT_EQ(drawn.size(), 700u) << "ten seconds of frames";
  for (size_t i = 0; i < drawn.size(); ++i) ASSERT_EQ(drawn[i], i) << "every frame once, in order";
  EXPECT_EQ(blinks, 43) << "the characters change every 16 frames";
  // The frames begin on 70 Hz's instants, never drifting from them.
  EXPECT_EQ(frames.Start(70) - start, pc::kNsPerSecond);
  EXPECT_EQ(frames.Start(700) - start, 10 * pc::kNsPerSecond);
  EXPECT_EQ(frames.Start(1) - start, 14'285'715u);
}

TEST(ScreenSnapshot, TakesScreenMemoryCursorAndVideoModeFromTheMachine) {
  for (bool mono : {false, true}) {
    pc::MachineConfig config;
    config.mono = mono;
    pc::Machine m(config);
    MoveCursor(5, 3);
    TextAttribute = 0x1E;
    WriteText("x");
    const host::ScreenSnapshot s = host::Snapshot(m, host::BlinkPhase{false, true});
    EXPECT_EQ(s.Mono(), mono);
    EXPECT_EQ(s.Char(4, 2), 'x');
    EXPECT_EQ(s.Attr(4, 2), 0x1E);
    EXPECT_EQ(s.cursor_column, 5);
    EXPECT_EQ(s.cursor_row, 2);
    EXPECT_EQ(s.Cursor(), host::CursorShape::Line);
    EXPECT_FALSE(s.blink.blink_on);
  }
}

TEST(LastWords, AreTheRowsBelowThePromptUpToTheCursor) {
  pc::Machine m({});
  // Row 1 holds the DOS prompt; the program wrote two lines, a blank one
  // between them, and left the cursor on the next row.
  MoveCursor(1, 2);
  WriteText("first   ");
  MoveCursor(1, 4);
  WriteText("ZEB finish.");
  MoveCursor(1, 5);
  EXPECT_EQ(host::LastWords(host::Snapshot(m)), (std::vector<std::string>{"first", "", "ZEB finish."}));
  // Text on the cursor's own row counts too.
  WriteText("more");
  EXPECT_EQ(host::LastWords(host::Snapshot(m)).back(), "more");
  MoveCursor(1, 2);
  EXPECT_EQ(host::LastWords(host::Snapshot(m)), std::vector<std::string>{"first"});
}

}  // namespace
