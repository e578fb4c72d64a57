#include "host/window/screenshot.h"

#include <stdexcept>

#include "host/output/output_file.h"
#include "host/window/png.h"
#include "host/window/vga_render.h"

namespace host {

bool WriteScreenshot(const ScreenSnapshot& s, const VgaFont& font, const std::string& path, std::string* error) {
  VgaPicture picture;
  RenderScreen(font, s, &picture);
  std::string png;
  try {
    png = EncodePng(picture);
  } catch (const std::exception& e) {
    *error = "cannot write the screenshot " + path + ": " + e.what();
    return false;
  }
  std::string why;
  if (!WriteOutputFile(path, png, &why)) {
    *error = "cannot write the screenshot: " + why;
    return false;
  }
  return true;
}

}  // namespace host
