// The image file of one emulated fixed disk: the profile with all its
// parameters, the layout (sector ID and flag per position) and the data of
// every physical track, and the medium defects.
//
// Every track has two slots in the file. A change to a track is written as
// a whole new version into the slot that does not hold the current one, and
// only then is the 8-byte index entry of that slot set to the version's
// sequence number. A process killed at any moment, even in the middle of a
// write, therefore leaves each track as it was or as it became: the reader
// takes, per track, the slot with the highest sequence number whose own
// header names the same number. Nothing is fsync'ed: what pwrite has handed
// to the kernel survives the death of the process.
//
// In memory stay only the layouts (two bytes a position), the sequence
// numbers, whether a track is freshly formatted and which of its positions
// have not been written since its last format; sector data is read from and
// written to the file on every request.
//
// One process at a time writes an image: it holds an exclusive flock() and a
// POSIX write lock on the whole file (whose F_GETLK tells others its pid).
// An export holds a shared flock() and a read lock, so that no writer starts
// under it; info and layout take no lock and read beside a writer.
//
// The image keeps a record of every track that lost its data: a track with
// positions that still hold the format's filler since it was formatted (a
// power cut or a kill between a format and its write-back, or a write-back
// that failed) is entered the next time the image is opened for writing,
// before anything can overwrite it, and stays in the record when the track
// is written again, until `lost clear` or an import.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/harddisk/disk_model.h"
#include "pc/harddisk/profiles.h"

namespace pc {

enum class DefectKind : uint8_t { Read = 1, Write = 2, Transient = 3 };
const char* DefectKindName(DefectKind k);  // "read", "write", "transient"
bool ParseDefectKind(const std::string& text, DefectKind* kind);

struct Defect {
  uint32_t track = 0;  // physical track
  uint8_t sector = 0;  // sector ID
  DefectKind kind = DefectKind::Read;
};

// The line the commands print once they have created an image:
// "created at-mfm disk image PATH (615/4/17, 21.4 MB)", the size in decimal
// megabytes of logical data.
std::string CreatedImageText(const std::string& path, const Profile& profile);

// What an image made from a real drive's capture remembers of it, so that
// it can be given back in the form it came in: the controller format (the
// MFM reader suite's name) and the emulation file's own figures. An empty
// format: the image was made by KORVALIN itself.
struct Capture {
  std::string format;
  uint32_t bit_rate_hz = 0;
  uint32_t track_bytes = 0;    // of cells, per track
  uint32_t start_time_ns = 0;  // from the index to the track's first cell
  std::string note;            // the file's note, as far as it fits
  bool Present() const { return !format.empty(); }
  static constexpr size_t kMostNoteBytes = 900;
};

// Why an image could not be opened (for the exit code of a command).
enum class ImageFailure {
  None,
  Unreadable,  // missing, no permission, not a regular file
  InUse,       // another process writes it (or, for a writer, reads it whole)
  Foreign,     // not an image of this emulator (or of an unknown version)
  Damaged,     // an image, but its contents do not hold together
};

// How an image is opened.
enum class ImageAccess {
  Look,   // info, layout, defect list: no lock; a writer may be at work beside
  Read,   // export: no writer may be at work beside, none starts meanwhile
  Write,  // the one writer
};

// A physical track that lost the data of some or all of its sectors.
struct LostTrack {
  uint32_t track = 0;
  uint32_t when = 0;     // when it was formatted, seconds since 1970 (UTC); 0: not known
  uint64_t sectors = 0;  // its sectors whose data is lost: bit n for the n-th in logical order
  bool recorded = true;  // false: found now, entered by the next writer
};

struct LossRecord {
  uint32_t count = 0;            // every track entered, listed or not
  std::vector<LostTrack> listed;  // as many as the record has room for, in the order found
  uint32_t Unlisted() const { return count - uint32_t(listed.size()); }
};

// Whether the file at `path` is a KORVALIN disk image (by its magic alone)
// or is held as one by a running process (by its lock): the words for the
// refusal of an output that would replace it ("a KORVALIN disk image, in use
// by process 4711"), empty when it is neither. A regular file whose first
// bytes cannot be read is not taken for harmless.
std::string ImageAtPath(const std::string& path);

class DiskImage : public TrackSource {
 public:
  ~DiskImage() override;
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  // Writes a new image: every physical track formatted with `interleave`
  // (0: the profile's factory interleave), the sectors filled with "pattern"
  // (each names its own logical cylinder, head and sector), "zero", or
  // "raw:FILE" (a raw image of exactly the disk's size). The file appears
  // whole or not at all; an existing one is replaced only with `force`.
  static bool Create(const std::string& path, const Profile& profile, int interleave, const std::string& content,
                     bool force, std::string* error);

  // What a new image is filled with, track by track.
  class NewTracks {
   public:
    virtual ~NewTracks() = default;
    // Physical track t's layout (the profile's physical_sectors positions)
    // and the data of every position; called once a track, in order.
    virtual bool Track(uint32_t track, TrackLayout* layout, uint8_t* data, std::string* error) = 0;
    // The defects the image starts with, asked for after the last track.
    virtual bool Defects(std::vector<Defect>* defects, std::string* error) {
      defects->clear();
      (void)error;
      return true;
    }
  };
  // A new image of `profile` holding what `tracks` gives, with `capture`
  // recorded; appears whole or not at all, as above.
  static bool Create(const std::string& path, const Profile& profile, const Capture& capture, NewTracks& tracks,
                     bool force, std::string* error);
  // nullptr and one line in *error for a missing, damaged or foreign file.
  // A writable image is locked against a second writer.
  static std::unique_ptr<DiskImage> Open(const std::string& path, std::string* error);
  static std::unique_ptr<DiskImage> Open(const std::string& path, std::string* error, ImageFailure* failure,
                                         bool writable = true);
  static std::unique_ptr<DiskImage> Open(const std::string& path, ImageAccess access, std::string* error,
                                         ImageFailure* failure);

  const std::string& Path() const { return path_; }
  const Profile& GetProfile() const { return profile_; }
  const Capture& GetCapture() const { return capture_; }
  // Opened to look beside a writer: the writer's process id (-1: one whose
  // id is not known here), 0 when none was at work.
  pid_t Writer() const { return writer_; }
  uint32_t PhysicalTracks() const { return tracks_; }
  int Positions() const { return positions_; }

  // --- tracks (TrackSource) ------------------------------------------------
  const TrackLayout& Layout(uint32_t track) override;
  uint8_t Fault(uint32_t track, uint8_t id, bool write) override;
  // Whether the track's data fields still hold the format's F6h fill.
  bool Blank(uint32_t track) const { return blank_[track] != 0; }
  // The data of every position of the track, in position order, in one
  // read of the file.
  bool ReadTrack(uint32_t track, uint8_t* data, std::string* error);
  // A new version of the track; `data` null: freshly formatted (all F6h).
  // `written`: the positions (bit p) whose data the caller brings; the others
  // carry what they held, which may still be the format's filler.
  bool WriteTrack(uint32_t track, const TrackLayout& layout, const uint8_t* data, std::string* error,
                  uint64_t written = ~uint64_t(0));
  // The data of position positions[i] (0 .. Positions() - 1) into the 512
  // bytes at buffers[i], for i < count: one read of the file, of one sector
  // for one, else from the first position asked for to the last.
  bool ReadPositions(uint32_t track, int count, const int* positions, uint8_t* const* buffers, std::string* error);
  // A new version of the track in which position positions[i] holds the 512
  // bytes at buffers[i] (the last one where a position comes twice) and every
  // other position keeps its data; one write of the file.
  bool WritePositions(uint32_t track, int count, const int* positions, const uint8_t* const* buffers,
                      std::string* error);
  // Where the sector data of the track's current version lies in the file
  // (position order, 512 bytes each); none for a freshly formatted track.
  uint64_t DataOffset(uint32_t track) const { return SlotOffset(track, active_[track]) + kSlotHeaderBytes; }
  static constexpr uint64_t kSlotHeaderBytes = 512;

  // One logical sector's data; false when no position carries its ID (out
  // then holds F6h) or the file cannot be read.
  bool ReadLogicalSector(int c, int h, int s, uint8_t* out, std::string* error = nullptr);

  // The logical data of the whole disk, cylinder, head, sector upwards, 512
  // bytes each; a sector whose ID is missing on its track is written as F6h
  // and counted. The file appears whole or not at all, never over the image.
  bool ExportRaw(const std::string& raw_path, std::string* error, long* missing_sectors);
  // The same into an open file, from offset 0; `raw_name` for messages.
  bool ExportRaw(int raw_fd, const std::string& raw_name, std::string* error, long* missing_sectors);
  // The reverse: every sector that exists gets the raw image's data; the
  // layout stays, the record of lost tracks is cleared. Sectors that do not
  // exist are counted.
  bool ImportRaw(const std::string& raw_path, std::string* error, long* missing_sectors);

  // --- the image's name ------------------------------------------------------------
  // Whether Path() still leads to the file open here (the same device and
  // inode): false once it was deleted, renamed or replaced by another file.
  bool PathLeadsHere() const;
  // Keeps the open file under a new name beside Path() (PATH.korvalin-rescued,
  // else -2, -3, ... where that is taken; in the working directory where the
  // folder is gone), never in place of any file: a second name of the file
  // itself where it still has one elsewhere, else a whole copy, which
  // appears whole or not at all. The name in *kept; false with the host's
  // reason in *error.
  bool KeepUnderNewName(std::string* kept, std::string* error) const;

  // --- defects -----------------------------------------------------------------
  const std::vector<Defect>& Defects() const { return defects_; }
  bool SetDefects(const std::vector<Defect>& defects, std::string* error);
  static constexpr size_t kMaxDefects = 500;

  // --- lost tracks ---------------------------------------------------------------
  // The record; opened without a writer at work, it also holds the tracks
  // found with sectors a format left unwritten, which the next writer enters.
  LossRecord Losses() const;
  // Beside a writer: the tracks with sectors its formats left unwritten so
  // far, which it may still hold in memory (they are no loss yet).
  std::vector<uint32_t> InWork() const;
  // Forgets the record (the writer's `lost clear`, or an import that brought data).
  bool ClearLosses(std::string* error);
  static constexpr size_t kListedLosses = 29;

  // What a slot holds of its track's last format: the positions not written
  // since (bit p), when that format was, whether a writer has entered them
  // into the record of lost tracks.
  struct Unwritten {
    uint64_t positions = 0;
    uint64_t formatted_at = 0;
    bool recorded = false;
  };

 private:
  DiskImage() = default;
  bool Load(ImageAccess access, std::string* error, ImageFailure* failure);
  bool Lock(ImageAccess access);
  // Enters the tracks found with unwritten sectors into the record, then
  // marks their slots as entered, so that no later open counts them again.
  bool RecordLosses(std::string* error);
  bool WriteLossRecord(const LossRecord& record, std::string* error);
  bool WriteVersion(uint32_t track, const TrackLayout& layout, const uint8_t* data, const Unwritten& unwritten,
                    std::string* error);
  enum class SlotRead { Ok, Damaged, Busy, Failed };
  // Reads the track's current slot (its header, or all of it into
  // slot_buffer_) and takes its layout; see the .cpp for how a reader copes
  // with a writer in another process.
  SlotRead ReadSlot(uint32_t track, bool with_data, std::string* why);
  SlotRead TakeSlot(uint32_t track, const uint8_t* entries, bool with_data, std::string* why);
  bool ReadWholeSlot(uint32_t track, std::string* error);
  std::string InUse(pid_t holder) const;
  static constexpr int kRereads = 1000;
  // Sequence numbers count versions of a track; one this large is no count.
  static constexpr uint64_t kMaxSequence = uint64_t(1) << 63;
  bool PreadAll(void* buf, size_t n, uint64_t offset, std::string* error) const;
  bool PwriteAll(const void* buf, size_t n, uint64_t offset, std::string* error) const;
  uint64_t SlotOffset(uint32_t track, int slot) const;

  std::string path_;
  int fd_ = -1;
  bool writable_ = false;
  pid_t writer_ = 0;
  Profile profile_;
  Capture capture_;
  uint32_t tracks_ = 0;
  int positions_ = 0;
  uint64_t slot_bytes_ = 0;
  uint64_t index_offset_ = 0;
  uint64_t slots_offset_ = 0;

  std::vector<TrackLayout> layouts_;
  std::vector<uint64_t> seq_;     // two per track: the index entries
  std::vector<uint8_t> active_;   // the slot holding the current version
  std::vector<uint8_t> blank_;
  std::vector<Unwritten> unwritten_;
  std::vector<uint8_t> slot_buffer_;
  std::vector<Defect> defects_;
  LossRecord losses_;                 // as the file holds it
  uint64_t loss_generation_ = 0;      // of the copy it came from
  int loss_copy_ = -1;                // which copy that is (-1: neither holds one)
  std::vector<LostTrack> unrecorded_;  // sectors a format left unwritten, not entered yet
  // Attempts at transient defects in this run: read and write counted apart.
  std::vector<std::pair<uint64_t, int>> attempts_;
};

}  // namespace pc
