// The main screen, cell by cell, from the run state; and the closing animation.
#include <gtest/gtest.h>

#include <cstring>

#include "core/runstate.h"
#include "mainscreen/mainscreen.h"
#include "shell/shell.h"
#include "tests/disk_fixtures.h"
#include "tests/support/test_pc.h"
#include "ui/veska.h"

namespace {

// A PC whose BIOS reports 615 cylinders, 4 heads, 17 sectors; the program is
// started up to its first prompt.
class MainScreenTest : public ::testing::Test {
 protected:
  TestPc pc{TestPcOptions{.profile = ""}};
  void SetUp() override {
    FakeDriveParameters(pc.Machine(), 0x66, 0x91, 3);
    ASSERT_EQ(pc.Run(ProgramEntry), -4);
  }
  // The text of `width` cells from (column, row).
  std::string Cells(int column, int row, int width) {
    std::string cells;
    for (int x = column; x < column + width; ++x) cells += pc.Char(x, row) ? char(pc.Char(x, row)) : ' ';
    return cells;
  }
  bool AllAttr(int column, int row, int count, uint8_t attr) {
    for (int i = 0; i < count; ++i)
      if (pc.Attr(column + i, row) != attr) return false;
    return true;
  }
  void Redraw(std::function<void()> set_state) {
    pc.Run([&] {
      set_state();
      DrawMainScreen();
    });
  }
};

TEST_F(MainScreenTest, RightAfterStartUp) {
  EXPECT_EQ(Cells(17, 9, 49), "LOC.DRIVE: C: with 21.4 MB. 17 Sectors per Track ");
  EXPECT_EQ(Cells(17, 10, 46), " 615 Cylinders, Result of  2460 Tracks at all.");
  EXPECT_EQ(Cells(17, 11, 38), "There are  4 Heads available. Analysis");
  EXPECT_EQ(Cells(56, 11, 9), "required!");
  EXPECT_TRUE(AllAttr(56, 11, 9, 137));
  EXPECT_EQ(Cells(17, 12, 48), "TYPE Make the Formattest!  PHY: .. Sec .... Cyl.");
  EXPECT_TRUE(AllAttr(17, 12, 48, 15));
  EXPECT_EQ(Cells(20, 13, 42), "Interleave best:  (..)    Current is  (..)");
  EXPECT_EQ(Cells(39, 13, 2), "..");
  EXPECT_EQ(Cells(59, 13, 2), "..");
  EXPECT_EQ(Cells(16, 14, 50), std::string(50, ' '));
  EXPECT_EQ(Cells(16, 15, 50), std::string(50, ' '));
  EXPECT_EQ(Cells(25, 17, 32), "F1 ......... Optimize Interleave");
  EXPECT_EQ(Cells(25, 18, 32), "F2 ......... Interleave-Analysis");
  EXPECT_EQ(Cells(25, 19, 32), "F3 ............. Format-Analysis");
  EXPECT_EQ(Cells(25, 20, 32), "F4 ........... Change Interleave");
  EXPECT_EQ(Cells(16, 21, 50), std::string(50, ' '));
  EXPECT_EQ(Cells(25, 22, 32), "F6 ................... Help Menu");
  EXPECT_EQ(Cells(17, 24, 2), "=>");
  for (int row = 9; row <= 24; ++row) EXPECT_TRUE(AllAttr(16, row, 40, 15) || row == 11 || row == 24) << row;
}

TEST_F(MainScreenTest, PanelTitleAndDedication) {
  EXPECT_EQ(Cells(22, 7, 22), " KORVALIN Version 1.5 ");
  EXPECT_TRUE(AllAttr(22, 7, 22, 0x78));
  EXPECT_EQ(pc.Char(15, 7), 201);
  EXPECT_EQ(pc.Char(66, 7), 187);
  EXPECT_EQ(pc.Char(15, 25), 200);
  EXPECT_EQ(pc.Char(66, 25), 188);
  EXPECT_EQ(pc.Char(15, 16), 186);
  const int length = int(std::strlen(kDedication));
  EXPECT_GT(length, 0);
  EXPECT_LE(25 + length - 1, 65) << "the dedication must stay inside the panel";
  EXPECT_EQ(Cells(25, 8, length), kDedication);
  EXPECT_TRUE(AllAttr(25, 8, length, 9));
  // Outside the panel the grey backdrop: the DOS screen in attribute 7.
  EXPECT_EQ(pc.Attr(1, 1), 7);
  EXPECT_EQ(pc.Attr(80, 25), 7);
  EXPECT_EQ(pc.Attr(14, 12), 7);
}

TEST_F(MainScreenTest, FormatLineAfterTheFormatTest) {
  Redraw([] {
    RunState.FormatTestDone = 1;
    RunState.FormatType = 2;
    RunState.PhysicalSectors = 26;
  });
  EXPECT_EQ(Cells(22, 12, 20), "RLL-2:3 Adapted DISK");
  EXPECT_EQ(Cells(49, 12, 2), "26");
  EXPECT_EQ(Cells(56, 12, 4), " 402");
  EXPECT_EQ(Cells(17, 12, 48), "TYPE RLL-2:3 Adapted DISK  PHY: 26 Sec  402 Cyl.");
  Redraw([] {
    RunState.FormatType = 4;  // a shorter text covers the template exactly
    RunState.PhysicalSectors = 34;
  });
  EXPECT_EQ(Cells(17, 12, 48), "TYPE EXTENDED 1:1 DRIVE    PHY: 34 Sec  308 Cyl.");
}

TEST_F(MainScreenTest, StatusLinesFollowTheRunState) {
  const std::string blank(50, ' ');
  struct Case {
    const char* name;
    uint8_t analysis_done, best, current, adjust;
    uint16_t start_index, end_index, speed;
    const char* row11;
    const char* row13;
    int row14_column;  // 0: the row stays empty
    const char* row14;
    const char* row15;  // from column 21; "": the row stays empty
  } cases[] = {
      {"interleave ok", 1, 2, 2, 0, 2, 2, 100, "actualized", "Interleave best:  ( 2)    Current is  ( 2)", 0, "",
       "Interleave ok, no adjustment recommended"},
      {"end differs", 1, 2, 3, 0, 2, 3, 71, "actualized", "Interleave best:  ( 2)    Current is  ( 3)", 0, "",
       "Only 71% Speed.  Adjustment recommended!"},
      {"start differs", 1, 2, 2, 0, 5, 2, 64, "actualized", "Interleave best:  ( 2)    Current is  ( 2)", 0, "",
       "Starting-Speed only 64%, please adjust!"},
      {"adjusted without analysis", 0, 255, 4, 1, 0, 0, 0, "required!",
       "Interleave best:  (..)    Current is  ( 4)", 29, "Interleave just adjusted.", ""},
      {"interrupted", 0, 2, 255, 2, 0, 0, 0, "required!", "Interleave best:  ( 2)    Current is  (..)", 27,
       "Adjustment just interrupted!", ""},
  };
  for (const auto& c : cases) {
    Redraw([&] {
      RunState.AnalysisDone = c.analysis_done;
      RunState.BestInterleave = c.best;
      RunState.CurrentInterleave = c.current;
      RunState.AdjustStatus = c.adjust;
      RunState.StartIndex = c.start_index;
      RunState.EndIndex = c.end_index;
      RunState.SpeedPercent = c.speed;
    });
    EXPECT_EQ(Cells(56, 11, int(std::strlen(c.row11))), c.row11) << c.name;
    EXPECT_EQ(Cells(20, 13, int(std::strlen(c.row13))), c.row13) << c.name;
    if (c.row14_column) {
      EXPECT_EQ(Cells(c.row14_column, 14, int(std::strlen(c.row14))), c.row14) << c.name;
      EXPECT_TRUE(AllAttr(c.row14_column, 14, int(std::strlen(c.row14)), 143)) << c.name;
    } else {
      EXPECT_EQ(Cells(16, 14, 50), blank) << c.name;
    }
    if (*c.row15) {
      EXPECT_EQ(Cells(21, 15, int(std::strlen(c.row15))), c.row15) << c.name;
    } else {
      EXPECT_EQ(Cells(16, 15, 50), blank) << c.name;
    }
  }
}

TEST_F(MainScreenTest, ClosingAnimationLeavesTheSmallestFrameOnTheDosScreen) {
  pc.Run(ClosingAnimation);
  EXPECT_EQ(pc.Char(3, 3), 201);
  EXPECT_EQ(pc.Char(14, 3), 187);
  EXPECT_EQ(pc.Char(3, 9), 200);
  EXPECT_EQ(pc.Char(14, 9), 188);
  EXPECT_EQ(pc.Attr(3, 3), 15);
  EXPECT_EQ(pc.Char(15, 7), ' ');  // the panel is gone
  EXPECT_NE(pc.Row(1).find("C:\\>KORVALIN"), std::string::npos);
}

}  // namespace
