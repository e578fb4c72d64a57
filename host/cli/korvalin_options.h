// The korvalin command's options: their definitions (with the help page they
// make) and the checks of their values that need no mode, no disk and no
// front-end. Which mode takes which option is run_mode.h's table.
#pragma once
#include <optional>
#include <string>

#include "pc/harddisk/geometry.h"
#include "pc/harddisk/profiles.h"

namespace host {

struct Options {
  std::string disk0, disk1;           // empty: the default image; no second disk
  std::string profile;  // empty: at-mfm, unless --machine composes the disk
  pc::GeometryChoice geometry;        // for an image created now
  std::string speed;                  // as typed: N, "max", or empty
  std::string script;
  std::string screen_dump, screenshot, trace, report;
  std::string help_dir;
  std::string power_fail_after;       // as typed
  bool mono = false, quiet = false, demo = false;
  bool window = false, aspect = false, sound = false;
  int scale = 0, volume = 50;
  unsigned dos_memory = 640;
  std::string dos_argument;

  // Set by the checks from what was typed.
  std::optional<double> speed_factor;  // unset: the mode's default; 0: max
  long power_fail_requests = 0;        // 0: off
  pc::Profile new_image_profile;       // --profile with --geometry or --drive-type applied
};

// The image drive 80h has when --disk0 is not given.
std::string DefaultImagePath();

// Parses and checks the command line. A bad option or value ends the command
// with one line on standard error and exit code 2, --help and --version with
// their pages: the code is returned; nothing when the run goes on.
std::optional<int> ParseKorvalinCommandLine(int argc, char** argv, Options* options);

// The DOS argument asks for the toolkit's identification line (VESKA, *FS*,
// KEY in any case), or selects the second disk (D:).
bool IdentificationRequested(const std::string& dos_argument);
bool SecondDiskSelected(const std::string& dos_argument);

// "korvalin: MESSAGE" on standard error; returns exit code 2.
int Fail(const std::string& message);

}  // namespace host
