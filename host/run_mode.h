// The run modes of korvalin, chosen once from the command line, and the table
// of which options each mode takes.
//
// | option                          | Terminal | Window | Script | Demo    |
// |---------------------------------|----------|--------|--------|---------|
// | --disk0, --profile, --geometry, |  yes     |  yes   |  yes   | yes (the scratch copy's original) |
// |   --drive-type, --physical      |          |        |        |         |
// | --disk1 (and so D:)             |  yes     |  yes   |  yes   | refused |
// | --speed                         |  1       |  1     |  max   | max     | (the default)
// | --script                        |  -       | refused| (its mode) | refused |
// | --window                        |  -       | (its mode) | refused | refused |
// | --scale, --aspect               | refused  |  yes   | refused| refused |
// | --sound, --volume               |  yes (a device there plays without) | yes (on) | yes | yes |
// | --quiet, --mono, --dos-memory,  |  yes     |  yes   |  yes   | yes     |
// |   --help-dir                    |          |        |        |         |
// | --screen-dump, --screenshot,    |  yes     |  yes   |  yes   | yes     |
// |   --trace, --report             |          |        |        |         |
// | --power-fail-after              |  yes     |  yes   |  yes   | refused |
//
// The identification request (DOS argument VESKA, *FS* or KEY) is a mode of
// its own that comes before every other: the DOS program answers it before it
// looks at disks, speed or front-end, so it takes --mono and the four outputs
// and leaves every other option unused.
#pragma once
#include "host/cli/korvalin_options.h"

namespace host {

enum class Mode { Identify, Terminal, Window, Script, Demo };

Mode ChooseMode(const Options& options);
const char* ModeName(Mode mode);  // "the terminal", "--window", ...

// An option the mode cannot honour: one line on standard error, exit code 2.
int CheckModeOptions(Mode mode, const Options& options);

// The emulated PC's speed: as given, else 1 in a terminal or a window (the
// real PC's pace) and as fast as the host goes headless. 0: as fast as can be.
double SpeedOf(Mode mode, const Options& options);

}  // namespace host
