// Screenshots of the emulated screen, drawn as the window draws it: for
// --screenshot and the script's `screenshot` command.
#pragma once
#include <string>

#include "host/frontend/screen.h"
#include "host/window/vga_font.h"

namespace host {

// The PNG file of the snapshot (a still one has both blink phases on). False
// with one line in *error.
bool WriteScreenshot(const ScreenSnapshot& s, const VgaFont& font, const std::string& path, std::string* error);

}  // namespace host
