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
// numbers and whether a track is freshly formatted; sector data is read from
// and written to the file on every request.
#pragma once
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

// Why an image could not be opened (for the exit code of a command).
enum class ImageFailure {
  None,
  Unreadable,  // missing, no permission, not a regular file, in use
  Foreign,     // not an image of this emulator (or of an unknown version)
  Damaged,     // an image, but its contents do not hold together
};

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
  // nullptr and one line in *error for a missing, damaged or foreign file.
  // A writable image is locked against a second writer.
  static std::unique_ptr<DiskImage> Open(const std::string& path, std::string* error);
  static std::unique_ptr<DiskImage> Open(const std::string& path, std::string* error, ImageFailure* failure,
                                         bool writable = true);

  const std::string& Path() const { return path_; }
  const Profile& GetProfile() const { return profile_; }
  bool Writable() const { return writable_; }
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
  bool WriteTrack(uint32_t track, const TrackLayout& layout, const uint8_t* data, std::string* error);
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
  // layout stays. Sectors that do not exist are counted.
  bool ImportRaw(const std::string& raw_path, std::string* error, long* missing_sectors);

  // --- defects -----------------------------------------------------------------
  const std::vector<Defect>& Defects() const { return defects_; }
  bool SetDefects(const std::vector<Defect>& defects, std::string* error);
  static constexpr size_t kMaxDefects = 500;

 private:
  DiskImage() = default;
  bool Load(std::string* error, ImageFailure* failure);
  enum class SlotRead { Ok, Damaged, Busy, Failed };
  // Reads the track's current slot (its header, or all of it into
  // slot_buffer_) and takes its layout; see the .cpp for how a reader copes
  // with a writer in another process.
  SlotRead ReadSlot(uint32_t track, bool with_data, std::string* why);
  SlotRead TakeSlot(uint32_t track, const uint8_t* entries, bool with_data, std::string* why);
  bool ReadWholeSlot(uint32_t track, std::string* error);
  std::string InUse() const;
  static constexpr int kRereads = 1000;
  // Sequence numbers count versions of a track; one this large is no count.
  static constexpr uint64_t kMaxSequence = uint64_t(1) << 63;
  bool PreadAll(void* buf, size_t n, uint64_t offset, std::string* error) const;
  bool PwriteAll(const void* buf, size_t n, uint64_t offset, std::string* error) const;
  uint64_t SlotOffset(uint32_t track, int slot) const;

  std::string path_;
  int fd_ = -1;
  bool writable_ = false;
  Profile profile_;
  uint32_t tracks_ = 0;
  int positions_ = 0;
  uint64_t slot_bytes_ = 0;
  uint64_t index_offset_ = 0;
  uint64_t slots_offset_ = 0;

  std::vector<TrackLayout> layouts_;
  std::vector<uint64_t> seq_;     // two per track: the index entries
  std::vector<uint8_t> active_;   // the slot holding the current version
  std::vector<uint8_t> blank_;
  std::vector<uint8_t> slot_buffer_;
  std::vector<Defect> defects_;
  // Attempts at transient defects in this run: read and write counted apart.
  std::vector<std::pair<uint64_t, int>> attempts_;
};

}  // namespace pc
