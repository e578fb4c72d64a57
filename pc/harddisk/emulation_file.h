// The emulation file of the MFM reader/emulator board: a real drive read
// track by track as the cells of its MFM bit stream from the index on, so
// that the physical sector order, every ID field and every bad-sector mark
// come along with the data. The board's write program puts such a file back
// onto a drive; its emulator serves it to a PC in place of one.
//
// The file (all numbers 32-bit little-endian): an 8-byte magic EEh 'M' 'F'
// 'M' CR LF 1Ah 00h; the version (type 2 in the top byte, then the major and
// minor version); the offset of the first track; the bytes of cells a track;
// the bytes of a track's header; cylinders; heads; the bit rate in Hz; from
// version 2.2 the length and text of the command line that made it and of
// its note (each NUL-terminated); from 2.2.2 the start time from the index
// in ns. Then per track, cylinder by cylinder and head by head, a header
// (12345678h, cylinder, head) and the cells, 32 a word with the first cell
// in bit 31; a header of cylinder and head -1 and no cells ends the file.
//
// CaptureReader turns such a file into the tracks of a disk image (see
// mfm_codec.h for what is on a track), WriteEmulationFile the other way.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/harddisk/disk_image.h"
#include "pc/harddisk/mfm_codec.h"

namespace pc {

// Whether the open file begins with an emulation file's magic.
bool StartsLikeEmulationFile(int fd);

struct EmulationHeader {
  uint32_t version = 0x02020200;
  uint32_t first_track = 0;  // offset of the first track's header
  uint32_t track_bytes = 0;
  uint32_t track_header_bytes = 12;
  uint32_t cylinders = 0;
  uint32_t heads = 0;
  uint32_t bit_rate_hz = 0;
  uint32_t start_time_ns = 0;
  std::string command_line, note;
};

class EmulationReader {
 public:
  EmulationReader() = default;
  ~EmulationReader();
  EmulationReader(const EmulationReader&) = delete;
  EmulationReader& operator=(const EmulationReader&) = delete;

  // The header, checked against what a drive can be and against the file's
  // size; one line in *error otherwise.
  bool Open(const std::string& path, std::string* error);
  const EmulationHeader& Header() const { return header_; }
  uint32_t Tracks() const { return header_.cylinders * header_.heads; }
  // Track t (cylinder-major) as it is in the file; its header must name it.
  bool ReadTrack(uint32_t track, std::vector<uint32_t>* words, std::string* error);
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  EmulationHeader header_;
  std::vector<uint8_t> buffer_;
};

// What the reading of a capture found, sector by sector where it failed.
struct CaptureTrackReport {
  uint32_t track = 0;
  int cylinder = 0, head = 0;
  int read = 0, corrected = 0, failed = 0, marked_bad = 0;
  struct Failure {
    int position;
    int sector;
    std::string why;
  };
  std::vector<Failure> failures;
};

struct CaptureReport {
  long read = 0, corrected = 0, failed = 0, marked_bad = 0;
  std::vector<CaptureTrackReport> tracks;
};

class CaptureReader {
 public:
  // Opens the file and finds its format on the first tracks (`format` empty:
  // each supported one is tried), its sectors per track and first sector
  // number. One line in *error when it is no capture KORVALIN can read.
  bool Open(const std::string& path, const std::string& format, std::string* error);
  const MfmFormat& Format() const { return *format_; }
  const EmulationHeader& Header() const { return file_.Header(); }
  int Sectors() const { return sectors_; }
  int FirstSector() const { return first_sector_; }
  // What the image records of the capture.
  Capture Record() const;

  // Physical track t: every sector field in the order it passes the head,
  // laid onto Sectors() positions; a sector whose ID or data failed its
  // check keeps its place and is listed among Failed(). False (one line)
  // when the track holds no sector at all or more than a track has.
  bool Track(uint32_t track, TrackLayout* layout, uint8_t* data, std::string* error);
  const CaptureReport& Report() const { return report_; }
  // The failed sectors as read defects of the image.
  const std::vector<Defect>& Failed() const { return failed_; }

 private:
  EmulationReader file_;
  const MfmFormat* format_ = nullptr;
  int sectors_ = 0;
  int first_sector_ = 1;
  std::vector<uint32_t> words_;
  CellReader cells_;
  std::vector<FoundSector> found_;
  CaptureReport report_;
  std::vector<Defect> failed_;
};

// The image as an emulation file in `format` (empty: the format its capture
// came in, else TANDY_16B), into the open file `fd` from offset 0; `name`
// for messages. Every physical track in its order, with the ID fields, gaps
// and checks the format lays, bad-sector flags kept and the data check of a
// sector with a read defect spoilt, so that it reads back as defective.
bool WriteEmulationFile(DiskImage& image, const std::string& format, int fd, const std::string& name,
                        std::string* error);

}  // namespace pc
