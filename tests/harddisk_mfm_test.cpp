// The MFM codec and the emulation file: check codes against known values,
// burst correction, cells in and out at any bit offset, each format's ID
// field, whole tracks, the placement of a damaged track's sectors, and a
// disk whose controller numbers its sectors from 0 behind the BIOS.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>

#include "pc/harddisk/emulation_file.h"
#include "pc/harddisk/geometry.h"
#include "pc/harddisk/mfm_codec.h"
#include "tests/harddisk_fixture.h"

namespace {

using pc::CheckTable;
using pc::MfmFormat;

const MfmFormat& Format(const char* name) { return *pc::FindMfmFormat(name); }

std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

TEST(CheckCodes, KnownValues) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(CheckTable({0xFFFF, 0x1021, 16, 0}).Of(digits, 9), 0x29B1u);  // CRC-16/CCITT-FALSE
  // ID fields of cylinder 30, head 2 as the suite's ext2emu lays them: the
  // field, then its check.
  struct Case {
    const char* format;
    std::vector<uint8_t> field;
  } cases[] = {
      {"TANDY_16B", Bytes({0xa1, 0xfe, 0x1e, 0x22, 0x03, 0xa4, 0xab})},
      {"DTC", Bytes({0xa1, 0xfe, 0x1e, 0x02, 0x05, 0x69, 0xf5, 0x80})},
      {"OMTI_5510", Bytes({0xa1, 0xfe, 0x00, 0x1e, 0x02, 0x02, 0x78, 0xe7, 0x6e, 0x76})},
      {"Seagate_ST11M", Bytes({0xa1, 0xfe, 0x02, 0x1d, 0x05, 0x00, 0xa4, 0x06, 0x3f, 0xa1})},
  };
  for (const Case& c : cases) {
    const MfmFormat& f = Format(c.format);
    CheckTable table(f.id_check);
    std::vector<uint8_t> field = c.field;
    int burst = -1;
    EXPECT_TRUE(table.Verify(field.data() + f.id_checked_from, field.size() - size_t(f.id_checked_from), &burst))
        << c.format;
    EXPECT_EQ(burst, 0) << c.format;
    uint8_t mine[16];
    pc::SectorId id;
    ASSERT_TRUE(f.DecodeId(c.field.data(), &id)) << c.format;
    EXPECT_EQ(id.cylinder, 30) << c.format;
    EXPECT_EQ(id.head, 2) << c.format;
    f.EncodeId(30, 2, id.sector, 0, mine);
    EXPECT_EQ(std::vector<uint8_t>(mine, mine + f.id_bytes), std::vector<uint8_t>(c.field.begin(), c.field.begin() + f.id_bytes))
        << c.format;
  }
}

TEST(CheckCodes, BurstsWithinTheSpanAreCorrectedLongerOnesFound) {
  std::mt19937 random(27);
  for (const MfmFormat& f : pc::MfmFormats()) {
    CheckTable table(f.data_check);
    std::vector<uint8_t> field(512 + size_t(table.Bytes()));
    for (size_t i = 0; i < 512; ++i) field[i] = uint8_t(random());
    const uint64_t check = table.Of(field.data(), 512);
    for (int i = 0; i < table.Bytes(); ++i) field[512 + size_t(i)] = uint8_t(check >> (8 * (table.Bytes() - 1 - i)));
    const std::vector<uint8_t> good = field;
    for (int trial = 0; trial < 50; ++trial) {
      // A burst of `length` bits from bit `at` (in the data or in the check).
      const int length = 1 + int(random() % unsigned(std::max(f.data_check.span, 1)));
      const size_t at = random() % (field.size() * 8 - size_t(length));
      std::vector<uint8_t> damaged = good;
      for (int b = 0; b < length; ++b)
        if (b == 0 || b == length - 1 || random() % 2) damaged[(at + size_t(b)) / 8] ^= uint8_t(0x80 >> ((at + size_t(b)) % 8));
      int burst = 0;
      const bool fixed = table.Verify(damaged.data(), damaged.size(), &burst);
      if (f.data_check.span == 0) {
        EXPECT_FALSE(fixed) << f.name << ": a CRC-16 corrects nothing";
        continue;
      }
      ASSERT_TRUE(fixed) << f.name << " burst " << length << " at " << at;
      EXPECT_EQ(burst, length) << f.name;
      EXPECT_EQ(damaged, good) << f.name;
    }
    // Two bits far apart are no burst: found, never "corrected" into other data.
    std::vector<uint8_t> damaged = good;
    damaged[10] ^= 1;
    damaged[300] ^= 0x10;
    int burst = 0;
    EXPECT_FALSE(table.Verify(damaged.data(), damaged.size(), &burst)) << f.name;
  }
}

TEST(Cells, ClockChangesOnlyBetweenZerosTheSyncWithoutOneAndAnyOffsetReads) {
  const uint8_t bytes[] = {0x4E, 0x4E, 0x00, 0xA1, 0xFE, 0x00};
  uint32_t words[3];
  pc::WriteCells(bytes, 6, {3}, words);
  EXPECT_EQ(words[0], 0x92549254u);  // 4Eh 4Eh
  EXPECT_EQ(words[1], 0xAAAA4489u);  // 00h, then A1h with its missing clock change
  EXPECT_EQ(words[2], 0x5554AAAAu);  // FEh, then 00h
  // The same cells 13 cells late: the reader finds the sync and the bytes.
  std::vector<int> cells;
  for (int i = 0; i < 13; ++i) cells.push_back(i % 2 == 0);
  for (uint32_t w : words)
    for (int b = 31; b >= 0; --b) cells.push_back(w >> b & 1);
  while (cells.size() % 32) cells.push_back(cells.size() % 2 == 0);
  std::vector<uint32_t> late(cells.size() / 32, 0);
  for (size_t i = 0; i < cells.size(); ++i) late[i / 32] |= uint32_t(cells[i]) << (31 - i % 32);
  pc::CellReader reader;
  reader.Load(late.data(), late.size());
  const uint64_t sync = reader.FindSync(0);
  EXPECT_EQ(sync, 48u + 13u);
  uint8_t out[2];
  ASSERT_TRUE(reader.Bytes(sync, 2, out));
  EXPECT_EQ(out[0], 0xA1);
  EXPECT_EQ(out[1], 0xFE);
  EXPECT_FALSE(reader.Bytes(sync, 10, out)) << "past the end of the track";
}

TEST(TrackFormats, IdFieldsKeepHighCylindersFlagsAndTheirOwnNumbering) {
  struct Case {
    const char* format;
    int cylinder, head, sector;
    uint8_t flag;
    std::vector<uint8_t> bytes;  // after A1h
  } cases[] = {
      {"TANDY_16B", 1000, 5, 17, 0x80, Bytes({0xFD, 0xE8, 0xA5, 17})},  // cylinder bits 9, 8 in FEh's bits 1, 0
      {"TANDY_16B", 1500, 15, 1, 0, Bytes({0xF7, 0xDC, 0x2F, 1})},      // bit 10 in bit 3
      {"DTC", 1000, 3, 0, 0x80, Bytes({0xFE, 0xE8, 0xB3, 0})},
      {"OMTI_5510", 700, 9, 16, 0xC0, Bytes({0xFE, 0x02, 0xBC, 0xC9, 16})},
      {"Seagate_ST11M", 700, 3, 4, 0x04, Bytes({0xFE, 0x83, 0xBB, 4, 0x04})},  // user cylinder 699
      {"Seagate_ST11M", 0, 2, 9, 0, Bytes({0xFE, 0xFF, 0x00, 9, 0})},          // the controller's cylinder
      {"Seagate_ST11M", 12, 1, 3, 0x80, Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0})},   // a sector marked bad
  };
  for (const Case& c : cases) {
    const MfmFormat& f = Format(c.format);
    uint8_t field[16];
    f.EncodeId(c.cylinder, c.head, c.sector, c.flag, field);
    EXPECT_EQ(std::vector<uint8_t>(field + 1, field + f.id_bytes), c.bytes) << c.format << " " << c.cylinder;
    EXPECT_TRUE(f.IsIdMark(field[1])) << c.format;
    pc::SectorId id;
    ASSERT_TRUE(f.DecodeId(field, &id)) << c.format;
    EXPECT_EQ(id.flag, c.flag) << c.format;
    if (id.sector >= 0) {
      EXPECT_EQ(id.cylinder, c.cylinder) << c.format;
      EXPECT_EQ(id.sector, c.sector) << c.format;
      EXPECT_EQ(id.head < 0 ? c.head : id.head, c.head) << c.format;
    }
  }
  EXPECT_FALSE(Format("TANDY_16B").IsIdMark(0xF8)) << "a data mark is no ID mark";
  uint8_t other_size[] = {0xA1, 0xFE, 0, 0x02, 1};  // SDH size bits 00: 256-byte sectors
  pc::SectorId id;
  EXPECT_FALSE(Format("TANDY_16B").DecodeId(other_size, &id));
}

TEST(TrackFormats, ATrackGoesOutAndComesBackWithOrderFlagsAndSpoiltChecks) {
  std::mt19937 random(5);
  for (const MfmFormat& f : pc::MfmFormats()) {
    std::vector<std::array<uint8_t, 512>> data(17);
    std::vector<pc::SectorToLay> sectors;
    for (int p = 0; p < 17; ++p) {
      for (auto& b : data[size_t(p)]) b = uint8_t(random());
      sectors.push_back({f.first_sector + (p * 7) % 17, uint8_t(p == 4 ? 0x80 : 0), p == 9, data[size_t(p)].data()});
    }
    // Every format's layout fills its track to the byte, as its format command lays it.
    EXPECT_LE(f.index_gap + 17 * f.SectorBytes() + f.track_tail, int(f.track_bytes / 2)) << f.name;
    EXPECT_GE(f.index_gap + 17 * f.SectorBytes() + f.track_tail, int(f.track_bytes / 2) - 2) << f.name;
    std::vector<uint32_t> words;
    std::string why;
    ASSERT_TRUE(pc::EncodeTrack(f, 300, 3, sectors, f.track_bytes, &words, &why)) << why;
    ASSERT_EQ(words.size(), f.track_bytes / 4);
    pc::CellReader cells;
    cells.Load(words.data(), words.size());
    std::vector<pc::FoundSector> found;
    pc::DecodeTrack(f, cells, &found);
    ASSERT_EQ(found.size(), 17u) << f.name;
    for (int p = 0; p < 17; ++p) {
      const pc::FoundSector& s = found[size_t(p)];
      EXPECT_TRUE(s.id_read && s.id_fits && s.data_found) << f.name << " " << p;
      EXPECT_EQ(s.data_read, p != 9) << f.name << " " << p;
      EXPECT_EQ(s.id.flag, p == 4 ? 0x80 : 0) << f.name << " " << p;
      if (s.id.sector >= 0) {
        EXPECT_EQ(s.id.sector, sectors[size_t(p)].sector) << f.name;
      }
      EXPECT_EQ(s.id.cylinder, f.name == "Seagate_ST11M" && p == 4 ? -1 : 300) << f.name;
      EXPECT_EQ(s.data, data[size_t(p)]) << f.name << " " << p;
    }
    // One sector more than the track has room for is refused.
    sectors.resize(size_t((f.track_bytes / 2 - size_t(f.index_gap)) / size_t(f.SectorBytes()) + 1), sectors[0]);
    EXPECT_FALSE(pc::EncodeTrack(f, 300, 3, sectors, f.track_bytes, &words, &why)) << f.name << ": " << sectors.size();
    EXPECT_NE(why.find("do not fit a track of"), std::string::npos) << why;
  }
}

// An image of `format`'s capture, through an emulation file KORVALIN writes.
struct CaptureFile {
  explicit CaptureFile(const char* format, int interleave = 3) {
    pc::Profile p = *pc::FindProfile("at-mfm");
    pc::GeometryChoice g;
    g.geometry = "40/4/17";
    std::string error;
    EXPECT_TRUE(pc::ApplyGeometry(p, g, &p, &error)) << error;
    EXPECT_TRUE(pc::DiskImage::Create(folder.File("own.img"), p, interleave, "pattern", true, &error)) << error;
    auto own = pc::DiskImage::Open(folder.File("own.img"), &error, nullptr, false);
    int fd = open(emu().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_TRUE(pc::WriteEmulationFile(*own, format, fd, emu(), &error)) << error;
    close(fd);
  }
  std::string emu() const { return folder.File("disk.emu"); }
  // The file's words of track t, for damaging it.
  void Patch(uint32_t track, const std::function<void(std::vector<uint32_t>&)>& change) {
    pc::EmulationReader r;
    std::string error;
    ASSERT_TRUE(r.Open(emu(), &error)) << error;
    std::vector<uint32_t> words;
    ASSERT_TRUE(r.ReadTrack(track, &words, &error)) << error;
    change(words);
    int fd = open(emu().c_str(), O_WRONLY);
    const uint64_t at = r.Header().first_track + uint64_t(track) * (12 + r.Header().track_bytes) + 12;
    ASSERT_EQ(pwrite(fd, words.data(), words.size() * 4, off_t(at)), ssize_t(words.size() * 4));
    close(fd);
  }
  TempFolder folder;
};

TEST(Captures, ADamagedTrackKeepsItsPositionsAndNamesWhatFailed) {
  CaptureFile c("TANDY_16B");
  const int spacing = 16 * Format("TANDY_16B").SectorBytes() / 32;  // words a sector
  const int first = 16 * (34 + 14) / 32;                              // the first ID's sync
  c.Patch(7, [&](std::vector<uint32_t>& w) {  // position 2's ID and data fields wiped out
    for (int i = first + 2 * spacing; i < first + 3 * spacing - 40; ++i) w[size_t(i)] = 0xAAAAAAAAu;
  });
  c.Patch(9, [&](std::vector<uint32_t>& w) {  // position 5's ID sync gone, its data field left
    w[size_t(first + 5 * spacing)] = 0xAAAAAAAAu;
  });
  pc::CaptureReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(c.emu(), "", &error)) << error;
  EXPECT_EQ(reader.Format().name, "TANDY_16B");
  EXPECT_EQ(reader.Sectors(), 17);
  EXPECT_EQ(reader.FirstSector(), 1);
  const pc::TrackLayout factory = pc::InterleavedLayout(17, 3);
  std::vector<uint8_t> data(17 * 512);
  for (uint32_t t = 0; t < 12; ++t) {
    pc::TrackLayout layout;
    ASSERT_TRUE(reader.Track(t, &layout, data.data(), &error)) << error;
    EXPECT_EQ(layout.id, factory.id) << "track " << t << ": every sector in its place";
    if (t == 9) {
      EXPECT_EQ(Text(data.data() + 5 * 512, 9), "KORVALIN ") << "the data field without its ID gave its data";
    }
    if (t == 7) {
      EXPECT_EQ(data[2 * 512], 0) << "nothing found: zeros";
    }
  }
  const auto& tracks = reader.Report().tracks;
  ASSERT_EQ(tracks[7].failures.size(), 1u);
  EXPECT_EQ(tracks[7].failures[0].position, 2);
  EXPECT_EQ(tracks[7].failures[0].sector, factory.id[2]);
  EXPECT_EQ(tracks[7].failures[0].why, "no field found");
  ASSERT_EQ(tracks[9].failures.size(), 1u);
  EXPECT_EQ(tracks[9].failures[0].position, 5);
  EXPECT_EQ(tracks[9].failures[0].why, "no ID field");
  EXPECT_EQ(reader.Report().failed, 2);
  EXPECT_EQ(reader.Report().read, 12 * 17 - 2);
  ASSERT_EQ(reader.Failed().size(), 2u);
  EXPECT_EQ(reader.Failed()[1].track, 9u);
  EXPECT_EQ(reader.Failed()[1].sector, factory.id[5]);
}

TEST(Captures, AnXtDiskNumbersFromZeroAndItsControllerMapsTheBiosSectors) {
  CaptureFile c("DTC");
  pc::CaptureReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(c.emu(), "", &error)) << error;
  EXPECT_EQ(reader.Format().name, "DTC");
  ASSERT_EQ(reader.FirstSector(), 0);
  pc::Profile p = *pc::FindProfile("at-mfm");  // a table-driven controller, to see its table mapped too
  pc::GeometryChoice g;
  g.geometry = "40/4/17";
  ASSERT_TRUE(pc::ApplyGeometry(p, g, &p, &error)) << error;
  p.first_sector_id = 0;
  struct Tracks : pc::DiskImage::NewTracks {
    pc::CaptureReader& r;
    explicit Tracks(pc::CaptureReader& reader) : r(reader) {}
    bool Track(uint32_t t, pc::TrackLayout* l, uint8_t* d, std::string* e) override { return r.Track(t, l, d, e); }
  } tracks(reader);
  const std::string path = c.folder.File("xt.img");
  ASSERT_TRUE(pc::DiskImage::Create(path, p, reader.Record(), tracks, false, &error)) << error;

  auto image = pc::DiskImage::Open(path, &error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->GetProfile().first_sector_id, 0);
  EXPECT_EQ(image->GetCapture().format, "DTC");
  EXPECT_EQ(image->Layout(5).id, pc::InterleavedLayout(17, 3, 0).id) << "the IDs as on the disk, 0..16";
  EXPECT_EQ(pc::RegularInterleave(image->Layout(5), 0), 3);
  pc::FixedDiskBios bios;
  bios.Attach(0, std::move(image));
  pc::Machine m{pc::MachineConfig{}};
  bios.Install(m);
  FarPtr buffer = m.StaticAlloc(17 * 512), table = m.StaticAlloc(512);
  auto call = [&](uint8_t ah, uint8_t al, int cyl, int head, int sector, FarPtr at) {
    RegisterBlock r;
    r.AH() = ah, r.AL() = al, r.CH() = uint8_t(cyl), r.CL() = uint8_t(sector), r.DH() = uint8_t(head), r.DL() = 0x80;
    r.ES = at.Segment, r.BX = at.Offset;
    m.Interrupt(0x13, r);
    return r;
  };
  // BIOS sector 1 is the sector with ID 0, 17 the one with ID 16; 18 is none.
  RegisterBlock r = call(0x02, 17, 2, 1, 1, buffer);
  ASSERT_FALSE(r.Carry()) << int(r.AH());
  EXPECT_EQ(Text(m.At(buffer), PatternText(2, 1, 1).size()), PatternText(2, 1, 1));
  EXPECT_EQ(Text(m.At(buffer) + 16 * 512, PatternText(2, 1, 17).size()), PatternText(2, 1, 17));
  EXPECT_EQ(call(0x02, 1, 2, 1, 18, buffer).AH(), pc::disk_status::kSectorNotFound);
  // A format table in BIOS numbers (1..17) is laid as IDs 0..16.
  const pc::TrackLayout two = pc::InterleavedLayout(17, 2);
  for (int i = 0; i < 17; ++i) m.At(table)[2 * i] = 0, m.At(table)[2 * i + 1] = two.id[size_t(i)];
  ASSERT_FALSE(call(0x05, 0, 3, 0, 0, table).Carry());
  EXPECT_EQ(bios.Image(0)->Layout(12).id, pc::InterleavedLayout(17, 2, 0).id);
  std::memset(m.At(buffer), 0x5A, 512);
  ASSERT_FALSE(call(0x03, 1, 3, 0, 1, buffer).Carry());
  EXPECT_EQ(bios.Image(0)->Layout(12).PositionOf(0), 0) << "BIOS sector 1 written to ID 0";
  // A read defect on ID 0 is kept in the image and fails BIOS sector 1.
  ASSERT_TRUE(bios.Image(0)->SetDefects({{20, 0, pc::DefectKind::Read}}, &error)) << error;
  EXPECT_EQ(call(0x02, 1, 5, 0, 1, buffer).AH(), pc::disk_status::kUncorrectable);
}

TEST(Captures, BadSectorFlagsComeInAndGoBackOut) {
  // A PC/AT track with a sector the format command flagged bad (AH=05h, flag 80h).
  TempFolder folder;
  pc::Profile p = *pc::FindProfile("at-mfm");
  pc::GeometryChoice g;
  g.geometry = "40/4/17";
  std::string error;
  ASSERT_TRUE(pc::ApplyGeometry(p, g, &p, &error)) << error;
  struct Flagged : pc::DiskImage::NewTracks {
    bool Track(uint32_t t, pc::TrackLayout* l, uint8_t* d, std::string*) override {
      *l = pc::InterleavedLayout(17, 2);
      if (t == 33) l->flag[6] = pc::kBadSectorFlag;
      std::memset(d, int(t), 17 * 512);
      return true;
    }
  } flagged;
  ASSERT_TRUE(pc::DiskImage::Create(folder.File("a.img"), p, pc::Capture{}, flagged, false, &error)) << error;
  for (const char* format : {"TANDY_16B", "DTC", "OMTI_5510", "Seagate_ST11M"}) {
    auto image = pc::DiskImage::Open(folder.File("a.img"), &error, nullptr, false);
    ASSERT_TRUE(image) << error;
    const std::string emu = folder.File(std::string(format) + ".emu");
    int fd = open(emu.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_TRUE(pc::WriteEmulationFile(*image, format, fd, emu, &error)) << error;
    close(fd);
    pc::CaptureReader reader;
    ASSERT_TRUE(reader.Open(emu, "", &error)) << error;
    EXPECT_EQ(reader.Format().name, format);
    std::vector<uint8_t> data(17 * 512);
    pc::TrackLayout layout;
    for (uint32_t t = 0; t <= 33; ++t) ASSERT_TRUE(reader.Track(t, &layout, data.data(), &error)) << error;
    EXPECT_EQ(layout.flag[6], pc::kBadSectorFlag) << format;
    EXPECT_EQ(layout.id[6] + 1 - reader.FirstSector(), pc::InterleavedLayout(17, 2).id[6]) << format;
    EXPECT_EQ(reader.Report().marked_bad, 1) << format;
    EXPECT_EQ(reader.Report().failed, 0) << format;
    EXPECT_EQ(data[6 * 512], 33) << format;
  }
}

}  // namespace
