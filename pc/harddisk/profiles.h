// The built-in machine/drive profiles: a BIOS geometry, the controller behind
// it (plain or translating, table- or interleave-driven, track-buffered or
// not), the host class whose speed sets the cost of every call into the
// hardware, and the mechanical figures of the drive. An image file carries
// its profile with it, so a Profile is also what DiskImage reads back.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

struct Profile {
  std::string name;
  // What function 08h reports.
  int cylinders = 0;
  int heads = 0;
  int sectors = 0;
  // The tracks as the controller really lays them (plain: the BIOS geometry).
  int physical_sectors = 0;
  int physical_cylinders = 0;
  int physical_heads = 0;
  // A translating controller maps logical sectors onto its own geometry and
  // always lays its own sector order; a table-driven one lays the caller's
  // table; an interleave-driven one lays its own order for the factor in AL.
  bool translating = false;
  bool table_driven = false;
  bool track_buffered = false;
  std::string host;  // "XT", "AT", "386"
  uint64_t call_cost_ns = 0;
  uint64_t turnaround_ns = 0;
  uint64_t request_overhead_ns = 0;
  uint64_t seek_settle_ns = 0;
  uint64_t seek_per_cylinder_ns = 0;
  int rpm = 3600;
  int factory_interleave = 1;
  int format_class = 0;  // 1..5 as the program classifies it; 0: none fits
  // The ID of a track's first sector on the disk. A PC/AT controller numbers
  // from 1, as the BIOS does; several PC/XT controllers number from 0 and
  // take BIOS sector s as ID s - 1, in reads, writes and format tables alike.
  int first_sector_id = 1;

  // "table-driven", "interleave-driven", "track-buffered", "translating",
  // "translating, track-buffered".
  std::string ControllerName() const;
  std::string BiosGeometry() const;  // "C/H/S"
  uint32_t LogicalTracks() const { return uint32_t(cylinders) * uint32_t(heads); }
  uint64_t LogicalSectors() const { return uint64_t(LogicalTracks()) * uint32_t(sectors); }
  uint32_t PhysicalTracks() const { return uint32_t(physical_cylinders) * uint32_t(physical_heads); }
  uint64_t RawBytes() const { return LogicalSectors() * 512; }
};

const std::vector<Profile>& AllProfiles();
const Profile* FindProfile(std::string_view name);
// The profile a new image gets when none is named.
constexpr std::string_view kDefaultProfile = "at-mfm";

// Whether the numbers make a disk this emulator can model (the image reader
// checks a profile it finds in a file with it). Says why not in *why.
bool ProfileIsSound(const Profile& p, std::string* why);

}  // namespace pc
