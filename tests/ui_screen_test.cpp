// Direct screen output, cursor shapes, boxes and save areas on an emulated PC.
#include <gtest/gtest.h>

#include <string>

#include "pc/console.h"
#include "tests/ui_fixture.h"

namespace {

TEST(PutText, PadsWrapsAndNeverCuts) {
  struct Case {
    int x, y;
    std::string text;
    int width;
    int first_column, row;
    std::string expected;  // cells from (first_column, row)
    int untouched_column;  // the cell after the field keeps its '#'
  } cases[] = {
      {10, 5, "", 5, 10, 5, "     ", 15},
      {10, 5, "ABC", 0, 10, 5, "ABC", 13},
      {10, 5, "ABC", 3, 10, 5, "ABC", 13},
      {10, 5, "ABCDEF", 3, 10, 5, "ABCDEF", 16},
      {10, 5, "AB", 4, 10, 5, "AB  ", 14},
  };
  for (const Case& c : cases) {
    ToolkitPc pc;
    pc.Run([] {
      TextAttribute = 0x1F;
      ClearScreen();
      for (int x = 1; x <= 80; ++x) PutText(x, 5, 7, "#");
    });
    pc.Run([&] { PutText(c.x, c.y, 0x4E, c.text, c.width); });
    EXPECT_EQ(pc.Cells(c.first_column, c.row, int(c.expected.size())), c.expected) << c.text << "/" << c.width;
    for (int i = 0; i < int(c.expected.size()); ++i) EXPECT_EQ(pc.Attr(c.first_column + i, c.row), 0x4E);
    EXPECT_EQ(pc.Char(c.untouched_column, c.row), '#');
    EXPECT_EQ(pc.Attr(c.untouched_column, c.row), 7);
  }
}

TEST(PutText, FieldPastColumn80GoesOnAtTheNextRow) {
  ToolkitPc pc;
  int column = 0, row = 0;
  pc.Run([&] {
    MoveCursor(3, 3);
    PutText(75, 10, 0x70, "ABCDEFGHIJKL");
    column = CursorColumn();
    row = CursorRow();
  });
  EXPECT_EQ(pc.Cells(75, 10, 6), "ABCDEF");
  EXPECT_EQ(pc.Cells(1, 11, 6), "GHIJKL");
  EXPECT_EQ(pc.Attr(1, 11), 0x70);
  EXPECT_EQ(column, 3);  // the cursor does not move
  EXPECT_EQ(row, 3);
}

TEST(PutText, FieldOfMoreThan128CellsIsWrittenWhole) {
  ToolkitPc pc;
  pc.Run([] { PutText(1, 3, 0x1E, std::string(200, 'X'), 220); });
  EXPECT_EQ(pc.Cells(1, 5, 40), std::string(40, 'X'));
  EXPECT_EQ(pc.Cells(41, 5, 20), std::string(20, ' '));
  EXPECT_EQ(pc.Attr(60, 5), 0x1E);
  EXPECT_EQ(pc.Attr(61, 5), 7);
}

TEST(Recolour, ChangesOnlyAttributesAndNothingForCountsBelowOne) {
  for (int count : {0, -3, 4}) {
    ToolkitPc pc;
    pc.Run([] { PutText(10, 3, 15, "HELLO"); });
    pc.Run([&] { Recolour(10, 3, 120, count); });
    for (int c = 10; c < 15; ++c) EXPECT_EQ(pc.Attr(c, 3), c - 10 < count ? 120 : 15) << count;
    EXPECT_EQ(pc.Cells(10, 3, 5), "HELLO");
  }
}

TEST(WriteAt, WritesInItsColourAndKeepsTextAttribute) {
  ToolkitPc pc;
  uint8_t attribute = 0;
  int column = 0;
  pc.Run([&] {
    TextAttribute = 0x17;
    WriteAt(5, 7, 0x78, "Hi");
    attribute = TextAttribute;
    column = CursorColumn();
  });
  EXPECT_EQ(pc.Cells(5, 7, 2), "Hi");
  EXPECT_EQ(pc.Attr(6, 7), 0x78);
  EXPECT_EQ(attribute, 0x17);
  EXPECT_EQ(column, 7);
}

TEST(CursorShapes, ScanLinesOfColourAndMonochromeAdapters) {
  struct Case {
    void (*shape)();
    uint8_t colour_start, colour_end, mono_start, mono_end;
  } cases[] = {
      {HideCursor, 8, 0, 14, 0},
      {UnderlineCursor, 7, 7, 11, 12},
      {BlockCursor, 0, 7, 0, 13},
  };
  for (bool mono : {false, true}) {
    ToolkitPc pc({.profile = "", .mono = mono});
    EXPECT_EQ(VideoSegment, mono ? 0xB000 : 0xB800);
    EXPECT_EQ(ColourScreen, !mono);
    for (const Case& c : cases) {
      uint8_t start = 99, end = 99;
      pc.Run([&] {
        c.shape();
        GetCursorShape(start, end);
      });
      EXPECT_EQ(start, mono ? c.mono_start : c.colour_start);
      EXPECT_EQ(end, mono ? c.mono_end : c.colour_end);
    }
  }
}

TEST(Boxes, GeometryAndCodeZeroInnerCells) {
  ToolkitPc pc;
  pc.Run([] {
    TextAttribute = 7;
    ClearScreen();
    DrawBox(20, 10, 41, 7, 112);
  });
  EXPECT_EQ(pc.Char(20, 10), 201);
  EXPECT_EQ(pc.Char(62, 10), 187);
  EXPECT_EQ(pc.Char(20, 18), 200);
  EXPECT_EQ(pc.Char(62, 18), 188);
  EXPECT_EQ(pc.Char(21, 10), 205);
  EXPECT_EQ(pc.Char(61, 18), 205);
  EXPECT_EQ(pc.Char(20, 11), 186);
  EXPECT_EQ(pc.Char(62, 17), 186);
  for (int row = 11; row <= 17; ++row)
    for (int col = 21; col <= 61; ++col) {
      ASSERT_EQ(pc.Char(col, row), 0);
      ASSERT_EQ(pc.Attr(col, row), 112);
    }
  for (int row = 9; row <= 19; ++row) {
    EXPECT_EQ(pc.Attr(19, row), 7);
    EXPECT_EQ(pc.Attr(63, row), 7);
  }
  for (int col = 20; col <= 62; ++col) {
    EXPECT_EQ(pc.Attr(col, 9), 7);
    EXPECT_EQ(pc.Attr(col, 19), 7);
    EXPECT_EQ(pc.Attr(col, 10), 112);
  }
}

TEST(Boxes, InnerWidthZeroIsDrawnLikeOne) {
  std::string screens[2];
  for (int w : {0, 1}) {
    ToolkitPc pc;
    pc.Run([w] { DrawBox(5, 5, w, 2, 0x70); });
    screens[w] = pc.ScreenText();
    EXPECT_EQ(pc.Char(7, 5), 187);
    EXPECT_EQ(pc.Char(6, 6), 0);
    EXPECT_EQ(pc.Char(7, 8), 188);
  }
  EXPECT_EQ(screens[0], screens[1]);
}

TEST(Boxes, OpenWindowSavesFirstAndDrawsNoCursorMove) {
  ToolkitPc pc;
  int column = 0;
  std::string before = pc.ScreenText();
  pc.Run([&] {
    MoveCursor(1, 2);
    OpenWindow(10, 5, 20, 3, 0x78, 6);
    column = CursorColumn();
  });
  EXPECT_EQ(pc.Char(10, 5), 201);
  EXPECT_EQ(column, 1);
  pc.Run([] { RestoreScreen(6); });
  EXPECT_EQ(pc.ScreenText(), before);
}

TEST(SaveAreas, RoundTripKeepsEveryCellAndAreasDoNotOverlap) {
  ToolkitPc pc;
  auto fill = [](char ch, uint8_t attribute) {
    for (int row = 1; row <= 25; ++row) PutText(1, row, attribute, std::string(80, ch));
  };
  auto page = [&pc] {
    std::string s;
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) s += {char(pc.Char(col, row)), char(pc.Attr(col, row))};
    return s;
  };
  pc.Run([&] { fill('2', 0x12); SaveScreen(2); fill('4', 0x14); SaveScreen(4); });
  pc.Run([&] {
    fill('3', 0x13);
    PutText(80, 25, 0x9F, "!");
    SaveScreen(3);
    DrawBox(1, 1, 78, 23, 0x70);
  });
  pc.Run([] { RestoreScreen(3); });
  EXPECT_EQ(pc.Char(80, 25), '!');
  EXPECT_EQ(pc.Attr(80, 25), 0x9F);
  EXPECT_EQ(pc.Char(1, 1), '3');
  pc.Run([] { RestoreScreen(2); });
  std::string expected2;
  for (int i = 0; i < 2000; ++i) expected2 += {'2', char(0x12)};
  EXPECT_EQ(page(), expected2);
  pc.Run([] { RestoreScreen(4); });
  EXPECT_EQ(pc.Char(40, 12), '4');
  EXPECT_EQ(pc.Attr(80, 25), 0x14);
}

TEST(SaveAreas, CallerAreaAbove10IsToolkitError3) {
  for (int area : {11, 12, 13}) {
    ToolkitPc pc;
    EXPECT_EQ(pc.Run([&] { RestoreScreen(area); }), 1);
    EXPECT_EQ(LastToolkitError, 3);
    EXPECT_NE(pc.Row(16).find("VeskaError #  3"), std::string::npos);
  }
  ToolkitPc pc;
  EXPECT_EQ(pc.Run([] { SaveScreen(10); RestoreScreen(10); }), std::nullopt);
}

TEST(SaveAreas, DosScreenComesBackThroughRestoreDosScreenAndLeaveScreen) {
  ToolkitPc pc;
  std::string dos = pc.ScreenText();
  ASSERT_NE(dos.find("C:\\>KORVALIN"), std::string::npos);
  int column = 0, row = 0;
  uint8_t start = 0, end = 0;
  pc.Run([&] {
    ClearScreen();
    HideCursor();
    MoveCursor(40, 20);
    RestoreDosScreen();
    column = CursorColumn();
  });
  EXPECT_EQ(pc.ScreenText(), dos);
  EXPECT_EQ(column, 40);  // the cursor is not touched

  pc.Run([&] {
    ClearScreen();
    LeaveScreen("");
    column = CursorColumn();
    row = CursorRow();
    GetCursorShape(start, end);
  });
  EXPECT_EQ(pc.ScreenText(), dos);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(start, StartupShape.Start);
  EXPECT_EQ(end, StartupShape.End);

  pc.Run([] { LeaveScreen("ZEB finish."); });
  EXPECT_EQ(pc.Row(3).substr(0, 11), "ZEB finish.");
  EXPECT_EQ(pc.Row(2), std::string(80, ' '));
}

}  // namespace
