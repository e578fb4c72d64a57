// Start-up: the run state's start-up values, the drive from the first
// argument, the heap check, and the drives start-up refuses.
#include <gtest/gtest.h>

#include "core/runstate.h"
#include "disk/disk.h"
#include "pc/console.h"
#include "shell/shell.h"
#include "tests/disk_fixtures.h"
#include "tests/support/test_pc.h"
#include "ui/veska.h"

namespace {

// Start-up as far as the first wait for input (the main prompt).
int StartUp(TestPc& pc) { return pc.Run(ProgramEntry).value_or(-1000); }

bool ScreenHas(TestPc& pc, std::string_view text) { return pc.ScreenText().find(text) != std::string::npos; }

TEST(StartUp, GivesEveryFieldItsStartUpValue) {
  TestPc pc{TestPcOptions{.profile = "at-mfm"}};
  // Leftovers of an earlier run must not survive a start-up.
  RunState.BestInterleave = 3;
  RunState.FormatTestDone = 1;
  RunState.AdjustStatus = 2;
  RunState.TimingTable[7] = 12;
  ASSERT_EQ(StartUp(pc), -4);
  const RunStateRecord& s = RunState;
  EXPECT_EQ(s.DriveIndex, 1);
  EXPECT_EQ(s.GraphDivisor, 4);
  EXPECT_EQ(s.FormatTestDone, 0);
  EXPECT_EQ(s.AnalysisDone, 0);
  EXPECT_EQ(s.TypedInterleave, 0);
  EXPECT_EQ(s.OptimiseChain, 0);
  EXPECT_EQ(s.NextSeriesInterleave, 1);
  EXPECT_EQ(s.BreakStage, 0);
  EXPECT_EQ(s.GraphScreenBuilt, 0);
  EXPECT_EQ(s.SeriesDone, 0);
  EXPECT_EQ(s.BestInterleave, 255);
  EXPECT_EQ(s.AdjustStatus, 0);
  for (int k = 1; k <= 16; ++k) EXPECT_EQ(s.TimingTable[k], 9999) << k;
  EXPECT_EQ(s.Geometry.Cylinders, 615);
  EXPECT_EQ(s.Geometry.Heads, 4);
  EXPECT_EQ(s.Geometry.SectorsPerTrack, 17);
  EXPECT_EQ(s.Geometry.TotalTracks, 2460);
  EXPECT_EQ(s.CountTrack, 2360);
  EXPECT_EQ(s.TestTrack, 2410);
  EXPECT_EQ(HelpFileName, "ZEB.HLP");
  pc.Run([] {
    const uint8_t* table = MemPointer(FormatBuffer);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(table[i], 1) << i;
  });
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(TrackBufferRing.Holds[k], kNoTrack);
  EXPECT_EQ(TimingBuffer.Linear(), TrackBufferRing.Slot[1].Linear());
}

TEST(StartUp, OnlyDColonSelectsTheSecondDisk) {
  struct Case {
    std::string argument;
    uint8_t drive;
  } cases[] = {{"", 1}, {"C:", 1}, {"D", 1}, {"D:\\", 1}, {"e:", 1}, {"D:", 2}, {"d:", 2}};
  for (const auto& c : cases) {
    TestPc pc{TestPcOptions{.profile = "at-mfm", .dos_argument = c.argument, .second_profile = "at-rll"}};
    RequestLog log(pc.Machine());
    ASSERT_EQ(StartUp(pc), -4) << c.argument;
    EXPECT_EQ(RunState.DriveIndex, c.drive) << c.argument;
    ASSERT_EQ(log.requests.size(), 1u);
    EXPECT_EQ(log.requests[0].in.AH(), 0x08);
    EXPECT_EQ(log.requests[0].in.DL(), 0x7F + c.drive);
    EXPECT_EQ(RunState.Geometry.SectorsPerTrack, c.drive == 2 ? 26 : 17) << c.argument;
    EXPECT_NE(pc.Row(9).find(c.drive == 2 ? "LOC.DRIVE: D:" : "LOC.DRIVE: C:"), std::string::npos);
  }
}

TEST(StartUp, AHeapTooSmallForTheTrackBuffersEndsWith203) {
  TestPc pc{TestPcOptions{.profile = "at-mfm", .dos_memory_kb = 240}};
  RequestLog log(pc.Machine());
  EXPECT_EQ(pc.Run(ProgramEntry), 203);
  EXPECT_TRUE(log.requests.empty());
}

// Drives start-up refuses: exit code 2, one line on the DOS screen, and no
// request but function 08h.
TEST(StartUp, RefusesADriveItCannotWorkOn) {
  struct Case {
    const char* name;
    std::string argument;
    uint8_t ch, cl, dh;
    bool fake;
    const char* message;
  } cases[] = {
      {"no second disk", "D:", 0, 0, 0, false, "ZEB: no second hard disk (D:) on this machine."},
      {"63 sectors", "", 0xFF, 0xFF, 15, true, "ZEB: 63 sectors per track; at most 40 can be handled."},
      {"41 sectors", "", 0x66, 0x29, 3, true, "ZEB: 41 sectors per track; at most 40 can be handled."},
      {"256 heads", "", 0x66, 0x11, 255, true, "ZEB: the drive reports 256 heads; at most 255 can be handled."},
      {"too many tracks", "", 0xFF, 0xD1, 31, true, "ZEB: 32768 tracks; at most 32767 can be handled."},
      {"too few tracks", "", 0x25, 0x11, 3, true, "ZEB: 152 tracks; at least 153 are needed."},
      {"too few for the heads", "", 0x01, 0x11, 99, true, "ZEB: 200 tracks; at least 208 are needed."},
  };
  for (const auto& c : cases) {
    TestPc pc{TestPcOptions{.profile = c.fake ? "" : "at-mfm", .dos_argument = c.argument}};
    if (c.fake) FakeDriveParameters(pc.Machine(), c.ch, c.cl, c.dh);
    RequestLog log(pc.Machine());
    EXPECT_EQ(pc.Run(ProgramEntry), 2) << c.name;
    ASSERT_EQ(log.requests.size(), 1u) << c.name;
    EXPECT_EQ(log.requests[0].in.AH(), 0x08) << c.name;
    EXPECT_TRUE(ScreenHas(pc, c.message)) << c.name << "\n" << pc.ScreenText();
    EXPECT_TRUE(ScreenHas(pc, "C:\\>KORVALIN")) << c.name;  // the DOS screen is back
  }
}

TEST(StartUp, TheSmallestDisksAreTakenAtTheirLimits) {
  struct Case {
    uint8_t ch, cl, dh;
  } cases[] = {
      {0x32, 0x11, 2},   // 51 x 3 = 153 tracks
      {0xFE, 0xE8, 31},  // 1023 x 32 = 32736 tracks of 40 sectors
      {0x01, 0x28, 0},   // 2 cylinders, 1 head: 2 tracks -- refused below
  };
  const bool taken[] = {true, true, false};
  for (size_t i = 0; i < 3; ++i) {
    DiskGeometry g;
    g.Cylinders = uint16_t((cases[i].cl / 64) * 256 + cases[i].ch + 1);
    g.SectorsPerTrack = cases[i].cl & 0x3F;
    g.Heads = uint8_t(cases[i].dh + 1);
    g.TotalTracks = uint16_t(g.Cylinders * g.Heads);
    EXPECT_EQ(DriveRefusal(false, 0, 1, 1, g).empty(), taken[i]) << DriveRefusal(false, 0, 1, 1, g);
  }
  EXPECT_EQ(FewestTracks(1), 153u);
  EXPECT_EQ(FewestTracks(45), 153u);
  EXPECT_EQ(FewestTracks(46), 154u);
  EXPECT_EQ(FewestTracks(255), 363u);
}

}  // namespace
