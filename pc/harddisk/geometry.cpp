// Geometries of the user's own. A profile stands for a controller and a
// host; the drive behind it may be any the period had, so the BIOS geometry
// can be exchanged while everything that sets the timing stays. A
// translating controller has a physical geometry of its own onto which the
// logical sectors are mapped, so for it both must be given.
#include "pc/harddisk/geometry.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "pc/harddisk/disk_model.h"
#include "pc/harddisk/drive_types.h"

namespace pc {

namespace {

std::string Chs(int c, int h, int s) { return std::to_string(c) + "/" + std::to_string(h) + "/" + std::to_string(s); }

bool Refuse(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

}  // namespace

uint32_t FewestBiosTracks(int heads) {
  // The format test's window starts at TotalTracks - 102; it must lie above
  // the first index track (50) and above the adjustment's first window,
  // which reaches up to Heads + 5.
  return std::max<uint32_t>(153, uint32_t(heads) + 108);
}

bool GeometryIsHandled(int c, int h, int s, std::string* why) {
  const std::string g = "geometry " + Chs(c, h, s) + ": ";
  if (c < 1 || h < 1 || s < 1) return Refuse(why, g + "cylinders, heads and sectors start at 1");
  if (c > kMostBiosCylinders) return Refuse(why, g + "BIOS cylinders stop at 1024");
  if (h > kMostBiosHeads) return Refuse(why, g + "at most 255 heads can be handled");
  if (s > kMostBiosSectors) return Refuse(why, g + "at most 40 sectors per track can be handled");
  const uint32_t tracks = uint32_t(c) * uint32_t(h);
  if (tracks > kMostBiosTracks)
    return Refuse(why, g + std::to_string(tracks) + " tracks; at most 32767 can be handled");
  if (tracks < FewestBiosTracks(h))
    return Refuse(why, g + std::to_string(tracks) + " tracks; at least " + std::to_string(FewestBiosTracks(h)) +
                           " are needed");
  return true;
}

int FormatClassOf(int s, int p) {
  if (s == 17 && p == 17) return 1;
  if (s == 17 && (p == 25 || p == 26)) return 2;
  if (s == p && (s == 25 || s == 26)) return 3;
  if (s == p && s >= 27 && s <= 40) return 4;
  if (s < p && p >= 27 && p <= 31) return 5;
  return 0;
}

bool ParseGeometry(const std::string& text, int* a, int* b, int* c) {
  int* out[] = {a, b, c};
  size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= text.size() || text[i] != '/') return false;
      ++i;
    }
    long value = 0;
    size_t digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
      if (digits >= 6) return false;  // no geometry has a seven-digit figure
      value = value * 10 + (text[i] - '0');
    }
    if (digits == 0 || value < 1) return false;
    *out[k] = int(value);
  }
  return i == text.size();
}

bool ApplyGeometry(const Profile& base, const GeometryChoice& choice, Profile* out, std::string* why) {
  *out = base;
  if (!choice.Given()) return true;
  if (!choice.geometry.empty() && !choice.drive_type.empty())
    return Refuse(why, "--geometry and --drive-type both give the BIOS geometry; give one of them");
  if (!choice.geometry.empty()) {
    if (!ParseGeometry(choice.geometry, &out->cylinders, &out->heads, &out->sectors))
      return Refuse(why, "--geometry takes cylinders/heads/sectors, for example 306/4/17, not \"" +
                             choice.geometry + "\"");
  } else if (!choice.drive_type.empty()) {
    const std::string& n = choice.drive_type;
    const bool number = n.size() <= 3 && n.find_first_not_of("0123456789") == std::string::npos;
    if (number && std::stoi(n) == kReservedDriveType)
      return Refuse(why, "drive type 15 is reserved: it tells the BIOS to read the type from CMOS bytes 19h and 1Ah");
    const DriveType* type = number ? FindDriveType(std::stoi(n)) : nullptr;
    if (!type) return Refuse(why, "drive type \"" + n + "\": the AT BIOS table has the types 1-14 and 16-23");
    out->cylinders = type->cylinders;
    out->heads = type->heads;
    out->sectors = type->sectors;
  }
  if (!GeometryIsHandled(out->cylinders, out->heads, out->sectors, why)) return false;
  const bool bios_changed = !choice.geometry.empty() || !choice.drive_type.empty();

  if (!base.translating) {
    if (!choice.physical.empty())
      return Refuse(why, "--physical is only for a translating profile; " + base.name +
                             " lays its tracks as the BIOS addresses them");
    out->physical_cylinders = out->cylinders;
    out->physical_heads = out->heads;
    out->physical_sectors = out->sectors;
  } else if (!choice.physical.empty()) {
    if (!ParseGeometry(choice.physical, &out->physical_cylinders, &out->physical_heads, &out->physical_sectors))
      return Refuse(why, "--physical takes cylinders/heads/sectors of the physical tracks, for example 615/4/26, "
                         "not \"" + choice.physical + "\"");
    if (out->physical_sectors > kMaxPositions)
      return Refuse(why, "physical geometry " + choice.physical + ": at most 63 sectors a track");
    if (out->physical_heads > 255 || out->physical_cylinders > 4096)
      return Refuse(why, "physical geometry " + choice.physical + ": at most 4096 cylinders and 255 heads");
    const uint64_t holds = uint64_t(out->PhysicalTracks()) * uint32_t(out->physical_sectors);
    if (holds < out->LogicalSectors())
      return Refuse(why, "physical geometry " + choice.physical + " holds " + std::to_string(holds) +
                             " sectors; the BIOS geometry " + out->BiosGeometry() +
                             " has " + std::to_string(out->LogicalSectors()));
  } else if (bios_changed) {
    return Refuse(why, "profile " + base.name +
                           " translates onto a physical geometry of its own: give it with --physical C/H/P as well");
  }
  out->format_class = FormatClassOf(out->sectors, out->physical_sectors);
  // An image made now: the controller looks for the next ID while the
  // host's sector still streams into its buffer (the built-in profiles keep
  // the order their images were made with).
  out->data_lead_ns = DataLeadNs(out->rpm, out->physical_sectors);
  std::string unsound;
  if (!ProfileIsSound(*out, &unsound)) return Refuse(why, unsound);
  return true;
}

std::vector<RawSizeMatch> RawSizeMatches(uint64_t bytes) {
  std::vector<RawSizeMatch> matches;
  if (bytes == 0 || bytes % 512 != 0) return matches;
  auto match = [&](int c, int h, int s) -> RawSizeMatch& {
    const std::string chs = Chs(c, h, s);
    for (RawSizeMatch& m : matches)
      if (m.chs == chs) return m;
    return matches.emplace_back(RawSizeMatch{chs, {}, {}});
  };
  for (const DriveType& t : AtDriveTypes())
    if (uint64_t(t.cylinders) * uint32_t(t.heads) * uint32_t(t.sectors) * 512 == bytes)
      match(t.cylinders, t.heads, t.sectors).types.push_back(std::to_string(t.number));
  for (const Profile& p : AllProfiles())
    if (p.RawBytes() == bytes) match(p.cylinders, p.heads, p.sectors).profiles.push_back(p.name);
  return matches;
}

namespace {

std::string Listed(const std::vector<std::string>& items, const char* last_separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : i + 1 == items.size() ? last_separator : ", ") + items[i];
  return out;
}

}  // namespace

std::string RawSizeMatchesText(const std::vector<RawSizeMatch>& matches) {
  std::vector<std::string> found;
  for (const RawSizeMatch& m : matches) {
    std::vector<std::string> who;
    if (!m.types.empty())
      who.push_back((m.types.size() > 1 ? "AT drive types " : "AT drive type ") + Listed(m.types, " and "));
    if (!m.profiles.empty())
      who.push_back((m.profiles.size() > 1 ? "profiles " : "profile ") + Listed(m.profiles, " and "));
    found.push_back(m.chs + " (" + Listed(who, "; ") + ")");
  }
  return Listed(found, " or ");
}

std::string RawSizeOption(const RawSizeMatch& m) {
  return m.types.empty() ? "--geometry " + m.chs : "--drive-type " + m.types[0];
}

std::string RawSizeHint(uint64_t bytes) {
  if (bytes % 512 != 0) return "; that is no whole number of 512-byte sectors";
  const std::vector<RawSizeMatch> matches = RawSizeMatches(bytes);
  if (matches.empty())
    return "; no AT drive type and no profile has that size: give the disk's geometry with --geometry C/H/S "
           "(C x H x S x 512 bytes)";
  bool any_type = false, any_profile = false;
  for (const RawSizeMatch& m : matches) {
    any_type |= !m.types.empty();
    any_profile |= !m.profiles.empty();
  }
  std::vector<std::string> how;
  if (matches.size() == 1) {
    if (any_type) how.push_back("--drive-type " + matches[0].types[0]);
    how.push_back("--geometry " + matches[0].chs);
    if (any_profile) how.push_back("--profile " + matches[0].profiles[0]);
  } else {
    if (any_type) how.push_back("--drive-type N");
    how.push_back("--geometry C/H/S");
    if (any_profile) how.push_back("--profile NAME");
  }
  return "; that size is " + RawSizeMatchesText(matches) + ": give " + Listed(how, " or ");
}

}  // namespace pc
