// Screen save areas and framed boxes. The save areas are 13 pages of 4000
// bytes in one heap block of the emulated PC; area 11 holds the DOS screen as
// the program found it, 12 the screen under a blanking, 13 the help viewer's.
#include <cstring>
#include <string>

#include "pc/console.h"
#include "ui/veska.h"

FarPtr SaveAreaBlock;

namespace {

constexpr int kLastCallerArea = 10;
constexpr int kDosScreenArea = 11;

uint8_t* Page() { return MemPointer(FarPtr{VideoSegment, 0}); }

// Area n of the block, or null for a number outside the block.
uint8_t* Area(int area) {
  if (SaveAreaBlock.IsNil() || area < 1 || area > kSaveAreaCount) return nullptr;
  uint32_t linear = SaveAreaBlock.Linear() + uint32_t(area - 1) * kSaveAreaBytes;
  return MemPointer(FarPtr{uint16_t(linear >> 4), uint16_t(linear & 15)});
}

void SavePage(int area) {
  if (uint8_t* a = Area(area)) std::memcpy(a, Page(), kSaveAreaBytes);
}

void RestorePage(int area) {
  if (uint8_t* a = Area(area)) std::memcpy(Page(), a, kSaveAreaBytes);
}

// One row of a box: the left character, w middle ones, the right one.
std::string BoxRow(char left, char middle, char right, int w) {
  std::string row(size_t(w) + 2, middle);
  row.front() = left;
  row.back() = right;
  return row;
}

void Frame(int x, int y, int w, int h, uint8_t attribute) {
  if (w < 1) w = 1;
  PutText(x, y, attribute, BoxRow(char(201), char(205), char(187), w));
  for (int row = 1; row <= h; ++row) PutText(x, y + row, attribute, BoxRow(char(186), '\0', char(186), w));
  PutText(x, y + h + 1, attribute, BoxRow(char(200), char(205), char(188), w));
}

}  // namespace

void ScreenArea(int x, int y, int w, int h, uint8_t attribute, int area, int operation, bool internal) {
  if (!internal && area > kLastCallerArea) {
    RaiseToolkitError(3);
    return;
  }
  switch (operation) {
    case 1:
      SavePage(area);
      Frame(x, y, w, h, attribute);
      break;
    case 2: SavePage(area); break;
    case 3: RestorePage(area); break;
    case 4: Frame(x, y, w, h, attribute); break;
    default: break;
  }
}

void SaveScreen(int area) { ScreenArea(1, 1, 1, 1, 1, area, 2, false); }
void RestoreScreen(int area) { ScreenArea(1, 1, 1, 1, 1, area, 3, false); }
void DrawBox(int x, int y, int w, int h, uint8_t attribute) { ScreenArea(x, y, w, h, attribute, 10, 4, false); }
void OpenWindow(int x, int y, int w, int h, uint8_t attribute, int area) {
  ScreenArea(x, y, w, h, attribute, area, 1, false);
}

void RestoreDosScreen() { ScreenArea(1, 1, 1, 1, 1, kDosScreenArea, 3, true); }

void LeaveScreen(std::string_view message) {
  ScreenArea(1, 1, 1, 1, 1, kDosScreenArea, 3, true);
  SetCursorShape(StartupShape.Start, StartupShape.End);
  MoveCursor(StartupColumn, StartupRow);
  if (message.empty()) return;
  NewLine();
  WriteText(message);
  NewLine();
}
