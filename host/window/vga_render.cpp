// Text mode as the VGA draws it. A cell is the glyph's eight columns and a
// ninth: blank, except for the line-drawing codes C0h-DFh, whose eighth
// column is repeated so that horizontal lines and blocks join up across
// cells. In colour the attribute gives foreground (bits 0-3) and background
// (bits 4-6); bit 7 blinks the character. The monochrome adapter knows
// fewer renderings: invisible (foreground and background 0), reverse
// (foreground 0 on background 7), underline (foreground 1), otherwise normal
// text; bit 3 is intensity and bit 7 blink, as in colour.
#include "host/window/vga_render.h"

namespace host {

const std::array<uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

bool CursorLines(const ScreenSnapshot& s, int* first, int* last) {
  if (s.Cursor() == CursorShape::Hidden) return false;
  int start = s.cursor_start, end = s.cursor_end;
  // The VGA BIOS's cursor emulation moves such shapes into its 16-line cell:
  // a short shape near the bottom becomes the same lines above line 15, one
  // line higher for cells taller than 12; a tall one reaches line 15.
  const int bottom = kCellHeight - 1;
  if (end > 3) {
    if (start + 2 < end) {
      if (start > 2) start = (bottom + 1) / 2;
      end = bottom;
    } else {
      start = start - end + bottom - 1;
      end = bottom - 1;
    }
  }
  *first = start;
  *last = end > bottom ? bottom : end;
  return true;
}

namespace {

struct Look {
  uint8_t fg, bg;
  bool underline;
};

Look LookOf(uint8_t attr, bool mono) {
  if (!mono) return Look{uint8_t(attr & 15), uint8_t((attr >> 4) & 7), false};
  const int fg = attr & 7, bg = (attr >> 4) & 7;
  const uint8_t ink = (attr & 8) ? 15 : 7;
  if (fg == 0 && bg == 7) return Look{0, 7, false};
  if (fg == 0) return Look{0, 0, false};
  return Look{ink, 0, fg == 1};
}

}  // namespace

void RenderCell(const VgaFont& font, const ScreenSnapshot& s, int column, int row, VgaPicture* p) {
  const uint8_t ch = s.Char(column, row), attr = s.Attr(column, row);
  const Look look = LookOf(attr, s.Mono());
  const bool hidden = (attr & 0x80) && !s.blink.blink_on;
  const bool line_drawing = ch >= 0xC0 && ch <= 0xDF;
  int cursor_first = 0, cursor_last = -1;
  if (s.blink.cursor_on && column == s.cursor_column && row == s.cursor_row) CursorLines(s, &cursor_first, &cursor_last);
  const auto& glyph = font.glyphs[ch];
  for (int y = 0; y < kCellHeight; ++y) {
    unsigned bits = hidden ? 0 : glyph[size_t(y)];
    bits = bits << 1 | (line_drawing ? (bits & 1) : 0);  // nine columns, leftmost in bit 8
    if (look.underline && y == kCellHeight - 2 && !hidden) bits = 0x1FF;
    if (y >= cursor_first && y <= cursor_last) bits = 0x1FF;
    uint8_t* out = &p->pixels[size_t(row * kCellHeight + y) * kVgaWidth + size_t(column * kCellWidth)];
    for (int x = 0; x < kCellWidth; ++x) out[x] = (bits >> (8 - x)) & 1 ? look.fg : look.bg;
  }
}

void RenderScreen(const VgaFont& font, const ScreenSnapshot& s, VgaPicture* p) {
  for (int row = 0; row < kScreenRows; ++row)
    for (int column = 0; column < kScreenColumns; ++column) RenderCell(font, s, column, row, p);
}

}  // namespace host
