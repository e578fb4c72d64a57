// The image file. Layout (all numbers little-endian):
//
//   0      header page, 4096 bytes: magic, version, the profile with every
//          parameter, the file's own geometry (tracks, positions, slot size,
//          offsets, total size), FNV-1a checksum in its last 8 bytes
//   4096   defect page, 4096 bytes: count, entries (track, ID, kind), checksum
//   8192   index: per physical track two 8-byte sequence numbers, one per slot
//   then   the slots, two per physical track; a slot is a 512-byte header
//          (magic, track, sequence number, freshly-formatted flag, the ID and
//          flag of every position, checksum) followed by the data of every
//          position, 512 bytes each, in rotation order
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
#include <cstring>

#include "pc/harddisk/new_file.h"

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

void EncodeHeader(const Profile& p, uint8_t* h) {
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
  Geometry g = GeometryOf(p);
  Put32(h + 160, g.tracks);
  Put32(h + 164, uint32_t(g.positions));
  Put64(h + 168, g.slot_bytes);
  Put64(h + 176, kDefectOffset);
  Put64(h + 184, kIndexOffset);
  Put64(h + 192, g.slots_offset);
  Put64(h + 200, g.file_bytes);
  Seal(h, kPage);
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
  return p;
}

void EncodeSlotHeader(uint32_t track, uint64_t seq, const TrackLayout& layout, bool blank, uint8_t* s) {
  std::memset(s, 0, kSlotHeader);
  Put32(s, kSlotMagic);
  Put32(s + 4, track);
  Put64(s + 8, seq);
  s[16] = blank ? 1 : 0;
  s[17] = uint8_t(layout.positions);
  std::memcpy(s + 32, layout.id.data(), size_t(layout.positions));
  std::memcpy(s + 96, layout.flag.data(), size_t(layout.positions));
  Seal(s, kSlotHeader);
}

bool DecodeSlotHeader(const uint8_t* s, uint32_t track, uint64_t seq, int positions, TrackLayout* layout,
                      bool* blank) {
  if (Get32(s) != kSlotMagic || Get32(s + 4) != track || Get64(s + 8) != seq || s[17] != positions ||
      !Sealed(s, kSlotHeader))
    return false;
  layout->positions = positions;
  std::memcpy(layout->id.data(), s + 32, size_t(positions));
  std::memcpy(layout->flag.data(), s + 96, size_t(positions));
  *blank = s[16] != 0;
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

// pread/pwrite until all of it is moved (they may stop short, or be interrupted).
template <typename Io, typename Buffer>
bool Whole(Io io, int fd, Buffer* p, size_t n, uint64_t offset) {
  while (n > 0) {
    ssize_t r = io(fd, p, n, off_t(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;
      return false;
    }
    p += r;
    n -= size_t(r);
    offset += uint64_t(r);
  }
  return true;
}

bool PreadFd(int fd, void* buf, size_t n, uint64_t offset) {
  return Whole(pread, fd, static_cast<uint8_t*>(buf), n, offset);
}

bool PwriteFd(int fd, const void* buf, size_t n, uint64_t offset) {
  return Whole(pwrite, fd, static_cast<const uint8_t*>(buf), n, offset);
}

// preadv/pwritev until every part is moved (the parts are used up on the
// way); a call that stops short goes on from the byte where it stopped.
template <typename Io>
bool WholeV(Io io, int fd, iovec* parts, int count, uint64_t offset) {
  while (count > 0) {
    ssize_t r = io(fd, parts, count, off_t(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;
      return false;
    }
    offset += uint64_t(r);
    size_t left = size_t(r);
    for (; count > 0 && left >= parts->iov_len; --count, ++parts) left -= parts->iov_len;
    if (count > 0) {
      parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + left;
      parts->iov_len -= left;
    }
  }
  return true;
}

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
    *error = "unknown content \"" + content + "\" (pattern, zero or raw:FILE)";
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
      if (fd >= 0) close(fd);
    }
  } old{old_fd};
  if (old_fd >= 0) {
    if (fstat(old_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      *error = "cannot replace " + path + ": not a regular file";
      return false;
    }
    if (flock(old_fd, LOCK_EX | LOCK_NB) != 0) {
      *error = "disk image " + path + " is in use by another process";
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
  EncodeHeader(profile, page.data());
  if (!PwriteFd(fd, page.data(), kPage, kHeaderOffset)) return fail(Errno());
  EncodeDefects({}, page.data());
  if (!PwriteFd(fd, page.data(), kPage, kDefectOffset)) return fail(Errno());
  std::vector<uint8_t> index(16ull * g.tracks, 0);
  for (uint32_t t = 0; t < g.tracks; ++t) Put64(&index[16ull * t], 1);
  if (!PwriteFd(fd, index.data(), index.size(), kIndexOffset)) return fail(Errno());

  const TrackLayout layout = InterleavedLayout(positions, interleave);
  std::vector<uint8_t> slot(g.slot_bytes), raw_buffer;
  for (uint32_t t = 0; t < g.tracks; ++t) {
    EncodeSlotHeader(t, 1, layout, false, slot.data());
    std::string fill_error;
    if (!FillNewTrack(profile, t, layout, content, raw.fd(), raw_buffer, slot.data() + kSlotHeader, &fill_error))
      return fail(fill_error);
    if (!PwriteFd(fd, slot.data(), slot.size(), g.slots_offset + 2ull * t * g.slot_bytes)) return fail(Errno());
  }
  return file.Publish(error);
}

// --- opening ----------------------------------------------------------------------

DiskImage::~DiskImage() {
  if (fd_ >= 0) close(fd_);
}

std::unique_ptr<DiskImage> DiskImage::Open(const std::string& path, std::string* error) {
  return Open(path, error, nullptr, true);
}

std::unique_ptr<DiskImage> DiskImage::Open(const std::string& path, std::string* error, ImageFailure* failure,
                                           bool writable) {
  std::unique_ptr<DiskImage> image(new DiskImage());
  image->path_ = path;
  image->writable_ = writable;
  ImageFailure f = ImageFailure::None;
  std::string e;
  if (!image->Load(&e, &f)) {
    if (error) *error = e;
    if (failure) *failure = f;
    return nullptr;
  }
  if (failure) *failure = ImageFailure::None;
  return image;
}

bool DiskImage::Load(std::string* error, ImageFailure* failure) {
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
  if (writable_ && flock(fd_, LOCK_EX | LOCK_NB) != 0)
    return fail(ImageFailure::Unreadable, InUse());

  std::vector<uint8_t> page(kPage, 0);
  const uint64_t size = uint64_t(st.st_size);
  if (size < sizeof kMagic || !PreadFd(fd_, page.data(), sizeof kMagic, 0) ||
      std::memcmp(page.data(), kMagic, sizeof kMagic) != 0)
    return fail(ImageFailure::Foreign, path_ + " is not a KORVALIN disk image");
  if (size < kIndexOffset || !PreadFd(fd_, page.data(), kPage, kHeaderOffset)) return damaged("header cut off");
  if (Get32(page.data() + 16) != kVersion)
    return fail(ImageFailure::Foreign,
                path_ + " is a KORVALIN disk image of unknown version " + std::to_string(Get32(page.data() + 16)));
  if (!Sealed(page.data(), kPage)) return damaged("header checksum wrong");
  profile_ = DecodeProfile(page.data());
  std::string why;
  if (!ProfileIsSound(profile_, &why)) return damaged(why);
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
    if (d.track >= tracks_ || d.sector < 1 || d.sector > kMaxPositions || e[5] < 1 || e[5] > 3)
      return damaged("defect list holds an impossible entry");
    defects_.push_back(d);
  }

  seq_.assign(2ull * tracks_, 0);
  layouts_.resize(tracks_);
  active_.resize(tracks_);
  blank_.resize(tracks_);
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
        return fail(ImageFailure::Unreadable, InUse());
      case SlotRead::Failed:
        return fail(ImageFailure::Unreadable, why);
    }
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
  TrackLayout layout;
  bool blank = false;
  if (seq[slot] == 0) {
    *why = "track " + std::to_string(track) + " has no valid copy";
    return SlotRead::Damaged;
  }
  if (!PreadAll(slot_buffer_.data(), with_data ? slot_bytes_ : kSlotHeader, SlotOffset(track, slot), why))
    return SlotRead::Failed;
  if (!DecodeSlotHeader(slot_buffer_.data(), track, seq[slot], positions_, &layout, &blank)) {
    *why = "track " + std::to_string(track) + " has no valid copy";
    return SlotRead::Damaged;
  }
  seq_[2 * track] = seq[0];
  seq_[2 * track + 1] = seq[1];
  active_[track] = uint8_t(slot);
  layouts_[track] = layout;
  blank_[track] = blank;
  return SlotRead::Ok;
}

bool DiskImage::ReadWholeSlot(uint32_t track, std::string* error) {
  std::string why;
  SlotRead r = ReadSlot(track, true, &why);
  if (r == SlotRead::Ok) return true;
  if (error) *error = r == SlotRead::Busy ? InUse() : why;
  return false;
}

std::string DiskImage::InUse() const { return "disk image " + path_ + " is in use by another process"; }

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
  std::array<bool, kMaxPositions> covered{};
  int distinct = 0;
  for (int i = 0; i < count; ++i) {
    distinct += covered[size_t(positions[i])] ? 0 : 1;
    covered[size_t(positions[i])] = true;
  }
  // The positions the request does not cover keep their data.
  uint8_t* data = slot_buffer_.data() + kSlotHeader;
  const size_t bytes = size_t(positions_) * kSectorBytes;
  if (count == positions_ && InFileOrder(count, positions, buffers))
    return WriteTrack(track, layouts_[track], buffers[0], error);
  if (distinct < positions_) {
    if (blank_[track])
      std::memset(data, kFormatFill, bytes);
    else if (!PreadAll(data, bytes, DataOffset(track), error))
      return false;
  }
  for (int i = 0; i < count; ++i) std::memcpy(data + size_t(positions[i]) * kSectorBytes, buffers[i], kSectorBytes);
  return WriteTrack(track, layouts_[track], data, error);
}

// The new version goes into the slot that does not hold the current one, in
// one write, and only then does its index entry name it.
bool DiskImage::WriteTrack(uint32_t track, const TrackLayout& layout, const uint8_t* data, std::string* error) {
  if (!writable_) {
    if (error) *error = path_ + " is open for reading only";
    return false;
  }
  const int slot = 1 - active_[track];
  const uint64_t seq = std::max(seq_[2 * track], seq_[2 * track + 1]) + 1;
  uint8_t header[kSlotHeader];
  EncodeSlotHeader(track, seq, layout, data == nullptr, header);
  iovec parts[2] = {{header, kSlotHeader}, {const_cast<uint8_t*>(data), size_t(positions_) * kSectorBytes}};
  if (!WholeV(pwritev, fd_, parts, data ? 2 : 1, SlotOffset(track, slot))) {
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
    uint8_t id = uint8_t(l % unsigned(positions_) + 1);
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
    int covered = 0;
    for (int id = 1; id <= count; ++id) covered += layout.PositionOf(uint8_t(id)) >= 0;
    *missing_sectors += count - covered;
    // Positions that no logical sector answers for keep what they hold.
    if (covered < positions_ && !ReadTrack(t, data.data(), error)) return false;
    for (int id = 1; id <= count; ++id) {
      int pos = layout.PositionOf(uint8_t(id));
      if (pos >= 0)
        std::memcpy(&data[size_t(pos) * kSectorBytes], &incoming[size_t(id - 1) * kSectorBytes], kSectorBytes);
    }
    if (!WriteTrack(t, layout, data.data(), error)) return false;
  }
  return true;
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

}  // namespace pc
