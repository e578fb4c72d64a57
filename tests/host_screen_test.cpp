// The one screen model: the snapshot's cursor rule, which the terminal and the
// window both draw by, and the program's last words.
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
