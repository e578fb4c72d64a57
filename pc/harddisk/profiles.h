// The built-in machine/drive profiles: a BIOS geometry, the controller behind
// it (plain or translating, table- or interleave-driven, track-buffered or
// not), the host class whose speed sets the cost of every call into the
// hardware, and the mechanical figures of the drive. An image file carries
// its profile with it, so a Profile is also what DiskImage reads back.
//
// A profile composed from the catalogue's parts (catalogue.h) carries a few
// figures more: the host's transfer of one sector, the drive's seek curve,
// the tightest interleave the controller lays, and the parts' names. Each is
// zero in the ten built-in profiles and in every image made before them, and
// zero means the model works as it always did.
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

  // What a composed profile adds; 0 or empty: as in the built-in profiles.
  // The host's transfer of one sector between memory and the controller's
  // buffer: a write waits for it before the controller looks for its first
  // sector, a read ends with it after its last (between two sectors it is
  // part of the turnaround).
  uint64_t host_sector_ns = 0;
  // The drive's seek curve through its data-sheet figures (settle
  // included): one cylinder, the average seek (a third of the stroke) and
  // the full stroke; the time of any other distance lies on the straight
  // lines between them. 0: settle plus a time per cylinder.
  uint64_t seek_track_ns = 0;
  uint64_t seek_average_ns = 0;
  uint64_t seek_full_ns = 0;
  // How far into a slot its data field begins (the ID field, its gap and
  // the data field's sync and mark). Non-zero: the controller looks for a
  // sector's ID as soon as its heads are there and only the data field waits
  // for the host's sector, and a seek runs while the host's data moves.
  // 0: turnaround, seek and search one after the other.
  uint64_t data_lead_ns = 0;
  // An interleave-driven controller that lays no order tighter than this
  // lays this one when asked for less; 0: it lays what it is asked for.
  int fewest_interleave = 0;
  // The catalogue's parts the profile was composed of ("ibm-5160",
  // "xebec-1210", "st-412"); empty for a built-in profile.
  std::string machine, controller, drive;
  bool Composed() const { return !machine.empty(); }
  // The name, or for a composed profile its parts: "ibm-5160 + xebec-1210 + st-412".
  std::string Label() const { return Composed() ? machine + " + " + controller + " + " + drive : name; }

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
// What a built-in profile stands for, in words ("a Compaq Portable-class XT
// ..."); empty for a name that is none.
std::string ProfileDescription(std::string_view name);
const Profile* FindProfile(std::string_view name);
// The profile a new image gets when none is named.
constexpr std::string_view kDefaultProfile = "at-mfm";

// Whether the numbers make a disk this emulator can model (the image reader
// checks a profile it finds in a file with it). Says why not in *why.
bool ProfileIsSound(const Profile& p, std::string* why);

}  // namespace pc
