// The fixed disk's physics: a platter turning under the heads, P sector slots
// a track, the controller's turnaround between two sectors, seeks, and what a
// format lays down. Time in, time out: the model never looks at a clock of
// its own, and where the heads are over the platter follows from the time
// alone. disk_model.cpp explains the model in words.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "pc/harddisk/profiles.h"

namespace pc {

constexpr int kMaxPositions = 63;  // the sector field of CL has six bits
constexpr uint32_t kSectorBytes = 512;
constexpr uint8_t kFormatFill = 0xF6;
constexpr uint8_t kBadSectorFlag = 0x80;

// Status codes of the PC/AT fixed-disk BIOS (AH after interrupt 13h).
namespace disk_status {
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kBadCommand = 0x01;
constexpr uint8_t kSectorNotFound = 0x04;
constexpr uint8_t kDriveParameter = 0x07;  // also: drive not present (function 08h)
constexpr uint8_t kBadSector = 0x0A;       // the position carries the bad-sector flag
constexpr uint8_t kUncorrectable = 0x10;
constexpr uint8_t kUndefined = 0xBB;       // the host could not read the image
constexpr uint8_t kWriteFault = 0xCC;
}  // namespace disk_status

// What a format left on one physical track: the sector ID and flag of every
// position, in rotation order from the index (position 0 is the first slot).
struct TrackLayout {
  int positions = 0;
  std::array<uint8_t, kMaxPositions> id{};
  std::array<uint8_t, kMaxPositions> flag{};
  // The position that answers for `sector_id` (the first carrying it), -1: none.
  int PositionOf(uint8_t sector_id) const;
  bool operator==(const TrackLayout& o) const;
};

// How far into a slot of `positions` a track the data field begins: 40 of
// the about 612 bytes every format of the time puts into a slot (the ID
// field's sync, mark, four bytes and CRC, the gap after it, the data field's
// sync and mark; 10416 bytes a track at MFM's 5 Mbit/s hold 17 such slots,
// RLL's 7.5 Mbit/s 26, ESDI's 10 Mbit/s 34).
uint64_t DataLeadNs(int rpm, int positions);

// The order an interleave-driven controller lays for factor i on P positions:
// sector 1 at the first position, sector k + 1 i positions after sector k,
// or at the next free position where that one is taken. The map the DOS
// program hands a table-driven controller follows the same rule. The IDs
// run from `first_id` (the profile's first_sector_id).
TrackLayout InterleavedLayout(int positions, int factor, int first_id = 1);
// The factor 1..positions-1 whose InterleavedLayout this is, or a constant
// step between consecutive IDs first_id..first_id+positions-1 (any
// rotation); 0 when neither.
int RegularInterleave(const TrackLayout& layout, int first_id = 1);

// Where a logical sector lives behind the controller.
struct PhysicalSector {
  uint32_t track = 0;  // physical track, head fastest
  uint8_t id = 0;      // sector ID on it, from the profile's first_sector_id
};
// Pre: c < cylinders, h < heads, 1 <= s <= sectors.
PhysicalSector Translate(const Profile& p, int c, int h, int s);
// The logical tracks with sectors on physical track t; false when none.
bool LogicalTracksOn(const Profile& p, uint32_t track, uint32_t* first, uint32_t* last);
// The logical sector at (track, id), false when the ID holds none.
bool LogicalSectorAt(const Profile& p, uint32_t track, uint8_t id, uint64_t* logical);

// The tracks as the model reads them: layouts, and the medium's defects.
class TrackSource {
 public:
  virtual ~TrackSource() = default;
  virtual const TrackLayout& Layout(uint32_t track) = 0;
  // The status this attempt at the sector fails with (0: it succeeds). Called
  // once per attempt, so it may count attempts.
  virtual uint8_t Fault(uint32_t /*track*/, uint8_t /*id*/, bool /*write*/) { return 0; }
};

class DiskModel {
 public:
  explicit DiskModel(const Profile& profile);
  const Profile& GetProfile() const { return profile_; }

  // The platter's clock: slot k (counted from time 0, when position 0 of
  // revolution 0 begins) starts at SlotStart(k); a sector fills the first
  // 85 % of its slot.
  uint64_t SlotStart(uint64_t k) const;
  uint64_t SectorEnd(uint64_t k) const;
  uint64_t RevolutionNs() const { return SlotStart(uint64_t(positions_)); }
  // The first start of a slot at `position` that is not before t.
  uint64_t NextSlot(uint64_t t, int position, uint64_t* slot) const;
  uint64_t NextIndex(uint64_t t) const;
  uint64_t SeekNs(int from, int to) const;

  int Cylinder() const { return cylinder_; }
  void SetCylinder(int physical_cylinder) { cylinder_ = physical_cylinder; }

  // One sector that a transfer moved.
  struct Place {
    uint32_t track;
    int position;
  };
  struct TransferResult {
    uint8_t status = disk_status::kOk;
    int done = 0;          // sectors moved, in request order (places)
    uint64_t end_ns = 0;
    std::vector<Place> places;
  };
  // Read or write `count` sectors from logical (c, h, s), starting at `start`.
  // Stops at the first sector that fails. `out` is reused to spare allocations.
  void Transfer(uint64_t start, bool write, int c, int h, int s, int count, TrackSource& tracks,
                TransferResult* out);

  struct FormatResult {
    uint8_t status = disk_status::kOk;
    uint64_t end_ns = 0;
    uint32_t track = 0;  // the physical track formatted
    TrackLayout layout;
  };
  // Format logical track (c, h). `table` (2 bytes a position: flag, ID) is
  // what a table-driven controller lays, its BIOS sector numbers taken as
  // IDs as for a transfer; the others lay InterleavedLayout for
  // `interleave` and may get a null table.
  FormatResult Format(uint64_t start, int c, int h, int interleave, const uint8_t* table);

  // Controller reset: the heads go back to cylinder 0. Returns the end time.
  uint64_t Reset(uint64_t start);

  // Whether (c, h) and (c, h, s) are addresses of the BIOS geometry.
  bool ValidTrack(int c, int h) const;

 private:
  Profile profile_;
  int positions_;
  unsigned __int128 slot_numerator_;    // slot length = numerator / denominator ns
  unsigned __int128 slot_denominator_;
  int cylinder_ = 0;
};

// The program's measurement of an interleave: an untimed read of a logical
// track, a wait for the edge of a timer tick, fifteen whole-track writes from
// sector 1, the elapsed whole ticks; every interrupt 13h call and every poll
// costs the host's call_cost. The drive has every physical track laid out
// for `factor` (a table-driven one from the DOS program's map, which follows
// the same rule as InterleavedLayout). Each start edge finds the platter at
// another angle, so the result is given over a run of edges.
struct RewriteTicks {
  int fewest = 0;
  int most = 0;
  // The emulated time of the fifteen writes themselves, from the start of
  // the first request to the end of the last, averaged over the start edges.
  uint64_t mean_ns = 0;
};
// What fifteen rewrites of `sectors` sectors in `ns` come to: KB (1000
// bytes) per second, and revolutions per track at `rpm`.
double ExactRate(uint64_t ns, int sectors);
double RevolutionsPerTrack(uint64_t ns, int rpm);
RewriteTicks MeasureRewrites(const Profile& p, int factor, uint32_t logical_track);
// The same for a track laid out as `layout` (every other track too).
RewriteTicks MeasureRewrites(const Profile& p, const TrackLayout& layout, uint32_t logical_track);

// The fastest factor 1..16 on the program's test track (TotalTracks - 50):
// fewest ticks (most, then fewest over the start edges), the lower factor on
// a tie; 0 when the program cannot handle the disk (no format class).
struct InterleaveSurvey {
  std::array<RewriteTicks, 16> ticks{};  // factors 1..16
  int optimum = 0;
};
InterleaveSurvey SurveyInterleaves(const Profile& p);
inline uint32_t TestTrackOf(const Profile& p) { return p.LogicalTracks() - 50; }

// The logical tracks the program's adjustment reformats: from its start
// track, the first of cylinder 1 (the fourth of cylinder 1 when the format
// test counts other sectors than the BIOS geometry has, behind a translating
// controller), to the third track from the end, the last whose step's
// read-ahead stays on the disk. False when no sector format fits: the
// program then adjusts nothing.
bool AdjustedTracksOf(const Profile& p, uint32_t* first, uint32_t* last);

}  // namespace pc
