// Planning the disks of a run. Every path is checked first, and only then,
// once every other argument is sound too, is drive 80h's image created (if it
// has to be) and are the images opened: an error found before that point
// leaves every disk as it was.
#pragma once
#include <cstdint>
#include <string>

#include "host/cli/korvalin_options.h"
#include "host/run_mode.h"
#include "pc/harddisk/fixed_disk.h"
#include "pc/harddisk/profiles.h"

namespace host {

struct DiskPlan {
  std::string disk0;           // the image of drive 80h
  std::string disk1;           // of drive 81h; empty: none
  bool create_disk0 = false;   // it does not exist yet
  bool default_disk0 = false;  // it is the default image, created with its folders
  pc::Profile profile;         // for an image created now
};

// Checks the images the options name. An explicit --disk0 that does not
// exist is created only in an existing folder; --disk1 must exist, and be
// another image than --disk0. Every image of the plan is protected from the
// outputs from now on (host/output/output_file.h). The identification request
// looks at no disk: its images are only protected.
int PlanDisks(Mode mode, const Options& options, DiskPlan* plan);

// Drive 80h's image, created now when the plan found none; says so on
// standard error.
int CreateFirstImage(const DiskPlan& plan);

// Opens the plan's images onto the fixed-disk BIOS. `first` is drive 80h's.
int OpenDisks(const DiskPlan& plan, pc::FixedDiskBios& disks, const pc::DiskImage** first);

}  // namespace host
