// The demonstration run. Its user watches the screen as a person would and
// answers what the chain asks; the comparison reads the copy's data before
// and after through the image tool's own export.
#include "host/demo.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/cli/korvalin_options.h"
#include "host/frontend/dump.h"
#include "host/frontend/keys.h"
#include "host/frontend/pacing.h"
#include "pc/harddisk/disk_image.h"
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

// The analysis screen is complete when its last line asks for a key. Only
// the first cells of that row are looked at, since the question is asked at
// every call into the hardware.
bool AnalysisReady(pc::Machine& m) {
  static constexpr char kLabel[] = "Analysis ready";
  const uint8_t* row = m.Screen() + 2 * kScreenColumns * (kScreenRows - 1);
  for (size_t i = 0; i + 1 < sizeof kLabel; ++i)
    if (row[2 * i] != uint8_t(kLabel[i]) || row[2 * i + 1] != kDarkGreyOnGrey) return false;
  return true;
}

bool ReadAll(const std::string& path, std::vector<char>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The image's logical data into `raw`, read beside the run's own open image.
bool Export(const std::string& image, const std::string& raw, std::string* error) {
  auto reader = pc::DiskImage::Open(image, error, nullptr, false);
  long missing = 0;
  return reader && reader->ExportRaw(raw, error, &missing);
}

}  // namespace

class Demo::Player : public pc::FrontEnd {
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
    if (analysis.empty() && AnalysisReady(m)) analysis = DumpText(Snapshot(m));
  }

  // --speed N paces the demonstration as any run.
  void Sleep(pc::Machine& m, uint64_t ahead_ns) override { CatchUp(m, ahead_ns, pause_); }

 private:
  int waits_ = 0;
  NoInput pause_;
};

Demo::Demo() : user_(std::make_unique<Player>()) {}

Demo::~Demo() {
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

pc::FrontEnd& Demo::User() { return *user_; }

int Demo::Prepare(DiskPlan* plan) {
  std::string tmpl = (fs::temp_directory_path() / "korvalin-demo-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return Fail("cannot make a scratch folder for the demonstration");
  folder_ = tmpl;
  original_ = plan->disk0;
  scratch_ = folder_ + "/scratch.img";
  // Read as an export reads it: never beside a writer, which holds tracks
  // in memory that the file does not have yet, and no writer starts under
  // the copy.
  std::string error;
  pc::ImageFailure failure = pc::ImageFailure::None;
  auto original = pc::DiskImage::Open(original_, pc::ImageAccess::Read, &error, &failure);
  if (!original)
    return Fail(failure == pc::ImageFailure::InUse ? error + ": start the demonstration when that run has ended"
                                                   : error);
  std::error_code ec;
  fs::copy_file(original_, scratch_, ec);
  original.reset();
  if (ec) return Fail("cannot copy " + original_ + ": " + ec.message());
  if (!Export(scratch_, folder_ + "/before.raw", &error)) return Fail(error);
  plan->disk0 = scratch_;
  return 0;
}

ProgramEnd Demo::Verdict(const ProgramEnd& end, const pc::Profile& profile, uint64_t emulated_ns, uint64_t wall_ns) {
  std::printf("KORVALIN demonstration on a scratch copy of %s (profile %s)\n\n", original_.c_str(),
              profile.Label().c_str());
  std::printf("The main screen before:\n%s\n", user_->before.c_str());
  std::printf("The analysis screen:\n%s\n", user_->analysis.c_str());
  std::printf("The main screen after:\n%s\n", user_->after.c_str());
  std::printf("Emulated time %.1f s, wall time %.2f s.\n", double(emulated_ns) / 1e9, double(wall_ns) / 1e9);

  // Compare every sector of the disk before and after.
  std::string error;
  std::vector<char> a, b;
  if (!Export(scratch_, folder_ + "/after.raw", &error) || !ReadAll(folder_ + "/before.raw", &a) ||
      !ReadAll(folder_ + "/after.raw", &b))
    return {2, end.notes + "korvalin: " + error + "\n"};
  const long sectors = long(a.size() / 512);
  long differ = 0, first = -1;
  for (long s = 0; s < sectors; ++s)
    if (size_t(s + 1) * 512 > b.size() || std::memcmp(&a[size_t(s) * 512], &b[size_t(s) * 512], 512) != 0) {
      if (first < 0) first = s;
      ++differ;
    }
  if (differ == 0 && end.code == 0 && !user_->after.empty()) {
    std::printf("Data: all %ld sectors kept.\n", sectors);
    return {0, end.notes};
  }
  if (differ) {
    const long spt = profile.sectors, heads = profile.heads;
    std::printf("Data: %ld of %ld sectors differ; the first at cylinder %ld, head %ld, sector %ld.\n", differ, sectors,
                first / (spt * heads), (first / spt) % heads, first % spt + 1);
  } else {
    std::printf("Data: all %ld sectors kept, but the chain did not end normally (exit code %d).\n", sectors, end.code);
  }
  // A signal's stop keeps its own exit code, as in every run.
  return {end.code > 128 ? end.code : 1, end.notes};
}

}  // namespace host
