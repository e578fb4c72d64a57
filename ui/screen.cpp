// Direct screen output: texts and colours written straight into the text
// page, writes through the console in a chosen colour, and the cursor shapes
// of the BIOS video service.
#include <algorithm>

#include "pc/console.h"
#include "ui/veska.h"

uint16_t VideoSegment = 0xB800;
bool ColourScreen = true;
CursorShape StartupShape;
int StartupColumn = 1;
int StartupRow = 1;
CursorShape InputStartShape;
bool InVideoService = false;

namespace {

// Byte offset of cell (x, y) in the page. Kept to 16 bits as the segment
// arithmetic of the adapter does.
uint16_t CellOffset(int x, int y) { return uint16_t(2 * x + 160 * y - 162); }

// The BIOS video service, marked so that the task wrapper inside the timer
// interrupt never calls it while the foreground is in the middle of it.
void VideoService(RegisterBlock& r) {
  bool outer = InVideoService;
  InVideoService = true;
  CallInterrupt(0x10, r);
  InVideoService = outer;
}

}  // namespace

void ChooseVideoSegment() {
  RegisterBlock r;
  CallInterrupt(0x11, r);
  bool mono = ((r.AL() >> 4) & 3) == 3;
  VideoSegment = mono ? 0xB000 : 0xB800;
  ColourScreen = !mono;
}

// The running offset is 16 bits wide, so a field longer than 128 cells is
// written whole, running on into the following rows.
void PutText(int x, int y, uint8_t attribute, std::string_view text, int width) {
  uint16_t offset = CellOffset(x, y);
  size_t cells = std::max(text.size(), size_t(std::max(width, 0)));
  for (size_t i = 0; i < cells; ++i) {
    uint8_t ch = i < text.size() ? uint8_t(text[i]) : uint8_t(' ');
    SetMemByte(VideoSegment, offset, ch);
    SetMemByte(VideoSegment, uint16_t(offset + 1), attribute);
    offset = uint16_t(offset + 2);
  }
}

void Recolour(int x, int y, uint8_t attribute, int count) {
  uint16_t offset = uint16_t(CellOffset(x, y) + 1);
  for (int i = 0; i < count; ++i) {
    SetMemByte(VideoSegment, offset, attribute);
    offset = uint16_t(offset + 2);
  }
}

void WriteAt(int x, int y, uint8_t attribute, std::string_view text) {
  uint8_t kept = TextAttribute;
  TextAttribute = attribute;
  MoveCursor(x, y);
  WriteText(text);
  TextAttribute = kept;
}

void GetCursorShape(uint8_t& start, uint8_t& end) {
  RegisterBlock r;
  r.AH() = 0x03;
  r.BH() = 0;
  VideoService(r);
  start = r.CH();
  end = r.CL();
}

void SetCursorShape(uint8_t start, uint8_t end) {
  RegisterBlock r;
  r.AH() = 0x01;
  r.CH() = start;
  r.CL() = end;
  VideoService(r);
}

// A hidden shape starts below the cell's last scan line (7 colour, 13 mono).
void HideCursor() { ColourScreen ? SetCursorShape(8, 0) : SetCursorShape(14, 0); }
void UnderlineCursor() { ColourScreen ? SetCursorShape(7, 7) : SetCursorShape(11, 12); }
void BlockCursor() { ColourScreen ? SetCursorShape(0, 7) : SetCursorShape(0, 13); }
