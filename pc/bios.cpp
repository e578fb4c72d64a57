// BIOS services of the emulated PC/AT other than the fixed disk.
#include "pc/bios.h"

#include <cstring>
#include <string>

#include "pc/bios_data_area.h"
#include "pc/machine.h"

namespace pc {

namespace {

void TimerTick(Machine& m) {
  uint32_t ticks = m.Bda32(kBdaTickCount) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    m.SetBda8(kBdaMidnight, 1);
  }
  m.SetBda32(kBdaTickCount, ticks);
}

void Video(Machine& m, RegisterBlock& r) {
  switch (r.AH()) {
    case 0x01:  // set cursor shape
      m.SetBda8(kBdaCursorStart, r.CH());
      m.SetBda8(kBdaCursorEnd, r.CL());
      break;
    case 0x02:  // set cursor position (page 0 only)
      m.SetBda8(kBdaCursorColumn, r.DL());
      m.SetBda8(kBdaCursorRow, r.DH());
      break;
    case 0x03:  // read cursor position and shape
      r.CH() = m.Bda8(kBdaCursorStart);
      r.CL() = m.Bda8(kBdaCursorEnd);
      r.DL() = m.Bda8(kBdaCursorColumn);
      r.DH() = m.Bda8(kBdaCursorRow);
      break;
    case 0x0F:  // current video mode
      r.AL() = m.Bda8(kBdaVideoMode);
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
  m.SetBda16(kBdaEquipment, uint16_t(0x0001 | ((mono ? 3 : 2) << 4)));
  m.SetBda16(kBdaKeyboardHead, kBdaKeyboardBuffer);
  m.SetBda16(kBdaKeyboardTail, kBdaKeyboardBuffer);
  m.SetBda8(kBdaVideoMode, mono ? 7 : 3);
  m.SetBda16(kBdaScreenColumns, 80);

  m.Vector(0x08) = [&m](RegisterBlock&) { TimerTick(m); };
  m.Vector(0x09) = [](RegisterBlock&) {};  // keys reach the buffer from the front-end
  m.Vector(0x10) = [&m](RegisterBlock& r) { Video(m, r); };
  m.Vector(0x11) = [&m](RegisterBlock& r) { r.AX = m.Bda16(kBdaEquipment); };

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
  m.SetBda8(kBdaCursorColumn, 0);
  m.SetBda8(kBdaCursorRow, 1);
  m.SetBda8(kBdaCursorStart, mono ? 11 : 6);
  m.SetBda8(kBdaCursorEnd, mono ? 12 : 7);
}

}  // namespace pc
