// The program shell: start-up and the main loop.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/runstate.h"
#include "help/help_keys.h"

// The program entry: toolkit start-up, track buffers, backdrop, run state,
// main screen, main loop. Does not return.
[[noreturn]] void ProgramEntry();
// Ends the program (exit code 2, a line on the DOS screen) when the drive is
// missing or its geometry is outside what the program handles.
void InitialiseRunState();

// The one line start-up leaves on the DOS screen for a drive it refuses;
// empty when the drive can be worked on.
std::string DriveRefusal(bool request_failed, uint8_t status, uint8_t drive_index, uint8_t drives,
                         const DiskGeometry& g);
// The smallest disk: the format test's window (from TotalTracks - 102) lies
// above the starting index track 50 and the adjustment's first window.
uint32_t FewestTracks(uint8_t heads);

[[noreturn]] void MainLoop();

// Alt-F1 .. Alt-F6 at the main prompt and the topics they ask for.
extern const HelpKeyTable MainLoopHelp;
