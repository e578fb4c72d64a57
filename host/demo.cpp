// The demonstration run: F1 on a scratch copy of the disk, answered by a
// front-end that plays the user, then a sector-by-sector comparison of the
// disk's contents before and after.
#include "host/demo.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/frontend/dump.h"
#include "host/frontend/keys.h"
#include "pc/harddisk/disk_image.h"
#include "pc/harddisk/fixed_disk.h"
#include "pc/machine.h"
#include "shell/shell.h"
#include "ui/attributes.h"

namespace fs = std::filesystem;

namespace host {

namespace {

bool RowHas(const ScreenSnapshot& s, int row, const char* text) {
  return ScreenRowText(s, row).find(text) != std::string::npos;
}

bool ScreenHas(const ScreenSnapshot& s, const char* text) {
  for (int row = 1; row <= kScreenRows; ++row)
    if (RowHas(s, row, text)) return true;
  return false;
}

bool AnalysisReady(pc::Machine& m) {
  static constexpr char kLabel[] = "Analysis ready";
  const uint8_t* row = m.Screen() + 2 * kScreenColumns * (kScreenRows - 1);
  for (size_t i = 0; i + 1 < sizeof kLabel; ++i)
    if (row[2 * i] != uint8_t(kLabel[i]) || row[2 * i + 1] != kDarkGreyOnGrey) return false;
  return true;
}

// Plays the user: F1 at the main prompt, F1 at a confirmation, a key for any
// box that waits, and Esc once the chain is back at the main screen.
class DemoUser : public pc::FrontEnd {
 public:
  std::string before, analysis, after;

  void Idle(pc::Machine& m) override {
    if (++waits_ > 50) throw pc::ProgramExit{5};
    const ScreenSnapshot s = Snapshot(m);
    if (ScreenHas(s, "ARE YOU SURE")) {
      m.PushKey(*KeyWordByName("F1"));
    } else if (ScreenHas(s, "=>") && RowHas(s, 17, "F1 ......... Optimize Interleave")) {
      if (before.empty()) {
        before = DumpText(s);
        m.PushKey(*KeyWordByName("F1"));
      } else {
        after = DumpText(s);
        m.PushKey(*KeyWordByName("Esc"));
      }
    } else {
      m.PushKey(*KeyWordByName("Esc"));
    }
  }

  void Service(pc::Machine& m) override {
    // The analysis screen is complete when its last line asks for a key; the
    // first cells of that row are looked at directly, since this runs at every
    // call into the hardware.
    if (analysis.empty() && AnalysisReady(m)) analysis = DumpText(Snapshot(m));
  }

  void Sleep(pc::Machine&, uint64_t) override {}

 private:
  int waits_ = 0;
};

bool ReadAll(const std::string& path, std::vector<char>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int RunDemo(const std::string& disk0, const std::string& help_dir, double speed) {
  std::string error;
  char tmpl[] = "/tmp/korvalin-demo-XXXXXX";
  if (!mkdtemp(tmpl)) return std::fprintf(stderr, "korvalin: cannot make a scratch folder\n"), 2;
  const std::string folder = tmpl;
  const std::string scratch = folder + "/scratch.img";
  std::error_code ec;
  fs::copy_file(disk0, scratch, ec);
  if (ec) return std::fprintf(stderr, "korvalin: cannot copy %s: %s\n", disk0.c_str(), ec.message().c_str()), 2;

  int code = 0;
  long missing = 0;
  {
    auto image = pc::DiskImage::Open(scratch, &error);
    if (!image) return std::fprintf(stderr, "korvalin: %s\n", error.c_str()), 2;
    if (!image->ExportRaw(folder + "/before.raw", &error, &missing))
      return std::fprintf(stderr, "korvalin: %s\n", error.c_str()), 2;
  }
  auto image = pc::DiskImage::Open(scratch, &error);
  if (!image) return std::fprintf(stderr, "korvalin: %s\n", error.c_str()), 2;
  const pc::Profile profile = image->GetProfile();

  pc::MachineConfig config;
  config.call_cost_ns = profile.call_cost_ns;
  config.speed = speed;
  config.current_directory = help_dir;
  DemoUser user;
  const uint64_t wall_start = pc::WallNs();
  uint64_t emulated = 0;
  {
    pc::FixedDiskBios disks;  // closes the scratch image when the run is over
    disks.Attach(0, std::move(image));
    pc::Machine machine(config);
    disks.Install(machine);
    machine.SetFrontEnd(&user);
    try {
      ProgramEntry();
    } catch (const pc::ProgramExit& e) {
      code = e.code;
    }
    emulated = machine.Now();
  }
  const double wall = double(pc::WallNs() - wall_start) / 1e9;

  std::printf("KORVALIN demonstration on a scratch copy of %s (profile %s)\n\n", disk0.c_str(), profile.name.c_str());
  std::printf("The main screen before:\n%s\n", user.before.c_str());
  std::printf("The analysis screen:\n%s\n", user.analysis.c_str());
  std::printf("The main screen after:\n%s\n", user.after.c_str());
  std::printf("Emulated time %.1f s, wall time %.2f s.\n", double(emulated) / 1e9, wall);

  // Compare every sector of the disk before and after.
  auto after_image = pc::DiskImage::Open(scratch, &error);
  std::vector<char> a, b;
  if (!after_image || !after_image->ExportRaw(folder + "/after.raw", &error, &missing) ||
      !ReadAll(folder + "/before.raw", &a) || !ReadAll(folder + "/after.raw", &b)) {
    std::fprintf(stderr, "korvalin: %s\n", error.c_str());
    fs::remove_all(folder, ec);
    return 2;
  }
  const long sectors = long(a.size() / 512);
  long differ = 0, first = -1;
  for (long s = 0; s < sectors; ++s)
    if (size_t(s + 1) * 512 > b.size() || std::memcmp(&a[size_t(s) * 512], &b[size_t(s) * 512], 512) != 0) {
      if (first < 0) first = s;
      ++differ;
    }
  fs::remove_all(folder, ec);
  if (differ == 0 && code == 0 && !user.after.empty()) {
    std::printf("Data: all %ld sectors kept.\n", sectors);
    return 0;
  }
  if (differ) {
    const long spt = profile.sectors, heads = profile.heads;
    std::printf("Data: %ld of %ld sectors differ; the first at cylinder %ld, head %ld, sector %ld.\n", differ, sectors,
                first / (spt * heads), (first / spt) % heads, first % spt + 1);
  } else {
    std::printf("Data: all %ld sectors kept, but the chain did not end normally (exit code %d).\n", sectors, code);
  }
  return 1;
}

}  // namespace host
