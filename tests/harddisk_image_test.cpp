// The image file: raw export and import, refusal of damaged and foreign
// files, and that a process killed at any moment leaves every track as it
// was or as it became.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "pc/harddisk/disk_model.h"
#include "tests/harddisk_fixture.h"

namespace {

namespace fs = std::filesystem;
using pc::DiskImage;
using pc::ImageFailure;

constexpr uint64_t kAtMfmRawBytes = 615ull * 4 * 17 * 512;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Patch(const std::string& path, uint64_t offset, const void* bytes, size_t n) {
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes, n, off_t(offset)), ssize_t(n));
  close(fd);
}

ImageFailure FailureOf(const std::string& path, std::string* error = nullptr) {
  std::string e;
  ImageFailure f = ImageFailure::None;
  auto image = DiskImage::Open(path, &e, &f);
  if (error) *error = e;
  return image ? ImageFailure::None : f;
}

TEST(RawImages, ExportIsThePlainLogicalDiskAndImportKeepsTheLayout) {
  TempFolder folder;
  const std::string a = MakeImage(folder, "a.img", "at-mfm");
  std::string error;
  long missing = -1;
  auto image = DiskImage::Open(a, &error);
  ASSERT_TRUE(image) << error;
  ASSERT_TRUE(image->ExportRaw(folder.File("a.raw"), &error, &missing)) << error;
  EXPECT_EQ(missing, 0);
  std::vector<uint8_t> raw = ReadAll(folder.File("a.raw"));
  ASSERT_EQ(raw.size(), kAtMfmRawBytes);
  const size_t sector = ((612 * 4 + 3) * 17 + 0) * 512;  // cylinder 612, head 3, sector 1
  EXPECT_EQ(Text(&raw[sector], 25), PatternText(612, 3, 1));
  EXPECT_NE(std::memcmp(&raw[sector + 100], &raw[sector + 512 + 100], 400), 0);  // no two sectors alike

  // Into a zeroed image with interleave 5: same data, own layout.
  const std::string b = MakeImage(folder, "b.img", "at-mfm", 5, "zero");
  auto other = DiskImage::Open(b, &error);
  ASSERT_TRUE(other) << error;
  ASSERT_TRUE(other->ImportRaw(folder.File("a.raw"), &error, &missing)) << error;
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(pc::RegularInterleave(other->Layout(1234)), 5);
  ASSERT_TRUE(other->ExportRaw(folder.File("b.raw"), &error, &missing)) << error;
  EXPECT_TRUE(ReadAll(folder.File("b.raw")) == raw);

  // A raw image of the wrong size is refused and nothing changes.
  fs::resize_file(folder.File("a.raw"), kAtMfmRawBytes - 512);
  EXPECT_FALSE(other->ImportRaw(folder.File("a.raw"), &error, &missing));
  EXPECT_NE(error.find("bytes"), std::string::npos) << error;
  EXPECT_FALSE(DiskImage::Create(folder.File("c.img"), *pc::FindProfile("at-mfm"), 0, "raw:" + folder.File("a.raw"),
                                 false, &error));
  EXPECT_FALSE(fs::exists(folder.File("c.img")));
}

TEST(RawImages, ASectorMissingOnItsTrackExportsAsFormatFillAndIsCounted) {
  TempFolder folder;
  auto image = DiskImage::Open(MakeImage(folder, "a.img", "at-mfm"), nullptr);
  pc::TrackLayout layout = image->Layout(10);
  layout.id[size_t(layout.PositionOf(4))] = 5;  // ID 4 gone, ID 5 twice
  std::vector<uint8_t> data(17 * 512);
  ASSERT_TRUE(image->ReadTrack(10, data.data(), nullptr));
  ASSERT_TRUE(image->WriteTrack(10, layout, data.data(), nullptr));
  std::string error;
  long missing = 0;
  ASSERT_TRUE(image->ExportRaw(folder.File("a.raw"), &error, &missing)) << error;
  EXPECT_EQ(missing, 1);
  std::vector<uint8_t> raw = ReadAll(folder.File("a.raw"));
  ASSERT_EQ(raw.size(), kAtMfmRawBytes);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(raw[(10 * 17 + 3) * 512 + i], 0xF6);
  // The first position carrying ID 5 is the one that held sector 4.
  EXPECT_EQ(Text(&raw[(10 * 17 + 4) * 512], 25), PatternText(2, 2, 4));
}

TEST(Opening, RefusesForeignAndDamagedFilesWithOneLine) {
  TempFolder folder;
  const std::string good = MakeImage(folder, "good.img", "at-mfm");
  auto copy = [&](const std::string& name) {
    fs::copy_file(good, folder.File(name));
    return folder.File(name);
  };
  std::ofstream(folder.File("text.img")) << "not a disk\n";
  std::ofstream(folder.File("empty.img"));
  // An emulator's flat image of AT drive type 1, one of no known size, the
  // same as a fixed VHD (its footer's disk size at 48, big-endian) and one
  // named disk.img, which the new image must not be called.
  const uint64_t type1 = 306ull * 4 * 17 * 512;
  std::ofstream(folder.File("my86box.img"));
  fs::resize_file(folder.File("my86box.img"), type1);
  std::ofstream(folder.File("odd size.img"));
  fs::resize_file(folder.File("odd size.img"), 100 * 512);
  fs::copy_file(folder.File("my86box.img"), folder.File("disk.img"));
  {
    const char magic[8] = {'\xEE', 'M', 'F', 'M', '\r', '\n', '\x1A', '\0'};
    std::ofstream(folder.File("drive.emu"), std::ios::binary).write(magic, 8);
  }
  std::ofstream(folder.File("two.img"));
  fs::resize_file(folder.File("two.img"), kAtMfmRawBytes);  // 615/4/17 or 820/3/17
  fs::copy_file(folder.File("my86box.img"), folder.File("fixed.vhd"));
  {
    uint8_t footer[512] = {'c', 'o', 'n', 'e', 'c', 't', 'i', 'x'};
    for (int i = 0; i < 8; ++i) footer[48 + i] = uint8_t(type1 >> (56 - 8 * i));
    std::ofstream(folder.File("fixed.vhd"), std::ios::app | std::ios::binary).write(reinterpret_cast<char*>(footer), 512);
  }

  struct Case {
    std::string path;
    ImageFailure failure;
    std::string says;
  };
  std::vector<Case> cases = {
      {folder.File("missing.img"), ImageFailure::Unreadable, "cannot open"},
      {folder.Path(), ImageFailure::Unreadable, ""},
      {folder.File("text.img"), ImageFailure::Foreign, "not a KORVALIN disk image"},
      {folder.File("empty.img"), ImageFailure::Foreign, "not a KORVALIN disk image"},
      {folder.File("my86box.img"), ImageFailure::Foreign,
       "my86box.img is not a KORVALIN disk image; if it is a flat disk image of a PC emulator, its 10653696 bytes "
       "are 306/4/17 (AT drive types 1 and 23): make a KORVALIN image of it with korvalin-disk create disk.img "
       "--drive-type 1 --content raw:" + folder.File("my86box.img")},
      {folder.File("odd size.img"), ImageFailure::Foreign,
       "korvalin-disk create disk.img --geometry C/H/S --content raw:'" + folder.File("odd size.img") +
           "', giving the drive's geometry (C x H x S x 512 = 51200 bytes)"},
      {folder.File("disk.img"), ImageFailure::Foreign, "korvalin-disk create korvalin.img --drive-type 1"},
      {folder.File("drive.emu"), ImageFailure::Foreign,
       "drive.emu is not a KORVALIN disk image; it is an emulation file of the MFM reader/emulator board: make a "
       "KORVALIN image of it with korvalin-disk create disk.img --content emulation:" + folder.File("drive.emu")},
      {folder.File("two.img"), ImageFailure::Foreign,
       "bytes are 615/4/17 (AT drive types 2 and 6; profiles xt-mfm, at-mfm, at386-mfm and odd-18) or 820/3/17 "
       "(AT drive type 10): make a KORVALIN image of it with korvalin-disk create disk.img --drive-type 2 "
       "--content raw:" + folder.File("two.img") + " (--drive-type 10 for 820/3/17)"},
      {folder.File("fixed.vhd"), ImageFailure::Foreign,
       "fixed.vhd is not a KORVALIN disk image; it is a VHD: convert it to a flat image first, then make a KORVALIN "
       "image of that: qemu-img convert -f vpc -O raw " + folder.File("fixed.vhd") + " " + folder.File("fixed.raw") +
           " && korvalin-disk create disk.img --drive-type 1 --content raw:" + folder.File("fixed.raw")},
  };
  const uint8_t junk[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  const uint8_t version[4] = {7, 0, 0, 0};
  const uint8_t newer[8] = {9, 0, 0, 0, 0, 0, 0, 0};
  std::string p = copy("version.img");
  Patch(p, 16, version, 4);
  cases.push_back({p, ImageFailure::Foreign, "unknown version"});
  p = copy("header.img");
  Patch(p, 60, junk, 4);  // inside the profile's numbers
  cases.push_back({p, ImageFailure::Damaged, "header"});
  p = copy("short.img");
  fs::resize_file(p, fs::file_size(p) / 2);
  cases.push_back({p, ImageFailure::Damaged, "shorter"});
  p = copy("index.img");
  Patch(p, 8192 + 16 * 5 + 8, newer, 8);  // track 5's second slot claims a version it does not hold
  cases.push_back({p, ImageFailure::Damaged, "track 5"});

  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(FailureOf(c.path, &error), c.failure) << c.path << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  EXPECT_EQ(FailureOf(good), ImageFailure::None);
}

TEST(Opening, ASecondWriterIsTurnedAwayButReadersAreNot) {
  TempFolder folder;
  const std::string path = MakeImage(folder, "a.img", "at-mfm");
  auto first = DiskImage::Open(path, nullptr);
  ASSERT_TRUE(first);
  std::string error;
  EXPECT_EQ(FailureOf(path, &error), ImageFailure::InUse);
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  EXPECT_TRUE(DiskImage::Open(path, &error, nullptr, false)) << error;
}

// Another process learns who writes an image (its pid, from the record
// lock), also after this process closed other descriptors of the file (a
// refused second open, a reader), which would drop a POSIX lock; an export
// is kept out, and keeps writers out while it reads.
TEST(Opening, TheWritersPidIsKnownToOthersAndAnExportKeepsWritersOut) {
  TempFolder folder;
  const std::string path = MakeImage(folder, "a.img", "at-mfm");
  // In a child, so that its locks are another process's: 0 when all holds.
  auto in_child = [&](auto check) {
    pid_t child = fork();
    if (child == 0) _exit(check() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  const pid_t self = getpid();
  const std::string named = "in use by process " + std::to_string(self);
  {
    auto writer = DiskImage::Open(path, nullptr);
    ASSERT_TRUE(writer);
    EXPECT_FALSE(DiskImage::Open(path, nullptr));
    EXPECT_TRUE(DiskImage::Open(path, pc::ImageAccess::Look, nullptr, nullptr));
    EXPECT_TRUE(in_child([&] {
      std::string write_error, read_error, create_error;
      ImageFailure write_failure, read_failure;
      auto look = DiskImage::Open(path, pc::ImageAccess::Look, nullptr, nullptr);
      return look && look->Writer() == self &&
             !DiskImage::Open(path, pc::ImageAccess::Write, &write_error, &write_failure) &&
             write_failure == ImageFailure::InUse && write_error.find(named) != std::string::npos &&
             !DiskImage::Open(path, pc::ImageAccess::Read, &read_error, &read_failure) &&
             read_failure == ImageFailure::InUse && read_error.find(named) != std::string::npos &&
             !DiskImage::Create(path, *pc::FindProfile("at-mfm"), 0, "zero", true, &create_error) &&
             create_error.find(named) != std::string::npos;
    }));
  }
  auto exporter = DiskImage::Open(path, pc::ImageAccess::Read, nullptr, nullptr);
  ASSERT_TRUE(exporter);
  EXPECT_TRUE(DiskImage::Open(path, pc::ImageAccess::Read, nullptr, nullptr)) << "a second export";
  EXPECT_TRUE(in_child([&] {
    std::string error;
    ImageFailure failure;
    auto look = DiskImage::Open(path, pc::ImageAccess::Look, nullptr, nullptr);
    return look && look->Writer() == 0 && DiskImage::Open(path, pc::ImageAccess::Read, nullptr, nullptr) &&
           !DiskImage::Open(path, pc::ImageAccess::Write, &error, &failure) && failure == ImageFailure::InUse &&
           error.find(named) != std::string::npos;
  }));
}

TEST(Opening, AVersionWhoseIndexEntryNeverLandedIsIgnored) {
  TempFolder folder;
  const std::string path = MakeImage(folder, "a.img", "at-mfm");
  std::vector<uint8_t> two(17 * 512, 0x22), three(17 * 512, 0x33);
  {
    auto image = DiskImage::Open(path, nullptr);
    const pc::TrackLayout layout = image->Layout(7);
    ASSERT_TRUE(image->WriteTrack(7, layout, two.data(), nullptr));    // version 2, slot 1
    ASSERT_TRUE(image->WriteTrack(7, layout, three.data(), nullptr));  // version 3, slot 0
  }
  // As if the process had died after writing version 3 but before its index
  // entry: slot 0's entry still names version 1, and half the slot is junk.
  const uint8_t one[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  Patch(path, 8192 + 16 * 7, one, 8);
  // Slot 0 of track 7: the slots begin at 49152 (the index of 2460 tracks
  // rounded up to a page), 9216 bytes each, two a track.
  std::vector<uint8_t> junk(5000, 0xEE);
  Patch(path, 49152 + 2 * 7 * 9216 + 4096, junk.data(), junk.size());
  auto image = DiskImage::Open(path, nullptr);
  ASSERT_TRUE(image);
  std::vector<uint8_t> data(17 * 512);
  ASSERT_TRUE(image->ReadTrack(7, data.data(), nullptr));
  EXPECT_TRUE(data == two);
}

// --- killed at any moment ------------------------------------------------------------

// What one track holds: its interleave, and the sectors' content: the
// created pattern (0), freshly formatted (-1) or version v of a write.
struct TrackState {
  int interleave = 3;
  long content = 0;
  bool operator==(const TrackState&) const = default;
};

void RunWriter(const std::string& path, unsigned seed, int log_fd) {
  std::string error;
  auto image = DiskImage::Open(path, &error);
  if (!image) _exit(3);
  pc::FixedDiskBios bios;
  bios.Attach(0, std::move(image));
  pc::MachineConfig config;
  pc::Machine m(config);
  bios.Install(m);
  FarPtr buffer = m.StaticAlloc(17 * 512), table = m.StaticAlloc(512);
  std::mt19937 rng(seed);
  for (long v = 1;; ++v) {
    const int track = int(rng() % 2460), format = rng() % 3 == 0;
    const int interleave = 1 + int(v % 5);
    char line[64];
    int n = std::snprintf(line, sizeof line, "B %d %ld %d\n", track, v, format);
    if (write(log_fd, line, size_t(n)) != n) _exit(4);
    RegisterBlock r;
    r.CH() = uint8_t(track / 4 & 0xFF);
    r.CL() = uint8_t((track / 4 >> 8) << 6 | 1);
    r.DH() = uint8_t(track % 4);
    r.DL() = 0x80;
    if (format) {
      pc::TrackLayout l = pc::InterleavedLayout(17, interleave);
      for (int p = 0; p < 17; ++p) {
        m.At(table)[2 * p] = 0;
        m.At(table)[2 * p + 1] = l.id[size_t(p)];
      }
      r.AX = uint16_t(0x0500 | interleave);
      r.ES = table.Segment;
      r.BX = table.Offset;
    } else {
      for (int s = 0; s < 17; ++s) {
        uint8_t* sector = m.At(buffer) + 512 * s;
        std::memcpy(sector, &v, sizeof v);
        std::memcpy(sector + 8, &track, sizeof track);
        std::memset(sector + 12, int(v + s) & 0xFF, 500);
      }
      r.AX = 0x0311;
      r.ES = buffer.Segment;
      r.BX = buffer.Offset;
    }
    m.Interrupt(0x13, r);
    if (r.Carry()) _exit(5);
    if (write(log_fd, "D\n", 2) != 2) _exit(4);
  }
}

bool Holds(DiskImage& image, int track, const TrackState& state) {
  if (!(image.Layout(uint32_t(track)) == pc::InterleavedLayout(17, state.interleave))) return false;
  if (state.content == -1) return image.Blank(uint32_t(track));
  std::vector<uint8_t> data(17 * 512);
  if (image.Blank(uint32_t(track)) || !image.ReadTrack(uint32_t(track), data.data(), nullptr)) return false;
  for (int p = 0; p < 17; ++p) {
    const uint8_t* sector = &data[size_t(p) * 512];
    const int id = image.Layout(uint32_t(track)).id[size_t(p)];
    if (state.content == 0) {
      if (Text(sector, 25) != PatternText(track / 4, track % 4, id)) return false;
      continue;
    }
    long v;
    int t;
    std::memcpy(&v, sector, sizeof v);
    std::memcpy(&t, sector + 8, sizeof t);
    if (v != state.content || t != track) return false;
    for (int i = 12; i < 512; ++i)
      if (sector[i] != uint8_t(v + id - 1)) return false;
  }
  return true;
}

TEST(Durability, AProcessKilledAmidWritesAndFormatsLeavesEveryTrackOldOrNew) {
  int in_flight_kept = 0, in_flight_lost = 0;
  long requests = 0;
  for (unsigned round = 1; round <= 6; ++round) {
    TempFolder folder;
    const std::string path = MakeImage(folder, "c.img", "at-mfm");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      RunWriter(path, round, fds[1]);
      _exit(0);
    }
    close(fds[1]);
    std::string log;
    auto drain = [&](int timeout_ms) {
      pollfd p{fds[0], POLLIN, 0};
      char buf[65536];
      if (poll(&p, 1, timeout_ms) <= 0) return false;
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) return false;
      log.append(buf, size_t(n));
      return true;
    };
    // The kill falls 40 to 240 ms after the writer's first request, however
    // long a loaded machine takes to start it.
    while (log.find('D') == std::string::npos && drain(10000)) {
    }
    std::mt19937 rng(round * 7919);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(40 + rng() % 200);
    while (std::chrono::steady_clock::now() < deadline) drain(5);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    while (drain(0)) {
    }
    close(fds[0]);

    // Replay the log: every finished request is in the file; the one under
    // way when the signal came may or may not be.
    std::map<int, TrackState> done;
    int pending_track = -1;
    TrackState pending;
    std::istringstream lines(log);
    std::string kind;
    long ops = 0;
    while (lines >> kind) {
      if (kind == "B") {
        int track, format;
        long v;
        if (!(lines >> track >> v >> format)) break;  // the line the kill cut off
        pending_track = track;
        pending = done.count(track) ? done[track] : TrackState{};
        if (format) {
          pending.interleave = 1 + int(v % 5);
          pending.content = -1;
        } else {
          pending.content = v;
        }
      } else {
        done[pending_track] = pending;
        pending_track = -1;
        ++ops;
      }
    }
    ASSERT_GT(ops, 10) << "the writer hardly ran";
    requests += ops;
    std::string error;
    auto image = DiskImage::Open(path, &error);
    ASSERT_TRUE(image) << "round " << round << ": " << error;
    for (int t = 0; t < 2460; ++t) {
      const TrackState old = done.count(t) ? done[t] : TrackState{};
      if (t == pending_track) {
        const bool kept = Holds(*image, t, pending);
        EXPECT_TRUE(kept || Holds(*image, t, old)) << "round " << round << ", track " << t << " (in flight)";
        (kept ? in_flight_kept : in_flight_lost)++;
      } else {
        EXPECT_TRUE(Holds(*image, t, old)) << "round " << round << ", track " << t;
      }
    }
  }
  std::printf("%ld requests; in flight at the kill: %d in the file, %d not\n", requests, in_flight_kept,
              in_flight_lost);
}

// --- beside a writer, crafted headers, special files -----------------------------------

// A track as a reader may find it: the created pattern, freshly formatted, or
// one whole write of RunWriter; never parts of two versions.
bool WholeVersion(DiskImage& image, int track, std::vector<uint8_t>& data) {
  if (!image.ReadTrack(uint32_t(track), data.data(), nullptr)) return false;
  const pc::TrackLayout& layout = image.Layout(uint32_t(track));
  if (pc::RegularInterleave(layout) == 0) return false;
  if (image.Blank(uint32_t(track))) return std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0xF6; });
  long first_v = -1;
  for (int p = 0; p < 17; ++p) {
    const uint8_t* sector = &data[size_t(p) * 512];
    const int id = layout.id[size_t(p)];
    if (Text(sector, 25) == PatternText(track / 4, track % 4, id)) {
      if (first_v > 0) return false;
      first_v = 0;
      continue;
    }
    long v;
    int t;
    std::memcpy(&v, sector, sizeof v);
    std::memcpy(&t, sector + 8, sizeof t);
    if (t != track || v <= 0 || (first_v >= 0 && v != first_v)) return false;
    first_v = v;
    for (int i = 12; i < 512; ++i)
      if (sector[i] != uint8_t(v + id - 1)) return false;
  }
  return true;
}

// info, layout and export open the image for reading while the program may
// be adjusting it: they see every track as one whole version, or are told
// the image is in use; never that it is damaged.
TEST(Opening, AReaderBesideAWriterSeesWholeTracksNeverDamage) {
  TempFolder folder;
  const std::string path = MakeImage(folder, "c.img", "at-mfm");
  int devnull = open("/dev/null", O_WRONLY);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) RunWriter(path, 42, devnull);
  close(devnull);
  int opened = 0, in_use = 0, tracks = 0;
  std::vector<uint8_t> data(17 * 512);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string error;
    ImageFailure failure = ImageFailure::None;
    auto image = DiskImage::Open(path, &error, &failure, false);
    if (!image) {
      ASSERT_EQ(failure, ImageFailure::Unreadable) << error;
      ASSERT_NE(error.find("in use by another process"), std::string::npos) << error;
      ++in_use;
      continue;
    }
    ++opened;
    for (int t = 0; t < 2460; t += 7, ++tracks) ASSERT_TRUE(WholeVersion(*image, t, data)) << "track " << t;
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
  EXPECT_GT(opened, 5);
  std::printf("%d opens beside the writer (%d tracks read whole), %d told it is in use\n", opened, tracks, in_use);
}

uint64_t Fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// A crafted file whose checksums hold but whose numbers would stop the
// clock or run it for ages is damaged, not a disk.
TEST(Opening, NumbersOutsideWhatADriveCanBeAreDamageEvenWithAGoodChecksum) {
  TempFolder folder;
  const std::string good = MakeImage(folder, "good.img", "at-mfm");
  constexpr uint64_t kHuge = 1ull << 63;
  const struct {
    const char* name;
    uint64_t offset;  // a little-endian field of the header page or the index
    int width;
    uint64_t value;
    const char* says;
  } cases[] = {
      {"call cost 0", 120, 8, 0, "call cost"},
      {"call cost 99 ns", 120, 8, 99, "call cost"},
      {"call cost over 1 ms", 120, 8, 1'000'001, "call cost"},
      {"call cost 2^63", 120, 8, kHuge, "call cost"},
      {"turnaround 2^63", 128, 8, kHuge, "disk time"},
      {"request overhead over 1 s", 136, 8, 1'000'000'001, "disk time"},
      {"seek settle 2^63", 144, 8, kHuge, "disk time"},
      {"seek per cylinder 2^64-1", 152, 8, ~0ull, "disk time"},
      {"rpm 299", 84, 4, 299, "rpm"},
      {"rpm 20001", 84, 4, 20001, "rpm"},
      {"index 2^63", 8192 + 16 * 9 + 8, 8, kHuge, "track 9 has a sequence number out of range"},
      {"index 2^64-1", 8192 + 16 * 3, 8, ~0ull, "track 3 has a sequence number out of range"},
  };
  // The header's numbers are checked before anything after the first two
  // pages is read, so those cases need only the pages.
  std::vector<uint8_t> pages = ReadAll(good);
  pages.resize(8192);
  auto reseal = [&](const std::string& p) {
    std::vector<uint8_t> page = ReadAll(p);
    const uint64_t sum = Fnv1a(page.data(), 4088);
    Patch(p, 4088, &sum, 8);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = folder.File("crafted.img");
    if (c.offset < 4096) {
      std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(pages.data()), 8192);
    } else {
      fs::copy_file(good, p, fs::copy_options::overwrite_existing);
    }
    uint8_t field[8];
    for (int i = 0; i < 8; ++i) field[i] = uint8_t(c.value >> (8 * i));
    Patch(p, c.offset, field, size_t(c.width));
    if (c.offset < 4096) reseal(p);
    std::string error;
    EXPECT_EQ(FailureOf(p, &error), ImageFailure::Damaged) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  // The edges themselves are sound.
  const std::string p = folder.File("edges.img");
  fs::copy_file(good, p);
  const uint64_t cost = 100, second = 1'000'000'000;
  Patch(p, 120, &cost, 8);
  Patch(p, 128, &second, 8);
  reseal(p);
  std::string error;
  EXPECT_EQ(FailureOf(p, &error), ImageFailure::None) << error;
}

// Whatever stands where an image or a raw file should be, opening it comes
// back at once with one line.
TEST(Opening, SpecialFilesAreTurnedAwayAtOnce) {
  TempFolder folder;
  const std::string good = MakeImage(folder, "c.img", "at-mfm");
  ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0600), 0);
  fs::create_symlink("loop", folder.File("loop"));
  fs::create_directory(folder.File("dir"));
  for (const std::string& path : {folder.File("fifo"), std::string("/dev/zero"), std::string("/dev/null"),
                                 folder.File("loop"), folder.File("dir")}) {
    SCOPED_TRACE(path);
    for (bool writable : {false, true}) {
      std::string error;
      ImageFailure failure = ImageFailure::None;
      EXPECT_FALSE(DiskImage::Open(path, &error, &failure, writable));
      EXPECT_EQ(failure, ImageFailure::Unreadable) << error;
    }
    std::string error;
    EXPECT_FALSE(DiskImage::Create(folder.File("new.img"), *pc::FindProfile("at-mfm"), 0, "raw:" + path, false,
                                   &error));
    EXPECT_FALSE(fs::exists(folder.File("new.img")));
    auto image = DiskImage::Open(good, &error);
    ASSERT_TRUE(image) << error;
    long missing = 0;
    EXPECT_FALSE(image->ImportRaw(path, &error, &missing));
  }
}

// --- lost tracks ---------------------------------------------------------------------

std::vector<uint32_t> TracksOf(const pc::LossRecord& record) {
  std::vector<uint32_t> tracks;
  for (const pc::LostTrack& t : record.listed) tracks.push_back(t.track);
  return tracks;
}

pc::LossRecord LossesOf(const std::string& path, pc::ImageAccess access = pc::ImageAccess::Look) {
  std::string error;
  auto image = DiskImage::Open(path, access, &error, nullptr);
  if (!image) ADD_FAILURE() << error;
  return image ? image->Losses() : pc::LossRecord{};
}

// Formats without their write-back, then the end of the process (which a
// kill or a power cut is to the file: nothing is buffered).
void FormatOnly(const std::string& path, std::initializer_list<uint32_t> tracks, bool write_back_last = false) {
  auto image = DiskImage::Open(path, nullptr);
  ASSERT_TRUE(image);
  std::vector<uint8_t> data(17 * 512, 0xF6);
  for (uint32_t t : tracks) ASSERT_TRUE(image->WriteTrack(t, image->Layout(t), nullptr, nullptr));
  if (write_back_last) {
    const uint32_t last = *std::rbegin(tracks);
    ASSERT_TRUE(image->WriteTrack(last, image->Layout(last), data.data(), nullptr));
  }
}

// A track left freshly formatted lost its data: a reader sees it at once,
// the next writer enters it before anything can overwrite it, and writing
// the filler back, as the next run does, keeps it in the record. Only a
// clear or an import forgets it, and nothing enters it twice.
TEST(LostTracks, ATrackLeftFreshlyFormattedIsRecordedOnceUntilClearedOrImported) {
  TempFolder folder;
  const std::string path = MakeImage(folder, "c.img", "at-mfm");
  const uint32_t before = uint32_t(time(nullptr));
  FormatOnly(path, {100, 102, 101}, true);  // 101 written back

  pc::LossRecord found = LossesOf(path);
  EXPECT_EQ(found.count, 2u);
  EXPECT_EQ(TracksOf(found), (std::vector<uint32_t>{100, 102}));
  for (const pc::LostTrack& t : found.listed) {
    EXPECT_FALSE(t.recorded);
    EXPECT_GE(t.when, before);
    EXPECT_LE(t.when, uint32_t(time(nullptr)));
  }
  pc::LossRecord entered = LossesOf(path, pc::ImageAccess::Write);
  EXPECT_EQ(TracksOf(entered), (std::vector<uint32_t>{100, 102}));
  EXPECT_TRUE(entered.listed[0].recorded);
  EXPECT_EQ(entered.listed[0].when, found.listed[0].when);
  {
    auto image = DiskImage::Open(path, nullptr);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->Blank(100)) << "entering a loss changes no track";
    std::vector<uint8_t> filler(17 * 512, 0xF6);
    ASSERT_TRUE(image->WriteTrack(100, image->Layout(100), filler.data(), nullptr));
  }
  EXPECT_EQ(LossesOf(path, pc::ImageAccess::Write).count, 2u);
  FormatOnly(path, {100});  // lost once more: still one entry
  EXPECT_EQ(TracksOf(LossesOf(path, pc::ImageAccess::Write)), (std::vector<uint32_t>{100, 102}));

  std::string error;
  {
    auto image = DiskImage::Open(path, nullptr);
    ASSERT_TRUE(image->ClearLosses(&error)) << error;
  }
  EXPECT_EQ(LossesOf(path, pc::ImageAccess::Write).count, 0u) << "track 102, still freshly formatted, came back";
  // A loss cleared before any writer entered it stays cleared too.
  FormatOnly(path, {7});
  {
    auto image = DiskImage::Open(path, nullptr);
    ASSERT_EQ(image->Losses().count, 1u);
    ASSERT_TRUE(image->ClearLosses(&error)) << error;
  }
  EXPECT_EQ(LossesOf(path).count, 0u);

  // Written back in part since its format (a translating controller's
  // physical track holds sectors of two logical ones): the rest is lost.
  {
    auto image = DiskImage::Open(path, nullptr);
    std::vector<uint8_t> data(17 * 512, 0x11);
    ASSERT_TRUE(image->WriteTrack(30, image->Layout(30), nullptr, nullptr));
    ASSERT_TRUE(image->WriteTrack(30, image->Layout(30), data.data(), nullptr, 0x1FFF0));  // positions 4..16
    EXPECT_FALSE(image->Blank(30));
  }
  found = LossesOf(path, pc::ImageAccess::Write);
  ASSERT_EQ(TracksOf(found), (std::vector<uint32_t>{30}));
  uint64_t sectors = 0;
  const pc::TrackLayout layout = pc::InterleavedLayout(17, 3);
  for (int p = 0; p < 4; ++p) sectors |= uint64_t(1) << (layout.id[size_t(p)] - 1);
  EXPECT_EQ(found.listed[0].sectors, sectors);
  {
    auto image = DiskImage::Open(path, nullptr);
    ASSERT_TRUE(image->ClearLosses(&error)) << error;
  }

  FormatOnly(path, {9});
  {
    auto image = DiskImage::Open(path, nullptr);
    long missing = 0;
    ASSERT_TRUE(image->ExportRaw(folder.File("c.raw"), &error, &missing)) << error;
    ASSERT_TRUE(image->ImportRaw(folder.File("c.raw"), &error, &missing)) << error;
  }
  EXPECT_EQ(LossesOf(path).count, 0u) << "an import brings data back";
}

// The record lives in two copies of the header page, outside the header's
// own checksum: an update never rewrites the header, a torn copy leaves the
// other one, and an image from before the record (zeros) opens as ever.
TEST(LostTracks, TheRecordSurvivesATornUpdateAndNeverTouchesTheHeader) {
  TempFolder folder;
  const std::string path = MakeImage(folder, "c.img", "at-mfm");
  const std::vector<uint8_t> fresh = ReadAll(path);
  FormatOnly(path, {50});
  EXPECT_EQ(LossesOf(path, pc::ImageAccess::Write).count, 1u);  // generation 1, first copy
  FormatOnly(path, {60});
  EXPECT_EQ(LossesOf(path, pc::ImageAccess::Write).count, 2u);  // generation 2, second copy
  const std::vector<uint8_t> now = ReadAll(path);
  EXPECT_TRUE(std::equal(fresh.begin(), fresh.begin() + 3072, now.begin()));
  EXPECT_TRUE(std::equal(fresh.begin() + 4088, fresh.begin() + 4096, now.begin() + 4088));

  const std::string torn = folder.File("torn.img");
  fs::copy_file(path, torn);
  const std::vector<uint8_t> junk(200, 0x5A);
  Patch(torn, 3072 + 508 + 100, junk.data(), junk.size());  // the second copy, half written
  EXPECT_EQ(TracksOf(LossesOf(torn)), (std::vector<uint32_t>{50}));
  Patch(torn, 3072 + 100, junk.data(), junk.size());  // both: damage, never a silent loss of the record
  std::string error;
  EXPECT_EQ(FailureOf(torn, &error), ImageFailure::Damaged);
  EXPECT_NE(error.find("record of lost tracks"), std::string::npos) << error;

  const std::vector<uint8_t> zeros(1016, 0);
  Patch(torn, 3072, zeros.data(), zeros.size());
  EXPECT_EQ(FailureOf(torn, &error), ImageFailure::None) << error;
  EXPECT_EQ(LossesOf(torn).count, 0u);
}

// More lost tracks than the record can name: the count stays whole, and the
// ones it names are the first.
TEST(LostTracks, ARecordWithoutRoomForEveryTrackKeepsTheCount) {
  TempFolder folder;
  const std::string path = MakeImage(folder, "c.img", "at-mfm");
  {
    auto image = DiskImage::Open(path, nullptr);
    for (uint32_t t = 200; t < 270; ++t) ASSERT_TRUE(image->WriteTrack(t, image->Layout(t), nullptr, nullptr));
  }
  for (pc::ImageAccess access : {pc::ImageAccess::Look, pc::ImageAccess::Write, pc::ImageAccess::Write}) {
    const pc::LossRecord record = LossesOf(path, access);
    EXPECT_EQ(record.count, 70u);
    ASSERT_EQ(record.listed.size(), DiskImage::kListedLosses);
    EXPECT_EQ(record.Unlisted(), 70u - DiskImage::kListedLosses);
    EXPECT_EQ(record.listed.front().track, 200u);
    EXPECT_EQ(record.listed.back().track, 200u + DiskImage::kListedLosses - 1);
  }
}

// Replacing an image the program is using would send its work into a file
// no name leads to; a create that fails leaves no file of its own behind.
TEST(Creating, ForceNeverReplacesAnImageInUseAndAFailureLeavesNothing) {
  TempFolder folder;
  const std::string path = MakeImage(folder, "c.img", "at-mfm");
  const auto before = fs::last_write_time(path);
  const pc::Profile& at_mfm = *pc::FindProfile("at-mfm");
  std::string error;
  {
    auto running = DiskImage::Open(path, &error);
    ASSERT_TRUE(running) << error;
    EXPECT_FALSE(DiskImage::Create(path, at_mfm, 2, "zero", true, &error));
    EXPECT_NE(error.find("in use by another process"), std::string::npos) << error;
  }
  EXPECT_EQ(fs::last_write_time(path), before);
  EXPECT_FALSE(DiskImage::Create(folder.Path(), at_mfm, 0, "zero", true, &error));
  EXPECT_FALSE(DiskImage::Create(path, at_mfm, 0, "raw:" + folder.File("missing.raw"), true, &error));
  EXPECT_EQ(fs::last_write_time(path), before);
  EXPECT_TRUE(DiskImage::Create(path, at_mfm, 2, "zero", true, &error)) << error;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

}  // namespace
