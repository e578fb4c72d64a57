#include "host/frontend/dump.h"

#include "pc/cp437.h"

namespace host {

std::string ScreenRowText(const ScreenSnapshot& s, int row) {
  std::string out;
  for (int column = 0; column < kScreenColumns; ++column) {
    const uint8_t c = s.Char(column, row - 1);
    pc::AppendUtf8(out, c == 0 ? U' ' : pc::Cp437ToUnicode(c));
  }
  return out;
}

std::string DumpText(const ScreenSnapshot& s) {
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) out += ScreenRowText(s, row) + "\n";
  return out;
}

std::string DumpAttributes(const ScreenSnapshot& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const uint8_t a = s.Attr(column, row);
      out += hex[a >> 4];
      out += hex[a & 15];
    }
    out += '\n';
  }
  return out;
}

std::vector<std::string> LastWords(const ScreenSnapshot& s) {
  std::vector<std::string> lines;
  const int cursor_row = s.cursor_row + 1;
  for (int row = 2; row <= cursor_row && row <= kScreenRows; ++row) {
    std::string text = ScreenRowText(s, row);
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty() || row < cursor_row) lines.push_back(text);
  }
  return lines;
}

}  // namespace host
