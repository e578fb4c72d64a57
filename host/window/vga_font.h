// The VGA adapter's 8 x 16 character set, taken at run time from the Linux
// console font that Debian's console-data package installs. A PSF font keeps
// its glyphs in its own order; its Unicode table tells which glyph draws which
// character, so the glyphs are put into code page 437 order through it.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace host {

struct VgaFont {
  // glyphs[code][scan line]: bit 7 is the leftmost of the eight pixels.
  std::array<std::array<uint8_t, 16>, 256> glyphs{};
};

// Where the font is looked for: $KORVALIN_FONT, else the installed path.
std::string VgaFontPath();

// Reads a PSF 1 or 2 font (plain or gzip) of 8 x 16 glyphs. A font with a
// Unicode table must draw every code page 437 character; one without is taken
// as being in code page 437 order already. False with one line in *error.
bool LoadVgaFont(const std::string& path, VgaFont* font, std::string* error);

}  // namespace host
