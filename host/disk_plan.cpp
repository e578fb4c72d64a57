#include "host/disk_plan.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/output/output_file.h"
#include "pc/harddisk/disk_image.h"
#include "pc/harddisk/lost_tracks.h"

namespace host {

namespace fs = std::filesystem;

namespace {

std::string DirectoryOf(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tracks an earlier run left without their data: the program would take
// their filler for data, so the user hears of them before it starts.
void SayEarlierLosses(const pc::DiskImage& image) {
  const pc::LossRecord losses = image.Losses();
  if (losses.count == 0) return;
  std::fprintf(stderr, "korvalin: %s: %s in an earlier run (korvalin-disk lost %s lists them)\n",
               image.Path().c_str(), pc::LossSummary(image.GetProfile(), losses).c_str(), image.Path().c_str());
}

}  // namespace

int PlanDisks(Mode mode, const Options& o, DiskPlan* plan) {
  plan->default_disk0 = o.disk0.empty();
  plan->disk0 = plan->default_disk0 ? DefaultImagePath() : o.disk0;
  plan->disk1 = o.disk1;
  plan->profile = o.new_image_profile;
  if (mode == Mode::Identify) {
    ProtectImage(plan->disk0);
    if (!plan->disk1.empty()) ProtectImage(plan->disk1);
    return 0;
  }
  struct stat st;
  plan->create_disk0 = stat(plan->disk0.c_str(), &st) != 0;
  if (plan->create_disk0) {
    if (errno != ENOENT) return Fail("cannot use the image " + plan->disk0 + ": " + std::strerror(errno));
    // A mistyped path is no new disk: only the default image brings its folders.
    if (!plan->default_disk0 && !IsDirectory(DirectoryOf(plan->disk0)))
      return Fail("--disk0 " + plan->disk0 + " does not exist, and neither does the folder " +
                  DirectoryOf(plan->disk0) + " to create it in");
  } else if (S_ISDIR(st.st_mode)) {
    return Fail("the image " + plan->disk0 + " is a directory");
  }
  if (!plan->disk1.empty()) {
    if (stat(plan->disk1.c_str(), &st) != 0) return Fail("the second disk's image " + plan->disk1 + " does not exist");
    if (S_ISDIR(st.st_mode)) return Fail("the image " + plan->disk1 + " is a directory");
    if (SameFile(plan->disk1, plan->disk0)) return Fail("--disk0 and --disk1 are the same image " + plan->disk1);
  }
  ProtectImage(plan->disk0);
  if (!plan->disk1.empty()) ProtectImage(plan->disk1);
  return 0;
}

int CreateFirstImage(const DiskPlan& plan) {
  if (!plan.create_disk0) return 0;
  std::error_code ec;
  if (plan.default_disk0) fs::create_directories(DirectoryOf(plan.disk0), ec);
  std::string error;
  if (!pc::DiskImage::Create(plan.disk0, plan.profile, 0, "pattern", false, &error)) return Fail(error);
  std::fprintf(stderr, "korvalin: %s\n", pc::CreatedImageText(plan.disk0, plan.profile).c_str());
  return 0;
}

int OpenDisks(const DiskPlan& plan, pc::FixedDiskBios& disks, const pc::DiskImage** first) {
  std::string error;
  auto image = pc::DiskImage::Open(plan.disk0, &error);
  if (!image) return Fail(error);
  SayEarlierLosses(*image);
  *first = image.get();
  disks.Attach(0, std::move(image));
  if (!plan.disk1.empty()) {
    auto second = pc::DiskImage::Open(plan.disk1, &error);
    if (!second) return Fail(error);
    SayEarlierLosses(*second);
    disks.Attach(1, std::move(second));
  }
  return 0;
}

}  // namespace host
