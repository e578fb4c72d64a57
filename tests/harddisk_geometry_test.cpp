// Disks of the user's own geometry: the AT BIOS drive-type table, the
// choice of a geometry for a profile, what a raw image's size fits, and the
// partition table that info reads.
#include <gtest/gtest.h>

#include <cstring>

#include "pc/harddisk/drive_types.h"
#include "pc/harddisk/geometry.h"
#include "pc/harddisk/partition_table.h"

namespace {

using pc::GeometryChoice;
using pc::Profile;

TEST(DriveTypes, TheAtTableHasTypes1To23WithoutTheReservedOneAndTheirPublishedSizes) {
  // The sizes in whole decimal megabytes as the period's tables print them
  // beside the figures; a mistyped cylinder or head count shows here.
  const int megabytes[] = {0,  10, 21, 32, 65, 49, 21, 32, 31, 117, 21, 37,
                           52, 21, 44, 0,  21, 42, 59, 62, 31, 44,  31, 10};
  std::vector<int> numbers;
  for (const pc::DriveType& t : pc::AtDriveTypes()) {
    numbers.push_back(t.number);
    EXPECT_EQ(t.sectors, 17) << t.number;
    EXPECT_EQ(uint64_t(t.cylinders) * t.heads * t.sectors * 512 / 1000000, uint64_t(megabytes[t.number])) << t.number;
    EXPECT_TRUE(pc::GeometryIsHandled(t.cylinders, t.heads, t.sectors, nullptr)) << t.number;
  }
  std::vector<int> expected;
  for (int n = 1; n <= 23; ++n)
    if (n != 15) expected.push_back(n);
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(pc::FindDriveType(15), nullptr);
  EXPECT_EQ(pc::FindDriveType(24), nullptr);
  const pc::DriveType* three = pc::FindDriveType(3);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->cylinders * 100 + three->heads, 61506);
}

TEST(Geometry, ParsesOnlyThreePositiveNumbers) {
  int c = 0, h = 0, s = 0;
  EXPECT_TRUE(pc::ParseGeometry("306/4/17", &c, &h, &s));
  EXPECT_EQ(c * 10000 + h * 100 + s, 3060417);
  for (const char* bad : {"", "306/4", "306/4/17/1", "0/4/17", "306//17", " 306/4/17", "306/4/17 ", "a/4/17",
                          "-306/4/17", "99999999999999999999/4/17", "306x4x17"})
    EXPECT_FALSE(pc::ParseGeometry(bad, &c, &h, &s)) << bad;
}

struct ChoiceCase {
  const char* profile;
  GeometryChoice choice;
  const char* refusal;  // nullptr: taken
  int c, h, s, pc, ph, p, format_class;
};

TEST(Geometry, AProfileTakesAnyHandledGeometryAndKeepsItsControllerAndTiming) {
  const ChoiceCase cases[] = {
      {"at-mfm", {"306/4/17", "", ""}, nullptr, 306, 4, 17, 306, 4, 17, 1},
      {"at-mfm", {"", "1", ""}, nullptr, 306, 4, 17, 306, 4, 17, 1},
      {"at-mfm", {"", "19", ""}, nullptr, 1024, 7, 17, 1024, 7, 17, 1},
      {"at-rll", {"820/6/26", "", ""}, nullptr, 820, 6, 26, 820, 6, 26, 3},
      {"big", {"51/3/40", "", ""}, nullptr, 51, 3, 40, 51, 3, 40, 4},
      {"at-mfm", {"400/2/20", "", ""}, nullptr, 400, 2, 20, 400, 2, 20, 0},  // no format class: the program says so
      {"xt-rll-adapted", {"612/4/17", "", "401/4/26"}, nullptr, 612, 4, 17, 401, 4, 26, 2},  // 41704 >= 41616
      {"xt-rll-adapted", {"", "2", "420/4/26"}, nullptr, 615, 4, 17, 420, 4, 26, 2},
      {"esdi-adapted", {"", "", "700/8/31"}, nullptr, 560, 16, 17, 700, 8, 31, 5},  // the physical side alone
      {"at-mfm", {"1025/4/17", "", ""}, "BIOS cylinders stop at 1024", 0, 0, 0, 0, 0, 0, 0},
      {"at-mfm", {"615/256/17", "", ""}, "at most 255 heads", 0, 0, 0, 0, 0, 0, 0},
      {"at-mfm", {"615/4/41", "", ""}, "at most 40 sectors per track", 0, 0, 0, 0, 0, 0, 0},
      {"at-mfm", {"1024/32/17", "", ""}, "32768 tracks; at most 32767", 0, 0, 0, 0, 0, 0, 0},
      {"at-mfm", {"50/3/17", "", ""}, "150 tracks; at least 153 are needed", 0, 0, 0, 0, 0, 0, 0},
      {"at-mfm", {"1/200/17", "", ""}, "200 tracks; at least 308 are needed", 0, 0, 0, 0, 0, 0, 0},
      {"at-mfm", {"306-4-17", "", ""}, "--geometry takes cylinders/heads/sectors", 0, 0, 0, 0, 0, 0, 0},
      {"at-mfm", {"306/4/17", "1", ""}, "give one of them", 0, 0, 0, 0, 0, 0, 0},
      {"at-mfm", {"", "15", ""}, "drive type 15 is reserved", 0, 0, 0, 0, 0, 0, 0},
      {"at-mfm", {"", "24", ""}, "types 1-14 and 16-23", 0, 0, 0, 0, 0, 0, 0},
      {"at-mfm", {"", "0", ""}, "types 1-14 and 16-23", 0, 0, 0, 0, 0, 0, 0},
      {"at-mfm", {"", "99999999999", ""}, "types 1-14 and 16-23", 0, 0, 0, 0, 0, 0, 0},
      {"at-mfm", {"306/4/17", "", "306/4/17"}, "--physical is only for a translating profile", 0, 0, 0, 0, 0, 0, 0},
      {"xt-rll-adapted", {"612/4/17", "", ""}, "give it with --physical C/H/P", 0, 0, 0, 0, 0, 0, 0},
      {"xt-rll-adapted", {"612/4/17", "", "300/4/26"}, "holds 31200 sectors; the BIOS geometry 612/4/17 has 41616",
       0, 0, 0, 0, 0, 0, 0},
      {"xt-rll-adapted", {"612/4/17", "", "615/4/64"}, "at most 63 sectors a track", 0, 0, 0, 0, 0, 0, 0},
  };
  for (const ChoiceCase& k : cases) {
    const Profile& base = *pc::FindProfile(k.profile);
    Profile p;
    std::string why;
    const std::string name = std::string(k.profile) + " " + k.choice.geometry + " " + k.choice.drive_type + " " +
                             k.choice.physical;
    const bool taken = pc::ApplyGeometry(base, k.choice, &p, &why);
    if (k.refusal) {
      EXPECT_FALSE(taken) << name;
      EXPECT_NE(why.find(k.refusal), std::string::npos) << name << ": " << why;
      continue;
    }
    ASSERT_TRUE(taken) << name << ": " << why;
    EXPECT_EQ(std::vector<int>({p.cylinders, p.heads, p.sectors, p.physical_cylinders, p.physical_heads,
                                p.physical_sectors, p.format_class}),
              std::vector<int>({k.c, k.h, k.s, k.pc, k.ph, k.p, k.format_class}))
        << name;
    EXPECT_EQ(p.name, base.name) << name;
    EXPECT_EQ(p.ControllerName(), base.ControllerName()) << name;
    EXPECT_EQ(p.host, base.host) << name;
    EXPECT_EQ(p.turnaround_ns + p.request_overhead_ns + p.seek_settle_ns + p.seek_per_cylinder_ns + p.call_cost_ns,
              base.turnaround_ns + base.request_overhead_ns + base.seek_settle_ns + base.seek_per_cylinder_ns +
                  base.call_cost_ns)
        << name;
    EXPECT_EQ(p.factory_interleave, base.factory_interleave) << name;
  }
}

TEST(Geometry, EveryProfileHasTheFormatClassOfItsSectorCounts) {
  for (const Profile& p : pc::AllProfiles()) EXPECT_EQ(pc::FormatClassOf(p.sectors, p.physical_sectors), p.format_class) << p.name;
}

TEST(RawSize, NamesTheDriveTypesAndProfilesOfExactlyThatSize) {
  struct Case {
    uint64_t bytes;
    const char* hint;
  } cases[] = {
      {306ull * 4 * 17 * 512, "; that size is 306/4/17 (AT drive types 1 and 23): give --drive-type 1 or --geometry 306/4/17"},
      {820ull * 6 * 17 * 512, "; that size is 820/6/17 (profile at-mfm-40): give --geometry 820/6/17 or --profile at-mfm-40"},
      {733ull * 7 * 17 * 512, "; that size is 733/7/17 (AT drive types 14 and 21): give --drive-type 14 or --geometry 733/7/17"},
      {615ull * 4 * 17 * 512,
       "; that size is 615/4/17 (AT drive types 2 and 6; profiles xt-mfm, at-mfm, at386-mfm and odd-18) or 820/3/17 "
       "(AT drive type 10): give --drive-type N, --geometry C/H/S or --profile NAME"},
      {1024, "; no AT drive type and no profile has that size"},
      {306ull * 4 * 17 * 512 + 512, "; no AT drive type and no profile has that size"},
      {1000, "; that is no whole number of 512-byte sectors"},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::RawSizeHint(c.bytes).rfind(c.hint, 0), 0u) << pc::RawSizeHint(c.bytes);
}

TEST(PartitionTable, ReadsTheEntriesInUseOnlyUnderTheSignature) {
  uint8_t sector[512] = {};
  const uint8_t first[16] = {0x80, 1, 1, 0, 0x04, 3, 0x51, 0x31, 17, 0, 0, 0, 0x37, 0x51, 0, 0};
  const uint8_t fourth[16] = {0, 0, 0, 0, 0x83, 0, 0, 0, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(sector + 0x1BE, first, 16);
  std::memcpy(sector + 0x1EE, fourth, 16);
  std::vector<pc::PartitionEntry> entries;
  EXPECT_FALSE(pc::ReadPartitionTable(sector, &entries));
  sector[510] = 0x55;
  sector[511] = 0xAA;
  ASSERT_TRUE(pc::ReadPartitionTable(sector, &entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].entry, 1);
  EXPECT_TRUE(entries[0].bootable);
  EXPECT_EQ(entries[0].type, 0x04);
  EXPECT_EQ(entries[0].start, 17u);
  EXPECT_EQ(entries[0].sectors, 20791u);
  EXPECT_EQ(entries[1].entry, 4);
  EXPECT_FALSE(entries[1].bootable);
  EXPECT_EQ(entries[1].start, 65536u);
  EXPECT_EQ(entries[1].sectors, 0xFFFFFFFFu);
  EXPECT_EQ(pc::PartitionTypeName(0x04), "FAT16 <32M");
  EXPECT_EQ(pc::PartitionTypeName(0x42), "");
}

// A sector 0 is a superfloppy's boot sector only when its BIOS parameter
// block holds together; one field off in each row, and an MBR, make none.
TEST(PartitionTable, AFatBootSectorOverTheWholeDiskIsRecognisedSoundly) {
  uint8_t sound[512] = {0xEB, 0x3C, 0x90, 'M', 'T', 'O', 'O', '4', '0', '4', '3'};
  auto put16 = [](uint8_t* b, int at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  };
  put16(sound, 0x0B, 512);
  sound[0x0D] = 4;  // sectors per cluster
  put16(sound, 0x0E, 1);
  sound[0x10] = 2;
  put16(sound, 0x11, 512);
  sound[0x15] = 0xF8;
  put16(sound, 0x16, 41);
  put16(sound, 0x20, 41820);  // the 32-bit count, the 16-bit one being 0
  sound[510] = 0x55;
  sound[511] = 0xAA;
  struct Case {
    const char* what;
    int at;
    std::vector<uint8_t> bytes;
    std::string file_system;
  } cases[] = {
      {"sound FAT16", 0, {0xEB}, "FAT16"},
      {"a near jump", 0, {0xE9, 0x3C, 0x00}, "FAT16"},
      {"few clusters", 0x0D, {64}, "FAT12"},
      {"no jump", 0, {0x33, 0xC0, 0x8E}, ""},
      {"1024 bytes per sector", 0x0B, {0x00, 0x04}, ""},
      {"3 sectors per cluster", 0x0D, {3}, ""},
      {"no reserved sector", 0x0E, {0, 0}, ""},
      {"three FATs", 0x10, {3}, ""},
      {"media byte 12h", 0x15, {0x12}, ""},
      {"FATs of no size", 0x16, {0, 0}, ""},
      {"no sectors", 0x20, {0, 0, 0, 0}, ""},
      {"FATs larger than the disk", 0x16, {0xFF, 0xFF}, ""},
  };
  for (const Case& c : cases) {
    uint8_t sector[512];
    std::memcpy(sector, sound, sizeof sector);
    std::memcpy(sector + c.at, c.bytes.data(), c.bytes.size());
    uint32_t sectors = 0;
    EXPECT_EQ(pc::FatBootSector(sector, &sectors), c.file_system) << c.what;
    if (!c.file_system.empty()) {
      EXPECT_EQ(sectors, 41820u) << c.what;
    }
  }
}

}  // namespace
