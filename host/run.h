// The run itself: the emulated PC/AT on the plan's disks, with the mode's
// front-end, the trace, the stop signals and the power cut's record. At the
// program's waits for input it looks whether its images still have their
// names; a run whose image was deleted or replaced meanwhile stops at its
// safe point (exit code kImageGoneExitCode) and keeps the image's data.
#pragma once
#include <cstdint>
#include <memory>

#include "host/disk_plan.h"
#include "host/frontends.h"
#include "host/output/output_file.h"
#include "host/run_end.h"
#include "host/run_mode.h"
#include "pc/harddisk/fixed_disk.h"
#include "pc/machine.h"

namespace host {

class Run {
 public:
  Run(Mode mode, const Options& options, const DiskPlan& disks);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Opens the images onto the BIOS (none for the identification request)
  // and the trace, and starts the machine: the stop signals reach it, the
  // front-ends' audio hears its speaker, a power cut writes its record. One
  // line and exit code 2 when an image or the trace cannot be opened.
  int Open(const FrontEnds& frontends);

  pc::Machine& Machine() { return *machine_; }
  const pc::Profile* FirstDiskProfile() const { return profile_; }
  uint64_t WallNs() const;  // since the machine started

  // What the end-of-run routine reads of this run.
  RunRecord Record();

 private:
  void WatchImages(pc::Machine& m);

  Mode mode_;
  const Options& options_;
  DiskPlan plan_;
  pc::FixedDiskBios disks_;
  RewriteTimes rewrites_;
  const pc::Profile* profile_ = nullptr;
  // The trace appears whole when the run ends (also at a power cut or a
  // signal's safe stop); it outlives the machine that writes to it.
  OutputFile trace_;
  const VgaFont* font_ = nullptr;
  std::unique_ptr<pc::Machine> machine_;
  uint64_t wall_start_ = 0;
  uint64_t last_watch_ = 0;
};

}  // namespace host
