#include "host/screenshot.h"

#include <stdexcept>

#include "host/dump.h"
#include "host/png.h"
#include "host/vga_render.h"

namespace pc {

bool WriteScreenshot(Machine& m, const VgaFont& font, const std::string& path, std::string* error) {
  VgaPicture picture;
  RenderScreen(font, TextScreenOf(m), BlinkPhase{}, &picture);
  std::string png;
  try {
    png = EncodePng(picture);
  } catch (const std::exception& e) {
    *error = "cannot write the screenshot " + path + ": " + e.what();
    return false;
  }
  std::string why;
  if (!WriteFile(path, png, &why)) {
    *error = "cannot write the screenshot: " + why;
    return false;
  }
  return true;
}

}  // namespace pc
