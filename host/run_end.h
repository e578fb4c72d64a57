// The end of a run, for every mode: one routine writes every output (the
// trace, the screen dump, the screenshot, the report) and every line on
// standard error (a front-end's notes, the host's reasons for failed image
// writes, each lost sector, an image whose name no longer leads to it and
// where its data is kept, what a stop stopped, the DOS program's refusal, a
// heap too small), in that order, once the host's screen is given back. A
// power cut ends the process in the middle of the run instead; then only its
// part of the routine runs. Stop signals are held from its start. Changes to
// what a run leaves behind go here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/korvalin_options.h"
#include "host/frontends.h"
#include "host/output/output_file.h"
#include "host/report.h"
#include "pc/harddisk/fixed_disk.h"
#include "pc/machine.h"

namespace host {

// The exit code of a run that would have ended with 0 but one of whose
// images no longer has the name it was opened by (deleted, renamed or
// replaced while the run went on): its data is kept under a new name.
constexpr int kImageGoneExitCode = 6;

// What the end-of-run routine reads of a run.
struct RunRecord {
  const Options* options = nullptr;
  pc::Machine* machine = nullptr;
  const pc::FixedDiskBios* disks = nullptr;  // null: the run had none
  const pc::Profile* profile = nullptr;      // drive 80h's; null: none
  OutputFile* trace = nullptr;               // null: no --trace
  const VgaFont* font = nullptr;             // for --screenshot
  const RewriteTimes* rewrites = nullptr;    // the timed rewrites' emulated times, for --report
  uint64_t wall_start = 0;
};

// The outputs the options name (and the script's dumps and screenshots) lie
// in existing folders, are no disk image of the run and no other output of
// it. Asked before any disk is touched; one line and exit code 2 if not.
int CheckOutputs(const Options& options, const std::vector<ScriptCommand>& script);

// The routine: the tones play out, the stop signals no longer reach the
// machine, then every line and output in order. Returns the run's exit code.
int EndRun(const RunRecord& run, const ProgramEnd& end, FrontEnds& frontends);

// A power cut's part of it, right before the process ends (exit code 9): the
// host's reasons for failed image writes, an image whose name is gone, the
// screen dump and screenshot of the screen at the moment of the cut, the
// report, and the trace as far as it got.
void EndAtPowerCut(const RunRecord& run);

// Whether every image of the run still has the name it was opened by; asked
// at the program's waits for input, so that a run whose image is gone stops
// at its safe point instead of working on for nobody.
bool ImagesKeepTheirNames(const pc::FixedDiskBios& disks);

// The line the alarm adds when it ends a stuck run at once: which outputs
// are left unwritten ("; not written: --report r.json").
std::string UnwrittenOutputsNote(const Options& options);

}  // namespace host
