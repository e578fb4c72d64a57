// The VGA text mode drawn into pixels: 80 x 25 cells of 9 x 16 pixels, 720 x
// 400 in all, as the adapter draws them from a snapshot of the screen. The
// window shows this picture scaled; screenshots are this picture as it stands.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "host/frontend/screen.h"
#include "host/window/vga_font.h"

namespace host {

constexpr int kVgaWidth = 720, kVgaHeight = 400;
constexpr int kCellWidth = 9, kCellHeight = 16;

// The sixteen colours of the VGA text palette (0xRRGGBB). The monochrome
// adapter's picture uses three of them: black, normal (7) and bright (15).
extern const std::array<uint32_t, 16> kVgaPalette;

// One picture: a palette index for each pixel, row after row.
struct VgaPicture {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kVgaWidth) * kVgaHeight);
  uint8_t At(int x, int y) const { return pixels[size_t(y) * kVgaWidth + size_t(x)]; }
};

// Draws the cell at (column, row), 0-based, into the picture, in the
// snapshot's blink phase.
void RenderCell(const VgaFont& font, const ScreenSnapshot& s, int column, int row, VgaPicture* p);
void RenderScreen(const VgaFont& font, const ScreenSnapshot& s, VgaPicture* p);

// The scan lines (0..15 of the 16-line cell) the cursor covers; false when
// its shape hides it (whatever the blink phase). Colour shapes count 8 lines
// a cell, monochrome ones 14: the thin line 7-7 (colour) or 11-12 (mono)
// shows as line 14 or lines 13-14, the blocks 0-7 and 0-13 as the whole cell.
bool CursorLines(const ScreenSnapshot& s, int* first, int* last);

}  // namespace host
