#include "host/run.h"

#include <ctime>
#include <filesystem>

#include "host/signals.h"
#include "pc/harddisk/disk_image.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// The emulated DOS current directory: the working directory when it holds
// the help file, else the installed data directory.
std::string DefaultHelpDir() {
  std::error_code ec;
  if (fs::exists("ZEB.HLP", ec)) return ".";
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (fs::path dir : {exe.parent_path() / "share/korvalin", exe.parent_path().parent_path() / "share/korvalin"})
      if (fs::exists(dir / "ZEB.HLP", ec)) return dir.string();
  }
  return KORVALIN_DATA_DIR;
}

uint32_t TicksOfLocalTime() {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  return uint32_t(seconds * 1193182.0 / 65536.0);
}

}  // namespace

Run::Run(Mode mode, const Options& options, const DiskPlan& disks) : mode_(mode), options_(options), plan_(disks) {}

Run::~Run() {
  StopSignalsReach(nullptr);
  if (machine_) machine_->UseTrace(nullptr);
}

int Run::Open(const FrontEnds& frontends) {
  const Options& o = options_;
  pc::MachineConfig config;
  if (mode_ != Mode::Identify) {
    const pc::DiskImage* first = nullptr;
    if (int rc = OpenDisks(plan_, disks_, &first)) return rc;
    profile_ = &first->GetProfile();
    config.call_cost_ns = profile_->call_cost_ns;
  }
  config.mono = o.mono;
  config.dos_memory_kb = o.dos_memory;
  config.speed = SpeedOf(mode_, o);
  // A headless run starts the clock at 0, so that its screens and its
  // trace are the same every time.
  config.start_ticks = mode_ == Mode::Terminal || mode_ == Mode::Window ? TicksOfLocalTime() : 0;
  config.dos_argument = o.dos_argument;
  config.current_directory = o.help_dir.empty() ? DefaultHelpDir() : o.help_dir;
  config.power_fail_after = o.power_fail_requests;

  std::string error;
  if (!o.trace.empty() && !trace_.Open(o.trace, &error)) return Fail("--trace: " + error);
  font_ = frontends.Font();
  machine_ = std::make_unique<pc::Machine>(config);
  if (trace_.IsOpen()) machine_->UseTrace(trace_.Stream());
  disks_.Install(*machine_);
  disks_.SetObserver([this](const pc::DiskRequestSeen& r) { rewrites_.See(r); });
  StopSignalsReach(machine_.get());
  NoteUnwrittenAtAbruptEnd(UnwrittenOutputsNote(o));
  // The demonstration's disk is a scratch copy of its own.
  if (mode_ != Mode::Identify && mode_ != Mode::Demo)
    machine_->SetIdleWatch([this](pc::Machine& m) { WatchImages(m); });
  machine_->SetSpeakerListener(frontends.Speaker());
  machine_->SetPowerFailHook([this] { EndAtPowerCut(Record()); });
  wall_start_ = pc::WallNs();
  return 0;
}

// Once a second at the most: a stat of each image's path.
void Run::WatchImages(pc::Machine& m) {
  const uint64_t now = pc::WallNs();
  if (now - last_watch_ < pc::kNsPerSecond) return;
  last_watch_ = now;
  if (!ImagesKeepTheirNames(disks_)) m.RequestStopFor(kImageGoneExitCode);
}

uint64_t Run::WallNs() const { return pc::WallNs() - wall_start_; }

RunRecord Run::Record() {
  RunRecord r;
  r.options = &options_;
  r.machine = machine_.get();
  r.disks = mode_ == Mode::Identify ? nullptr : &disks_;
  r.profile = profile_;
  r.trace = trace_.IsOpen() ? &trace_ : nullptr;
  r.font = font_;
  r.rewrites = &rewrites_;
  r.wall_start = wall_start_;
  return r;
}

}  // namespace host
