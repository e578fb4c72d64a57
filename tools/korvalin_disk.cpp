// korvalin-disk: creates and inspects the image files of the emulated fixed
// disks, moves their logical data to and from plain raw images, takes real
// drives in and gives them back as emulation files of the MFM
// reader/emulator board, marks defective sectors for fault tests, and shows
// and clears the record of tracks that lost their data.
//
// Exit codes: 0 done; 1 the image is damaged, or a sector was missing on its
// track during an export or import; 2 usage or input errors (unknown
// profile, wrong raw size, a file that cannot be read or is no image).
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "host/output/output_file.h"
#include "pc/harddisk/catalogue.h"
#include "pc/harddisk/disk_image.h"
#include "pc/harddisk/disk_model.h"
#include "pc/harddisk/drive_types.h"
#include "pc/harddisk/emulation_file.h"
#include "pc/harddisk/foreign_file.h"
#include "pc/harddisk/geometry.h"
#include "pc/harddisk/lost_tracks.h"
#include "pc/harddisk/partition_table.h"
#include "pc/harddisk/profiles.h"

namespace {

using pc::DiskImage;
using pc::Profile;

constexpr int kDone = 0;
constexpr int kDamaged = 1;
constexpr int kUsage = 2;

int Fail(int code, const std::string& message) {
  std::cerr << "korvalin-disk: " << message << "\n";
  return code;
}

using host::JsonString;

std::string JsonNumberOrNull(bool present, long value) { return present ? std::to_string(value) : "null"; }

long Us(uint64_t ns) { return long(ns / 1000); }

// The stop signals while a command waits for an image: caught, so that the
// wait ends cleanly; the actions before come back afterwards.
volatile sig_atomic_t caught_signal = 0;

class WaitSignals {
 public:
  WaitSignals() {
    struct sigaction catcher {};
    catcher.sa_handler = [](int sig) { caught_signal = sig; };  // no SA_RESTART: a sleep ends at once
    sigemptyset(&catcher.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &catcher, &before_[i]);
  }
  ~WaitSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &before_[i], nullptr);
  }

 private:
  static constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
  struct sigaction before_[std::size(kSignals)];
};

// Opens the image. One that another process has in use is refused with what
// to do (`when_ended`: "export it when that run has ended"), or with `wait`
// waited for until that process lets it go; a signal during the wait ends
// it with 128 + its number, and nothing done.
std::unique_ptr<DiskImage> OpenImage(const std::string& path, pc::ImageAccess access, int* code,
                                     const std::string& when_ended = "", bool wait = false) {
  std::string error;
  pc::ImageFailure failure = pc::ImageFailure::None;
  auto image = DiskImage::Open(path, access, &error, &failure);
  if (!image && failure == pc::ImageFailure::InUse && wait) {
    std::cerr << "korvalin-disk: " << error << ": waiting until that run has ended\n";
    WaitSignals catching;
    caught_signal = 0;
    while (!image && failure == pc::ImageFailure::InUse && caught_signal == 0) {
      poll(nullptr, 0, 50);
      image = DiskImage::Open(path, access, &error, &failure);
    }
    if (caught_signal != 0) {
      image.reset();
      *code = Fail(128 + caught_signal, std::string("SIG") + sigabbrev_np(caught_signal) + " while waiting for " +
                                            path + ": nothing done");
      return nullptr;
    }
  }
  if (!image) {
    if (failure == pc::ImageFailure::InUse && !when_ended.empty())
      error += ": " + when_ended;
    *code = Fail(failure == pc::ImageFailure::Damaged ? kDamaged : kUsage, error);
  }
  return image;
}

std::string NullOr(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

// Opened beside a writer: who it is, and which tracks it has freshly
// formatted now; they, and the others it holds, may not hold their data yet.
std::string InUseText(const DiskImage& image) {
  const pid_t pid = image.Writer();
  const std::vector<uint32_t> in_work = image.InWork();
  return "by " + (pid > 0 ? "process " + std::to_string(pid) : std::string("another process")) +
         ": the tracks it has in work may not hold their data yet (freshly formatted now: " +
         (in_work.empty() ? std::string("none") : pc::TrackList(in_work)) + ")";
}

std::string InUseJson(const DiskImage& image) {
  if (image.Writer() == 0) return "null";
  std::string out = "{\"pid\":" + JsonNumberOrNull(image.Writer() > 0, image.Writer()) + ",\"in_work\":[";
  const std::vector<uint32_t> in_work = image.InWork();
  for (size_t i = 0; i < in_work.size(); ++i) out += (i ? "," : "") + std::to_string(in_work[i]);
  return out + "]}";
}

std::string UnlistedText(const pc::LossRecord& record) {
  return "and " + std::to_string(record.Unlisted()) + " more the record has no room to name";
}

// The profile's parameters as JSON members (no braces), shared by profiles and info.
std::string ProfileMembers(const Profile& p) {
  std::ostringstream o;
  o << "\"cylinders\":" << p.cylinders << ",\"heads\":" << p.heads << ",\"sectors\":" << p.sectors
    << ",\"physical_sectors\":" << p.physical_sectors << ",\"physical_cylinders\":" << p.physical_cylinders
    << ",\"physical_heads\":" << p.physical_heads << ",\"controller\":" << JsonString(p.ControllerName())
    << ",\"host\":" << JsonString(p.host) << ",\"rpm\":" << p.rpm << ",\"call_cost_us\":" << Us(p.call_cost_ns)
    << ",\"turnaround_us\":" << Us(p.turnaround_ns) << ",\"request_overhead_us\":" << Us(p.request_overhead_ns)
    << ",\"seek_settle_us\":" << Us(p.seek_settle_ns) << ",\"seek_per_cylinder_us\":" << Us(p.seek_per_cylinder_ns)
    << ",\"factory_interleave\":" << p.factory_interleave << ",\"parts\":";
  if (p.Composed())
    o << "{\"machine\":" << JsonString(p.machine) << ",\"controller\":" << JsonString(p.controller)
      << ",\"drive\":" << JsonString(p.drive) << ",\"host_sector_us\":" << Us(p.host_sector_ns)
      << ",\"seek_track_us\":" << Us(p.seek_track_ns) << ",\"seek_average_us\":" << Us(p.seek_average_ns)
      << ",\"seek_full_us\":" << Us(p.seek_full_ns) << ",\"fewest_interleave\":" << std::max(p.fewest_interleave, 1)
      << "}";
  else
    o << "null";
  return o.str();
}

std::string TicksText(const pc::RewriteTicks& t) {
  return t.fewest == t.most ? std::to_string(t.most) : std::to_string(t.fewest) + "-" + std::to_string(t.most);
}

std::string Fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The model's survey of a profile as JSON members: the fastest factor and,
// for every factor, the ticks over the start edges and the exact figures.
std::string SurveyMembers(const Profile& p, const pc::InterleaveSurvey& survey) {
  std::ostringstream o;
  o << "\"optimal_interleave\":" << JsonNumberOrNull(survey.optimum != 0, survey.optimum)
    << ",\"format_class\":" << JsonNumberOrNull(p.format_class != 0, p.format_class)
    << ",\"test_track\":" << pc::TestTrackOf(p) << ",\"rewrite_ticks\":[";
  for (size_t i = 0; i < survey.ticks.size(); ++i) {
    const pc::RewriteTicks& t = survey.ticks[i];
    o << (i ? "," : "") << "{\"interleave\":" << i + 1 << ",\"fewest\":" << t.fewest << ",\"most\":" << t.most
      << ",\"kb_per_s\":" << Fixed(pc::ExactRate(t.mean_ns, p.sectors), 1)
      << ",\"revolutions_per_track\":" << Fixed(pc::RevolutionsPerTrack(t.mean_ns, p.rpm), 3) << "}";
  }
  o << "]";
  return o.str();
}

// The survey as text lines below a profile's or a combination's row.
void PrintSurvey(const Profile& p, const pc::InterleaveSurvey& survey) {
  std::printf("%15s ticks for 15 rewrites of track %u, interleave 1..16:", "", pc::TestTrackOf(p));
  for (const auto& t : survey.ticks) std::printf(" %s", TicksText(t).c_str());
  std::printf("\n%15s KB/s exact:", "");
  for (const auto& t : survey.ticks) std::printf(" %.0f", pc::ExactRate(t.mean_ns, p.sectors));
  std::printf("\n%15s revolutions per track:", "");
  for (const auto& t : survey.ticks) std::printf(" %.2f", pc::RevolutionsPerTrack(t.mean_ns, p.rpm));
  std::printf("\n");
}

// --- profiles ---------------------------------------------------------------------

int Profiles(bool json) {
  if (json) std::cout << "{\"profiles\":[";
  bool first = true;
  if (!json)
    std::printf("%-15s %-11s %3s %-10s %-27s %-4s %5s %6s %6s %-14s %4s %4s %5s\n", "profile", "BIOS C/H/S", "P",
                "physical", "controller", "host", "call", "turn", "ovh", "seek", "fact", "opt", "class");
  for (const Profile& p : pc::AllProfiles()) {
    pc::InterleaveSurvey survey = pc::SurveyInterleaves(p);
    if (json) {
      std::cout << (first ? "" : ",") << "{\"name\":" << JsonString(p.name) << "," << ProfileMembers(p) << ","
                << SurveyMembers(p, survey) << ",\"description\":" << JsonString(pc::ProfileDescription(p.name))
                << "}";
    } else {
      char chs[32], phys[32], seek[32];
      std::snprintf(chs, sizeof chs, "%d/%d/%d", p.cylinders, p.heads, p.sectors);
      std::snprintf(phys, sizeof phys, "%d/%d/%d", p.physical_cylinders, p.physical_heads, p.physical_sectors);
      std::snprintf(seek, sizeof seek, "%gms+%gms", double(p.seek_settle_ns) / 1e6,
                    double(p.seek_per_cylinder_ns) / 1e6);
      std::string opt = survey.optimum ? std::to_string(survey.optimum) : "-";
      std::string cls = p.format_class ? std::to_string(p.format_class) : "none";
      std::printf("%-15s %-11s %3d %-10s %-27s %-4s %3ldus %4ldus %4ldus %-14s %4d %4s %5s\n", p.name.c_str(), chs,
                  p.physical_sectors, phys, p.ControllerName().c_str(), p.host.c_str(), Us(p.call_cost_ns),
                  Us(p.turnaround_ns), Us(p.request_overhead_ns), seek, p.factory_interleave, opt.c_str(),
                  cls.c_str());
      std::printf("%15s %s\n", "", pc::ProfileDescription(p.name).c_str());
      PrintSurvey(p, survey);
    }
    first = false;
  }
  if (json) std::cout << "]}\n";
  return kDone;
}

// --- the catalogue --------------------------------------------------------------------

std::string Mhz(double mhz) { return Fixed(mhz, mhz == std::floor(mhz) ? 0 : 2) + " MHz"; }

// The combination a machine shipped with, as the cost model composes it.
bool ShippedProfile(const pc::MachinePart& m, Profile* p) {
  pc::GeometryChoice choice;
  choice.machine = std::string(m.name);
  return pc::Compose(choice, p, nullptr);
}

int Machines(bool json) {
  if (json) std::cout << "{\"machines\":[";
  else
    std::printf("%-19s %-29s %-6s %-9s %-4s %-3s %-14s %7s  %-11s %-13s %s\n", "machine", "", "cpu", "clock", "bus",
                "ws", "sector path", "bios", "controller", "drive", "best");
  bool first = true;
  for (const pc::MachinePart& m : pc::Machines()) {
    Profile p;
    const bool shipped = ShippedProfile(m, &p);
    const pc::InterleaveSurvey survey = shipped ? pc::SurveyInterleaves(p) : pc::InterleaveSurvey{};
    const pc::ControllerPart* c = pc::FindController(m.controller);
    const pc::DrivePart* d = pc::FindDrive(m.drive);
    const pc::Costs k = c && d ? pc::CostsOf(m, *c, *d) : pc::Costs{};
    const std::string path = c ? pc::HostPathOf(m, *c) : "";
    if (json) {
      std::cout << (first ? "" : ",") << "{\"name\":" << JsonString(std::string(m.name))
                << ",\"title\":" << JsonString(std::string(m.title)) << ",\"cpu\":" << JsonString(pc::CpuName(m.cpu))
                << ",\"clock_mhz\":" << Fixed(m.clock_mhz, 3) << ",\"slot_bits\":" << m.slot_bits
                << ",\"bus_mhz\":" << Fixed(m.bus_mhz, 3) << ",\"memory_wait_states\":" << m.memory_wait_states
                << ",\"io_wait_states\":" << m.io_wait_states << ",\"dma_mhz\":" << Fixed(m.dma_mhz, 3)
                << ",\"bios_request_instructions\":" << m.bios_request_instructions
                << ",\"bios_request_io\":" << m.bios_request_io << ",\"bios_request_us\":" << Fixed(k.bios_request_us, 1)
                << ",\"sector_path\":" << JsonString(path) << ",\"controller\":" << JsonString(std::string(m.controller))
                << ",\"drive\":" << JsonString(std::string(m.drive))
                << ",\"optimal_interleave\":" << JsonNumberOrNull(shipped && survey.optimum != 0, survey.optimum)
                << ",\"source\":" << JsonString(std::string(m.source))
                << ",\"assumed\":" << NullOr(std::string(m.assumed)) << "}";
    } else {
      std::printf("%-19s %-29s %-6s %-9s %-4s %-3s %-14s %5.0fus  %-11s %-13s %s\n", std::string(m.name).c_str(),
                  std::string(m.title).c_str(), pc::CpuName(m.cpu), Mhz(m.clock_mhz).c_str(),
                  (std::to_string(m.slot_bits) + "b").c_str(),
                  (std::to_string(m.memory_wait_states) + "/" + std::to_string(m.io_wait_states)).c_str(), path.c_str(),
                  k.bios_request_us, std::string(m.controller).c_str(), std::string(m.drive).c_str(),
                  shipped && survey.optimum ? std::to_string(survey.optimum).c_str() : "-");
      std::printf("%19s source: %s\n", "", std::string(m.source).c_str());
      if (!m.assumed.empty()) std::printf("%19s assumed: %s\n", "", std::string(m.assumed).c_str());
    }
    first = false;
  }
  if (json) std::cout << "]}\n";
  return kDone;
}

std::string SectorsText(const pc::ControllerPart& c) {
  return c.sectors ? std::to_string(c.sectors) : std::string("drive's");
}

int Controllers(bool json) {
  if (json) std::cout << "{\"controllers\":[";
  else
    std::printf("%-12s %-42s %-4s %-5s %-8s %-7s %-11s %-4s %4s %8s %8s  %s\n", "controller", "", "bus", "code",
                "sectors", "buffer", "format", "1:1", "fact", "fw/sect", "fw/cmd", "track format");
  bool first = true;
  for (const pc::ControllerPart& c : pc::Controllers()) {
    const std::string lays = c.table_driven ? "table" : c.fewest_interleave > 1 ? "own, >=" + std::to_string(c.fewest_interleave) : "own";
    if (json) {
      std::cout << (first ? "" : ",") << "{\"name\":" << JsonString(std::string(c.name))
                << ",\"title\":" << JsonString(std::string(c.title)) << ",\"bus_bits\":" << c.bus_bits
                << ",\"own_rom\":" << (c.own_rom ? "true" : "false")
                << ",\"bios_maker\":" << NullOr(std::string(c.bios_maker))
                << ",\"encoding\":" << JsonString(pc::EncodingName(c.encoding))
                << ",\"sectors\":" << JsonNumberOrNull(c.sectors != 0, c.sectors)
                << ",\"buffer\":" << JsonString(c.track_buffer ? "track" : "sector")
                << ",\"table_driven\":" << (c.table_driven ? "true" : "false") << ",\"translating\":false"
                << ",\"one_to_one\":" << (c.fewest_interleave <= 1 ? "true" : "false")
                << ",\"fewest_interleave\":" << c.fewest_interleave
                << ",\"factory_interleave\":" << c.factory_interleave
                << ",\"sector_firmware_us\":" << Fixed(c.sector_firmware_us, 0)
                << ",\"command_firmware_us\":" << Fixed(c.command_firmware_us, 0)
                << ",\"track_format\":" << NullOr(std::string(c.format))
                << ",\"source\":" << JsonString(std::string(c.source))
                << ",\"assumed\":" << NullOr(std::string(c.assumed)) << "}";
    } else {
      std::printf("%-12s %-42s %-4s %-5s %-8s %-7s %-11s %-4s %4d %6.0fus %6.0fus  %s\n", std::string(c.name).c_str(),
                  std::string(c.title).c_str(), c.bus_bits == 8 ? "XT" : "AT", pc::EncodingName(c.encoding),
                  SectorsText(c).c_str(), c.track_buffer ? "track" : "sector", lays.c_str(),
                  c.fewest_interleave <= 1 ? "yes" : "no", c.factory_interleave, c.sector_firmware_us,
                  c.command_firmware_us, c.format.empty() ? "-" : std::string(c.format).c_str());
      std::printf("%12s source: %s\n", "", std::string(c.source).c_str());
      if (!c.assumed.empty()) std::printf("%12s assumed: %s\n", "", std::string(c.assumed).c_str());
    }
    first = false;
  }
  if (json) std::cout << "]}\n";
  return kDone;
}

int Drives(bool json) {
  if (json) std::cout << "{\"drives\":[";
  else
    std::printf("%-16s %-42s %-9s %4s %-4s %4s %6s %6s %6s %6s %4s\n", "drive", "", "C/H", "rpm", "code", "sect",
                "t2t", "avg", "full", "settle", "type");
  bool first = true;
  for (const pc::DrivePart& d : pc::Drives()) {
    if (json) {
      std::cout << (first ? "" : ",") << "{\"name\":" << JsonString(d.name) << ",\"title\":" << JsonString(d.title)
                << ",\"cylinders\":" << d.cylinders << ",\"heads\":" << d.heads << ",\"rpm\":" << d.rpm
                << ",\"encoding\":" << JsonString(pc::EncodingName(d.encoding)) << ",\"sectors\":" << d.sectors
                << ",\"track_to_track_ms\":" << Fixed(d.track_ms, 1) << ",\"average_ms\":" << Fixed(d.average_ms, 1)
                << ",\"full_stroke_ms\":" << Fixed(d.full_ms, 1)
                << ",\"settle_ms\":" << (d.settle_ms > 0 ? Fixed(d.settle_ms, 1) : "null")
                << ",\"bios_type\":" << JsonNumberOrNull(d.bios_type != 0, d.bios_type)
                << ",\"source\":" << JsonString(d.source) << ",\"assumed\":" << NullOr(d.assumed) << "}";
    } else {
      std::printf("%-16s %-42s %-9s %4d %-4s %4d %4.1fms %4.1fms %4.0fms %6s %4s\n", d.name.c_str(), d.title.c_str(),
                  (std::to_string(d.cylinders) + "/" + std::to_string(d.heads)).c_str(), d.rpm,
                  pc::EncodingName(d.encoding), d.sectors, d.track_ms, d.average_ms, d.full_ms,
                  d.settle_ms > 0 ? (Fixed(d.settle_ms, 1) + "ms").c_str() : "-",
                  d.bios_type ? std::to_string(d.bios_type).c_str() : "-");
      // The generic types share one source; their assumption says enough.
      if (d.name.rfind("type-", 0) != 0) std::printf("%16s source: %s\n", "", d.source.c_str());
      if (!d.assumed.empty() && d.name.rfind("type-", 0) != 0)
        std::printf("%16s assumed: %s\n", "", d.assumed.c_str());
    }
    first = false;
  }
  if (json) std::cout << "]}\n";
  else
    std::printf("types 1-23: the AT BIOS drive table's geometries; seek figures of an ST-225-class stepper up to 640 "
                "cylinders, of an ST-251-class drive above\n");
  return kDone;
}

// --- create -------------------------------------------------------------------------

// A raw image of another size than the disk's: what the size fits, before
// anything is created, even when a geometry was given (a wrong drive type
// is the likeliest reason), and for a VHD how to make a raw image of it.
std::string RawSizeRefusal(const std::string& raw, const std::string& image, const Profile& p) {
  struct stat st;
  if (stat(raw.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) == p.RawBytes()) return "";
  const uint64_t size = uint64_t(st.st_size);
  std::string text = raw + " holds " + std::to_string(size) + " bytes; a raw image of " + p.Label() + " (" +
                     p.BiosGeometry() + ") has " + std::to_string(p.RawBytes());
  const int fd = open(raw.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  uint64_t disk_bytes = 0;
  const bool vhd = fd >= 0 && pc::ReadVhdFooter(fd, size, &disk_bytes);
  if (fd >= 0) close(fd);
  if (vhd) return text + "; " + pc::VhdAdvice(raw, disk_bytes, image);
  return text + pc::RawSizeHint(size);
}

// The image tracks of a capture, decoded as they are written.
class CaptureTracks : public DiskImage::NewTracks {
 public:
  explicit CaptureTracks(pc::CaptureReader& reader) : reader_(reader) {}
  bool Track(uint32_t track, pc::TrackLayout* layout, uint8_t* data, std::string* error) override {
    return reader_.Track(track, layout, data, error);
  }
  bool Defects(std::vector<pc::Defect>* defects, std::string* error) override {
    *defects = reader_.Failed();
    if (defects->size() <= DiskImage::kMaxDefects) return true;
    *error = std::to_string(defects->size()) + " sectors failed their checks; an image records at most " +
             std::to_string(DiskImage::kMaxDefects) + " defects";
    return false;
  }

 private:
  pc::CaptureReader& reader_;
};

// A real drive's capture: the geometry, sector order, IDs, marks and data as
// the emulation file has them, on the profile's controller and host (by
// default the PC/AT's for the AT's format, the PC/XT's for the others).
int CreateFromCapture(const std::string& path, const std::string& profile_name, bool profile_given,
                      const pc::GeometryChoice& choice, int interleave, const std::string& file,
                      const std::string& format, bool force, bool json) {
  if (choice.Given()) return Fail(kUsage, "an emulation file brings its own geometry; give no --geometry, --drive-type or --physical");
  if (!choice.drive.empty()) return Fail(kUsage, "an emulation file is the drive; give no --drive");
  if (choice.PartsGiven() && profile_given)
    return Fail(kUsage, "--profile and --machine/--controller both choose the disk; give one of them");
  if (interleave != 0) return Fail(kUsage, "an emulation file brings its own sector order; give no --interleave");
  const Profile* named = profile_given ? pc::FindProfile(profile_name) : nullptr;
  if (profile_given && !named) return Fail(kUsage, host::UnknownProfileMessage(profile_name));
  if (named && named->translating)
    return Fail(kUsage, "profile " + named->name +
                            " translates onto a geometry of its own; a captured drive goes on a plain profile");
  pc::CaptureReader reader;
  std::string error;
  if (!reader.Open(file, format, &error)) return Fail(kUsage, error);
  if (!named) named = pc::FindProfile(reader.Format().at ? "at-mfm" : "xt-mfm");
  const pc::EmulationHeader& h = reader.Header();
  pc::GeometryChoice geometry;
  geometry.geometry = std::to_string(h.cylinders) + "/" + std::to_string(h.heads) + "/" + std::to_string(reader.Sectors());
  Profile p;
  if (choice.PartsGiven()) {
    // The machine and controller of the catalogue with the captured drive.
    geometry.machine = choice.machine;
    geometry.controller = choice.controller;
    if (!pc::Compose(geometry, &p, &error)) return Fail(kUsage, file + ": " + error);
  } else if (!pc::ApplyGeometry(*named, geometry, &p, &error)) {
    return Fail(kUsage, file + ": " + error);
  }
  p.first_sector_id = reader.FirstSector();
  CaptureTracks tracks(reader);
  if (!DiskImage::Create(path, p, reader.Record(), tracks, force, &error)) return Fail(kUsage, error);

  const pc::CaptureReport& r = reader.Report();
  if (json) {
    std::cout << "{\"image\":" << JsonString(path) << ",\"emulation_file\":" << JsonString(file)
              << ",\"format\":" << JsonString(std::string(reader.Format().name)) << ",\"profile\":" << JsonString(p.name)
              << ",\"cylinders\":" << p.cylinders << ",\"heads\":" << p.heads << ",\"sectors\":" << p.sectors
              << ",\"first_sector\":" << p.first_sector_id << ",\"read\":" << r.read << ",\"corrected\":" << r.corrected
              << ",\"failed\":" << r.failed << ",\"marked_bad\":" << r.marked_bad << ",\"tracks\":[";
    for (size_t i = 0; i < r.tracks.size(); ++i) {
      const pc::CaptureTrackReport& t = r.tracks[i];
      std::cout << (i ? "," : "") << "{\"track\":" << t.track << ",\"cylinder\":" << t.cylinder
                << ",\"head\":" << t.head << ",\"read\":" << t.read << ",\"corrected\":" << t.corrected
                << ",\"failed\":" << t.failed << ",\"marked_bad\":" << t.marked_bad << ",\"failures\":[";
      for (size_t k = 0; k < t.failures.size(); ++k)
        std::cout << (k ? "," : "") << "{\"position\":" << t.failures[k].position
                  << ",\"sector\":" << t.failures[k].sector << ",\"why\":" << JsonString(t.failures[k].why) << "}";
      std::cout << "]}";
    }
    std::cout << "]}\n";
    return kDone;
  }
  for (const pc::CaptureTrackReport& t : r.tracks)
    for (const auto& f : t.failures)
      std::printf("failed: cylinder %d head %d sector %d (position %d): %s\n", t.cylinder, t.head, f.sector,
                  f.position, f.why.c_str());
  std::printf("%s: %s from %s, %s, %d/%d/%d, sectors numbered from %d: %ld sectors read, %ld corrected, %ld failed"
              "%s\n",
              path.c_str(), p.name.c_str(), file.c_str(), std::string(reader.Format().name).c_str(), p.cylinders,
              p.heads, p.sectors, p.first_sector_id, r.read, r.corrected, r.failed,
              r.marked_bad ? (", " + std::to_string(r.marked_bad) + " marked bad").c_str() : "");
  return kDone;
}

int Create(const std::string& path, const std::string& profile_name, const pc::GeometryChoice& choice, int interleave,
           const std::string& content, bool force) {
  Profile p;
  std::string error;
  bool unknown = false;
  if (!pc::ChooseProfile(profile_name, choice, &p, &error, &unknown))
    return Fail(kUsage, unknown ? host::UnknownProfileMessage(profile_name) : error);
  if (content.rfind("raw:", 0) == 0) {
    std::string refusal = RawSizeRefusal(content.substr(4), path, p);
    if (!refusal.empty()) return Fail(kUsage, refusal);
  }
  if (!DiskImage::Create(path, p, interleave, content, force, &error)) return Fail(kUsage, error);
  std::printf("korvalin-disk: %s\n", pc::CreatedImageText(path, p).c_str());
  return kDone;
}

// --- info and layout ------------------------------------------------------------------

struct TrackFacts {
  uint32_t track;
  int cylinder, head;
  bool has_logical;
  uint32_t logical_first, logical_last;
  int interleave;  // 0: no regular interleave
};

TrackFacts FactsOf(DiskImage& image, uint32_t t) {
  const Profile& p = image.GetProfile();
  TrackFacts f{t, int(t / unsigned(p.physical_heads)), int(t % unsigned(p.physical_heads)), false, 0, 0, 0};
  f.has_logical = pc::LogicalTracksOn(p, t, &f.logical_first, &f.logical_last);
  f.interleave = pc::RegularInterleave(image.Layout(t), p.first_sector_id);
  return f;
}

std::string LogicalJson(const TrackFacts& first, const TrackFacts& last) {
  return ",\"logical_first\":" + JsonNumberOrNull(first.has_logical, first.logical_first) +
         ",\"logical_last\":" + JsonNumberOrNull(last.has_logical, last.logical_last);
}

std::string LogicalText(const TrackFacts& first, const TrackFacts& last) {
  if (!first.has_logical) return "no logical track";
  return "logical " + std::to_string(first.logical_first) + "-" + std::to_string(last.logical_last);
}

std::string DefectText(const Profile& p, const pc::Defect& d) {
  return "track " + std::to_string(d.track) + " (cylinder " + std::to_string(d.track / unsigned(p.physical_heads)) +
         ", head " + std::to_string(d.track % unsigned(p.physical_heads)) + ") sector " + std::to_string(d.sector) +
         ": " + pc::DefectKindName(d.kind);
}

std::string DefectsJson(const Profile& p, const std::vector<pc::Defect>& defects) {
  std::string out = "[";
  for (size_t i = 0; i < defects.size(); ++i) {
    const pc::Defect& d = defects[i];
    out += (i ? "," : "");
    out += "{\"track\":" + std::to_string(d.track) +
           ",\"cylinder\":" + std::to_string(d.track / unsigned(p.physical_heads)) +
           ",\"head\":" + std::to_string(d.track % unsigned(p.physical_heads)) +
           ",\"sector\":" + std::to_string(d.sector) + ",\"kind\":" + JsonString(pc::DefectKindName(d.kind)) + "}";
  }
  return out + "]";
}

// The AT BIOS drive types with the image's BIOS geometry.
std::vector<int> DriveTypesOf(const Profile& p) {
  std::vector<int> numbers;
  for (const pc::DriveType& t : pc::AtDriveTypes())
    if (t.cylinders == p.cylinders && t.heads == p.heads && t.sectors == p.sectors) numbers.push_back(t.number);
  return numbers;
}

std::string NumberList(const std::vector<int>& numbers, const char* separator) {
  std::string out;
  for (size_t i = 0; i < numbers.size(); ++i) out += (i ? separator : "") + std::to_string(numbers[i]);
  return out;
}

// What the data's first sector holds: a FAT boot sector over the whole disk
// (*fat names its file system), or a partition table; false for neither
// (no 55AAh, or that sector cannot be read).
bool PartitionsOf(DiskImage& image, std::vector<pc::PartitionEntry>* entries, std::string* fat, uint32_t* fat_sectors) {
  std::vector<uint8_t> sector(512);
  entries->clear();
  if (!image.ReadLogicalSector(0, 0, 1, sector.data())) return false;
  *fat = pc::FatBootSector(sector.data(), fat_sectors);
  return fat->empty() && pc::ReadPartitionTable(sector.data(), entries);
}

std::string PartitionText(const pc::PartitionEntry& e, uint64_t disk_sectors) {
  char type[8];
  std::snprintf(type, sizeof type, "%02Xh", unsigned(e.type));
  const std::string name = pc::PartitionTypeName(e.type);
  std::string text = std::to_string(e.entry) + ": type " + type + (name.empty() ? "" : " " + name) + ", start " +
                     std::to_string(e.start) + ", " + std::to_string(e.sectors) + " sectors";
  if (e.bootable) text += ", bootable";
  if (uint64_t(e.start) + e.sectors > disk_sectors) text += ", reaches beyond the end of the disk";
  return text;
}

std::string PartitionsJson(const std::vector<pc::PartitionEntry>& entries) {
  std::string out = "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    const pc::PartitionEntry& e = entries[i];
    out += (i ? "," : "");
    out += "{\"entry\":" + std::to_string(e.entry) + ",\"type\":" + std::to_string(e.type) +
           ",\"bootable\":" + (e.bootable ? "true" : "false") + ",\"start\":" + std::to_string(e.start) +
           ",\"sectors\":" + std::to_string(e.sectors) + "}";
  }
  return out + "]";
}

// What the program's adjustment leaves as it is: the physical tracks before
// the one its start track lies on and after the one of its last track.
struct Untouched {
  bool adjusts = false;
  uint32_t first_logical = 0, last_logical = 0;    // the tracks it reformats
  uint32_t first_physical = 0, last_physical = 0;  // the physical tracks their formats lay out
  std::vector<std::pair<uint32_t, uint32_t>> ranges;  // physical tracks never formatted
  std::string why;
};

Untouched UntouchedTracks(const Profile& p, uint32_t physical_tracks) {
  Untouched u;
  u.adjusts = pc::AdjustedTracksOf(p, &u.first_logical, &u.last_logical);
  if (!u.adjusts) {
    u.ranges.push_back({0, physical_tracks - 1});
    u.why = "no sector format fits this disk: the program ends at its format test and adjusts nothing";
    return u;
  }
  auto physical = [&](uint32_t t) { return pc::Translate(p, int(t / unsigned(p.heads)), int(t % unsigned(p.heads)), 1).track; };
  u.first_physical = physical(u.first_logical);
  u.last_physical = physical(u.last_logical);
  if (u.first_physical > 0) u.ranges.push_back({0, u.first_physical - 1});
  if (u.last_physical + 1 < physical_tracks) u.ranges.push_back({u.last_physical + 1, physical_tracks - 1});
  u.why = "the adjustment reformats logical tracks " + std::to_string(u.first_logical) + "-" +
          std::to_string(u.last_logical) + " only, from its start track (the " +
          (p.sectors == p.physical_sectors ? "first of cylinder 1" : "fourth of cylinder 1 behind a translating controller") +
          ") to the third from the end (the last whose read-ahead, two tracks on, stays on the disk)";
  return u;
}

int Info(const std::string& path, bool json) {
  int code = kDone;
  auto image = OpenImage(path, pc::ImageAccess::Look, &code);
  if (!image) return code;
  const Profile& p = image->GetProfile();
  // Runs of physical tracks with the same interleave.
  struct Run {
    TrackFacts first, last;
    TrackFacts first_logical, last_logical;  // the run's tracks that hold logical sectors
  };
  std::vector<Run> runs;
  for (uint32_t t = 0; t < image->PhysicalTracks(); ++t) {
    TrackFacts f = FactsOf(*image, t);
    if (runs.empty() || runs.back().first.interleave != f.interleave) runs.push_back(Run{f, f, f, f});
    Run& run = runs.back();
    run.last = f;
    if (f.has_logical) {
      if (!run.first_logical.has_logical) run.first_logical = f;
      run.last_logical = f;
    }
  }
  const std::vector<int> drive_types = DriveTypesOf(p);
  const pc::InterleaveSurvey survey = pc::SurveyInterleaves(p);
  std::vector<pc::PartitionEntry> partitions;
  std::string superfloppy;
  uint32_t superfloppy_sectors = 0;
  const bool has_table = PartitionsOf(*image, &partitions, &superfloppy, &superfloppy_sectors);
  const Untouched untouched = UntouchedTracks(p, image->PhysicalTracks());
  // The first and the last track of a range that hold logical sectors.
  auto logical_of = [&](uint32_t first, uint32_t last) {
    uint32_t lo = first, hi = last, a, b;
    while (lo < last && !pc::LogicalTracksOn(p, lo, &a, &b)) ++lo;
    while (hi > lo && !pc::LogicalTracksOn(p, hi, &a, &b)) --hi;
    TrackFacts f = FactsOf(*image, lo), l = FactsOf(*image, hi);
    f.track = first;
    l.track = last;
    return std::pair(f, l);
  };
  const pc::LossRecord losses = image->Losses();
  if (json) {
    std::cout << "{\"image\":" << JsonString(path) << ",\"profile\":" << JsonString(p.name) << ","
              << ProfileMembers(p) << ",\"format_class\":" << JsonNumberOrNull(p.format_class != 0, p.format_class)
              << ",\"optimal_interleave\":" << JsonNumberOrNull(survey.optimum != 0, survey.optimum)
              << ",\"drive_types\":[" << NumberList(drive_types, ",") << "]";
    std::cout << ",\"partitions\":" << (has_table ? PartitionsJson(partitions) : "null") << ",\"superfloppy\":"
              << (superfloppy.empty() ? "null"
                                      : "{\"file_system\":" + JsonString(superfloppy) +
                                            ",\"sectors\":" + std::to_string(superfloppy_sectors) + "}")
              << ",\"logical_tracks\":" << p.LogicalTracks() << ",\"physical_tracks\":" << image->PhysicalTracks()
              << ",\"raw_bytes\":" << p.RawBytes() << ",\"first_sector_id\":" << p.first_sector_id
              << ",\"capture\":"
              << (image->GetCapture().Present()
                      ? "{\"format\":" + JsonString(image->GetCapture().format) +
                            ",\"bit_rate_hz\":" + std::to_string(image->GetCapture().bit_rate_hz) +
                            ",\"note\":" + JsonString(image->GetCapture().note) + "}"
                      : std::string("null"))
              << ",\"defects\":" << DefectsJson(p, image->Defects())
              << ",\"lost\":" << pc::LossRecordJson(p, losses) << ",\"in_use\":" << InUseJson(*image)
              << ",\"interleave_runs\":[";
    for (size_t i = 0; i < runs.size(); ++i)
      std::cout << (i ? "," : "") << "{\"first\":" << runs[i].first.track << ",\"last\":" << runs[i].last.track
                << LogicalJson(runs[i].first_logical, runs[i].last_logical)
                << ",\"interleave\":" << JsonNumberOrNull(runs[i].first.interleave != 0, runs[i].first.interleave)
                << "}";
    std::cout << "],\"adjustment\":{\"first_logical\":"
              << JsonNumberOrNull(untouched.adjusts, untouched.first_logical)
              << ",\"last_logical\":" << JsonNumberOrNull(untouched.adjusts, untouched.last_logical)
              << ",\"first\":" << JsonNumberOrNull(untouched.adjusts, untouched.first_physical)
              << ",\"last\":" << JsonNumberOrNull(untouched.adjusts, untouched.last_physical) << ",\"untouched\":[";
    for (size_t i = 0; i < untouched.ranges.size(); ++i) {
      const auto [first, last] = logical_of(untouched.ranges[i].first, untouched.ranges[i].second);
      std::cout << (i ? "," : "") << "{\"first\":" << first.track << ",\"last\":" << last.track
                << LogicalJson(first, last) << "}";
    }
    std::cout << "],\"why\":" << JsonString(untouched.why) << "}}\n";
    return kDone;
  }
  std::printf("image        %s\n", path.c_str());
  std::printf("profile      %s: %s controller, host %s\n", p.name.c_str(), p.ControllerName().c_str(), p.host.c_str());
  if (p.Composed())
    std::printf("parts        machine %s, controller %s, drive %s\n", p.machine.c_str(), p.controller.c_str(),
                p.drive.c_str());
  std::printf("geometry     %d cylinders, %d heads, %d sectors per track (BIOS%s%s); physical %d/%d/%d\n",
              p.cylinders, p.heads, p.sectors, drive_types.empty() ? "" : ", AT drive type ",
              NumberList(drive_types, " and ").c_str(), p.physical_cylinders, p.physical_heads, p.physical_sectors);
  std::printf("size         %u logical tracks, %u physical tracks, %llu bytes of data\n", p.LogicalTracks(),
              image->PhysicalTracks(), (unsigned long long)p.RawBytes());
  if (p.seek_full_ns)
    std::printf("timing       %d rpm, call %ld us, turnaround %ld us, request overhead %ld us, sector to or from the "
                "host %ld us, seek %.1f ms one cylinder, %.1f ms average, %.1f ms full stroke\n",
                p.rpm, Us(p.call_cost_ns), Us(p.turnaround_ns), Us(p.request_overhead_ns), Us(p.host_sector_ns),
                double(p.seek_track_ns) / 1e6, double(p.seek_average_ns) / 1e6, double(p.seek_full_ns) / 1e6);
  else
    std::printf("timing       %d rpm, call %ld us, turnaround %ld us, request overhead %ld us, seek %ld us + %ld us "
                "per cylinder\n",
                p.rpm, Us(p.call_cost_ns), Us(p.turnaround_ns), Us(p.request_overhead_ns), Us(p.seek_settle_ns),
                Us(p.seek_per_cylinder_ns));
  if (p.fewest_interleave > 1)
    std::printf("lays         no order tighter than %d:1 (a format asked for less lays %d:1)\n", p.fewest_interleave,
                p.fewest_interleave);
  if (image->GetCapture().Present())
    std::printf("capture      %s emulation file of a real drive, sector IDs from %d%s%s\n",
                image->GetCapture().format.c_str(), p.first_sector_id, image->GetCapture().note.empty() ? "" : "; note: ",
                image->GetCapture().note.c_str());
  std::printf("factory      interleave %d, format class %s\n", p.factory_interleave,
              p.format_class ? std::to_string(p.format_class).c_str() : "none");
  std::printf("optimum      interleave %s (the disk model's fastest for this geometry and host)\n",
              survey.optimum ? std::to_string(survey.optimum).c_str() : "none: no sector format fits");
  if (!superfloppy.empty())
    std::printf("partitions   none: sector 0 holds a %s boot sector without partitions (a \"superfloppy\" of %u "
                "sectors)\n",
                superfloppy.c_str(), unsigned(superfloppy_sectors));
  else if (!has_table)
    std::printf("partitions   none: sector 0 carries no 55AAh signature\n");
  if (has_table && partitions.empty()) std::printf("partitions   none: the table in sector 0 is empty\n");
  for (const pc::PartitionEntry& e : partitions)
    std::printf("partition    %s\n", PartitionText(e, p.LogicalSectors()).c_str());
  std::printf("defects      %zu\n", image->Defects().size());
  for (const pc::Defect& d : image->Defects()) std::printf("             %s\n", DefectText(p, d).c_str());
  if (losses.count == 0)
    std::printf("lost data    none\n");
  else
    std::printf("lost data    %u track%s, formatted and never written back (korvalin-disk lost %s clear forgets "
                "them)\n",
                losses.count, losses.count == 1 ? "" : "s", path.c_str());
  for (const pc::LostTrack& t : losses.listed) std::printf("             %s\n", pc::LostTrackText(p, t).c_str());
  if (losses.Unlisted()) std::printf("             %s\n", UnlistedText(losses).c_str());
  if (image->Writer() != 0) std::printf("in use       %s\n", InUseText(*image).c_str());
  for (const Run& r : runs)
    std::printf("interleave   tracks %u-%u (%s): %s\n", r.first.track, r.last.track,
                LogicalText(r.first_logical, r.last_logical).c_str(),
                r.first.interleave ? std::to_string(r.first.interleave).c_str() : "irregular");
  std::string ranges;
  for (size_t i = 0; i < untouched.ranges.size(); ++i) {
    const auto [first, last] = logical_of(untouched.ranges[i].first, untouched.ranges[i].second);
    ranges += (i ? " and " : "") + std::to_string(first.track) + "-" + std::to_string(last.track) + " (" +
              LogicalText(first, last) + ")";
  }
  std::printf("untouched    tracks %s keep the interleave they have: %s\n",
              ranges.empty() ? "none" : ranges.c_str(), untouched.why.c_str());
  return kDone;
}

int Layout(const std::string& path, long track, bool json) {
  int code = kDone;
  auto image = OpenImage(path, pc::ImageAccess::Look, &code);
  if (!image) return code;
  if (track >= long(image->PhysicalTracks()))
    return Fail(kUsage, "track " + std::to_string(track) + " is outside 0.." +
                            std::to_string(image->PhysicalTracks() - 1) + " (physical tracks)");
  const uint32_t from = track < 0 ? 0 : uint32_t(track);
  const uint32_t to = track < 0 ? image->PhysicalTracks() : from + 1;
  // Beside a writer the note goes to standard error, the tracks' lines stay as they are.
  if (!json && image->Writer() != 0)
    std::cerr << "korvalin-disk: " << path << " is in use " << InUseText(*image) << "\n";
  if (json) std::cout << "{\"in_use\":" << InUseJson(*image) << ",\"tracks\":[";
  for (uint32_t t = from; t < to; ++t) {
    TrackFacts f = FactsOf(*image, t);
    const pc::TrackLayout& layout = image->Layout(t);
    bool flagged = false;
    for (int p = 0; p < layout.positions; ++p) flagged |= layout.flag[size_t(p)] != 0;
    if (json) {
      std::cout << (t == from ? "" : ",") << "{\"track\":" << t << ",\"cylinder\":" << f.cylinder
                << ",\"head\":" << f.head << LogicalJson(f, f) << ",\"order\":[";
      for (int p = 0; p < layout.positions; ++p) std::cout << (p ? "," : "") << unsigned(layout.id[size_t(p)]);
      std::cout << "]";
      if (flagged) {
        std::cout << ",\"flags\":[";
        for (int p = 0; p < layout.positions; ++p) std::cout << (p ? "," : "") << unsigned(layout.flag[size_t(p)]);
        std::cout << "]";
      }
      std::cout << ",\"interleave\":" << JsonNumberOrNull(f.interleave != 0, f.interleave)
                << ",\"blank\":" << (image->Blank(t) ? "true" : "false") << "}";
    } else {
      std::printf("track %u (cylinder %d, head %d; %s) interleave %s%s:", t, f.cylinder, f.head,
                  LogicalText(f, f).c_str(), f.interleave ? std::to_string(f.interleave).c_str() : "irregular",
                  image->Blank(t) ? ", freshly formatted" : "");
      // A flagged position shows its flag after the ID.
      for (int p = 0; p < layout.positions; ++p) {
        std::printf(" %u", unsigned(layout.id[size_t(p)]));
        if (layout.flag[size_t(p)]) std::printf("/%02Xh", unsigned(layout.flag[size_t(p)]));
      }
      std::printf("\n");
    }
  }
  if (json) std::cout << "]}\n";
  return kDone;
}

// --- export and import ---------------------------------------------------------------

// Neither beside a writer: an export would take the tracks it holds in
// memory as they stand in the file, an import would be overwritten by it.
int ExportImport(const std::string& path, const std::string& raw, bool import, bool wait, bool emulation = false,
                 const std::string& format = "") {
  std::string error;
  host::ProtectImage(path);
  if (!import && !host::CheckOutputPath(raw, &error, host::OutputTarget::RegularOnly)) return Fail(kUsage, error);
  if (emulation && !format.empty() && !pc::FindMfmFormat(format))
    return Fail(kUsage, "unknown emulation format \"" + format + "\" (" + pc::MfmFormatNames() + ")");
  int code = kDone;
  auto image = OpenImage(path, import ? pc::ImageAccess::Write : pc::ImageAccess::Read, &code,
                         std::string(import ? "import" : "export") + " it when that run has ended (or give --wait)",
                         wait);
  if (!image) return code;
  long missing = 0;
  bool ok;
  if (import) {
    ok = image->ImportRaw(raw, &error, &missing);
  } else {
    host::OutputFile out;
    ok = out.Open(raw, &error, host::OutputTarget::RegularOnly) &&
         (emulation ? pc::WriteEmulationFile(*image, format, out.fd(), raw, &error)
                    : image->ExportRaw(out.fd(), raw, &error, &missing)) &&
         out.Commit(&error);
  }
  if (!ok) return Fail(kUsage, error);
  const pc::LossRecord losses = image->Losses();
  if (!import && losses.count > 0)
    std::cerr << "korvalin-disk: " << path << ": " << pc::LossSummary(image->GetProfile(), losses)
              << " and are exported as they stand (korvalin-disk lost " << path << " lists them)\n";
  if (missing > 0)
    return Fail(kDamaged, std::to_string(missing) + " sector" + (missing == 1 ? " was" : "s were") +
                              " missing on their tracks" + (import ? " and could not be imported" : " (exported as F6h)"));
  return kDone;
}

// --- defects ------------------------------------------------------------------------

int Defects(const std::string& path, const std::string& action, long track, long sector, const std::string& kind_name,
            bool json) {
  int code = kDone;
  auto image = OpenImage(path, action == "list" ? pc::ImageAccess::Look : pc::ImageAccess::Write, &code);
  if (!image) return code;
  const Profile& p = image->GetProfile();
  if (track >= long(image->PhysicalTracks()))
    return Fail(kUsage, "track " + std::to_string(track) + " is outside 0.." +
                            std::to_string(image->PhysicalTracks() - 1) + " (physical tracks)");
  const long last_id = p.first_sector_id + p.physical_sectors - 1;
  if (sector != -1 && (sector < p.first_sector_id || sector > last_id))
    return Fail(kUsage, "sector " + std::to_string(sector) + " is outside " + std::to_string(p.first_sector_id) +
                            ".." + std::to_string(last_id));
  std::vector<pc::Defect> defects = image->Defects();
  std::string error;
  if (action == "list") {
    if (json) {
      std::cout << "{\"defects\":" << DefectsJson(p, defects) << "}\n";
    } else {
      if (defects.empty()) std::printf("no defects\n");
      for (const pc::Defect& d : defects) std::printf("%s\n", DefectText(p, d).c_str());
    }
    return kDone;
  }
  auto matches = [&](const pc::Defect& d) {
    return (track < 0 || d.track == uint32_t(track)) && (sector < 0 || d.sector == uint8_t(sector));
  };
  if (action == "add") {
    pc::DefectKind kind;
    if (track < 0 || sector < 0 || kind_name.empty())
      return Fail(kUsage, "defect add needs --track, --sector and --kind");
    if (!pc::ParseDefectKind(kind_name, &kind))
      return Fail(kUsage, "unknown defect kind \"" + kind_name + "\" (read, write or transient)");
    // One defect a sector: a new kind replaces the old one.
    std::erase_if(defects, matches);
    defects.push_back(pc::Defect{uint32_t(track), uint8_t(sector), kind});
  } else {
    std::erase_if(defects, matches);
  }
  if (!image->SetDefects(defects, &error)) return Fail(kUsage, error);
  return kDone;
}

// --- lost tracks ------------------------------------------------------------------

int Lost(const std::string& path, const std::string& action, bool json) {
  int code = kDone;
  if (action == "clear") {
    auto image = OpenImage(path, pc::ImageAccess::Write, &code, "clear it when that run has ended");
    if (!image) return code;
    const uint32_t count = image->Losses().count;
    std::string error;
    if (!image->ClearLosses(&error)) return Fail(kUsage, error);
    std::printf("%s: %s\n", path.c_str(),
                count ? ("the record of " + std::to_string(count) + " lost track" + (count == 1 ? "" : "s") +
                         " is cleared").c_str()
                      : "no lost track recorded");
    return kDone;
  }
  auto image = OpenImage(path, pc::ImageAccess::Look, &code);
  if (!image) return code;
  const Profile& p = image->GetProfile();
  const pc::LossRecord losses = image->Losses();
  if (json) {
    std::cout << "{\"lost\":" << pc::LossRecordJson(p, losses) << ",\"in_use\":" << InUseJson(*image) << "}\n";
    return kDone;
  }
  if (losses.count == 0) std::printf("no track lost its data\n");
  for (const pc::LostTrack& t : losses.listed) std::printf("%s\n", pc::LostTrackText(p, t).c_str());
  if (losses.Unlisted()) std::printf("%s\n", UnlistedText(losses).c_str());
  if (image->Writer() != 0) std::printf("in use %s\n", InUseText(*image).c_str());
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  // A write beyond `ulimit -f` fails with its reason instead of killing the tool.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"korvalin-disk: image files of the emulated fixed disks"};
  host::UsePlainHelp(app);
  app.set_version_flag("--version", "korvalin-disk 1.5");
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "help for every command");

  bool json = false;
  std::string image, raw, profile{pc::kDefaultProfile}, content = "pattern", action, kind, emulation_format;
  bool emulation = false;
  int interleave = 0;
  long track = -1, sector = -1;
  bool force = false, wait = false;

  auto* profiles = app.add_subcommand("profiles", "the built-in profiles and the interleave the model finds fastest");
  profiles->add_flag("--json", json, "JSON output");
  auto* machines = app.add_subcommand("machines", "the catalogue's machines, their facts and what they shipped with");
  machines->add_flag("--json", json, "JSON output");
  auto* controllers = app.add_subcommand("controllers", "the catalogue's disk controllers and their facts");
  controllers->add_flag("--json", json, "JSON output");
  auto* drives = app.add_subcommand("drives", "the catalogue's drives and their data-sheet figures");
  drives->add_flag("--json", json, "JSON output");

  auto* create = app.add_subcommand("create", "a new image, formatted and filled");
  create->add_option("IMAGE", image, "the image file")->required();
  auto* profile_option =
      create->add_option("--profile", profile, "the profile, default at-mfm (korvalin-disk profiles)")->type_name("NAME");
  pc::GeometryChoice choice;
  create->add_option("--geometry", choice.geometry, "BIOS geometry C/H/S instead of the profile's")->type_name("C/H/S");
  create->add_option("--drive-type", choice.drive_type, "BIOS geometry of an AT BIOS drive type (1-14, 16-23)")
      ->type_name("N");
  create->add_option("--physical", choice.physical, "physical geometry C/H/P of a translating profile")
      ->type_name("C/H/P");
  create->add_option("--machine", choice.machine, "compose the disk: a machine of the catalogue (korvalin-disk machines)")
      ->type_name("M");
  create->add_option("--controller", choice.controller, "its disk controller (default: the one it shipped with)")
      ->type_name("C");
  create->add_option("--drive", choice.drive, "its drive (default: the one it shipped with)")->type_name("D");
  create->add_option("--interleave", interleave, "interleave of every track (default: the factory interleave)")
      ->type_name("N")
      ->check(CLI::Range(1, pc::kMaxPositions - 1));
  create->add_option("--content", content, "pattern (the default), zero, raw:FILE or emulation:FILE")->type_name("KIND");
  create->add_option("--emulation-format", emulation_format,
                     "the controller format of an emulation file (default: found on its first tracks)")
      ->type_name("NAME");
  create->add_flag("--json", json, "JSON output (emulation:FILE: the sectors read, track by track)");
  create->add_flag("--force", force, "replace an existing file");

  auto* info = app.add_subcommand("info", "profile, geometry, parameters and interleave of an image");
  info->add_option("IMAGE", image, "the image file")->required();
  info->add_flag("--json", json, "JSON output");

  auto* layout = app.add_subcommand("layout", "the physical sector order of each track");
  layout->add_option("IMAGE", image, "the image file")->required();
  layout->add_option("--track", track, "one physical track only")->type_name("T")->check(CLI::NonNegativeNumber);
  layout->add_flag("--json", json, "JSON output");

  auto* exporter = app.add_subcommand("export", "the disk's logical data as a raw image, or the disk as an emulation file");
  exporter->add_option("IMAGE", image, "the image file")->required();
  exporter->add_option("FILE", raw, "the raw image (or emulation file) to write")->required();
  auto* emulation_flag = exporter->add_flag("--emulation", emulation,
                                            "an emulation file of the MFM reader/emulator board instead");
  exporter->add_option("--emulation-format", emulation_format,
                       "its controller format (default: the one it came in, else TANDY_16B)")
      ->type_name("NAME")
      ->needs(emulation_flag);
  exporter->add_flag("--wait", wait, "wait until a run that has the image in use has ended");

  auto* importer = app.add_subcommand("import", "a raw image's data onto the disk, keeping its layout");
  importer->add_option("IMAGE", image, "the image file")->required();
  importer->add_option("RAWFILE", raw, "the raw image to read")->required();
  importer->add_flag("--wait", wait, "wait until a run that has the image in use has ended");

  auto* defect = app.add_subcommand("defect", "list, add or clear defective sectors (physical track, sector ID)");
  defect->add_option("IMAGE", image, "the image file")->required();
  defect->add_option("ACTION", action, "list, add or clear")->required()->check(CLI::IsMember({"list", "add", "clear"}));
  defect->add_option("--track", track, "physical track")->type_name("T")->check(CLI::NonNegativeNumber);
  defect->add_option("--sector", sector, "sector ID")->type_name("S")->check(CLI::NonNegativeNumber);
  defect->add_option("--kind", kind, "read, write or transient")->type_name("KIND");
  defect->add_flag("--json", json, "JSON output (list)");

  auto* lost = app.add_subcommand("lost", "the tracks that lost their data in an interrupted run; clear forgets them");
  lost->add_option("IMAGE", image, "the image file")->required();
  lost->add_option("ACTION", action, "list (the default) or clear")->check(CLI::IsMember({"list", "clear"}));
  lost->add_flag("--json", json, "JSON output (list)");

  if (std::optional<int> end = host::ParseCommandLine(app, argc, argv, "korvalin-disk")) return *end;

  if (profiles->parsed()) return Profiles(json);
  if (machines->parsed()) return Machines(json);
  if (controllers->parsed()) return Controllers(json);
  if (drives->parsed()) return Drives(json);
  if (create->parsed() && content.rfind("emulation:", 0) == 0)
    return CreateFromCapture(image, profile, profile_option->count() > 0, choice, interleave, content.substr(10),
                             emulation_format, force, json);
  if (create->parsed() && !emulation_format.empty())
    return Fail(kUsage, "--emulation-format is for --content emulation:FILE");
  if (create->parsed() && json) return Fail(kUsage, "create --json is for --content emulation:FILE");
  if (create->parsed())
    return Create(image, profile_option->count() > 0 ? profile : std::string(), choice, interleave, content, force);
  if (info->parsed()) return Info(image, json);
  if (layout->parsed()) return Layout(image, track, json);
  if (exporter->parsed()) return ExportImport(image, raw, false, wait, emulation, emulation_format);
  if (importer->parsed()) return ExportImport(image, raw, true, wait);
  if (defect->parsed()) return Defects(image, action, track, sector, kind, json);
  if (lost->parsed()) return Lost(image, action, json);
  return kUsage;
}
