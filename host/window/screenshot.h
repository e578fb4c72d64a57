// Screenshots of the emulated screen, drawn as the window draws it with both
// blink phases on: for --screenshot and the script's `screenshot` command.
#pragma once
#include <string>

#include "host/window/vga_font.h"

namespace pc {
class Machine;
}  // namespace pc

namespace host {

// The PNG file of the screen as it stands. False with one line in *error.
bool WriteScreenshot(pc::Machine& m, const VgaFont& font, const std::string& path, std::string* error);

}  // namespace host
