// Reading and writing emulation files, and laying a captured track onto the
// positions of an image track.
//
// A captured track need not hold exactly the sectors a format lays: a field
// whose sync was damaged is not found at all, a spare field may be there
// besides the track's sectors, an ID may name another track. The reader
// keeps the order in which the fields passed the head and makes it a track
// of the disk's P positions: fields beyond P go first where they are least
// use (no ID and no data, then a failed ID, then a bad-sector mark naming
// no sector), missing ones are put where the gap between two fields leaves
// room for them; every sector number the track lacks goes, in ascending
// order, to a position whose ID could not be read. Whatever is not a whole
// sector of this track is a failed sector and becomes a read defect.
#include "pc/harddisk/emulation_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "pc/harddisk/whole_io.h"

namespace pc {

namespace {

constexpr uint8_t kMagic[8] = {0xEE, 0x4D, 0x46, 0x4D, 0x0D, 0x0A, 0x1A, 0x00};
constexpr uint32_t kTrackMark = 0x12345678;
constexpr uint32_t kWrittenVersion = 0x02020200;
constexpr uint32_t kMostTrackBytes = 64000;  // 16000 words: 30 Mbit/s at 3600 rpm
constexpr uint32_t kMostText = 65536;
constexpr int kProbeTracks = 4;

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

std::string Errno() { return std::strerror(errno); }

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIX32 "h", v);
  return text;
}

std::string Where(uint32_t track, uint32_t heads) {
  return "track " + std::to_string(track) + " (cylinder " + std::to_string(track / heads) + ", head " +
         std::to_string(track % heads) + ")";
}

// The check parameters as the suite's decoder takes them on its command line.
std::string CheckOption(const CheckCode& c) {
  char text[96];
  std::snprintf(text, sizeof text, "0x%" PRIx64 ",0x%" PRIx64 ",%d,%d", c.init, c.poly, c.bits, c.span);
  return text;
}

}  // namespace

bool StartsLikeEmulationFile(int fd) {
  uint8_t magic[sizeof kMagic];
  return PreadFd(fd, magic, sizeof magic, 0) && std::memcmp(magic, kMagic, sizeof magic) == 0;
}

// --- reading the file -------------------------------------------------------------

EmulationReader::~EmulationReader() {
  if (fd_ >= 0) close(fd_);
}

bool EmulationReader::Open(const std::string& path, std::string* error) {
  path_ = path;
  auto fail = [&](const std::string& what) {
    *error = path + ": " + what;
    return false;
  };
  // O_NONBLOCK: a FIFO is turned away below, not waited on.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    *error = "cannot open emulation file " + path + ": " + Errno();
    return false;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return fail("not a regular file");
  const uint64_t size = uint64_t(st.st_size);
  uint8_t fixed[40];
  if (size < sizeof fixed || !PreadFd(fd_, fixed, sizeof fixed, 0) || std::memcmp(fixed, kMagic, 8) != 0)
    return fail("no emulation file of the MFM reader/emulator (its first bytes are not EEh 'MFM' CR LF 1Ah 00h)");
  EmulationHeader& h = header_;
  h.version = Get32(fixed + 8);
  if ((h.version >> 24) != 2 || (h.version >> 16 & 0xFF) > 2)
    return fail("emulation file version " + Hex(h.version) + " is none this reader knows (type 2, version 2.x or older)");
  h.first_track = Get32(fixed + 12);
  h.track_bytes = Get32(fixed + 16);
  h.track_header_bytes = Get32(fixed + 20);
  h.cylinders = Get32(fixed + 24);
  h.heads = Get32(fixed + 28);
  h.bit_rate_hz = Get32(fixed + 32);
  if (h.first_track < 36 || h.first_track > size)
    return fail("the header says the tracks begin at byte " + std::to_string(h.first_track) + " of " +
                std::to_string(size));
  // The texts and the start time, as far as this version has them.
  uint64_t at = 36;
  auto text = [&](std::string* out) {
    uint8_t length[4];
    if (at + 4 > h.first_track || !PreadFd(fd_, length, 4, at)) return false;
    const uint32_t n = Get32(length);
    at += 4;
    if (n > kMostText || at + n > h.first_track) return false;
    std::string s(n, '\0');
    if (n > 0 && !PreadFd(fd_, s.data(), n, at)) return false;
    at += n;
    s.resize(strnlen(s.data(), s.size()));
    *out = s;
    return true;
  };
  if ((h.version & 0xFFFF0000u) >= 0x02020000u && (!text(&h.command_line) || !text(&h.note)))
    return fail("the header's command line or note runs past its end");
  if ((h.version & 0xFFFFFF00u) >= 0x02020200u) {
    uint8_t start[4];
    if (at + 4 > h.first_track || !PreadFd(fd_, start, 4, at)) return fail("the header ends before its start time");
    h.start_time_ns = Get32(start);
  }
  if (h.cylinders < 1 || h.cylinders > 4096) return fail("the header says " + std::to_string(h.cylinders) + " cylinders (1..4096)");
  if (h.heads < 1 || h.heads > 16) return fail("the header says " + std::to_string(h.heads) + " heads (1..16)");
  if (h.track_bytes < 4 || h.track_bytes > kMostTrackBytes || h.track_bytes % 4 != 0)
    return fail("the header says " + std::to_string(h.track_bytes) + " bytes a track (whole words, at most " +
                std::to_string(kMostTrackBytes) + ")");
  if (h.track_header_bytes < 12 || h.track_header_bytes > 4096)
    return fail("the header says track headers of " + std::to_string(h.track_header_bytes) + " bytes");
  if (h.bit_rate_hz == 0 || h.bit_rate_hz > 100'000'000)
    return fail("the header says a bit rate of " + std::to_string(h.bit_rate_hz) + " Hz");
  const uint64_t track = uint64_t(h.track_header_bytes) + h.track_bytes;
  const uint64_t needed = h.first_track + track * Tracks();
  if (size < needed) {
    const uint64_t whole = (size - h.first_track) / track;
    return fail("cut off: " + Where(uint32_t(whole), h.heads) + " ends after " +
                std::to_string((size - h.first_track) % track) + " of its " + std::to_string(track) +
                " bytes (the header promises " + std::to_string(Tracks()) + " tracks)");
  }
  buffer_.resize(size_t(track));
  return true;
}

bool EmulationReader::ReadTrack(uint32_t t, std::vector<uint32_t>* words, std::string* error) {
  const uint64_t track = buffer_.size();
  if (!PreadFd(fd_, buffer_.data(), buffer_.size(), header_.first_track + track * t)) {
    *error = "cannot read " + path_ + ": " + Errno();
    return false;
  }
  const uint32_t mark = Get32(buffer_.data());
  const int32_t c = int32_t(Get32(buffer_.data() + 4)), h = int32_t(Get32(buffer_.data() + 8));
  if (mark != kTrackMark || c != int32_t(t / header_.heads) || h != int32_t(t % header_.heads)) {
    *error = path_ + ": " + Where(t, header_.heads) + " has a damaged header (" +
             (mark != kTrackMark ? "mark " + Hex(mark) : "it names cylinder " + std::to_string(c) + ", head " +
                                                             std::to_string(h)) +
             ")";
    return false;
  }
  words->resize(header_.track_bytes / 4);
  const uint8_t* cells = buffer_.data() + header_.track_header_bytes;
  for (size_t i = 0; i < words->size(); ++i) (*words)[i] = Get32(cells + 4 * i);
  return true;
}

// --- a capture's tracks -------------------------------------------------------------

bool CaptureReader::Open(const std::string& path, const std::string& format, std::string* error) {
  if (!format.empty() && !(format_ = FindMfmFormat(format))) {
    *error = "unknown emulation format \"" + format + "\" (" + MfmFormatNames() + ")";
    return false;
  }
  if (!file_.Open(path, error)) return false;
  const EmulationHeader& h = file_.Header();
  // Every format here is MFM at 10 MHz; RLL captures run at 15 MHz.
  if (h.bit_rate_hz < 9'900'000 || h.bit_rate_hz > 10'100'000) {
    *error = path + ": a bit rate of " + std::to_string(h.bit_rate_hz) +
             " Hz; the formats read here are MFM at 10 MHz (an RLL capture cannot be read)";
    return false;
  }
  // The format with the most whole sectors on the first tracks.
  const uint32_t probe = std::min<uint32_t>(kProbeTracks, file_.Tracks());
  std::vector<std::vector<uint32_t>> tracks(probe);
  for (uint32_t t = 0; t < probe; ++t)
    if (!file_.ReadTrack(t, &tracks[t], error)) return false;
  const MfmFormat* best = nullptr;
  int best_score = 0;
  for (const MfmFormat& f : MfmFormats()) {
    if (format_ && format_ != &f) continue;
    int score = 0;
    for (uint32_t t = 0; t < probe; ++t) {
      cells_.Load(tracks[t].data(), tracks[t].size());
      DecodeTrack(f, cells_, &found_);
      for (const FoundSector& s : found_) score += s.id_read && s.id_fits && s.data_read;
    }
    if (score > best_score) best = &f, best_score = score;
  }
  if (!best) {
    *error = path + ": no sector of " + (format_ ? std::string(format_->name) : "any format read here (" + MfmFormatNames() + ")") +
             " on its first tracks";
    return false;
  }
  format_ = best;
  // Its numbering: the sectors of the fullest first track, from the lowest.
  int lowest = 256;
  sectors_ = 0;
  for (uint32_t t = 0; t < probe; ++t) {
    cells_.Load(tracks[t].data(), tracks[t].size());
    DecodeTrack(*format_, cells_, &found_);
    std::vector<int> numbers;
    for (const FoundSector& s : found_)
      if (s.id_read && s.id_fits && s.id.sector >= 0) numbers.push_back(s.id.sector);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    if (!numbers.empty()) lowest = std::min(lowest, numbers.front());
    sectors_ = std::max(sectors_, int(numbers.size()));
  }
  if (lowest > 1) {
    *error = path + ": its sectors are numbered from " + std::to_string(lowest) + "; disks number them from 0 or 1";
    return false;
  }
  first_sector_ = lowest;
  if (first_sector_ + sectors_ - 1 > 255 || sectors_ > kMaxPositions) {
    *error = path + ": " + std::to_string(sectors_) + " sectors a track; at most " + std::to_string(kMaxPositions);
    return false;
  }
  report_ = CaptureReport{};
  failed_.clear();
  return true;
}

Capture CaptureReader::Record() const {
  Capture c;
  c.format = std::string(format_->name);
  c.bit_rate_hz = Header().bit_rate_hz;
  c.track_bytes = Header().track_bytes;
  c.start_time_ns = Header().start_time_ns;
  c.note = Header().note.substr(0, Capture::kMostNoteBytes);
  return c;
}

bool CaptureReader::Track(uint32_t track, TrackLayout* layout, uint8_t* data, std::string* error) {
  const EmulationHeader& h = Header();
  const int cylinder = int(track / h.heads), head = int(track % h.heads);
  if (!file_.ReadTrack(track, &words_, error)) return false;
  cells_.Load(words_.data(), words_.size());
  DecodeTrack(*format_, cells_, &found_);
  const std::string where = file_.Path() + ": " + Where(track, h.heads);
  if (found_.empty()) {
    *error = where + ": no sector of " + std::string(format_->name) + " found";
    return false;
  }
  const int P = sectors_, first = first_sector_;
  auto valid = [](const FoundSector& s) { return s.id_read && s.id_fits; };
  auto numbered = [&](const FoundSector& s) {
    return valid(s) && s.id.sector >= first && s.id.sector < first + P;
  };
  auto here = [&](const FoundSector& s) {
    return (s.id.cylinder == cylinder || s.id.cylinder < 0) && (s.id.head == head || s.id.head < 0);
  };

  // Too many fields: the least useful go.
  while (int(found_.size()) > P) {
    auto uselessness = [&](const FoundSector& s) {
      if (!valid(s)) return s.data_found ? 3 : 4;
      if (!numbered(s)) return 2;
      return here(s) ? 0 : 1;
    };
    size_t worst = 0;
    for (size_t i = 1; i < found_.size(); ++i)
      if (uselessness(found_[i]) >= uselessness(found_[worst])) worst = i;
    if (uselessness(found_[worst]) == 0) {
      *error = where + " holds " + std::to_string(found_.size()) + " sectors; the first tracks hold " +
               std::to_string(P);
      return false;
    }
    found_.erase(found_.begin() + long(worst));
  }

  // Too few: room is made where the gaps leave it.
  struct Place {
    const FoundSector* field;  // null: nothing was found there
  };
  std::vector<Place> places;
  int missing = P - int(found_.size());
  const double spacing = 16.0 * format_->SectorBytes();
  const double first_offset = 16.0 * (format_->index_gap + format_->id_sync);
  auto room = [&](double gap) { return std::max(0, int(std::lround(gap / spacing))); };
  int before = std::min(missing, room(double(found_[0].offset) - first_offset));
  for (int i = 0; i < before; ++i) places.push_back({nullptr});
  missing -= before;
  for (size_t i = 0; i < found_.size(); ++i) {
    places.push_back({&found_[i]});
    if (i + 1 < found_.size() && missing > 0) {
      const int between = std::min(missing, room(double(found_[i + 1].offset - found_[i].offset)) - 1);
      for (int k = 0; k < between; ++k) places.push_back({nullptr});
      missing -= std::max(between, 0);
    }
  }
  for (; missing > 0; --missing) places.push_back({nullptr});

  // Sector numbers: those read, then those whose ID failed its check but
  // still says a free one, then the rest in ascending order.
  std::vector<int> number(size_t(P), -1);
  std::vector<bool> taken(size_t(P), false);
  std::vector<bool> duplicate(size_t(P), false);
  for (int pass = 0; pass < 2; ++pass)
    for (size_t p = 0; p < places.size(); ++p) {
      const FoundSector* s = places[p].field;
      if (!s || number[p] >= 0 || !s->id_fits || s->id.sector < first || s->id.sector >= first + P) continue;
      if (pass == 0 && !s->id_read) continue;
      const size_t n = size_t(s->id.sector - first);
      if (taken[n]) {
        if (pass == 0) duplicate[p] = true;
        continue;
      }
      taken[n] = true;
      number[p] = s->id.sector;
    }
  for (size_t p = 0, n = 0; p < places.size(); ++p) {
    if (number[p] >= 0) continue;
    while (taken[n]) ++n;
    taken[n] = true;
    number[p] = first + int(n);
  }

  CaptureTrackReport& r = report_.tracks.emplace_back();
  r.track = track, r.cylinder = cylinder, r.head = head;
  layout->positions = P;
  layout->id.fill(0);
  layout->flag.fill(0);
  for (size_t p = 0; p < places.size(); ++p) {
    const FoundSector* s = places[p].field;
    uint8_t* out = data + p * kSectorBytes;
    layout->id[p] = uint8_t(number[p]);
    std::string why;
    if (!s) {
      why = "no field found";
    } else if (!s->id_found) {
      why = "no ID field";
    } else if (!s->id_read) {
      why = "ID check failed";
    } else if (!s->id_fits) {
      why = "ID field of another kind";
    } else if (!here(*s)) {
      why = "ID names cylinder " + std::to_string(s->id.cylinder) + ", head " + std::to_string(s->id.head);
    } else if (duplicate[p]) {
      why = "a second sector " + std::to_string(s->id.sector);
    } else if (s->id.sector >= 0 && !numbered(*s)) {
      why = "sector number " + std::to_string(s->id.sector) + " outside " + std::to_string(first) + ".." +
            std::to_string(first + P - 1);
    }
    const bool marked = why.empty() && (s->id.flag & kBadSectorFlag);
    if (why.empty() && !marked) {
      if (!s->data_found)
        why = "no data field";
      else if (!s->data_read)
        why = "data check failed";
    }
    if (s && s->data_found)
      std::memcpy(out, s->data.data(), kSectorBytes);
    else
      std::memset(out, 0, kSectorBytes);
    if (why.empty()) layout->flag[p] = s->id.flag;
    if (marked) {
      ++r.marked_bad;
    } else if (!why.empty()) {
      ++r.failed;
      r.failures.push_back({int(p), number[p], why});
      failed_.push_back(Defect{track, uint8_t(number[p]), DefectKind::Read});
    } else if (s->id_corrected || s->data_corrected) {
      ++r.corrected;
    } else {
      ++r.read;
    }
  }
  report_.read += r.read;
  report_.corrected += r.corrected;
  report_.failed += r.failed;
  report_.marked_bad += r.marked_bad;
  return true;
}

// --- writing ---------------------------------------------------------------------

bool WriteEmulationFile(DiskImage& image, const std::string& format_name, int fd, const std::string& name,
                        std::string* error) {
  const Profile& p = image.GetProfile();
  const Capture& capture = image.GetCapture();
  const std::string chosen = !format_name.empty() ? format_name : capture.Present() ? capture.format : "TANDY_16B";
  const MfmFormat* f = FindMfmFormat(chosen);
  if (!f) {
    *error = "unknown emulation format \"" + chosen + "\" (" + MfmFormatNames() + ")";
    return false;
  }
  const int cylinders = p.physical_cylinders, heads = p.physical_heads, positions = image.Positions();
  if (heads > f->max_heads || cylinders > f->max_cylinders) {
    *error = std::string(f->name) + " addresses at most " + std::to_string(f->max_cylinders) + " cylinders and " +
             std::to_string(f->max_heads) + " heads; the disk has " + std::to_string(cylinders) + " and " +
             std::to_string(heads);
    return false;
  }
  // The capture's own figures when it goes back in its own format.
  const bool own = capture.Present() && capture.format == f->name;
  EmulationHeader h;
  h.version = kWrittenVersion;
  h.bit_rate_hz = own ? capture.bit_rate_hz : f->bit_rate_hz;
  h.track_bytes = own ? capture.track_bytes : f->track_bytes;
  h.start_time_ns = own ? capture.start_time_ns : 0;
  h.note = capture.note;
  h.cylinders = uint32_t(cylinders);
  h.heads = uint32_t(heads);
  // The suite's decoder takes the format from this line when none is named.
  h.command_line = "--format " + std::string(f->name) + " --sectors " + std::to_string(positions) + "," +
                   std::to_string(f->first_sector) + " --heads " + std::to_string(heads) + " --cylinders " +
                   std::to_string(cylinders) + " --header_crc " + CheckOption(f->id_check) + " --data_crc  " +
                   CheckOption(f->data_check) + " --sector_length 512 --track_words " +
                   std::to_string(h.track_bytes / 4) + " ";

  std::vector<uint8_t> out;
  out.insert(out.end(), kMagic, kMagic + 8);
  Put32(&out, h.version);
  const uint32_t first_track = uint32_t(8 + 4 * 10 + h.command_line.size() + 1 + h.note.size() + 1);
  Put32(&out, first_track);
  Put32(&out, h.track_bytes);
  Put32(&out, h.track_header_bytes);
  Put32(&out, h.cylinders);
  Put32(&out, h.heads);
  Put32(&out, h.bit_rate_hz);
  Put32(&out, uint32_t(h.command_line.size() + 1));
  out.insert(out.end(), h.command_line.begin(), h.command_line.end());
  out.push_back(0);
  Put32(&out, uint32_t(h.note.size() + 1));
  out.insert(out.end(), h.note.begin(), h.note.end());
  out.push_back(0);
  Put32(&out, h.start_time_ns);

  uint64_t written = 0;
  auto flush = [&]() {
    if (!PwriteFd(fd, out.data(), out.size(), written)) {
      *error = "cannot write " + name + ": " + Errno();
      return false;
    }
    written += out.size();
    out.clear();
    return true;
  };
  std::vector<uint8_t> track_data(size_t(positions) * kSectorBytes);
  std::vector<SectorToLay> sectors;
  std::vector<uint32_t> words;
  for (uint32_t t = 0; t < image.PhysicalTracks(); ++t) {
    if (!image.ReadTrack(t, track_data.data(), error)) return false;
    const TrackLayout& layout = image.Layout(t);
    sectors.clear();
    for (int pos = 0; pos < layout.positions; ++pos) {
      const int id = layout.id[size_t(pos)] - p.first_sector_id + f->first_sector;
      if (id < 0 || id > 255) {
        *error = "track " + std::to_string(t) + " carries sector ID " + std::to_string(layout.id[size_t(pos)]) +
                 ", which " + std::string(f->name) + " cannot number";
        return false;
      }
      bool defective = false;
      for (const Defect& d : image.Defects())
        defective |= d.track == t && d.sector == layout.id[size_t(pos)] && d.kind == DefectKind::Read;
      sectors.push_back(SectorToLay{id, layout.flag[size_t(pos)], defective, &track_data[size_t(pos) * kSectorBytes]});
    }
    std::string why;
    if (!EncodeTrack(*f, int(t / unsigned(heads)), int(t % unsigned(heads)), sectors, h.track_bytes, &words, &why)) {
      *error = "cannot lay track " + std::to_string(t) + " as " + std::string(f->name) + ": " + why;
      return false;
    }
    Put32(&out, kTrackMark);
    Put32(&out, t / unsigned(heads));
    Put32(&out, t % unsigned(heads));
    for (uint32_t w : words) Put32(&out, w);
    if (out.size() >= (1u << 20) && !flush()) return false;
  }
  Put32(&out, kTrackMark);
  Put32(&out, 0xFFFFFFFFu);
  Put32(&out, 0xFFFFFFFFu);
  return flush();
}

}  // namespace pc
