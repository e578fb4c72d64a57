// How the terminal writes each of code page 437's 256 characters: as Unicode
// where the locale can (all of them in a UTF-8 locale), else from the
// terminal's line-drawing set (frames, blocks, a few symbols; double lines
// drawn single), else as '?'.
#pragma once
#include <array>
#include <cstdint>

#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>

namespace host {

struct TerminalGlyphs {
  std::array<char32_t, 256> unicode{};  // what to write when `line` is 0
  std::array<chtype, 256> line{};       // a line-drawing character, or 0
};

// Pre: ncurses has started (the line-drawing characters are known then).
TerminalGlyphs GlyphsForLocale();

}  // namespace host
