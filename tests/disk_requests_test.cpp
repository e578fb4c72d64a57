// The BIOS requests: geometry from function 08h, track addressing, the
// packing of the register block, and the retry and failure rules.
#include <gtest/gtest.h>

#include "core/runstate.h"
#include "disk/disk.h"
#include "mainscreen/mainscreen.h"
#include "pc/console.h"
#include "shell/shell.h"
#include "tests/disk_fixtures.h"
#include "tests/support/test_pc.h"
#include "ui/veska.h"

namespace {

// A PC without a real disk: function 08h says 615/4/17, everything else goes
// to `disk`, which answers success unless told otherwise.
struct FakeDiskPc {
  TestPc pc{TestPcOptions{.profile = ""}};
  RequestLog* log = nullptr;
  std::unique_ptr<RequestLog> owned;

  explicit FakeDiskPc(RequestLog::Fault fault = nullptr) {
    FakeDriveParameters(pc.Machine(), 0x66, 0x91, 3);
    InterruptHandler parameters = pc.Machine().Vector(0x13);
    pc.Machine().Vector(0x13) = [parameters](RegisterBlock& r) {
      if (r.AH() == 0x08) return parameters(r);
      r.AH() = 0;
      r.SetCarry(false);
    };
    owned = std::make_unique<RequestLog>(pc.Machine(), std::move(fault));
    log = owned.get();
    pc.Run([] {
      ToolkitStart();
      AllocateTrackBuffers();
      InitialiseRunState();
    });
    log->requests.clear();
  }
};

struct GeometryCase {
  uint8_t ch, cl, dh;
  uint16_t cylinders;
  uint8_t sectors, heads;
  uint16_t total_tracks;
};

TEST(DiskGeometry, DerivedFromTheAnswerToFunction08h) {
  const GeometryCase cases[] = {
      {0x66, 0x91, 3, 615, 17, 4, 2460},
      {0xFF, 0xFF, 15, 1024, 63, 16, 16384},
      {0x00, 0x41, 0, 257, 1, 1, 257},
      {0xFF, 0xFF, 254, 1024, 63, 255, 0xFC00},  // 261120 kept in 16 bits
      {0x10, 0x11, 255, 17, 17, 0, 0},            // maximum head 255 wraps
  };
  for (const auto& c : cases) {
    TestPc pc{TestPcOptions{.profile = ""}};
    FakeDriveParameters(pc.Machine(), c.ch, c.cl, c.dh);
    pc.Run([] {
      RunState.DriveIndex = 1;
      GetDriveParameters();
    });
    const DiskGeometry& g = RunState.Geometry;
    EXPECT_EQ(g.Cylinders, c.cylinders) << int(c.ch) << "/" << int(c.cl);
    EXPECT_EQ(g.SectorsPerTrack, c.sectors);
    EXPECT_EQ(g.Heads, c.heads);
    EXPECT_EQ(g.TotalTracks, c.total_tracks);
  }
}

TEST(DiskGeometry, TrackToCylHeadCountsHeadFastest) {
  struct Case {
    uint8_t heads;
    uint16_t track, head, cylinder;
  } cases[] = {
      {4, 0, 0, 0}, {4, 2459, 3, 614}, {4, 50, 2, 12}, {4, 2360, 0, 590},
      {16, 32767, 15, 2047}, {9, 9215, 8, 1023}, {1, 600, 0, 600},
  };
  for (const auto& c : cases) {
    RunState.Geometry.Heads = c.heads;
    uint16_t head = 99, cylinder = 99;
    TrackToCylHead(c.track, head, cylinder);
    EXPECT_EQ(head, c.head) << "track " << c.track;
    EXPECT_EQ(cylinder, c.cylinder) << "track " << c.track;
  }
}

TEST(DiskRequests, WholeTrackRequestsPackCylinderHeadAndDrive) {
  FakeDiskPc f;
  f.pc.Run([] {
    ReadTrackToRing(1, 2, 600, 17);
    RunState.Geometry.Cylinders = 615;
    ScratchRequest(0x03, 2, 1, 613, 1, 9);
  });
  ASSERT_EQ(f.log->requests.size(), 2u);
  const RegisterBlock& read = f.log->requests[0].in;
  EXPECT_EQ(read.AH(), 0x02);
  EXPECT_EQ(read.AL(), 17);
  EXPECT_EQ(read.CH(), 0x58);
  EXPECT_EQ(read.CL(), 0x81);
  EXPECT_EQ(read.DH(), 2);
  EXPECT_EQ(read.DL(), 0x80);
  EXPECT_EQ(FarPtr({read.ES, read.BX}).Linear(), TrackBufferRing.Slot[5].Linear());
  const RegisterBlock& scratch = f.log->requests[1].in;
  EXPECT_EQ(scratch.DL(), 0x81);
  EXPECT_EQ(scratch.CH(), 613 & 0xFF);
  EXPECT_EQ(scratch.CL(), 0x80 + 9);
}

TEST(DiskRequests, RecalibrationReadsDrive80hWhicheverDiskIsSelected) {
  FakeDiskPc f;
  f.pc.Run([] {
    RunState.DriveIndex = 2;
    RecalibrationRead();
  });
  ASSERT_EQ(f.log->requests.size(), 1u);
  const RegisterBlock& r = f.log->requests[0].in;
  EXPECT_EQ(r.AH(), 0x02);
  EXPECT_EQ(r.DL(), 0x80);
  EXPECT_EQ(r.DH(), 1);
  EXPECT_EQ(r.CH(), 0);
  EXPECT_EQ(r.CL(), 1);
  EXPECT_EQ(r.AL(), 1);
}

TEST(DiskRequests, FormatCarriesTheInterleaveAndLightsRecalibOnlyBeforeIt) {
  FakeDiskPc f;
  std::vector<uint8_t> label_at_request;
  f.log->SetFault([&](RegisterBlock&) {
    label_at_request.push_back(MemByte(VideoSegment, 2 * 36 + 160 * 17 + 1));
    return false;
  });
  f.pc.Run([] {
    RunState.WindowCentre = 1000;
    StoreWindow();
    uint16_t head = 0, cylinder = 0;
    TrackToCylHead(1000, head, cylinder);
    FormatTrackRecalibrated(5, 1, head, cylinder, RecalibLabel::AdjustmentScreen);
  });
  auto formats = f.log->Of(0x05);
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0].in.AL(), 5);
  EXPECT_EQ(formats[0].in.CL(), (250 / 256) * 64 + 5);
  EXPECT_EQ(formats[0].in.CH(), 250);
  EXPECT_EQ(FarPtr({formats[0].in.ES, formats[0].in.BX}).Linear(), FormatBuffer.Linear());
  // Store: five reads; then the recalibration read (label lit) and the format (unlit).
  ASSERT_EQ(label_at_request.size(), 7u);
  EXPECT_EQ(label_at_request[5], 0x78);
  EXPECT_EQ(label_at_request[6], 15);
}

TEST(DiskRequests, AFormatOfATrackNotHeldIsRefused) {
  FakeDiskPc f;
  f.pc.Run([] {
    ClearDiskFault();
    FormatTrackRecalibrated(2, 1, 0, 300, RecalibLabel::AnalysisStrip);
  });
  EXPECT_TRUE(f.log->Of(0x05).empty());
  EXPECT_TRUE(DiskFault.Failed);
  EXPECT_EQ(DiskFault.Function, 0x05);
  EXPECT_EQ(DiskFault.Cylinder, 300);
  EXPECT_EQ(DiskFault.Status, 0);
}

TEST(DiskRequests, AFailureIsRetriedAfterAResetThreeTimesInAll) {
  struct Case {
    int failures;
    bool ok;
    std::vector<uint8_t> functions;
  } cases[] = {
      {0, true, {0x02}},
      {1, true, {0x02, 0x00, 0x02}},
      {2, true, {0x02, 0x00, 0x02, 0x00, 0x02}},
      {5, false, {0x02, 0x00, 0x02, 0x00, 0x02}},
  };
  for (const auto& c : cases) {
    int left = c.failures;
    FakeDiskPc f([&](RegisterBlock& r) {
      if (r.AH() != 0x02 || left == 0) return false;
      --left;
      FailRequest(r, 0x10, 3);
      return true;
    });
    bool ok = false;
    f.pc.Run([&] {
      ClearDiskFault();
      ok = SectorRequest(0x02, 1, 2, 100, 8, 1, TrackBufferRing.Slot[1]);
    });
    EXPECT_EQ(ok, c.ok) << c.failures;
    std::vector<uint8_t> functions;
    for (const auto& r : f.log->requests) functions.push_back(r.Function());
    EXPECT_EQ(functions, c.functions) << c.failures;
    // The request after a reset is the saved one, not what the reset left.
    for (const auto& r : f.log->requests) {
      if (r.Function() == 0x02) {
        EXPECT_EQ(r.in.AL(), 8);
      }
    }
    EXPECT_EQ(DiskFault.Failed, !c.ok);
    if (!c.ok) {
      EXPECT_EQ(DiskFault.Function, 0x02);
      EXPECT_EQ(DiskFault.Cylinder, 100);
      EXPECT_EQ(DiskFault.Head, 2);
      EXPECT_EQ(DiskFault.Sector, 4);  // three sectors were done
      EXPECT_EQ(DiskFault.Status, 0x10);
    }
  }
}

TEST(DiskRequests, AFailedReadLeavesTheSlotHoldingNoTrack) {
  FakeDiskPc f([](RegisterBlock& r) {
    if (r.AH() == 0x02 && r.CH() == 250 && r.DH() == 1) {
      FailRequest(r, 0x10);
      return true;
    }
    return false;
  });
  f.pc.Run([] {
    RunState.WindowCentre = 1001;  // tracks 999..1003; 1001 is cylinder 250, head 1
    StoreWindow();
  });
  EXPECT_EQ(TrackBufferRing.Holds[1], 999);
  EXPECT_EQ(TrackBufferRing.Holds[3], kNoTrack);
  EXPECT_EQ(TrackBufferRing.Holds[5], 1003);
  f.log->requests.clear();
  f.pc.Run([] { FlushWindow(); });
  auto writes = f.log->Of(0x03);
  ASSERT_EQ(writes.size(), 4u);
  for (const auto& w : writes) EXPECT_FALSE(w.Cylinder() == 250 && w.Head() == 1);
}

TEST(DiskRequests, AWriteThatStopsAtABadSectorGoesOnBehindIt) {
  // Sector 5 of cylinder 10, head 0 cannot be written.
  FakeDiskPc f([](RegisterBlock& r) {
    if (r.AH() != 0x03 || r.CH() != 10 || r.DH() != 0) return false;
    const int first = r.CL() & 0x3F, last = first + r.AL() - 1;
    if (first <= 5 && last >= 5) {
      FailRequest(r, 0xCC, uint8_t(5 - first));
      return true;
    }
    return false;
  });
  f.pc.Run([] {
    ClearDiskFault();
    TrackBufferRing.Holds[1] = 40;
    WriteTrackFromRing(1, 0, 10, 17);
  });
  std::vector<int> single_sectors;
  for (const auto& w : f.log->Of(0x03))
    if (w.in.AL() == 1) {
      single_sectors.push_back(w.Sector());
      EXPECT_EQ(FarPtr({w.in.ES, w.in.BX}).Linear(),
                TrackBufferRing.Slot[1].Linear() + uint32_t(w.Sector() - 1) * 512);
    }
  EXPECT_EQ(single_sectors, (std::vector<int>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
  EXPECT_EQ(f.log->Of(0x03).size(), 3u + 12u);
  EXPECT_TRUE(DiskFault.Failed);
  EXPECT_EQ(DiskFault.Function, 0x03);
  EXPECT_EQ(DiskFault.Sector, 5);
  EXPECT_EQ(DiskFault.Status, 0xCC);
}

TEST(DiskRequests, TimedTransfersFollowBufferOneWhereverItIs) {
  FakeDiskPc f([](RegisterBlock& r) {
    if (r.AH() == 0x02 && r.CH() == 20) {
      FailRequest(r, 0x10);
      return true;
    }
    return false;
  });
  f.pc.Run([] {
    RotateRing();
    RotateRing();  // buffer 1 is in slot 4 now
    ReadTrackToTimingBuffer(1, 0, 12, 17);
    EXPECT_EQ(TrackBufferRing.Holds[4], 48);
    WriteTrackFromTimingBuffer(1, 0, 12, 17);
    ReadTrackToTimingBuffer(1, 0, 20, 17);  // fails
    EXPECT_EQ(TrackBufferRing.Holds[4], kNoTrack);
    WriteTrackFromTimingBuffer(1, 0, 20, 17);
  });
  auto writes = f.log->Of(0x03);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].Cylinder(), 12);
}

TEST(DiskFailureBox, NamesTheRequestThePlaceAndTheStatus) {
  for (bool key : {false, true}) {
    FakeDiskPc f;
    if (key) f.pc.Keys({"Space"});
    std::string before;
    auto end = f.pc.Run([&] {
      DrawMainScreen();
      before = f.pc.ScreenText();
      DiskFault = DiskFaultRecord{true, 0x03, 612, 3, 5, 0xCC};
      ReportDiskFailure();
    });
    if (!key) {
      // No key: the run stops at the box's key wait, with the box standing.
      EXPECT_EQ(end, -4);
      EXPECT_NE(f.pc.Row(10).find(" DISK ERROR "), std::string::npos);
      EXPECT_NE(f.pc.Row(11).find("Write failed: Cylinder 612, Head 3, Sector 5"), std::string::npos);
      EXPECT_NE(f.pc.Row(12).find("BIOS status CCh"), std::string::npos);
      EXPECT_EQ(f.pc.Attr(30, 11), 0x78);
    } else {
      EXPECT_FALSE(end.has_value());
      EXPECT_EQ(f.pc.ScreenText(), before);
    }
  }
}

}  // namespace
