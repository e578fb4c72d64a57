// The profiles: drives and hosts of the MFM/RLL/ESDI years. The figures
// follow the period's hardware: stepper drives of the ST-225 class (about
// 20 ms to the next cylinder, 150 ms full stroke), the ST-251 class (8 ms and
// 70 ms), ESDI drives (4 ms and 40 ms); an XT needs well over a slot between
// two sectors, an AT with a one-sector buffer about half a slot, a
// track-buffered controller nothing at all.
#include "pc/harddisk/profiles.h"

#include <utility>

namespace pc {

namespace {

constexpr uint64_t kUs = 1000;
constexpr uint64_t kMs = 1000 * kUs;

enum Host { kXt, kAt, k386 };
enum Kind { kTable, kInterleave, kBuffered, kTranslating, kTranslatingBuffered };

Profile Make(std::string name, int c, int h, int s, int p, int pc, int ph, Kind kind, Host host,
             uint64_t turnaround, uint64_t overhead, uint64_t settle, uint64_t per_cyl, int factory,
             int format_class) {
  Profile r;
  r.name = std::move(name);
  r.cylinders = c;
  r.heads = h;
  r.sectors = s;
  r.physical_sectors = p;
  r.physical_cylinders = pc;
  r.physical_heads = ph;
  r.translating = kind == kTranslating || kind == kTranslatingBuffered;
  r.track_buffered = kind == kBuffered || kind == kTranslatingBuffered;
  r.table_driven = kind == kTable || kind == kBuffered;
  static const char* const kHostNames[] = {"XT", "AT", "386"};
  static const uint64_t kCallCost[] = {20 * kUs, 5 * kUs, 1 * kUs};
  r.host = kHostNames[host];
  r.call_cost_ns = kCallCost[host];
  r.turnaround_ns = turnaround;
  r.request_overhead_ns = overhead;
  r.seek_settle_ns = settle;
  r.seek_per_cylinder_ns = per_cyl;
  r.factory_interleave = factory;
  r.format_class = format_class;
  return r;
}

std::vector<Profile> Build() {
  const uint64_t st225 = 20 * kMs, st225_cyl = 210 * kUs;
  const uint64_t st251 = 8 * kMs, st251_cyl = 76 * kUs;
  const uint64_t esdi = 4 * kMs, esdi_cyl = 35 * kUs;
  return {
      Make("xt-mfm", 615, 4, 17, 17, 615, 4, kInterleave, kXt, 1400 * kUs, 500 * kUs, st225, st225_cyl, 6, 1),
      Make("at-mfm", 615, 4, 17, 17, 615, 4, kTable, kAt, 600 * kUs, 200 * kUs, st225, st225_cyl, 3, 1),
      Make("at-mfm-40", 820, 6, 17, 17, 820, 6, kTable, kAt, 600 * kUs, 200 * kUs, st251, st251_cyl, 3, 1),
      Make("at386-mfm", 615, 4, 17, 17, 615, 4, kBuffered, k386, 0, 100 * kUs, st225, st225_cyl, 3, 1),
      Make("at-rll", 615, 4, 26, 26, 615, 4, kTable, kAt, 600 * kUs, 200 * kUs, st225, st225_cyl, 4, 3),
      Make("xt-rll-adapted", 940, 4, 17, 26, 615, 4, kTranslating, kXt, 1400 * kUs, 4200 * kUs, st225,
           st225_cyl, 3, 2),
      Make("esdi", 1024, 9, 34, 34, 1024, 9, kBuffered, k386, 0, 50 * kUs, esdi, esdi_cyl, 1, 4),
      Make("esdi-adapted", 560, 16, 17, 31, 615, 8, kTranslatingBuffered, k386, 0, 100 * kUs, esdi,
           esdi_cyl, 2, 5),
      Make("big", 1024, 16, 40, 40, 1024, 16, kBuffered, k386, 0, 50 * kUs, esdi, esdi_cyl, 2, 4),
      Make("odd-18", 615, 4, 17, 18, 581, 4, kTranslating, kAt, 600 * kUs, 200 * kUs, st225, st225_cyl, 3, 0),
  };
}

}  // namespace

std::string ProfileDescription(std::string_view name) {
  // The machine, controller and drive each profile stands for; the
  // catalogue (catalogue.h) has their documented facts. The profiles keep
  // the figures they were made with, so that every image made by them times
  // as it always did.
  static const std::pair<std::string_view, std::string_view> kWhat[] = {
      {"xt-mfm",
       "a Compaq Portable-class XT (8088, 4.77 MHz) with an XT MFM controller that lays its own interleave and a "
       "20 MB ST-225; best 3, as the Compaq Portable measured (IBM's own XT with its Xebec adapter shipped at 6)"},
      {"at-mfm", "an 8 MHz PC/AT-class 286 with a one-sector-buffer AT controller (WD1003-WA2 class) and an ST-225"},
      {"at-mfm-40", "the 8 MHz AT of at-mfm with a 40 MB ST-251"},
      {"at386-mfm", "a 386 at 25 MHz with a track-caching MFM controller (WD1006V-MM2 class) and an ST-225"},
      {"at-rll", "an 8 MHz AT with a one-sector-buffer RLL controller (ACB-2372 class) and an ST-238R"},
      {"xt-rll-adapted",
       "a 4.77 MHz XT with an RLL controller that lays 26 sectors a track and shows the BIOS 17 (the 'RLL-2:3 "
       "adapted' kind) on an ST-238R"},
      {"esdi", "a 386 at 25 MHz with a track-buffered ESDI controller (WD1007V class) and a 34-sector ESDI drive"},
      {"esdi-adapted",
       "a 386 at 25 MHz with a translating, track-buffered controller that lays 31 sectors a track and shows the "
       "BIOS 17"},
      {"big", "a 386 at 25 MHz with a track-buffered controller and a large 40-sector drive of 16 heads"},
      {"odd-18",
       "an 8 MHz AT with a translating controller that lays 18 sectors a track: a format the program does not know"},
  };
  for (const auto& [n, what] : kWhat)
    if (n == name) return std::string(what);
  return "";
}

std::string Profile::ControllerName() const {
  if (translating) return track_buffered ? "translating, track-buffered" : "translating";
  if (track_buffered) return "track-buffered";
  return table_driven ? "table-driven" : "interleave-driven";
}

std::string Profile::BiosGeometry() const {
  return std::to_string(cylinders) + "/" + std::to_string(heads) + "/" + std::to_string(sectors);
}

const std::vector<Profile>& AllProfiles() {
  static const std::vector<Profile> profiles = Build();
  return profiles;
}

const Profile* FindProfile(std::string_view name) {
  for (const Profile& p : AllProfiles())
    if (p.name == name) return &p;
  return nullptr;
}

bool ProfileIsSound(const Profile& p, std::string* why) {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  if (p.name.empty()) return fail("the profile has no name");
  if (p.cylinders < 1 || p.cylinders > 1024) return fail("cylinders outside 1..1024");
  if (p.heads < 1 || p.heads > 255) return fail("heads outside 1..255");
  if (p.sectors < 1 || p.sectors > 63) return fail("sectors per track outside 1..63");
  if (p.physical_sectors < 1 || p.physical_sectors > 63) return fail("physical sectors outside 1..63");
  if (p.physical_cylinders < 1 || p.physical_cylinders > 4096 || p.physical_heads < 1 || p.physical_heads > 255)
    return fail("physical geometry out of range");
  if (!p.translating && (p.physical_sectors != p.sectors || p.physical_cylinders != p.cylinders ||
                         p.physical_heads != p.heads))
    return fail("a plain controller's physical geometry differs from its BIOS geometry");
  if (uint64_t(p.PhysicalTracks()) * uint32_t(p.physical_sectors) < p.LogicalSectors())
    return fail("the physical tracks hold fewer sectors than the BIOS geometry");
  if (p.rpm < 300 || p.rpm > 20000) return fail("rpm outside 300..20000");
  // Every time is spent on the emulated clock one timer tick after another:
  // a cost of years would hold the program for ever, one of nothing would
  // let it spin without time passing.
  if (p.call_cost_ns < 100 || p.call_cost_ns > 1'000'000) return fail("call cost outside 100 ns..1 ms");
  for (uint64_t t : {p.turnaround_ns, p.request_overhead_ns, p.seek_settle_ns, p.seek_per_cylinder_ns,
                     p.host_sector_ns, p.seek_track_ns, p.seek_average_ns, p.seek_full_ns, p.data_lead_ns})
    if (t > 1'000'000'000) return fail("a disk time over 1 s");
  if (p.seek_full_ns != 0 &&
      !(p.seek_track_ns > 0 && p.seek_track_ns <= p.seek_average_ns && p.seek_average_ns <= p.seek_full_ns))
    return fail("a seek curve that does not rise from one cylinder to the full stroke");
  if (p.fewest_interleave < 0 || p.fewest_interleave >= 64) return fail("fewest interleave outside 0..63");
  for (const std::string* part : {&p.machine, &p.controller, &p.drive})
    for (char c : *part)
      if (!(c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
        return fail("a part name with a character no catalogue name has");
  if (p.factory_interleave < 1 || p.factory_interleave >= 64) return fail("factory interleave outside 1..63");
  if (p.format_class < 0 || p.format_class > 5) return fail("format class outside 0..5");
  if (p.first_sector_id != 0 && p.first_sector_id != 1) return fail("sector IDs start neither at 0 nor at 1");
  return true;
}

}  // namespace pc
