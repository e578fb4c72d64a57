// Screen dumps of the emulated text screen.
#include "host/frontend/dump.h"

#include "pc/cp437.h"
#include "pc/machine.h"

namespace host {

std::string ScreenRowText(pc::Machine& m, int row) {
  const uint8_t* s = m.Screen() + 160 * (row - 1);
  std::string out;
  for (int col = 0; col < 80; ++col) pc::AppendUtf8(out, s[2 * col] == 0 ? U' ' : pc::Cp437ToUnicode(s[2 * col]));
  return out;
}

std::string DumpText(pc::Machine& m) {
  std::string out;
  for (int row = 1; row <= 25; ++row) out += ScreenRowText(m, row) + "\n";
  return out;
}

std::string DumpAttributes(pc::Machine& m) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  const uint8_t* s = m.Screen();
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      uint8_t a = s[160 * row + 2 * col + 1];
      out += hex[a >> 4];
      out += hex[a & 15];
    }
    out += '\n';
  }
  return out;
}

}  // namespace host
