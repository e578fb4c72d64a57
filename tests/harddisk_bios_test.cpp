// Interrupt 13h for the fixed disks, through the emulated machine: register
// packing, status codes, defects, what each kind of controller lays down on
// a format, translation, timing as the BIOS caller sees it, the trace and
// the power cut.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <tuple>
#include <vector>

#include "pc/harddisk/disk_model.h"
#include "tests/harddisk_fixture.h"

namespace {

using pc::Defect;
using pc::DefectKind;

TEST(DriveParameters, PackCylindersHeadsAndSectorsAsTheAtBiosDoes) {
  struct Case {
    const char* profile;
    uint8_t ch, cl, dh;
  } cases[] = {
      {"at-mfm", 0x66, 0x91, 3},          // 615 cylinders: 614 = 266h, 17 sectors
      {"at-mfm-40", 0x33, 0xD1, 5},       // 820 cylinders: 819 = 333h
      {"xt-rll-adapted", 0xAB, 0xD1, 3},  // what the BIOS is shown: 940/4/17
  };
  for (const Case& c : cases) {
    DiskPc pc(c.profile);
    RegisterBlock r = pc.Call(0x08, 0, 0, 0, 0);
    EXPECT_FALSE(r.Carry()) << c.profile;
    EXPECT_EQ(r.AH(), 0) << c.profile;
    EXPECT_EQ(r.CH(), c.ch) << c.profile;
    EXPECT_EQ(r.CL(), c.cl) << c.profile;
    EXPECT_EQ(r.DH(), c.dh) << c.profile;
    EXPECT_EQ(r.DL(), 1) << c.profile;
  }
}

TEST(DriveParameters, ADriveThatIsNotThereFailsEveryFunction) {
  DiskPc pc("at-mfm");
  RegisterBlock r = pc.Call(0x08, 0, 0, 0, 0, 0x81);
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.AH(), 0x07);
  for (uint8_t ah : {0x00, 0x01, 0x02, 0x03, 0x05}) {
    r = pc.Call(ah, 1, 0, 0, 1, 0x81);
    EXPECT_TRUE(r.Carry()) << int(ah);
    EXPECT_EQ(r.AH(), 0x01) << int(ah);
  }
  r = pc.Call(0x02, 1, 0, 0, 1, 0x00);  // no floppy service here either
  EXPECT_TRUE(r.Carry());
}

TEST(Transfers, CylinderBitsEightAndNineTravelInCl) {
  DiskPc pc("at-mfm");
  // Cylinder 600 = 258h: CH = 58h, CL bits 6-7 = 10b, so CL = 81h for sector 1.
  RegisterBlock r = pc.Call(0x02, 17, 600, 2, 1);
  EXPECT_EQ(r.CL(), 0x81);
  ASSERT_FALSE(r.Carry());
  EXPECT_EQ(r.AL(), 17);
  for (int s = 1; s <= 17; ++s) EXPECT_EQ(Text(pc.Sector(s - 1), 25), PatternText(600, 2, s));

  for (int i = 0; i < 17 * 512; ++i) pc.Sector(0)[i] = uint8_t(i * 7);
  r = pc.Call(0x03, 17, 600, 2, 1);
  ASSERT_FALSE(r.Carry());
  std::memset(pc.Sector(0), 0, 17 * 512);
  r = pc.Call(0x02, 3, 600, 2, 15);
  ASSERT_FALSE(r.Carry());
  for (int i = 0; i < 3 * 512; ++i) ASSERT_EQ(pc.Sector(0)[i], uint8_t((i + 14 * 512) * 7)) << i;
}

TEST(Transfers, WhatAWriteReturnsIsAlreadyInTheFile) {
  DiskPc pc("at-mfm");
  std::memset(pc.Sector(0), 0x5A, 512);
  ASSERT_FALSE(pc.Call(0x03, 1, 7, 1, 9).Carry());
  // A second reader of the same file, as a killed process would leave it.
  std::string error;
  auto other = pc::DiskImage::Open(pc.path, &error, nullptr, false);
  ASSERT_TRUE(other) << error;
  uint8_t sector[512];
  ASSERT_TRUE(other->ReadLogicalSector(7, 1, 9, sector));
  EXPECT_EQ(sector[0], 0x5A);
  EXPECT_EQ(sector[511], 0x5A);
}

// Every way the service moves sectors reads back the latest data written:
// whole tracks and single sectors, a few in the middle of a track (whose
// other positions keep theirs), across two physical tracks of a translating
// controller, in file order (interleave 1) and out of it, on freshly
// formatted tracks; and an image reopened afterwards holds every track's
// latest version. What the file held at first is read beside the service,
// by a second reader of the image.
TEST(Transfers, EveryReadSeesTheLatestWriteAndAReopenedImageEveryTracksLatestVersion) {
  for (const char* profile : {"at-mfm", "xt-rll-adapted"}) {
    for (int interleave : {1, 3}) {
      SCOPED_TRACE(std::string(profile) + " interleave " + std::to_string(interleave));
      DiskPc pc(profile, interleave);
      const pc::Profile p = pc.Profile();
      const int sectors = p.sectors, first_cylinder = 3, cylinders = 2;
      using Address = std::tuple<int, int, int>;
      std::map<Address, std::vector<uint8_t>> expected;
      {
        std::string error;
        auto reader = pc::DiskImage::Open(pc.path, &error, nullptr, false);
        ASSERT_TRUE(reader) << error;
        std::vector<uint8_t> data(512);
        for (int c = first_cylinder; c < first_cylinder + cylinders; ++c)
          for (int h = 0; h < p.heads; ++h)
            for (int s = 1; s <= sectors; ++s) {
              ASSERT_TRUE(reader->ReadLogicalSector(c, h, s, data.data()));
              expected[{c, h, s}] = data;
            }
      }
      uint32_t seed = 26;
      auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % n);
      };
      for (int op = 0; op < 400; ++op) {
        const int c = first_cylinder + next(cylinders), h = next(uint32_t(p.heads));
        const int s = 1 + next(uint32_t(sectors)), n = 1 + next(uint32_t(sectors - s + 1));
        const int kind = next(4);
        if (kind == 0 && !p.translating) {
          // A format with another order: the whole track reads F6h until written.
          const int factor = 1 + next(5);
          pc.TableFrom(pc::InterleavedLayout(p.physical_sectors, factor));
          ASSERT_FALSE(pc.Call(0x05, uint8_t(factor), c, h, 1).Carry());
          for (int k = 1; k <= sectors; ++k) expected[{c, h, k}].assign(512, 0xF6);
        } else if (kind <= 1) {
          for (int i = 0; i < n; ++i)
            for (int b = 0; b < 512; ++b) pc.Sector(i)[b] = uint8_t(op * 31 + i * 7 + b);
          const RegisterBlock r = pc.Call(0x03, uint8_t(n), c, h, s);
          ASSERT_FALSE(r.Carry()) << "write " << n << " from " << c << "/" << h << "/" << s;
          for (int i = 0; i < n; ++i) expected[{c, h, s + i}].assign(pc.Sector(i), pc.Sector(i) + 512);
        } else {
          std::memset(pc.Sector(0), 0, size_t(n) * 512);
          const RegisterBlock r = pc.Call(0x02, uint8_t(n), c, h, s);
          ASSERT_FALSE(r.Carry()) << "read " << n << " from " << c << "/" << h << "/" << s;
          for (int i = 0; i < n; ++i)
            ASSERT_EQ(std::vector<uint8_t>(pc.Sector(i), pc.Sector(i) + 512), (expected[{c, h, s + i}]))
                << "operation " << op << ": sector " << c << "/" << h << "/" << s + i;
        }
      }
      pc.bios.Attach(0, nullptr);
      std::string error;
      auto reopened = pc::DiskImage::Open(pc.path, &error);
      ASSERT_TRUE(reopened) << error;
      std::vector<uint8_t> data(512);
      for (const auto& [where, bytes] : expected) {
        const auto [c, h, s] = where;
        ASSERT_TRUE(reopened->ReadLogicalSector(c, h, s, data.data()));
        ASSERT_EQ(data, bytes) << "reopened: sector " << c << "/" << h << "/" << s;
      }
    }
  }
}

TEST(Transfers, BadRequestsAndTheStatusOfTheLastOne) {
  DiskPc pc("at-mfm");
  struct Case {
    uint8_t ah, al;
    int c, h, s;
    uint8_t status, done;
  } cases[] = {
      {0x02, 3, 0, 0, 16, 0x04, 2},  // runs past sector 17
      {0x02, 1, 615, 0, 1, 0x04, 0},  // no such cylinder
      {0x02, 1, 0, 4, 1, 0x04, 0},    // no such head
      {0x02, 1, 0, 0, 0, 0x04, 0},    // sectors count from 1
      {0x02, 0, 0, 0, 1, 0x01, 0},    // nothing to move
      {0x07, 0, 0, 0, 1, 0x01, 0},    // not a function of this BIOS
  };
  for (const Case& c : cases) {
    RegisterBlock r = pc.Call(c.ah, c.al, c.c, c.h, c.s);
    EXPECT_TRUE(r.Carry()) << int(c.ah) << " " << c.c << "/" << c.h << "/" << c.s;
    EXPECT_EQ(r.AH(), c.status) << int(c.ah) << " " << c.c << "/" << c.h << "/" << c.s;
    if (c.ah == 0x02) {
      EXPECT_EQ(r.AL(), c.done);
    }
    RegisterBlock status = pc.Call(0x01, 0, 0, 0, 0);
    EXPECT_EQ(status.AH(), c.status);
    EXPECT_TRUE(status.Carry());
    EXPECT_EQ(pc.m->Bda8(kBdaDiskStatus), c.status);
  }
  RegisterBlock r = pc.Call(0x00, 0, 0, 0, 0);
  EXPECT_FALSE(r.Carry());
  EXPECT_EQ(pc.Call(0x01, 0, 0, 0, 0).AH(), 0);
}

// --- defects ---------------------------------------------------------------------

TEST(Defects, AReadDefectEndsAMultiSectorReadWithTheCountDone) {
  DiskPc pc("at-mfm");
  const uint32_t track = 600 * 4 + 2;
  std::string error;
  ASSERT_TRUE(pc.Image().SetDefects({Defect{track, 5, DefectKind::Read}}, &error)) << error;
  std::memset(pc.Sector(0), 0xAA, 17 * 512);
  RegisterBlock r = pc.Call(0x02, 17, 600, 2, 1);
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.AH(), 0x10);
  EXPECT_EQ(r.AL(), 4);
  EXPECT_EQ(Text(pc.Sector(3), 25), PatternText(600, 2, 4));
  EXPECT_EQ(pc.Sector(4)[0], 0xAA);
  EXPECT_EQ(pc.Sector(16)[0], 0xAA);
  // The defect spoils reads only.
  EXPECT_FALSE(pc.Call(0x03, 1, 600, 2, 5).Carry());
  EXPECT_EQ(pc.Call(0x02, 1, 600, 2, 5).AH(), 0x10);
}

TEST(Defects, AWriteDefectKeepsTheSectorAndEndsTheWriteThere) {
  DiskPc pc("at-mfm");
  std::string error;
  ASSERT_TRUE(pc.Image().SetDefects({Defect{40, 9, DefectKind::Write}}, &error)) << error;
  std::memset(pc.Sector(0), 0x11, 17 * 512);
  RegisterBlock r = pc.Call(0x03, 17, 10, 0, 1);
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.AH(), 0xCC);
  EXPECT_EQ(r.AL(), 8);
  uint8_t sector[512];
  ASSERT_TRUE(pc.Image().ReadLogicalSector(10, 0, 8, sector));
  EXPECT_EQ(sector[0], 0x11);
  ASSERT_TRUE(pc.Image().ReadLogicalSector(10, 0, 9, sector));
  EXPECT_EQ(Text(sector, 25), PatternText(10, 0, 9));
  ASSERT_TRUE(pc.Image().ReadLogicalSector(10, 0, 10, sector));
  EXPECT_EQ(Text(sector, 25), PatternText(10, 0, 10));
}

TEST(Defects, ATransientDefectFailsTwiceForEachKindThenSucceeds) {
  DiskPc pc("at-mfm");
  std::string error;
  ASSERT_TRUE(pc.Image().SetDefects({Defect{41, 3, DefectKind::Transient}}, &error)) << error;
  const uint8_t reads[] = {0x10, 0x10, 0x00, 0x00};
  for (uint8_t expected : reads) EXPECT_EQ(pc.Call(0x02, 17, 10, 1, 1).AH(), expected);
  const uint8_t writes[] = {0xCC, 0xCC, 0x00};
  for (uint8_t expected : writes) EXPECT_EQ(pc.Call(0x03, 17, 10, 1, 1).AH(), expected);
  EXPECT_EQ(pc.Call(0x02, 17, 10, 1, 1).AL(), 17);
}

// --- formats -------------------------------------------------------------------------

TEST(Formats, ATableDrivenControllerLaysTheTableAsGiven) {
  DiskPc pc("at-mfm");
  pc::TrackLayout table = pc::InterleavedLayout(17, 1);
  table.id[6] = 3;       // a second ID 3; ID 7 is gone
  table.flag[10] = 0x80;  // ID 11 marked bad
  pc.TableFrom(table);
  RegisterBlock r = pc.Call(0x05, 3, 20, 1, 1);
  ASSERT_FALSE(r.Carry());
  EXPECT_TRUE(pc.Image().Layout(81) == table);

  r = pc.Call(0x02, 6, 20, 1, 1);
  ASSERT_FALSE(r.Carry());
  for (int i = 0; i < 6 * 512; ++i) ASSERT_EQ(pc.Sector(0)[i], 0xF6);
  r = pc.Call(0x02, 17, 20, 1, 1);
  EXPECT_EQ(r.AH(), 0x04);  // ID 7
  EXPECT_EQ(r.AL(), 6);
  EXPECT_EQ(pc.Call(0x02, 1, 20, 1, 11).AH(), 0x0A);
  // The first position with ID 3 answers for it; the second keeps the fill.
  std::memset(pc.Sector(0), 0x33, 512);
  ASSERT_FALSE(pc.Call(0x03, 1, 20, 1, 3).Carry());
  std::vector<uint8_t> data(17 * 512);
  ASSERT_TRUE(pc.Image().ReadTrack(81, data.data(), nullptr));
  EXPECT_EQ(data[2 * 512], 0x33);
  EXPECT_EQ(data[6 * 512], 0xF6);
}

TEST(Formats, InterleaveDrivenAndTranslatingControllersLayTheirOwnOrder) {
  struct Case {
    const char* profile;
    int cylinder, head;
    uint32_t physical_track;
  } cases[] = {
      {"xt-mfm", 20, 1, 81},
      {"xt-rll-adapted", 1, 2, 3},  // logical track 6 begins on physical track 3
      {"esdi-adapted", 0, 2, 1},    // logical 34: physical track 1 (31..61)
  };
  for (const Case& c : cases) {
    DiskPc pc(c.profile);
    pc.TableFrom(pc::InterleavedLayout(pc.Profile().physical_sectors, 1));  // ignored
    ASSERT_FALSE(pc.Call(0x05, 5, c.cylinder, c.head, 5).Carry()) << c.profile;
    EXPECT_TRUE(pc.Image().Layout(c.physical_track) == pc::InterleavedLayout(pc.Profile().physical_sectors, 5))
        << c.profile;
    EXPECT_TRUE(pc.Image().Blank(c.physical_track)) << c.profile;
  }
}

// The program's format test: fill five tracks with "$", format the middle
// one, count the sectors that lost the fill. A translating controller
// formats a whole physical track, so the count is its sector count.
TEST(Formats, TheFormatTestCountsThePhysicalSectorsOfEveryController) {
  struct Case {
    const char* profile;
    int counted;
  } cases[] = {{"at-mfm", 17}, {"at-rll", 26}, {"xt-rll-adapted", 26}, {"esdi-adapted", 31}, {"odd-18", 18}};
  for (const Case& c : cases) {
    DiskPc pc(c.profile);
    const pc::Profile& p = pc.Profile();
    const int count_track = int(p.LogicalTracks()) - 100;
    auto ch = [&](int t, int* cyl, int* head) {
      *cyl = t / p.heads;
      *head = t % p.heads;
    };
    std::memset(pc.Sector(0), 0x24, 40 * 512);
    int cyl, head;
    for (int t = count_track - 2; t <= count_track + 2; ++t) {
      ch(t, &cyl, &head);
      ASSERT_FALSE(pc.Call(0x03, uint8_t(p.sectors), cyl, head, 1).Carry()) << c.profile;
    }
    pc.TableFrom(pc::InterleavedLayout(p.sectors, 7));
    ch(count_track, &cyl, &head);
    ASSERT_FALSE(pc.Call(0x05, 7, cyl, head, 1).Carry()) << c.profile;
    int counted = 0;
    for (int t = count_track - 2; t <= count_track + 2; ++t)
      for (int s = 1; s <= p.sectors; ++s) {
        ch(t, &cyl, &head);
        std::memset(pc.Sector(0), 0x24, 512);
        ASSERT_FALSE(pc.Call(0x02, 1, cyl, head, s).Carry()) << c.profile;
        counted += pc.Sector(0)[4] != 0x24 || pc.Sector(0)[5] != 0x24;
      }
    EXPECT_EQ(counted, c.counted) << c.profile;
  }
}

// --- translation -------------------------------------------------------------------

TEST(Translation, AWholeTrackCrossesAPhysicalTrackAndCylinderBoundary) {
  DiskPc pc("xt-rll-adapted");
  // Logical track 6 (cylinder 1, head 2): IDs 25-26 of physical track 3
  // (cylinder 0), IDs 1-15 of physical track 4 (cylinder 1).
  RegisterBlock r = pc.Call(0x02, 17, 1, 2, 1);
  ASSERT_FALSE(r.Carry());
  for (int s = 1; s <= 17; ++s) EXPECT_EQ(Text(pc.Sector(s - 1), 25), PatternText(1, 2, s));
  for (int i = 0; i < 17 * 512; ++i) pc.Sector(0)[i] = uint8_t(i / 512 + 100);
  ASSERT_FALSE(pc.Call(0x03, 17, 1, 2, 1).Carry());
  std::vector<uint8_t> data(26 * 512);
  ASSERT_TRUE(pc.Image().ReadTrack(4, data.data(), nullptr));
  const int id1 = pc.Image().Layout(4).PositionOf(1);
  EXPECT_EQ(data[size_t(id1) * 512], 102);  // logical sector 3 of the track
  // The neighbours on those physical tracks are untouched.
  uint8_t sector[512];
  ASSERT_TRUE(pc.Image().ReadLogicalSector(1, 1, 17, sector));
  EXPECT_EQ(Text(sector, 25), PatternText(1, 1, 17));
  ASSERT_TRUE(pc.Image().ReadLogicalSector(1, 3, 1, sector));
  EXPECT_EQ(Text(sector, 25), PatternText(1, 3, 1));
}

// --- time, trace, power --------------------------------------------------------------

TEST(Timing, BackToBackTrackWritesComeRoundEveryFewRevolutions) {
  struct Case {
    int interleave;
    int revolutions;
  } cases[] = {{1, 18}, {2, 2}, {3, 3}, {6, 6}};
  for (const Case& c : cases) {
    DiskPc pc("at-mfm", c.interleave);
    pc::DiskModel model(pc.Profile());
    pc.Call(0x03, 17, 100, 1, 1);
    pc.Call(0x03, 17, 100, 1, 1);
    const uint64_t before = pc.m->Now();
    pc.Call(0x03, 17, 100, 1, 1);
    const double revolutions = double(pc.m->Now() - before) / double(model.RevolutionNs());
    EXPECT_NEAR(revolutions, c.revolutions, 1e-6) << "interleave " << c.interleave;
  }
}

TEST(Trace, EveryRequestIsOneJsonLine) {
  DiskPc pc("at-mfm");
  TestTrace trace(*pc.m, pc.folder.File("trace.jsonl"));
  pc.m->Elapse(1'234'567'000);
  const uint64_t start = pc.m->Now() + pc.Profile().call_cost_ns;
  pc.Call(0x02, 17, 600, 2, 1);
  const uint64_t end = pc.m->Now();
  pc.Call(0x02, 1, 600, 2, 18);
  const std::vector<std::string> lines = trace.Lines();
  ASSERT_EQ(lines.size(), 2u);
  const std::string& ok = lines[0];
  const std::string& failed = lines[1];
  EXPECT_EQ(ok, "{\"t_us\":" + std::to_string(start / 1000) +
                    ",\"int\":\"13h\",\"ah\":2,\"al\":17,\"drive\":128,\"cylinder\":600,\"head\":2,\"sector\":1,"
                    "\"status\":0,\"carry\":false,\"duration_us\":" +
                    std::to_string((end - start) / 1000) + "}");
  EXPECT_NE(failed.find("\"sector\":18,\"status\":4,\"carry\":true"), std::string::npos) << failed;
}

TEST(PowerFail, TheMachineStopsRightAfterTheNthRequestAndItsWriteIsKept) {
  pc::MachineConfig config;
  config.power_fail_after = 2;
  DiskPc pc("at-mfm", 0, config);
  EXPECT_EXIT(
      {
        for (uint8_t s = 1; s <= 3; ++s) {
          std::memset(pc.Sector(0), 0x40 + s, 512);
          pc.Call(0x03, 1, 0, 0, s);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(9), "");
  std::string error;
  auto image = pc::DiskImage::Open(pc.path, &error, nullptr, false);
  ASSERT_TRUE(image) << error;
  uint8_t sector[512];
  image->ReadLogicalSector(0, 0, 2, sector);
  EXPECT_EQ(sector[0], 0x42);
  image->ReadLogicalSector(0, 0, 3, sector);
  EXPECT_EQ(Text(sector, 25), PatternText(0, 0, 3));
}

}  // namespace
