// Screenshots: a picture of the text screen as a PNG file of 16 palette
// colours (a few kilobytes for a screen of text).
#pragma once
#include <string>

#include "host/window/vga_render.h"

namespace host {

// The PNG bytes of the picture.
std::string EncodePng(const VgaPicture& picture);

}  // namespace host
