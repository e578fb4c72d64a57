// The image file. Layout (all numbers little-endian):
//
//   0      header page, 4096 bytes: magic, version, the profile with every
//          parameter, the file's own geometry (tracks, positions, slot size,
//          offsets, total size) in bytes 0..207; from byte 1024 the record
//          of a real drive's capture (all zeros: none, sectors from 1);
//          bytes 2048..3071 what a profile composed from the catalogue adds
//          (see kComposedOffset; zeros in every other image); bytes
//          3072..4087 the record of lost tracks, which the checksum takes as
//          zeros (see "lost tracks" below); FNV-1a checksum in its last 8 bytes
//   4096   defect page, 4096 bytes: count, entries (track, ID, kind), checksum
//   8192   index: per physical track two 8-byte sequence numbers, one per slot
//   then   the slots, two per physical track; a slot is a 512-byte header
//          (magic, track, sequence number, freshly-formatted flag, the ID and
//          flag of every position; since the last format: when it was, the
//          positions not written since, whether their loss is recorded;
//          checksum) followed by the data of every position, 512 bytes each,
//          in rotation order
//
// A new image holds version 1 of every track in slot 0 and leaves slot 1 a
// hole in the file; a freshly formatted track's slot is only its header.
#include "pc/harddisk/disk_image.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "pc/harddisk/foreign_file.h"
#include "pc/harddisk/new_file.h"
#include "pc/harddisk/whole_io.h"

namespace pc {

namespace {

constexpr char kMagic[16] = {'K', 'O', 'R', 'V', 'A', 'L', 'I', 'N', '-', 'D', 'I', 'S', 'K', '\r', '\n', '\x1a'};
constexpr uint32_t kVersion = 1;
constexpr uint64_t kPage = 4096;
constexpr uint64_t kHeaderOffset = 0;
constexpr uint64_t kDefectOffset = kPage;
constexpr uint64_t kIndexOffset = 2 * kPage;
constexpr uint64_t kSlotHeader = DiskImage::kSlotHeaderBytes;
constexpr uint32_t kSlotMagic = 0x4B54564B;    // "KVTK"
constexpr uint32_t kDefectMagic = 0x4644564B;  // "KVDF"
// The composed profile's figures in the header page: the host's sector
// transfer, the seek curve's three points (2048..2079), the fewest
// interleave (2080), the data lead (2088), and the names of machine,
// controller and drive (2112, 2144, 2176, 32 bytes each). All zero means "as before", so
// an image made before these existed reads exactly as it was made.
constexpr size_t kComposedOffset = 2048;
constexpr size_t kComposedNames = kComposedOffset + 64;
constexpr size_t kPartName = 32;

// The capture record, bytes 1024..2047 of the header page:
//   1024 magic "KVCP"; 1028 first sector ID (0 or 1); 1032 format name (32
//   bytes, NUL-padded); 1064 bit rate in Hz; 1068 cells a track in bytes;
//   1072 start time from the index in ns; 1076 note length; 1080 the note.
constexpr uint64_t kCaptureOffset = 1024;
constexpr uint32_t kCaptureMagic = 0x5043564B;  // "KVCP"

// FNV-1a. A zero byte leaves the hash as it is but for the multiplication by
// the prime, so a run of n zeros multiplies by the prime's n-th power: a
// slot header, zeros for the most part, hashes in a few dozen steps.
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr size_t kLongestRun = 512;
constexpr std::array<uint64_t, kLongestRun + 1> kFnvPowers = [] {
  std::array<uint64_t, kLongestRun + 1> powers{1};
  for (size_t n = 1; n <= kLongestRun; ++n) powers[n] = powers[n - 1] * kFnvPrime;
  return powers;
}();

uint64_t Fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n;) {
    if (p[i] != 0) {
      h ^= p[i++];
      h *= kFnvPrime;
      continue;
    }
    size_t end = i + 1;
    for (uint64_t word = 0; end + 8 <= n; end += 8) {
      std::memcpy(&word, p + end, 8);
      if (word != 0) break;
    }
    while (end < n && p[end] == 0) ++end;
    for (size_t run = end - i; run > 0; run -= std::min(run, kLongestRun)) h *= kFnvPowers[std::min(run, kLongestRun)];
    i = end;
  }
  return h;
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
void PutText(uint8_t* p, size_t width, const std::string& s) {
  std::memset(p, 0, width);
  std::memcpy(p, s.data(), std::min(width - 1, s.size()));
}
std::string GetText(const uint8_t* p, size_t width) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), width - 1));
}
void Seal(uint8_t* block, size_t size) { Put64(block + size - 8, Fnv1a(block, size - 8)); }
bool Sealed(const uint8_t* block, size_t size) { return Get64(block + size - 8) == Fnv1a(block, size - 8); }

// The record of lost tracks: two copies in the header page, each sealed on
// its own. An update goes into the copy that does not hold the current
// record, with the next generation, so a write torn by a kill or a power cut
// leaves the other copy whole. The header's checksum takes the whole area as
// zeros: updating the record never rewrites the header itself, and an image
// from before the record (zeros) opens as it always did.
//
//   copy + 0    magic "KVLT"      copy + 16   tracks listed, at most kListedLosses
//   copy + 4    tracks entered    copy + 24   per listed track: physical track and when (4 bytes
//   copy + 8    generation                    each), its lost sectors (8 bytes: bit n for the
//                                             n-th in logical order)
//                                 copy + 500  FNV-1a of the bytes before
constexpr size_t kLossArea = 3072;
constexpr size_t kLossCopy = 508;
constexpr uint32_t kLossMagic = 0x544C564B;  // "KVLT"
static_assert(kLossArea + 2 * kLossCopy == kPage - 8);
constexpr size_t kLossEntry = 16;
static_assert(24 + kLossEntry * DiskImage::kListedLosses + 8 <= kLossCopy);

// FNV-1a of the page up to its checksum, the record's bytes taken as zeros.
uint64_t HeaderChecksum(const uint8_t* page) {
  uint64_t h = Fnv1a(page, kLossArea);
  for (size_t i = 0; i < 2 * kLossCopy; ++i) h *= 0x100000001b3ull;  // h ^= 0 is h
  return h;
}
void SealHeader(uint8_t* page) { Put64(page + kPage - 8, HeaderChecksum(page)); }
bool HeaderSealed(const uint8_t* page) { return Get64(page + kPage - 8) == HeaderChecksum(page); }

enum class CopyState { Empty, Whole, Torn };

CopyState DecodeLossCopy(const uint8_t* c, uint32_t tracks, LossRecord* record, uint64_t* generation) {
  if (std::all_of(c, c + kLossCopy, [](uint8_t b) { return b == 0; })) return CopyState::Empty;
  if (Get32(c) != kLossMagic || !Sealed(c, kLossCopy)) return CopyState::Torn;
  const uint32_t listed = Get32(c + 16);
  if (listed > DiskImage::kListedLosses || Get32(c + 4) < listed) return CopyState::Torn;
  record->count = Get32(c + 4);
  record->listed.clear();
  for (uint32_t i = 0; i < listed; ++i) {
    const uint8_t* e = c + 24 + kLossEntry * i;
    LostTrack t{Get32(e), Get32(e + 4), Get64(e + 8), true};
    if (t.track >= tracks || t.sectors == 0) return CopyState::Torn;
    record->listed.push_back(t);
  }
  *generation = Get64(c + 8);
  return CopyState::Whole;
}

void EncodeLossCopy(const LossRecord& record, uint64_t generation, uint8_t* c) {
  std::memset(c, 0, kLossCopy);
  Put32(c, kLossMagic);
  Put32(c + 4, record.count);
  Put64(c + 8, generation);
  Put32(c + 16, uint32_t(record.listed.size()));
  for (size_t i = 0; i < record.listed.size(); ++i) {
    uint8_t* e = c + 24 + kLossEntry * i;
    Put32(e, record.listed[i].track);
    Put32(e + 4, record.listed[i].when);
    Put64(e + 8, record.listed[i].sectors);
  }
  Seal(c, kLossCopy);
}

// --- locks ------------------------------------------------------------------------
//
// POSIX record locks belong to a process and go away at ANY close of the
// file in it, so every image file this process has open is known here, and
// closing one of them (or another descriptor of the same file) sets the
// locks of the others again.

struct HeldFile {
  const void* owner;
  dev_t dev;
  ino_t ino;
  int fd;
  short lock;  // F_WRLCK, F_RDLCK or F_UNLCK
};

std::vector<HeldFile>& HeldFiles() {
  static std::vector<HeldFile> held;
  return held;
}

bool SetRecordLock(int fd, short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  return fcntl(fd, F_SETLK, &l) == 0;
}

// The process holding a lock on the file that keeps one of `type` from
// being set: 0 none, -1 one whose id is not known here (another pid
// namespace, another machine).
pid_t LockHolder(int fd, short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &l) != 0 || l.l_type == F_UNLCK) return 0;
  return l.l_pid > 0 ? l.l_pid : -1;
}

void CloseKeepingLocks(int fd) {
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  close(fd);
  if (!known) return;
  for (const HeldFile& h : HeldFiles())
    if (h.dev == st.st_dev && h.ino == st.st_ino && h.lock != F_UNLCK) SetRecordLock(h.fd, h.lock);
}

std::string HolderText(pid_t holder) {
  return holder > 0 ? "process " + std::to_string(holder) : std::string("another process");
}

// Where things lie in a file for this profile.
struct Geometry {
  uint32_t tracks;
  int positions;
  uint64_t slot_bytes;
  uint64_t slots_offset;
  uint64_t file_bytes;
};

Geometry GeometryOf(const Profile& p) {
  Geometry g;
  g.tracks = p.PhysicalTracks();
  g.positions = p.physical_sectors;
  g.slot_bytes = kSlotHeader + uint64_t(g.positions) * kSectorBytes;
  g.slots_offset = (kIndexOffset + 16ull * g.tracks + kPage - 1) / kPage * kPage;
  g.file_bytes = g.slots_offset + 2ull * g.tracks * g.slot_bytes;
  return g;
}

void EncodeCapture(const Profile& p, const Capture& c, uint8_t* h) {
  if (!c.Present() && p.first_sector_id == 1) return;
  uint8_t* r = h + kCaptureOffset;
  Put32(r, kCaptureMagic);
  Put32(r + 4, uint32_t(p.first_sector_id));
  PutText(r + 8, 32, c.format);
  Put32(r + 40, c.bit_rate_hz);
  Put32(r + 44, c.track_bytes);
  Put32(r + 48, c.start_time_ns);
  const size_t note = std::min(c.note.size(), Capture::kMostNoteBytes);
  Put32(r + 52, uint32_t(note));
  std::memcpy(r + 56, c.note.data(), note);
}

// False (and why) when the record holds what no capture has.
bool DecodeCapture(const uint8_t* h, Profile* p, Capture* c, std::string* why) {
  const uint8_t* r = h + kCaptureOffset;
  *c = Capture{};
  p->first_sector_id = 1;
  if (Get32(r) == 0) return true;
  if (Get32(r) != kCaptureMagic || Get32(r + 4) > 1 || Get32(r + 52) > Capture::kMostNoteBytes) {
    *why = "capture record unreadable";
    return false;
  }
  p->first_sector_id = int(Get32(r + 4));
  c->format = GetText(r + 8, 32);
  c->bit_rate_hz = Get32(r + 40);
  c->track_bytes = Get32(r + 44);
  c->start_time_ns = Get32(r + 48);
  c->note.assign(reinterpret_cast<const char*>(r + 56), Get32(r + 52));
  return true;
}

void EncodeHeader(const Profile& p, const Capture& capture, uint8_t* h) {
  std::memset(h, 0, kPage);
  std::memcpy(h, kMagic, sizeof kMagic);
  Put32(h + 16, kVersion);
  Put32(h + 20, uint32_t(kPage));
  PutText(h + 24, 32, p.name);
  const int32_t numbers[] = {p.cylinders,
                             p.heads,
                             p.sectors,
                             p.physical_sectors,
                             p.physical_cylinders,
                             p.physical_heads,
                             (p.translating ? 1 : 0) | (p.table_driven ? 2 : 0) | (p.track_buffered ? 4 : 0),
                             p.rpm,
                             p.factory_interleave,
                             p.format_class};
  for (size_t i = 0; i < std::size(numbers); ++i) Put32(h + 56 + 4 * i, uint32_t(numbers[i]));
  PutText(h + 104, 16, p.host);
  const uint64_t times[] = {p.call_cost_ns, p.turnaround_ns, p.request_overhead_ns, p.seek_settle_ns,
                            p.seek_per_cylinder_ns};
  for (size_t i = 0; i < std::size(times); ++i) Put64(h + 120 + 8 * i, times[i]);
  const uint64_t composed[] = {p.host_sector_ns, p.seek_track_ns, p.seek_average_ns, p.seek_full_ns};
  for (size_t i = 0; i < std::size(composed); ++i) Put64(h + kComposedOffset + 8 * i, composed[i]);
  Put32(h + kComposedOffset + 32, uint32_t(p.fewest_interleave));
  Put64(h + kComposedOffset + 40, p.data_lead_ns);
  PutText(h + kComposedNames, kPartName, p.machine);
  PutText(h + kComposedNames + kPartName, kPartName, p.controller);
  PutText(h + kComposedNames + 2 * kPartName, kPartName, p.drive);
  Geometry g = GeometryOf(p);
  Put32(h + 160, g.tracks);
  Put32(h + 164, uint32_t(g.positions));
  Put64(h + 168, g.slot_bytes);
  Put64(h + 176, kDefectOffset);
  Put64(h + 184, kIndexOffset);
  Put64(h + 192, g.slots_offset);
  Put64(h + 200, g.file_bytes);
  EncodeCapture(p, capture, h);
  SealHeader(h);
}

Profile DecodeProfile(const uint8_t* h) {
  Profile p;
  p.name = GetText(h + 24, 32);
  auto n = [&](int i) { return int32_t(Get32(h + 56 + 4 * i)); };
  p.cylinders = n(0);
  p.heads = n(1);
  p.sectors = n(2);
  p.physical_sectors = n(3);
  p.physical_cylinders = n(4);
  p.physical_heads = n(5);
  p.translating = n(6) & 1;
  p.table_driven = n(6) & 2;
  p.track_buffered = n(6) & 4;
  p.rpm = n(7);
  p.factory_interleave = n(8);
  p.format_class = n(9);
  p.host = GetText(h + 104, 16);
  auto t = [&](int i) { return Get64(h + 120 + 8 * i); };
  p.call_cost_ns = t(0);
  p.turnaround_ns = t(1);
  p.request_overhead_ns = t(2);
  p.seek_settle_ns = t(3);
  p.seek_per_cylinder_ns = t(4);
  p.host_sector_ns = Get64(h + kComposedOffset);
  p.seek_track_ns = Get64(h + kComposedOffset + 8);
  p.seek_average_ns = Get64(h + kComposedOffset + 16);
  p.seek_full_ns = Get64(h + kComposedOffset + 24);
  p.fewest_interleave = int32_t(Get32(h + kComposedOffset + 32));
  p.data_lead_ns = Get64(h + kComposedOffset + 40);
  p.machine = GetText(h + kComposedNames, kPartName);
  p.controller = GetText(h + kComposedNames + kPartName, kPartName);
  p.drive = GetText(h + kComposedNames + 2 * kPartName, kPartName);
  return p;
}

uint64_t AllPositions(int positions) { return positions >= 64 ? ~uint64_t(0) : (uint64_t(1) << positions) - 1; }

// A slot with positions not written since its track's format (bit p at byte
// 160) also says when that format was (byte 24) and whether a writer has
// entered the loss into the record (byte 18). A freshly formatted slot of an
// image from before these fields has none written.
void EncodeSlotHeader(uint32_t track, uint64_t seq, const TrackLayout& layout, bool blank, uint8_t* s,
                      const DiskImage::Unwritten& unwritten = {}) {
  std::memset(s, 0, kSlotHeader);
  Put32(s, kSlotMagic);
  Put32(s + 4, track);
  Put64(s + 8, seq);
  s[16] = blank ? 1 : 0;
  s[17] = uint8_t(layout.positions);
  if (unwritten.positions) {
    s[18] = unwritten.recorded ? 1 : 0;
    Put64(s + 24, unwritten.formatted_at);
    Put64(s + 160, unwritten.positions);
  }
  std::memcpy(s + 32, layout.id.data(), size_t(layout.positions));
  std::memcpy(s + 96, layout.flag.data(), size_t(layout.positions));
  Seal(s, kSlotHeader);
}

bool DecodeSlotHeader(const uint8_t* s, uint32_t track, uint64_t seq, int positions, TrackLayout* layout,
                      bool* blank, DiskImage::Unwritten* unwritten) {
  if (Get32(s) != kSlotMagic || Get32(s + 4) != track || Get64(s + 8) != seq || s[17] != positions ||
      !Sealed(s, kSlotHeader))
    return false;
  layout->positions = positions;
  std::memcpy(layout->id.data(), s + 32, size_t(positions));
  std::memcpy(layout->flag.data(), s + 96, size_t(positions));
  *blank = s[16] != 0;
  const uint64_t never = Get64(s + 160) & AllPositions(positions);
  *unwritten = never ? DiskImage::Unwritten{never, Get64(s + 24), s[18] != 0}
               : *blank ? DiskImage::Unwritten{AllPositions(positions), 0, false}
                        : DiskImage::Unwritten{};
  return true;
}

void EncodeDefects(const std::vector<Defect>& defects, uint8_t* page) {
  std::memset(page, 0, kPage);
  Put32(page, kDefectMagic);
  Put32(page + 4, uint32_t(defects.size()));
  for (size_t i = 0; i < defects.size(); ++i) {
    uint8_t* e = page + 16 + 8 * i;
    Put32(e, defects[i].track);
    e[4] = defects[i].sector;
    e[5] = uint8_t(defects[i].kind);
  }
  Seal(page, kPage);
}

std::string Errno() { return std::strerror(errno); }

// The default content: text naming the sector, then bytes that depend on both
// the sector and the offset, so a shifted or stale sector shows in a dump.
void FillPattern(const Profile& p, uint64_t logical, uint8_t* out) {
  uint64_t track = logical / unsigned(p.sectors);
  char text[64];
  int n = std::snprintf(text, sizeof text, "KORVALIN C=%04u H=%u S=%02u ", unsigned(track / unsigned(p.heads)),
                        unsigned(track % unsigned(p.heads)), unsigned(logical % unsigned(p.sectors) + 1));
  std::memcpy(out, text, size_t(n));
  for (uint32_t i = uint32_t(n); i < kSectorBytes; ++i) out[i] = uint8_t(i + logical * 37 + (logical >> 8));
}

// A raw image of a profile: the logical sectors in order.
class RawFile {
 public:
  ~RawFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool Open(const std::string& path, const Profile& p, int flags, std::string* error) {
    // O_NONBLOCK: a FIFO or a device is turned away below, not waited on.
    fd_ = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      *error = "cannot open " + path + ": " + Errno();
      return false;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      *error = path + " is not a regular file";
      return false;
    }
    if ((flags & O_ACCMODE) == O_RDONLY && uint64_t(st.st_size) != p.RawBytes()) {
      *error = path + " holds " + std::to_string(st.st_size) + " bytes; a raw image of " + p.name + " (" + p.BiosGeometry() +
               ") has " + std::to_string(p.RawBytes());
      return false;
    }
    return true;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The data a new track gets: pattern, zeros or the raw image's sectors,
// by position; positions without a logical sector get zeros.
bool FillNewTrack(const Profile& p, uint32_t track, const TrackLayout& layout, const std::string& content,
                  int raw_fd, std::vector<uint8_t>& raw_buffer, uint8_t* data, std::string* error) {
  const size_t bytes = size_t(layout.positions) * kSectorBytes;
  std::memset(data, 0, bytes);
  if (content == "zero") return true;
  uint64_t first = uint64_t(track) * unsigned(p.physical_sectors);
  if (first >= p.LogicalSectors()) return true;
  uint64_t count = std::min<uint64_t>(unsigned(p.physical_sectors), p.LogicalSectors() - first);
  if (raw_fd >= 0) {
    raw_buffer.resize(size_t(count) * kSectorBytes);
    if (!PreadFd(raw_fd, raw_buffer.data(), raw_buffer.size(), first * kSectorBytes)) {
      *error = "cannot read the raw image: " + Errno();
      return false;
    }
  }
  for (int pos = 0; pos < layout.positions; ++pos) {
    uint64_t logical;
    if (!LogicalSectorAt(p, track, layout.id[size_t(pos)], &logical)) continue;
    uint8_t* out = data + size_t(pos) * kSectorBytes;
    if (raw_fd >= 0)
      std::memcpy(out, raw_buffer.data() + (logical - first) * kSectorBytes, kSectorBytes);
    else
      FillPattern(p, logical, out);
  }
  return true;
}

}  // namespace

const char* DefectKindName(DefectKind k) {
  switch (k) {
    case DefectKind::Read:
      return "read";
    case DefectKind::Write:
      return "write";
    case DefectKind::Transient:
      return "transient";
  }
  return "?";
}

bool ParseDefectKind(const std::string& text, DefectKind* kind) {
  for (DefectKind k : {DefectKind::Read, DefectKind::Write, DefectKind::Transient})
    if (text == DefectKindName(k)) {
      *kind = k;
      return true;
    }
  return false;
}

// --- creating --------------------------------------------------------------------

std::string CreatedImageText(const std::string& path, const Profile& profile) {
  char size[32];
  std::snprintf(size, sizeof size, "%.1f MB", double(profile.RawBytes()) / 1e6);
  return "created " + profile.Label() + " disk image " + path + " (" + profile.BiosGeometry() + ", " + size + ")";
}

namespace {

// The tracks of a plain new image: one interleave, pattern, zeros or a raw image.
class FilledTracks : public DiskImage::NewTracks {
 public:
  FilledTracks(const Profile& p, int interleave, const std::string& content, int raw_fd, const std::string& path)
      : profile_(p),
        layout_(InterleavedLayout(p.physical_sectors, interleave, p.first_sector_id)),
        content_(content),
        raw_fd_(raw_fd),
        path_(path) {}
  bool Track(uint32_t track, TrackLayout* layout, uint8_t* data, std::string* error) override {
    *layout = layout_;
    std::string why;
    if (FillNewTrack(profile_, track, layout_, content_, raw_fd_, raw_buffer_, data, &why)) return true;
    *error = "cannot write " + path_ + ": " + why;
    return false;
  }

 private:
  const Profile& profile_;
  const TrackLayout layout_;
  const std::string& content_;
  int raw_fd_;
  const std::string& path_;
  std::vector<uint8_t> raw_buffer_;
};

}  // namespace

bool DiskImage::Create(const std::string& path, const Profile& profile, int interleave, const std::string& content,
                       bool force, std::string* error) {
  std::string why;
  if (!ProfileIsSound(profile, &why)) {
    *error = "profile " + profile.name + ": " + why;
    return false;
  }
  const int positions = profile.physical_sectors;
  if (interleave == 0) interleave = profile.factory_interleave;
  if (interleave < 1 || (positions > 1 && interleave >= positions)) {
    *error = "interleave " + std::to_string(interleave) + " is outside 1.." + std::to_string(positions - 1) +
             " for " + profile.name;
    return false;
  }
  RawFile raw;
  if (content.rfind("raw:", 0) == 0) {
    if (!raw.Open(content.substr(4), profile, O_RDONLY, error)) return false;
  } else if (content != "pattern" && content != "zero") {
    *error = "unknown content \"" + content + "\" (pattern, zero, raw:FILE or emulation:FILE)";
    return false;
  }
  FilledTracks tracks(profile, interleave, content, raw.fd(), path);
  return Create(path, profile, Capture{}, tracks, force, error);
}

bool DiskImage::Create(const std::string& path, const Profile& profile, const Capture& capture, NewTracks& tracks,
                       bool force, std::string* error) {
  std::string why;
  if (!ProfileIsSound(profile, &why)) {
    *error = "profile " + profile.name + ": " + why;
    return false;
  }
  struct stat st;
  if (!force && lstat(path.c_str(), &st) == 0) {
    *error = path + " exists; --force replaces it";
    return false;
  }
  // An image being replaced must not be in use: the running program's work
  // would go on in a file no name leads to any more. The lock is held until
  // the new file has taken its place.
  int old_fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) CloseKeepingLocks(fd);
    }
  } old{old_fd};
  if (old_fd >= 0) {
    if (fstat(old_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      *error = "cannot replace " + path + ": not a regular file";
      return false;
    }
    if (flock(old_fd, LOCK_EX | LOCK_NB) != 0) {
      *error = "disk image " + path + " is in use by " + HolderText(LockHolder(old_fd, F_WRLCK));
      return false;
    }
  }

  // The image appears whole or not at all.
  NewFile file;
  if (!file.Create(path, 0644, error)) return false;
  const int fd = file.fd();
  auto fail = [&](const std::string& what) {
    *error = "cannot write " + path + ": " + what;
    return false;
  };
  const Geometry g = GeometryOf(profile);
  if (ftruncate(fd, off_t(g.file_bytes)) != 0) return fail(Errno());

  std::vector<uint8_t> page(kPage);
  EncodeHeader(profile, capture, page.data());
  if (!PwriteFd(fd, page.data(), kPage, kHeaderOffset)) return fail(Errno());
  std::vector<uint8_t> index(16ull * g.tracks, 0);
  for (uint32_t t = 0; t < g.tracks; ++t) Put64(&index[16ull * t], 1);
  if (!PwriteFd(fd, index.data(), index.size(), kIndexOffset)) return fail(Errno());

  std::vector<uint8_t> slot(g.slot_bytes);
  for (uint32_t t = 0; t < g.tracks; ++t) {
    TrackLayout layout;
    if (!tracks.Track(t, &layout, slot.data() + kSlotHeader, error)) return false;
    layout.positions = g.positions;
    EncodeSlotHeader(t, 1, layout, false, slot.data());
    if (!PwriteFd(fd, slot.data(), slot.size(), g.slots_offset + 2ull * t * g.slot_bytes)) return fail(Errno());
  }
  std::vector<Defect> defects;
  if (!tracks.Defects(&defects, error)) return false;
  if (defects.size() > kMaxDefects) {
    *error = std::to_string(defects.size()) + " defects; an image holds at most " + std::to_string(kMaxDefects);
    return false;
  }
  EncodeDefects(defects, page.data());
  if (!PwriteFd(fd, page.data(), kPage, kDefectOffset)) return fail(Errno());
  // Without --force, a file that appeared meanwhile stays.
  if (force) return file.Publish(error);
  return file.Publish(error, [&](const std::string&) { return path + " exists; --force replaces it"; });
}

// --- opening ----------------------------------------------------------------------

DiskImage::~DiskImage() {
  std::erase_if(HeldFiles(), [this](const HeldFile& h) { return h.owner == this; });
  if (fd_ >= 0) CloseKeepingLocks(fd_);
}

std::unique_ptr<DiskImage> DiskImage::Open(const std::string& path, std::string* error) {
  return Open(path, error, nullptr, true);
}

std::unique_ptr<DiskImage> DiskImage::Open(const std::string& path, std::string* error, ImageFailure* failure,
                                           bool writable) {
  return Open(path, writable ? ImageAccess::Write : ImageAccess::Look, error, failure);
}

std::unique_ptr<DiskImage> DiskImage::Open(const std::string& path, ImageAccess access, std::string* error,
                                           ImageFailure* failure) {
  std::unique_ptr<DiskImage> image(new DiskImage());
  image->path_ = path;
  image->writable_ = access == ImageAccess::Write;
  ImageFailure f = ImageFailure::None;
  std::string e;
  if (!image->Load(access, &e, &f)) {
    if (error) *error = e;
    if (failure) *failure = f;
    return nullptr;
  }
  if (failure) *failure = ImageFailure::None;
  return image;
}

// The writer's locks: an exclusive flock(), which keeps out every other
// writer and every export, and a POSIX write lock, which tells others the
// writer's pid. An export takes the shared forms of both.
bool DiskImage::Lock(ImageAccess access) {
  const bool write = access == ImageAccess::Write;
  const short type = write ? F_WRLCK : F_RDLCK;
  if (flock(fd_, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 || !SetRecordLock(fd_, type)) return false;
  for (HeldFile& h : HeldFiles())
    if (h.owner == this) h.lock = type;
  return true;
}

bool DiskImage::Load(ImageAccess access, std::string* error, ImageFailure* failure) {
  auto fail = [&](ImageFailure f, const std::string& text) {
    *failure = f;
    *error = text;
    return false;
  };
  auto damaged = [&](const std::string& what) {
    return fail(ImageFailure::Damaged, path_ + " is a damaged disk image: " + what);
  };
  // O_NONBLOCK: a FIFO named as an image must not wait for a writer.
  fd_ = open(path_.c_str(), (writable_ ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return fail(ImageFailure::Unreadable, "cannot open disk image " + path_ + ": " + Errno());
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
    return fail(ImageFailure::Unreadable, path_ + " is not a regular file");
  HeldFiles().push_back({this, st.st_dev, st.st_ino, fd_, F_UNLCK});
  if (access != ImageAccess::Look && !Lock(access))
    return fail(ImageFailure::InUse, InUse(LockHolder(fd_, writable_ ? F_WRLCK : F_RDLCK)));
  if (access == ImageAccess::Look) writer_ = LockHolder(fd_, F_RDLCK);

  std::vector<uint8_t> page(kPage, 0);
  const uint64_t size = uint64_t(st.st_size);
  if (size < sizeof kMagic || !PreadFd(fd_, page.data(), sizeof kMagic, 0) ||
      std::memcmp(page.data(), kMagic, sizeof kMagic) != 0)
    return fail(ImageFailure::Foreign, path_ + " is not a KORVALIN disk image" +
                                           ForeignFileAdvice(path_, fd_, size, NewImageNameFor(path_)));
  if (size < kIndexOffset || !PreadFd(fd_, page.data(), kPage, kHeaderOffset)) return damaged("header cut off");
  if (Get32(page.data() + 16) != kVersion)
    return fail(ImageFailure::Foreign,
                path_ + " is a KORVALIN disk image of unknown version " + std::to_string(Get32(page.data() + 16)));
  if (!HeaderSealed(page.data())) return damaged("header checksum wrong");
  profile_ = DecodeProfile(page.data());
  std::string why;
  if (!DecodeCapture(page.data(), &profile_, &capture_, &why) || !ProfileIsSound(profile_, &why)) return damaged(why);
  const Geometry g = GeometryOf(profile_);
  if (Get32(page.data() + 160) != g.tracks || Get32(page.data() + 164) != uint32_t(g.positions) ||
      Get64(page.data() + 168) != g.slot_bytes || Get64(page.data() + 176) != kDefectOffset ||
      Get64(page.data() + 184) != kIndexOffset || Get64(page.data() + 192) != g.slots_offset ||
      Get64(page.data() + 200) != g.file_bytes)
    return damaged("file geometry does not match its profile");
  if (size < g.file_bytes) return damaged("file is shorter than its header says");
  tracks_ = g.tracks;
  positions_ = g.positions;
  slot_bytes_ = g.slot_bytes;
  index_offset_ = kIndexOffset;
  slots_offset_ = g.slots_offset;

  // The record of lost tracks: the copy of the higher generation among the
  // whole ones. A writer updates one copy at a time, so a reader that meets
  // an update finds the other copy whole; two torn copies are damage.
  for (int attempt = 0;; ++attempt) {
    LossRecord records[2];
    uint64_t generations[2] = {0, 0};
    CopyState states[2];
    for (int c = 0; c < 2; ++c)
      states[c] = DecodeLossCopy(page.data() + kLossArea + c * kLossCopy, tracks_, &records[c], &generations[c]);
    if (states[0] == CopyState::Torn && states[1] == CopyState::Torn) {
      if (writable_ || attempt == kRereads) return damaged("record of lost tracks unreadable");
      sched_yield();
      if (!PreadFd(fd_, page.data(), kPage, kHeaderOffset)) return damaged("header cut off");
      continue;
    }
    for (int c = 0; c < 2; ++c)
      if (states[c] == CopyState::Whole && (loss_copy_ < 0 || generations[c] > loss_generation_)) {
        loss_copy_ = c;
        loss_generation_ = generations[c];
        losses_ = records[c];
      }
    break;
  }

  // `defect add` of another process rewrites the page in one write; a read
  // that meets it half done is taken again.
  bool defects_read = false;
  for (int attempt = 0; attempt < kRereads && !defects_read; ++attempt)
    defects_read = PreadFd(fd_, page.data(), kPage, kDefectOffset) && Sealed(page.data(), kPage);
  if (!defects_read || Get32(page.data()) != kDefectMagic || Get32(page.data() + 4) > kMaxDefects)
    return damaged("defect list unreadable");
  for (uint32_t i = 0; i < Get32(page.data() + 4); ++i) {
    const uint8_t* e = page.data() + 16 + 8 * i;
    Defect d{Get32(e), e[4], DefectKind(e[5])};
    if (d.track >= tracks_ || d.sector < profile_.first_sector_id || d.sector > kMaxPositions || e[5] < 1 ||
        e[5] > 3)
      return damaged("defect list holds an impossible entry");
    defects_.push_back(d);
  }

  seq_.assign(2ull * tracks_, 0);
  layouts_.resize(tracks_);
  active_.resize(tracks_);
  blank_.resize(tracks_);
  unwritten_.resize(tracks_);
  slot_buffer_.resize(slot_bytes_);
  // The whole index in one read, then the header of every current slot. A
  // writable image has no other writer, so that is all. Beside a writer the
  // index is read once more: a track whose entries moved meanwhile, or whose
  // header did not fit them, is taken again on its own (ReadSlot).
  std::vector<uint8_t> index(16ull * tracks_);
  if (!PreadAll(index.data(), index.size(), index_offset_, &why)) return fail(ImageFailure::Unreadable, why);
  std::vector<uint32_t> again;
  for (uint32_t t = 0; t < tracks_; ++t) {
    const SlotRead r = TakeSlot(t, &index[16ull * t], false, &why);
    if (r == SlotRead::Failed) return fail(ImageFailure::Unreadable, why);
    if (r == SlotRead::Ok) continue;
    if (writable_) return damaged(why);
    again.push_back(t);
  }
  if (!writable_) {
    std::vector<uint8_t> later(index.size());
    if (!PreadAll(later.data(), later.size(), index_offset_, &why)) return fail(ImageFailure::Unreadable, why);
    for (uint32_t t = 0; t < tracks_; ++t)
      if (std::memcmp(&index[16ull * t], &later[16ull * t], 16) != 0) again.push_back(t);
  }
  for (uint32_t t : again) {
    switch (ReadSlot(t, false, &why)) {
      case SlotRead::Ok:
        break;
      case SlotRead::Damaged:
        return damaged(why);
      case SlotRead::Busy:
        return fail(ImageFailure::InUse, InUse(LockHolder(fd_, F_RDLCK)));
      case SlotRead::Failed:
        return fail(ImageFailure::Unreadable, why);
    }
  }
  for (uint32_t t = 0; t < tracks_; ++t) {
    // Logical sectors still holding the filler of a format, which no writer
    // has entered yet: lost, unless a writer is at work on the track now.
    const Unwritten& u = unwritten_[t];
    if (!u.positions) continue;
    uint64_t sectors = 0, logical;
    for (int p = 0; p < positions_; ++p)
      if (u.positions >> p & 1 && LogicalSectorAt(profile_, t, layouts_[t].id[size_t(p)], &logical))
        sectors |= uint64_t(1) << (logical - uint64_t(t) * unsigned(positions_));
    if (sectors && !u.recorded)
      unrecorded_.push_back({t, uint32_t(std::min<uint64_t>(u.formatted_at, UINT32_MAX)), sectors, false});
  }
  if (access == ImageAccess::Look && writer_ == 0) writer_ = LockHolder(fd_, F_RDLCK);
  if (writable_ && !unrecorded_.empty()) {
    std::string why;
    if (!RecordLosses(&why)) return fail(ImageFailure::Unreadable, why);
  }
  return true;
}

// A track's current version: the slot with the higher index entry, whose own
// header names that number. A writer in another process puts a new version
// into the other slot and only then raises that slot's entry; it overwrites
// a slot only after the other one's entry has passed it. So a slot read
// while the other entry has not moved past its number is whole; otherwise the
// track changed under the reader and is read again. Only a mismatch that
// stays while the index stands still is damage.
DiskImage::SlotRead DiskImage::ReadSlot(uint32_t track, bool with_data, std::string* why) {
  for (int attempt = 0; attempt < kRereads; ++attempt) {
    uint8_t entries[16], again[16];
    if (!PreadAll(entries, sizeof entries, index_offset_ + 16ull * track, why)) return SlotRead::Failed;
    const SlotRead r = TakeSlot(track, entries, with_data, why);
    if (r == SlotRead::Failed) return r;
    if (!PreadAll(again, sizeof again, index_offset_ + 16ull * track, why)) return SlotRead::Failed;
    if (std::memcmp(entries, again, sizeof entries) == 0) return r;
    if (writable_) break;  // no other writer can exist: the index itself is unsound
    sched_yield();
  }
  return SlotRead::Busy;
}

// The slot that the index entries name as current, read (its header, or all
// of it into slot_buffer_) and taken when its header names the same number.
DiskImage::SlotRead DiskImage::TakeSlot(uint32_t track, const uint8_t* entries, bool with_data, std::string* why) {
  const uint64_t seq[2] = {Get64(entries), Get64(entries + 8)};
  if (seq[0] >= kMaxSequence || seq[1] >= kMaxSequence) {
    *why = "track " + std::to_string(track) + " has a sequence number out of range";
    return SlotRead::Damaged;
  }
  const int slot = seq[1] > seq[0] ? 1 : 0;
  if (seq[slot] == 0) {
    *why = "track " + std::to_string(track) + " has no valid copy";
    return SlotRead::Damaged;
  }
  if (!PreadAll(slot_buffer_.data(), with_data ? slot_bytes_ : kSlotHeader, SlotOffset(track, slot), why))
    return SlotRead::Failed;
  TrackLayout layout;
  bool blank = false;
  Unwritten unwritten;
  if (!DecodeSlotHeader(slot_buffer_.data(), track, seq[slot], positions_, &layout, &blank, &unwritten)) {
    *why = "track " + std::to_string(track) + " has no valid copy";
    return SlotRead::Damaged;
  }
  seq_[2 * track] = seq[0];
  seq_[2 * track + 1] = seq[1];
  active_[track] = uint8_t(slot);
  layouts_[track] = layout;
  blank_[track] = blank;
  unwritten_[track] = unwritten;
  return SlotRead::Ok;
}

bool DiskImage::ReadWholeSlot(uint32_t track, std::string* error) {
  std::string why;
  SlotRead r = ReadSlot(track, true, &why);
  if (r == SlotRead::Ok) return true;
  if (error) *error = r == SlotRead::Busy ? InUse(LockHolder(fd_, F_RDLCK)) : why;
  return false;
}

std::string DiskImage::InUse(pid_t holder) const {
  return "disk image " + path_ + " is in use by " + HolderText(holder);
}

uint64_t DiskImage::SlotOffset(uint32_t track, int slot) const {
  return slots_offset_ + (2ull * track + unsigned(slot)) * slot_bytes_;
}

bool DiskImage::PreadAll(void* buf, size_t n, uint64_t offset, std::string* error) const {
  if (PreadFd(fd_, buf, n, offset)) return true;
  if (error) *error = "cannot read " + path_ + ": " + Errno();
  return false;
}

bool DiskImage::PwriteAll(const void* buf, size_t n, uint64_t offset, std::string* error) const {
  if (PwriteFd(fd_, buf, n, offset)) return true;
  if (error) *error = "cannot write " + path_ + ": " + Errno();
  return false;
}

// --- tracks -----------------------------------------------------------------------

const TrackLayout& DiskImage::Layout(uint32_t track) { return layouts_[track]; }

uint8_t DiskImage::Fault(uint32_t track, uint8_t id, bool write) {
  for (const Defect& d : defects_) {
    if (d.track != track || d.sector != id) continue;
    switch (d.kind) {
      case DefectKind::Read:
        if (!write) return disk_status::kUncorrectable;
        break;
      case DefectKind::Write:
        if (write) return disk_status::kWriteFault;
        break;
      case DefectKind::Transient: {
        uint64_t key = uint64_t(track) << 9 | uint64_t(id) << 1 | (write ? 1 : 0);
        auto it = std::find_if(attempts_.begin(), attempts_.end(), [&](auto& a) { return a.first == key; });
        if (it == attempts_.end()) it = attempts_.insert(attempts_.end(), {key, 0});
        if (++it->second <= 2) return write ? disk_status::kWriteFault : disk_status::kUncorrectable;
        break;
      }
    }
  }
  return disk_status::kOk;
}

bool DiskImage::ReadTrack(uint32_t track, uint8_t* data, std::string* error) {
  const size_t bytes = size_t(positions_) * kSectorBytes;
  if (!writable_) {
    // Beside a writer in another process: the track as one whole version.
    if (!ReadWholeSlot(track, error)) return false;
    if (blank_[track])
      std::memset(data, kFormatFill, bytes);
    else
      std::memcpy(data, slot_buffer_.data() + kSlotHeader, bytes);
    return true;
  }
  if (blank_[track]) {
    std::memset(data, kFormatFill, bytes);
    return true;
  }
  return PreadAll(data, bytes, SlotOffset(track, active_[track]) + kSlotHeader, error);
}

namespace {
// Whether the sectors lie in the file as they lie in memory: positions one
// after the other, buffers one after the other (a track of interleave 1).
bool InFileOrder(int count, const int* positions, const uint8_t* const* buffers) {
  for (int i = 1; i < count; ++i)
    if (positions[i] != positions[0] + i || buffers[i] != buffers[0] + size_t(i) * kSectorBytes) return false;
  return true;
}
}  // namespace

// Beside a writer in another process every read takes the track as one
// whole version (ReadWholeSlot); this process's own image is read where the
// current version lies: one sector straight into its buffer, more of them
// as one read of the positions from the first asked for to the last.
bool DiskImage::ReadPositions(uint32_t track, int count, const int* positions, uint8_t* const* buffers,
                              std::string* error) {
  const uint8_t* data = slot_buffer_.data() + kSlotHeader;
  if (!writable_) {
    if (!ReadWholeSlot(track, error)) return false;
  } else if (!blank_[track]) {
    if (count == 0) return true;
    if (InFileOrder(count, positions, buffers))
      return PreadAll(buffers[0], size_t(count) * kSectorBytes, DataOffset(track) + uint64_t(positions[0]) * kSectorBytes,
                      error);
    const auto [first, last] = std::minmax_element(positions, positions + count);
    const size_t offset = size_t(*first) * kSectorBytes;
    if (!PreadAll(slot_buffer_.data() + kSlotHeader + offset, size_t(*last - *first + 1) * kSectorBytes,
                  DataOffset(track) + offset, error))
      return false;
  }
  for (int i = 0; i < count; ++i) {
    if (blank_[track])
      std::memset(buffers[i], kFormatFill, kSectorBytes);
    else
      std::memcpy(buffers[i], data + size_t(positions[i]) * kSectorBytes, kSectorBytes);
  }
  return true;
}

bool DiskImage::WritePositions(uint32_t track, int count, const int* positions, const uint8_t* const* buffers,
                               std::string* error) {
  if (!writable_) {
    if (error) *error = path_ + " is open for reading only";
    return false;
  }
  uint64_t written = 0;
  for (int i = 0; i < count; ++i) written |= uint64_t(1) << positions[i];
  // The positions the request does not cover keep their data (which may
  // still be the filler of a format: the image keeps count of those).
  uint8_t* data = slot_buffer_.data() + kSlotHeader;
  const size_t bytes = size_t(positions_) * kSectorBytes;
  if (count == positions_ && InFileOrder(count, positions, buffers))
    return WriteTrack(track, layouts_[track], buffers[0], error, written);
  if (written != AllPositions(positions_)) {
    if (blank_[track])
      std::memset(data, kFormatFill, bytes);
    else if (!PreadAll(data, bytes, DataOffset(track), error))
      return false;
  }
  for (int i = 0; i < count; ++i) std::memcpy(data + size_t(positions[i]) * kSectorBytes, buffers[i], kSectorBytes);
  return WriteTrack(track, layouts_[track], data, error, written);
}

bool DiskImage::WriteTrack(uint32_t track, const TrackLayout& layout, const uint8_t* data, std::string* error,
                           uint64_t written) {
  Unwritten unwritten;
  if (!data) {
    unwritten = {AllPositions(layout.positions), uint64_t(time(nullptr)), false};
  } else if (track < tracks_) {
    unwritten = unwritten_[track];
    unwritten.positions &= ~written;
    if (!unwritten.positions) unwritten = {};
  }
  return WriteVersion(track, layout, data, unwritten, error);
}

// The new version goes into the slot that does not hold the current one, in
// one write, and only then does its index entry name it.
bool DiskImage::WriteVersion(uint32_t track, const TrackLayout& layout, const uint8_t* data,
                             const Unwritten& unwritten, std::string* error) {
  if (!writable_) {
    if (error) *error = path_ + " is open for reading only";
    return false;
  }
  const int slot = 1 - active_[track];
  const uint64_t seq = std::max(seq_[2 * track], seq_[2 * track + 1]) + 1;
  uint8_t header[kSlotHeader];
  EncodeSlotHeader(track, seq, layout, data == nullptr, header, unwritten);
  iovec parts[2] = {{header, kSlotHeader}, {const_cast<uint8_t*>(data), size_t(positions_) * kSectorBytes}};
  if (!PwritevFd(fd_, parts, data ? 2 : 1, SlotOffset(track, slot))) {
    if (error) *error = "cannot write " + path_ + ": " + Errno();
    return false;
  }
  uint8_t entry[8];
  Put64(entry, seq);
  if (!PwriteAll(entry, sizeof entry, index_offset_ + 16ull * track + 8ull * unsigned(slot), error)) return false;
  seq_[2 * track + size_t(slot)] = seq;
  active_[track] = uint8_t(slot);
  layouts_[track] = layout;
  blank_[track] = data == nullptr;
  unwritten_[track] = unwritten;
  return true;
}

bool DiskImage::ReadLogicalSector(int c, int h, int s, uint8_t* out, std::string* error) {
  std::memset(out, kFormatFill, kSectorBytes);
  if (c < 0 || c >= profile_.cylinders || h < 0 || h >= profile_.heads || s < 1 || s > profile_.sectors) {
    if (error) *error = "no such sector";
    return false;
  }
  PhysicalSector where = Translate(profile_, c, h, s);
  if (!writable_ && !ReadWholeSlot(where.track, error)) return false;
  int pos = layouts_[where.track].PositionOf(where.id);
  if (pos < 0) {
    if (error) *error = "sector not found";
    return false;
  }
  if (blank_[where.track]) return true;
  if (!writable_) {
    std::memcpy(out, slot_buffer_.data() + kSlotHeader + size_t(pos) * kSectorBytes, kSectorBytes);
    return true;
  }
  return PreadAll(out, kSectorBytes, SlotOffset(where.track, active_[where.track]) + kSlotHeader +
                                         uint64_t(pos) * kSectorBytes, error);
}

// --- raw images ---------------------------------------------------------------------

bool DiskImage::ExportRaw(const std::string& raw_path, std::string* error, long* missing_sectors) {
  *missing_sectors = 0;
  struct stat target, own;
  if (stat(raw_path.c_str(), &target) == 0 && fstat(fd_, &own) == 0 && target.st_dev == own.st_dev &&
      target.st_ino == own.st_ino) {
    *error = "cannot write " + raw_path + ": it is the disk image " + path_;
    return false;
  }
  if (stat(raw_path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    *error = "cannot write " + raw_path + ": not a regular file";
    return false;
  }
  NewFile raw;
  return raw.Create(raw_path, 0666, error) && ExportRaw(raw.fd(), raw_path, error, missing_sectors) &&
         raw.Publish(error);
}

bool DiskImage::ExportRaw(int raw_fd, const std::string& raw_name, std::string* error, long* missing_sectors) {
  *missing_sectors = 0;
  std::vector<uint8_t> track_data(size_t(positions_) * kSectorBytes);
  std::vector<uint8_t> out;
  out.reserve(1 << 20);
  uint32_t cached = UINT32_MAX;
  uint64_t written = 0;
  auto flush = [&]() {
    if (!PwriteFd(raw_fd, out.data(), out.size(), written)) {
      *error = "cannot write " + raw_name + ": " + Errno();
      return false;
    }
    written += out.size();
    out.clear();
    return true;
  };
  for (uint64_t l = 0; l < profile_.LogicalSectors(); ++l) {
    uint32_t track = uint32_t(l / unsigned(positions_));
    uint8_t id = uint8_t(l % unsigned(positions_) + unsigned(profile_.first_sector_id));
    if (track != cached) {
      if (!ReadTrack(track, track_data.data(), error)) return false;
      cached = track;
    }
    int pos = layouts_[track].PositionOf(id);
    if (pos < 0) {
      ++*missing_sectors;
      out.insert(out.end(), kSectorBytes, kFormatFill);
    } else {
      const uint8_t* sector = track_data.data() + size_t(pos) * kSectorBytes;
      out.insert(out.end(), sector, sector + kSectorBytes);
    }
    if (out.size() >= (1u << 20) && !flush()) return false;
  }
  return flush();
}

bool DiskImage::ImportRaw(const std::string& raw_path, std::string* error, long* missing_sectors) {
  *missing_sectors = 0;
  RawFile raw;
  if (!raw.Open(raw_path, profile_, O_RDONLY, error)) return false;
  std::vector<uint8_t> data(size_t(positions_) * kSectorBytes), incoming(data.size());
  for (uint32_t t = 0; t < tracks_; ++t) {
    uint64_t first = uint64_t(t) * unsigned(positions_);
    if (first >= profile_.LogicalSectors()) break;
    const int count = int(std::min<uint64_t>(unsigned(positions_), profile_.LogicalSectors() - first));
    if (!PreadFd(raw.fd(), incoming.data(), size_t(count) * kSectorBytes, first * kSectorBytes)) {
      *error = "cannot read " + raw_path + ": " + Errno();
      return false;
    }
    const TrackLayout layout = layouts_[t];
    const int first_id = profile_.first_sector_id;
    int covered = 0;
    for (int n = 0; n < count; ++n) covered += layout.PositionOf(uint8_t(first_id + n)) >= 0;
    *missing_sectors += count - covered;
    // Positions that no logical sector answers for keep what they hold.
    if (covered < positions_ && !ReadTrack(t, data.data(), error)) return false;
    for (int n = 0; n < count; ++n) {
      int pos = layout.PositionOf(uint8_t(first_id + n));
      if (pos >= 0)
        std::memcpy(&data[size_t(pos) * kSectorBytes], &incoming[size_t(n) * kSectorBytes], kSectorBytes);
    }
    if (!WriteTrack(t, layout, data.data(), error)) return false;
  }
  // Every track holds the raw image's data now: no loss is left to remember.
  return ClearLosses(error);
}

// --- defects ------------------------------------------------------------------------

bool DiskImage::SetDefects(const std::vector<Defect>& defects, std::string* error) {
  if (defects.size() > kMaxDefects) {
    *error = "at most " + std::to_string(kMaxDefects) + " defects fit in an image";
    return false;
  }
  if (!writable_) {
    *error = path_ + " is open for reading only";
    return false;
  }
  std::vector<uint8_t> page(kPage);
  EncodeDefects(defects, page.data());
  if (!PwriteAll(page.data(), kPage, kDefectOffset, error)) return false;
  defects_ = defects;
  attempts_.clear();
  return true;
}

// --- lost tracks --------------------------------------------------------------------

LossRecord DiskImage::Losses() const {
  LossRecord record = losses_;
  if (writer_ != 0) return record;
  for (const LostTrack& t : unrecorded_) {
    auto listed = std::find_if(record.listed.begin(), record.listed.end(),
                               [&](const LostTrack& l) { return l.track == t.track; });
    if (listed != record.listed.end()) {
      listed->sectors |= t.sectors;  // lost once more: the sectors of both times
      continue;
    }
    ++record.count;
    if (record.listed.size() < kListedLosses) record.listed.push_back(t);
  }
  return record;
}

std::vector<uint32_t> DiskImage::InWork() const {
  std::vector<uint32_t> tracks;
  if (writer_ != 0)
    for (const LostTrack& t : unrecorded_) tracks.push_back(t.track);
  return tracks;
}

bool DiskImage::WriteLossRecord(const LossRecord& record, std::string* error) {
  // Into the copy that does not hold the current record.
  const int copy = loss_copy_ == 0 ? 1 : 0;
  uint8_t bytes[kLossCopy];
  EncodeLossCopy(record, loss_generation_ + 1, bytes);
  if (!PwriteAll(bytes, kLossCopy, kHeaderOffset + kLossArea + size_t(copy) * kLossCopy, error)) return false;
  loss_copy_ = copy;
  ++loss_generation_;
  losses_ = record;
  return true;
}

// Entered first, marked after: a kill between the two leaves a track entered
// and not marked, which the next open finds listed already. (Only once the
// record is full can such a track be counted twice.)
bool DiskImage::RecordLosses(std::string* error) {
  LossRecord record = Losses();
  for (LostTrack& t : record.listed) t.recorded = true;
  if (!WriteLossRecord(record, error)) return false;
  std::vector<uint8_t> data(size_t(positions_) * kSectorBytes);
  for (const LostTrack& t : unrecorded_) {
    Unwritten unwritten = unwritten_[t.track];
    unwritten.recorded = true;
    const bool blank = blank_[t.track];
    if ((!blank && !ReadTrack(t.track, data.data(), error)) ||
        !WriteVersion(t.track, layouts_[t.track], blank ? nullptr : data.data(), unwritten, error))
      return false;
  }
  unrecorded_.clear();
  return true;
}

bool DiskImage::ClearLosses(std::string* error) {
  if (!writable_) {
    *error = path_ + " is open for reading only";
    return false;
  }
  return losses_.count == 0 || WriteLossRecord(LossRecord{}, error);
}

// --- outputs that must not replace an image -------------------------------------------

std::string ImageAtPath(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // An image of this process is not opened again: its close would drop the
  // process's record lock.
  for (const HeldFile& h : HeldFiles())
    if (h.dev == st.st_dev && h.ino == st.st_ino) return "a disk image this process has open";
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return "a file whose first bytes cannot be read (" + Errno() + "), perhaps a KORVALIN disk image";
  }
  char magic[sizeof kMagic];
  const bool image = PreadFd(fd, magic, sizeof magic, 0) && std::memcmp(magic, kMagic, sizeof kMagic) == 0;
  const pid_t writer = LockHolder(fd, F_RDLCK);
  CloseKeepingLocks(fd);
  if (image && writer != 0) return "a KORVALIN disk image, in use by " + HolderText(writer);
  if (image) return "a KORVALIN disk image: remove it first if you mean to replace it";
  if (writer != 0) return "locked by " + HolderText(writer) + ", as a running program locks its disk image";
  return {};
}

// --- the image's name ----------------------------------------------------------------

bool DiskImage::PathLeadsHere() const {
  struct stat open_file, at_path;
  if (fstat(fd_, &open_file) != 0) return true;  // nothing to tell
  return stat(path_.c_str(), &at_path) == 0 && at_path.st_dev == open_file.st_dev &&
         at_path.st_ino == open_file.st_ino;
}

namespace {

// The data of `from` (its holes left holes) into `to` from offset 0.
bool CopyFileData(int from, int to, uint64_t size) {
  std::vector<uint8_t> buffer(1 << 20);
  uint64_t at = 0;
  while (at < size) {
    off_t data = lseek(from, off_t(at), SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole is left
      data = off_t(at);           // no SEEK_DATA here: all of it is data
    }
    off_t hole = lseek(from, data, SEEK_HOLE);
    if (hole < 0) hole = off_t(size);
    for (uint64_t p = uint64_t(data); p < uint64_t(hole);) {
      const size_t n = size_t(std::min<uint64_t>(buffer.size(), uint64_t(hole) - p));
      if (!PreadFd(from, buffer.data(), n, p) || !PwriteFd(to, buffer.data(), n, p)) return false;
      p += n;
    }
    at = uint64_t(hole);
  }
  return ftruncate(to, off_t(size)) == 0 && fsync(to) == 0;
}

// PATH's folder and name for the new names beside it; the working directory
// where that folder is gone.
std::string RescueStem(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return path;
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  struct stat dir;
  if (stat(folder.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode)) return path;
  return path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool DiskImage::KeepUnderNewName(std::string* kept, std::string* error) const {
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    *error = "cannot look at it: " + Errno();
    return false;
  }
  const std::string stem = RescueStem(path_);
  int copy = -1;          // the whole copy, without a name until it gets one
  std::string copy_name;  // where the file system has no unnamed files: its name from the start
  auto fail = [&](const std::string& why) {
    if (copy >= 0) close(copy);
    if (!copy_name.empty()) unlink(copy_name.c_str());
    *error = why;
    return false;
  };
  auto name_it = [](int fd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  for (int n = 1; n <= 99; ++n) {
    const std::string name = stem + ".korvalin-rescued" + (n == 1 ? "" : "-" + std::to_string(n));
    // The file itself, where it still has a name somewhere (it was renamed).
    if (st.st_nlink > 0 && copy < 0) {
      if (name_it(fd_, name)) {
        *kept = name;
        return true;
      }
      if (errno == EEXIST) continue;
    }
    if (copy < 0) {
      copy = open(FolderOf(stem).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, st.st_mode & 07777);
      if (copy < 0) {
        copy = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
        if (copy < 0 && errno == EEXIST) continue;
        if (copy < 0) return fail("cannot create " + name + ": " + Errno());
        copy_name = name;
      }
      if (!CopyFileData(fd_, copy, uint64_t(st.st_size))) return fail("cannot copy it to " + name + ": " + Errno());
      if (!copy_name.empty()) {
        close(copy);
        *kept = copy_name;
        return true;
      }
    }
    if (name_it(copy, name)) {
      close(copy);
      *kept = name;
      return true;
    }
    if (errno != EEXIST) return fail("cannot create " + name + ": " + Errno());
  }
  return fail("every name from " + stem + ".korvalin-rescued to -99 is taken");
}

}  // namespace pc
