// BIOS services of the emulated PC/AT other than the fixed disk.
#include "pc/bios.h"

#include <cstring>
#include <string>

#include "pc/machine.h"

namespace pc {

namespace {

// BIOS data area offsets (segment 40h).
constexpr uint16_t kEquipment = 0x10;
constexpr uint16_t kKbdHead = 0x1A, kKbdTail = 0x1C, kKbdStart = 0x1E;
constexpr uint16_t kVideoMode = 0x49, kColumns = 0x4A, kCursorPos = 0x50;
constexpr uint16_t kCursorEnd = 0x60, kCursorStart = 0x61;
constexpr uint16_t kTickCount = 0x6C, kMidnight = 0x70;

void TimerTick(Machine& m) {
  uint32_t ticks = m.Bda32(kTickCount) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    m.SetBda8(kMidnight, 1);
  }
  m.SetBda32(kTickCount, ticks);
}

void Video(Machine& m, RegisterBlock& r) {
  switch (r.AH()) {
    case 0x01:  // set cursor shape
      m.SetBda8(kCursorStart, r.CH());
      m.SetBda8(kCursorEnd, r.CL());
      break;
    case 0x02:  // set cursor position (page 0 only)
      m.SetBda8(kCursorPos, r.DL());
      m.SetBda8(kCursorPos + 1, r.DH());
      break;
    case 0x03:  // read cursor position and shape
      r.CH() = m.Bda8(kCursorStart);
      r.CL() = m.Bda8(kCursorEnd);
      r.DL() = m.Bda8(kCursorPos);
      r.DH() = m.Bda8(kCursorPos + 1);
      break;
    case 0x0F:  // current video mode
      r.AL() = m.Bda8(kVideoMode);
      r.AH() = 80;
      r.BH() = 0;
      break;
    default:
      break;
  }
}

}  // namespace

void InstallBios(Machine& m) {
  const bool mono = m.Config().mono;
  // Equipment word: one floppy drive, initial video mode in bits 4-5
  // (2: 80x25 colour, 3: 80x25 monochrome).
  m.SetBda16(kEquipment, uint16_t(0x0001 | ((mono ? 3 : 2) << 4)));
  m.SetBda16(kKbdHead, kKbdStart);
  m.SetBda16(kKbdTail, kKbdStart);
  m.SetBda8(kVideoMode, mono ? 7 : 3);
  m.SetBda16(kColumns, 80);

  m.Vector(0x08) = [&m](RegisterBlock&) { TimerTick(m); };
  m.Vector(0x09) = [](RegisterBlock&) {};  // keys reach the buffer from the front-end
  m.Vector(0x10) = [&m](RegisterBlock& r) { Video(m, r); };
  m.Vector(0x11) = [&m](RegisterBlock& r) { r.AX = m.Bda16(kEquipment); };

  // The screen as DOS leaves it: the prompt with the command that started
  // the program, the cursor on the next row, everything in attribute 7.
  uint8_t* screen = m.Screen();
  for (int i = 0; i < 2000; ++i) {
    screen[2 * i] = ' ';
    screen[2 * i + 1] = 7;
  }
  std::string prompt = "C:\\>KORVALIN";
  if (!m.Config().dos_argument.empty()) prompt += " " + m.Config().dos_argument;
  if (prompt.size() > 80) prompt.resize(80);
  for (size_t i = 0; i < prompt.size(); ++i) screen[2 * i] = uint8_t(prompt[i]);
  m.SetBda8(kCursorPos, 0);
  m.SetBda8(kCursorPos + 1, 1);
  m.SetBda8(kCursorStart, mono ? 11 : 6);
  m.SetBda8(kCursorEnd, mono ? 12 : 7);
}

}  // namespace pc
