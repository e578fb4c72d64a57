// Disks of any geometry: a profile's controller, host and timing with a BIOS
// geometry of the user's own (typed, or an AT BIOS drive type), within what
// the DOS program can work with, and what a raw image's size says about the
// geometry it came from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/harddisk/profiles.h"

namespace pc {

// What the DOS program takes from function 08h: the BIOS's ten-bit cylinder
// field, a head number that fits DH, one track buffer of 40 sectors, 16-bit
// track numbers below 32768, and enough tracks for the format test's window
// to stand clear of the analysis's first index track and of the
// adjustment's first window.
constexpr int kMostBiosCylinders = 1024;
constexpr int kMostBiosHeads = 255;
constexpr int kMostBiosSectors = 40;
constexpr uint32_t kMostBiosTracks = 32767;
uint32_t FewestBiosTracks(int heads);
// Says in *why why the program would refuse the geometry.
bool GeometryIsHandled(int cylinders, int heads, int sectors, std::string* why);

// The sector-format class (1..5) the program's format test finds for S
// logical and P physical sectors per track; 0 when none fits.
int FormatClassOf(int sectors, int physical_sectors);

struct GeometryChoice {
  std::string geometry;  // "C/H/S" of the BIOS, or empty
  std::string drive_type;  // "1".."23", or empty
  std::string physical;  // "C/H/P" of a translating controller, or empty
  // A machine, controller and drive of the catalogue (catalogue.h) instead
  // of a profile; empty controller or drive: what the machine shipped with.
  std::string machine, controller, drive;
  bool Given() const { return !geometry.empty() || !drive_type.empty() || !physical.empty(); }
  bool PartsGiven() const { return !machine.empty() || !controller.empty() || !drive.empty(); }
};

// `base` with the geometry chosen: its controller, host, timing and factory
// interleave stay, its format class follows the new sector counts. One line
// in *why for a choice that cannot be taken.
bool ApplyGeometry(const Profile& base, const GeometryChoice& choice, Profile* out, std::string* why);

// "C/H/S" into three positive numbers; false for anything else.
bool ParseGeometry(const std::string& text, int* a, int* b, int* c);

// A geometry of exactly the size of a raw image, with the AT drive types
// and the profiles that have it.
struct RawSizeMatch {
  std::string chs;                    // "306/4/17"
  std::vector<std::string> types;     // "1", "23"
  std::vector<std::string> profiles;  // "at-mfm-40"
};
// Every geometry of `bytes` (none for a size of no whole sectors), those of
// the drive types first, in the table's order, then those of the profiles.
std::vector<RawSizeMatch> RawSizeMatches(uint64_t bytes);
// "306/4/17 (AT drive types 1 and 23) or ...".
std::string RawSizeMatchesText(const std::vector<RawSizeMatch>& matches);
// The option that takes the match: "--drive-type 1", else "--geometry C/H/S".
std::string RawSizeOption(const RawSizeMatch& match);

// What a raw image of `bytes` may be: the AT drive types and the profiles
// of exactly that size, and the options that take it, as the end of a
// sentence ("; that size is ...").
std::string RawSizeHint(uint64_t bytes);

}  // namespace pc
