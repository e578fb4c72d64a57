// The format test on emulated disks, its classification, and what a disk
// failure during the test does.
#include <gtest/gtest.h>

#include "analysis/format_analysis.h"
#include "core/runstate.h"
#include "disk/disk.h"
#include "pc/console.h"
#include "shell/shell.h"
#include "tests/disk_fixtures.h"
#include "tests/support/test_pc.h"
#include "ui/veska.h"

namespace {

bool ScreenHas(TestPc& pc, std::string_view text) { return pc.ScreenText().find(text) != std::string::npos; }

TEST(SectorFormatClass, TheFiveClassesAndWhatFitsNone) {
  struct Case {
    uint8_t s;
    uint16_t p;
    uint8_t type;
  } cases[] = {
      {17, 17, 1}, {17, 25, 2}, {17, 26, 2}, {25, 25, 3}, {26, 26, 3}, {27, 27, 4}, {34, 34, 4},
      {40, 40, 4}, {17, 27, 5}, {17, 31, 5}, {26, 31, 5}, {26, 27, 5},
      {41, 41, 255}, {17, 32, 255}, {30, 29, 255}, {17, 18, 255}, {17, 24, 255}, {25, 26, 255},
      {26, 25, 255}, {18, 18, 255}, {17, 0, 255}, {17, 273, 255},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SectorFormatClass(c.s, c.p), c.type) << "S " << int(c.s) << " P " << c.p;
}

TEST(SectorFormatClass, AdjustmentStartsOnCylinderOneOrThreeTracksLater) {
  struct Case {
    uint8_t s, heads;
    uint16_t p, start;
  } cases[] = {{17, 4, 17, 4}, {17, 4, 26, 7}, {17, 4, 25, 7}, {26, 4, 26, 4}, {17, 16, 31, 19}, {34, 9, 34, 9}};
  for (const auto& c : cases) {
    RunState.Geometry.SectorsPerTrack = c.s;
    RunState.Geometry.Heads = c.heads;
    RunState.PhysicalSectors = c.p;
    ClassifySectorFormat();
    EXPECT_EQ(RunState.AdjustStartTrack, c.start) << int(c.s) << "/" << c.p;
    EXPECT_EQ(RunState.WindowCentre, c.start);
  }
}

// A disk of `profile`, started up to the main prompt, every disk request logged.
struct FormatPc {
  TestPc pc;
  RequestLog log;
  std::string before;
  explicit FormatPc(std::string profile)
      : pc(TestPcOptions{.profile = std::move(profile)}), log(pc.Machine()) {
    before = ExportedData(pc.ImagePath());
    EXPECT_EQ(pc.Run(ProgramEntry), -4);
    log.requests.clear();
  }
  std::string Cells(int column, int row, int width) {
    std::string cells;
    for (int x = column; x < column + width; ++x) cells += char(pc.Char(x, row));
    return cells;
  }
};

TEST(FormatTest, CountsSeventeenOnAPlainDriveAndKeepsTheData) {
  FormatPc f("at-mfm");
  f.pc.Keys({"F3"});
  EXPECT_EQ(f.pc.Run(MainLoop), -4);
  EXPECT_EQ(RunState.FormatTestDone, 1);
  EXPECT_EQ(RunState.PhysicalSectors, 17);
  EXPECT_EQ(RunState.FormatType, 1);
  EXPECT_EQ(RunState.AdjustStartTrack, 4);
  EXPECT_EQ(f.Cells(17, 12, 48), "TYPE MFM-1:1 Normal TYP 1  PHY: 17 Sec  615 Cyl.");
  EXPECT_EQ(f.pc.Attr(16, 12), 15);  // the blinking of the format line ended with the redraw

  // STORE 5 reads; FILL 85 one-sector writes; the recalibration read; one
  // format of the count track with interleave 7; COUNTS 85 reads; FLUSH 5 writes.
  size_t i = 0;
  const auto& q = f.log.requests;
  ASSERT_EQ(q.size(), 5u + 85u + 1u + 1u + 85u + 5u);
  for (int k = 0; k < 5; ++k, ++i) EXPECT_EQ(q[i].in.AH(), 0x02);
  for (int k = 0; k < 85; ++k, ++i) {
    EXPECT_EQ(q[i].in.AH(), 0x03);
    EXPECT_EQ(q[i].in.AL(), 1);
    EXPECT_EQ(q[i].Sector(), k % 17 + 1);
  }
  EXPECT_EQ(q[i].in.DL(), 0x80);
  EXPECT_EQ(q[i++].Cylinder(), 0);
  const LoggedRequest& format = q[i++];
  EXPECT_EQ(format.in.AH(), 0x05);
  EXPECT_EQ(format.in.AL(), 7);
  EXPECT_EQ(format.Sector(), 1);
  EXPECT_EQ(format.Cylinder() * 4 + format.Head(), 2360);
  for (int k = 0; k < 85; ++k, ++i) EXPECT_EQ(q[i].in.AH(), 0x02);
  for (int k = 0; k < 5; ++k, ++i) EXPECT_EQ(q[i].in.AH(), 0x03);
  EXPECT_TRUE(SameData(f.before, ExportedData(f.pc.ImagePath())));
}

TEST(FormatTest, CountsThePhysicalTrackBehindATranslatingController) {
  FormatPc f("xt-rll-adapted");
  f.pc.Keys({"F3"});
  EXPECT_EQ(f.pc.Run(MainLoop), -4);
  EXPECT_EQ(RunState.PhysicalSectors, 26);
  EXPECT_EQ(RunState.FormatType, 2);
  EXPECT_EQ(RunState.AdjustStartTrack, 7);
  EXPECT_EQ(f.Cells(17, 12, 48), "TYPE RLL-2:3 Adapted DISK  PHY: 26 Sec  615 Cyl.");
  EXPECT_TRUE(SameData(f.before, ExportedData(f.pc.ImagePath())));
}

TEST(FormatTest, ARepeatedF3OnlyFlashesTheResult) {
  FormatPc f("at-mfm");
  f.pc.Keys({"F3"});
  EXPECT_EQ(f.pc.Run(MainLoop), -4);
  const std::string screen = f.pc.ScreenText();
  f.log.requests.clear();
  EXPECT_EQ(f.pc.Run([&] {
    f.pc.Press("a");
    LastKey = KeyF3;
    RunFormatAnalysis();
    EXPECT_FALSE(KeyWaiting()) << "the flash empties the keyboard buffer";
    f.pc.Press("a");
    LastKey = KeyF2;
    RunFormatAnalysis();
    EXPECT_TRUE(KeyWaiting()) << "F2 and F1 return at once, without the flash";
    FlushKeys();
  }), std::nullopt);
  EXPECT_TRUE(f.log.requests.empty());
  EXPECT_EQ(f.pc.ScreenText(), screen);
  EXPECT_EQ(f.pc.Attr(16, 12), 15);
  EXPECT_EQ(f.pc.Attr(65, 12), 15);
}

TEST(FormatTest, AFormatThatFitsNoClassEndsTheProgramWithTheDataBack) {
  FormatPc f("odd-18");
  f.pc.Keys({"F3"});
  EXPECT_EQ(f.pc.Run(MainLoop), 0);
  EXPECT_EQ(f.pc.Row(3).substr(0, 25), "Incompatible Sektorformat");
  EXPECT_EQ(RunState.PhysicalSectors, 18);
  EXPECT_TRUE(SameData(f.before, ExportedData(f.pc.ImagePath())));
}

// A whole-track read of CountTrack + 1 fails for good during STORE.
bool FailStoreRead(RegisterBlock& r) {
  const bool track_2361 = r.CH() == 2361 / 4 % 256 && (r.CL() >> 6) == 2361 / 4 / 256 && r.DH() == 1;
  if (r.AH() == 0x02 && r.AL() == 17 && track_2361) {
    FailRequest(r, 0x10, 2);
    return true;
  }
  return false;
}

TEST(FormatTest, AFailedStoreChangesNothingAndTheTestCountsAsNotDone) {
  FormatPc f("at-mfm");
  f.log.SetFault(FailStoreRead);
  f.pc.Keys({"F3"});
  EXPECT_EQ(f.pc.Run(MainLoop), -4);  // waiting in the failure box
  EXPECT_TRUE(ScreenHas(f.pc, "Read failed: Cylinder 590, Head 1, Sector 3"));
  EXPECT_TRUE(ScreenHas(f.pc, "BIOS status 10h"));
  EXPECT_TRUE(ScreenHas(f.pc, "LOC.DRIVE: C:"));  // over the main screen
  EXPECT_EQ(RunState.FormatTestDone, 0);
  // Nothing was filled or formatted; the four tracks held went back.
  EXPECT_TRUE(f.log.Of(0x05).empty());
  for (const auto& w : f.log.Of(0x03)) EXPECT_EQ(w.in.AL(), 17);
  EXPECT_EQ(f.log.Of(0x03).size(), 4u);
  EXPECT_TRUE(SameData(f.before, ExportedData(f.pc.ImagePath())));

  // The box goes with a key; a later F3 tries again and succeeds.
  f.log.SetFault(nullptr);
  f.pc.Keys({"Space", "F3"});
  EXPECT_EQ(f.pc.Run(MainLoop), -4);
  EXPECT_FALSE(ScreenHas(f.pc, "DISK ERROR"));
  EXPECT_EQ(RunState.FormatTestDone, 1);
  EXPECT_EQ(RunState.FormatType, 1);
  EXPECT_TRUE(SameData(f.before, ExportedData(f.pc.ImagePath())));
}

TEST(FormatTest, AFailedCountReadStopsTheTestAfterTheFormatWithTheDataBack) {
  FormatPc f("at-mfm");
  bool formatted = false;
  f.log.SetFault([&](RegisterBlock& r) {
    if (r.AH() == 0x05) formatted = true;
    if (formatted && r.AH() == 0x02 && r.AL() == 1 && (r.CL() & 0x3F) == 9 && r.DH() == 0) {
      FailRequest(r, 0x10);
      return true;
    }
    return false;
  });
  f.pc.Keys({"F3"});
  EXPECT_EQ(f.pc.Run(MainLoop), -4);
  EXPECT_TRUE(ScreenHas(f.pc, "Read failed: Cylinder 590, Head 0, Sector 9"));
  EXPECT_EQ(RunState.FormatTestDone, 0);
  EXPECT_EQ(f.log.Of(0x05).size(), 1u);
  f.log.SetFault(nullptr);
  EXPECT_TRUE(SameData(f.before, ExportedData(f.pc.ImagePath())));
}

TEST(FormatTest, AFailedFormatTestStopsTheF2Chain) {
  FormatPc f("at-mfm");
  f.log.SetFault(FailStoreRead);
  f.pc.Keys({"F2", "Space"});
  EXPECT_EQ(f.pc.Run(MainLoop), -4);
  EXPECT_EQ(RunState.FormatTestDone, 0);
  // Nothing but the store, its retries and its write-back touched the disk.
  for (const auto& r : f.log.requests) {
    if (r.Function() == 0x00) continue;
    EXPECT_TRUE(r.Cylinder() == 590 || r.Cylinder() == 589) << r.Cylinder();
  }
  EXPECT_TRUE(ScreenHas(f.pc, "F3 ............. Format-Analysis"));
}

// A key pressed while the format test runs stops the chain before the long
// interleave analysis: F2 leaves the key for the next input, F1 empties the
// keyboard buffer.
TEST(FormatTest, AKeyDuringTheFormatTestStopsTheChains) {
  for (const char* chain : {"F2", "F1"}) {
    FormatPc f("at-mfm");
    f.log.SetFault([&](RegisterBlock& r) {
      if (r.AH() == 0x05) f.pc.Press("Esc");
      return false;
    });
    f.pc.Keys({chain});
    const auto end = f.pc.Run(MainLoop);
    EXPECT_EQ(RunState.FormatTestDone, 1) << chain;
    for (const auto& r : f.log.requests) {
      const bool window = r.Cylinder() == 589 || r.Cylinder() == 590;
      EXPECT_TRUE(window || r.Cylinder() == 0) << chain << " " << r.Cylinder();
    }
    if (std::string(chain) == "F2") {
      EXPECT_EQ(end, 0) << "the Esc pressed during the test ends the program at the next prompt";
    } else {
      EXPECT_EQ(end, -4) << "the pressed key was flushed";
    }
  }
}

}  // namespace
