// The track buffer ring on a real emulated disk: fixed and sliding windows,
// and what a failed request does to them. Data kept means the exported
// logical data is identical before and after.
#include <gtest/gtest.h>

#include "core/runstate.h"
#include "disk/disk.h"
#include "shell/shell.h"
#include "tests/disk_fixtures.h"
#include "tests/support/test_pc.h"
#include "ui/veska.h"

namespace {

struct RingPc {
  TestPc pc;
  RequestLog log;
  std::string before;

  explicit RingPc(std::string profile = "at-mfm")
      : pc(TestPcOptions{.profile = std::move(profile)}), log(pc.Machine()) {
    before = ExportedData(pc.ImagePath());
    pc.Run([] {
      ToolkitStart();
      AllocateTrackBuffers();
      InitialiseRunState();
      RunState.WorkInterleave = 2;
    });
    log.requests.clear();
  }

  uint16_t TrackOfRequest(const LoggedRequest& r) const {
    return uint16_t(r.Cylinder() * RunState.Geometry.Heads + r.Head());
  }
  std::vector<int> TracksOf(uint8_t function) const {
    std::vector<int> tracks;
    for (const auto& r : log.Of(function)) tracks.push_back(TrackOfRequest(r));
    return tracks;
  }
  static uint32_t BufferOf(const LoggedRequest& r) { return FarPtr{r.in.ES, r.in.BX}.Linear(); }
};

uint32_t SlotBuffer(int k) { return TrackBufferRing.Slot[k].Linear(); }

void Head(uint16_t track, uint16_t& head, uint16_t& cylinder) { TrackToCylHead(track, head, cylinder); }

// One step of a slide at centre w, as the test-area format and the adjustment
// make it: read ahead w + 2, format w, write back w - 2.
void SlideStep(int32_t w) {
  const DiskGeometry& g = RunState.Geometry;
  uint16_t head = 0, cylinder = 0;
  Head(uint16_t(w + 2), head, cylinder);
  ReadTrackToRing(RunState.DriveIndex, head, cylinder, g.SectorsPerTrack);
  Head(uint16_t(w), head, cylinder);
  FormatTrackRecalibrated(RunState.WorkInterleave, RunState.DriveIndex, head, cylinder,
                          RecalibLabel::AnalysisStrip);
  Head(uint16_t(w - 2), head, cylinder);
  WriteTrackFromRing(RunState.DriveIndex, head, cylinder, g.SectorsPerTrack);
}

// A slide from `first` on; stops after the step at `last`, or after the
// first step that met a failure when `stop_at_fault` is set.
void Slide(int32_t first, int32_t last, bool stop_at_fault = true) {
  ClearDiskFault();
  RunState.WindowCentre = first;
  StoreWindow();
  for (int32_t w = first;; ++w) {
    SlideStep(w);
    if (w == last || (stop_at_fault && DiskFault.Failed)) break;
    RunState.WindowCentre = w + 1;
    RotateRing();
  }
  FlushWindow();
}

TEST(TrackRing, StoreThenFlushRewritesTheFiveTracksWithTheirOwnData) {
  RingPc r;
  uint32_t buffers[6] = {};
  r.pc.Run([&] {
    for (int k = 1; k <= 5; ++k) buffers[k] = SlotBuffer(k);
    RunState.WindowCentre = 1000;
    StoreWindow();
    for (int k = 1; k <= 5; ++k) {
      EXPECT_EQ(SlotBuffer(k), buffers[k]) << "slot " << k;
      EXPECT_EQ(TrackBufferRing.Holds[k], 997 + k) << "slot " << k;
    }
    FlushWindow();
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(SlotBuffer(k), buffers[k]) << "slot " << k;
  });
  EXPECT_EQ(r.TracksOf(0x02), (std::vector<int>{998, 999, 1000, 1001, 1002}));
  EXPECT_EQ(r.TracksOf(0x03), (std::vector<int>{998, 999, 1000, 1001, 1002}));
  const auto reads = r.log.Of(0x02), writes = r.log.Of(0x03);
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(RingPc::BufferOf(reads[k]), buffers[k + 1]);
    EXPECT_EQ(RingPc::BufferOf(writes[k]), buffers[k + 1]);
    EXPECT_EQ(reads[k].in.AL(), 17);
    EXPECT_EQ(reads[k].in.CL() & 0x3F, 1);
  }
  EXPECT_TRUE(SameData(r.before, ExportedData(r.pc.ImagePath())));
}

TEST(TrackRing, ASlideStoppedAtItsThirdStepFlushesFromSlotsOneToFive) {
  RingPc r;
  uint32_t buffers[6] = {};
  r.pc.Run([&] {
    Slide(1000, 1002);
    for (int k = 1; k <= 5; ++k) buffers[k] = SlotBuffer(k);
  });
  EXPECT_EQ(r.TracksOf(0x05), (std::vector<int>{1000, 1001, 1002}));
  // Steps write back 998, 999, 1000; the flush writes 1000 .. 1004 from slots 1 .. 5.
  EXPECT_EQ(r.TracksOf(0x03), (std::vector<int>{998, 999, 1000, 1000, 1001, 1002, 1003, 1004}));
  const auto writes = r.log.Of(0x03);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(RingPc::BufferOf(writes[2 + k]), buffers[k]) << "slot " << k;
  EXPECT_TRUE(SameData(r.before, ExportedData(r.pc.ImagePath())));
}

TEST(TrackRing, SlidesKeepEveryTrackOnPlainAndTranslatingControllers) {
  for (std::string profile : {"at-mfm", "xt-rll-adapted"}) {
    RingPc r(profile);
    r.pc.Run([] {
      Slide(1000, 1030);
      RunState.WorkInterleave = 5;
      Slide(7, 12);
      EXPECT_FALSE(DiskFault.Failed);
    });
    EXPECT_EQ(r.log.Of(0x05).size(), 31u + 6u) << profile;
    EXPECT_TRUE(SameData(r.before, ExportedData(r.pc.ImagePath()))) << profile;
  }
}

TEST(TrackRing, AReadDefectAheadStopsTheSlideWithoutAStaleWrite) {
  // Track 1004 cannot be read: it is read ahead in the step at 1002.
  for (bool caller_stops : {true, false}) {
    RingPc r;
    r.log.SetFault([](RegisterBlock& q) {
      if (q.AH() == 0x02 && q.AL() > 1 && q.CH() == 251 && q.DH() == 0) {
        FailRequest(q, 0x10, 4);
        return true;
      }
      return false;
    });
    r.pc.Run([&] { Slide(1000, 1010, caller_stops); });
    EXPECT_TRUE(DiskFault.Failed);
    EXPECT_EQ(DiskFault.Function, 0x02);
    EXPECT_EQ(DiskFault.Cylinder, 251);
    EXPECT_EQ(DiskFault.Sector, 5);
    EXPECT_EQ(DiskFault.Status, 0x10);
    for (int t : r.TracksOf(0x03)) EXPECT_NE(t, 1004) << "written from a stale slot";
    for (int t : r.TracksOf(0x05)) EXPECT_NE(t, 1004) << "formatted without its data";
    if (caller_stops) {
      EXPECT_EQ(r.TracksOf(0x05), (std::vector<int>{1000, 1001, 1002}));
    }
    EXPECT_TRUE(SameData(r.before, ExportedData(r.pc.ImagePath()))) << caller_stops;
  }
}

TEST(TrackRing, ATransientDefectIsAbsorbedByTheRetries) {
  RingPc r;
  int failures = 0;
  r.log.SetFault([&](RegisterBlock& q) {
    const bool track_1003 = q.CH() == 250 && q.DH() == 3 && q.AL() == 17;
    if ((q.AH() == 0x02 || q.AH() == 0x03) && track_1003 && failures < 2) {
      ++failures;
      FailRequest(q, 0x10);
      return true;
    }
    return false;
  });
  r.pc.Run([] { Slide(1000, 1005); });
  EXPECT_EQ(failures, 2);
  EXPECT_FALSE(DiskFault.Failed);
  EXPECT_EQ(r.log.Of(0x00).size(), 2u);
  EXPECT_EQ(r.TracksOf(0x05), (std::vector<int>{1000, 1001, 1002, 1003, 1004, 1005}));
  EXPECT_TRUE(SameData(r.before, ExportedData(r.pc.ImagePath())));
}

TEST(TrackRing, AWindowPastTheEndsOfTheDiskLeavesThoseSlotsAlone) {
  RingPc r;
  r.pc.Run([] {
    RunState.WindowCentre = 1;
    StoreWindow();
    EXPECT_EQ(TrackBufferRing.Holds[1], kNoTrack);
    EXPECT_EQ(TrackBufferRing.Holds[2], 0);
    FlushWindow();
    RunState.WindowCentre = 2458;
    StoreWindow();
    EXPECT_EQ(TrackBufferRing.Holds[4], 2459);
    EXPECT_EQ(TrackBufferRing.Holds[5], kNoTrack);
    FlushWindow();
  });
  EXPECT_EQ(r.TracksOf(0x02), (std::vector<int>{0, 1, 2, 3, 2456, 2457, 2458, 2459}));
  EXPECT_EQ(r.TracksOf(0x03), r.TracksOf(0x02));
}

}  // namespace
