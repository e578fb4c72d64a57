// The console services of the DOS runtime over the emulated PC: writes go
// straight into screen memory at the BIOS cursor (as a direct-video console
// library does), the cursor moves through the video BIOS, keys come from the
// BIOS keyboard buffer, and every service is one call into the hardware.
#include "pc/console.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc/bios_data_area.h"
#include "pc/cp437.h"
#include "pc/machine.h"

uint8_t TextAttribute = 15;

namespace {

pc::Machine& M() { return pc::Machine::Current(); }

int CurCol() { return M().Bda8(kBdaCursorColumn); }  // 0-based
int CurRow() { return M().Bda8(kBdaCursorRow); }

void SetCursor(int col0, int row0) {
  RegisterBlock r;
  r.AH() = 0x02;
  r.BH() = 0;
  r.DL() = uint8_t(col0);
  r.DH() = uint8_t(row0);
  M().Interrupt(0x10, r);
}

void ScrollUp() {
  uint8_t* s = M().Screen();
  std::memmove(s, s + 160, 160 * 24);
  for (int i = 0; i < 80; ++i) {
    s[160 * 24 + 2 * i] = ' ';
    s[160 * 24 + 2 * i + 1] = TextAttribute;
  }
}

// Puts text at the cursor without the cost of a call per character.
void Emit(std::string_view text) {
  pc::Machine& m = M();
  m.Touch();
  uint8_t* s = m.Screen();
  int col = CurCol(), row = CurRow();
  for (char ch : text) {
    uint8_t c = uint8_t(ch);
    switch (c) {
      case 13: col = 0; continue;
      case 10:
        if (++row > 24) { ScrollUp(); row = 24; }
        continue;
      case 8: if (col > 0) --col; continue;
      case 7: continue;  // the bell: the console does not sound it
      default: break;
    }
    s[160 * row + 2 * col] = c;
    s[160 * row + 2 * col + 1] = TextAttribute;
    if (++col > 79) {
      col = 0;
      if (++row > 24) { ScrollUp(); row = 24; }
    }
  }
  SetCursor(col, row);
}

}  // namespace

void MoveCursor(int column, int row) {
  if (column < 1 || column > 80 || row < 1 || row > 25) {
    M().Touch();
    return;
  }
  SetCursor(column - 1, row - 1);
}

int CursorColumn() { M().Touch(); return CurCol() + 1; }
int CursorRow() { M().Touch(); return CurRow() + 1; }

void WriteText(std::string_view text) { Emit(text); }
void WriteChar(char c) { Emit(std::string_view(&c, 1)); }

void WriteNumber(long value, int width) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*ld", width < 0 ? 0 : width, value);
  Emit(buf);
}

// The runtime's fixed notation rounds a half away from zero (92.5 gives 93),
// where printf would round it to even. The rounding works on the exact
// decimal digits of the value, so only a true half goes up.
static std::string FixedNotation(double value, int decimals) {
  if (!std::isfinite(value)) return std::to_string(value);
  constexpr int kGuard = 60;  // digits kept behind the last one shown
  std::vector<char> buffer(size_t(decimals) + kGuard + 400);  // 309 digits before the point at most
  const int n = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals + kGuard, value);
  std::string digits(buffer.data(), size_t(n));
  const bool negative = digits[0] == '-';
  if (negative) digits.erase(0, 1);
  const size_t point = digits.find('.');
  const bool up = digits[point + 1 + size_t(decimals)] >= '5';
  digits.resize(decimals > 0 ? point + 1 + size_t(decimals) : point);
  if (up) {
    size_t i = digits.size();
    for (;;) {
      if (i == 0) {
        digits.insert(0, 1, '1');
        break;
      }
      --i;
      if (digits[i] == '.') continue;
      if (digits[i] != '9') {
        ++digits[i];
        break;
      }
      digits[i] = '0';
    }
  }
  const bool zero = digits.find_first_not_of("0.") == std::string::npos;
  return (negative && !zero ? "-" : "") + digits;
}

void WriteReal(double value, int width, int decimals) {
  std::string text = FixedNotation(value, decimals < 0 ? 0 : decimals);
  if (int(text.size()) < width) text.insert(0, size_t(width) - text.size(), ' ');
  Emit(text);
}

void NewLine() { Emit("\r\n"); }

void ClearScreen() {
  pc::Machine& m = M();
  m.Touch();
  uint8_t* s = m.Screen();
  for (int i = 0; i < 2000; ++i) {
    s[2 * i] = ' ';
    s[2 * i + 1] = TextAttribute;
  }
  SetCursor(0, 0);
}

void ClearLineEnd() {
  pc::Machine& m = M();
  m.Touch();
  uint8_t* s = m.Screen();
  int row = CurRow();
  for (int col = CurCol(); col < 80; ++col) {
    s[160 * row + 2 * col] = ' ';
    s[160 * row + 2 * col + 1] = TextAttribute;
  }
}

bool KeyWaiting() {
  pc::Machine& m = M();
  m.Touch();
  return m.pending_scan >= 0 || m.KeyInBuffer();
}

uint8_t ReadKeyCode() {
  pc::Machine& m = M();
  m.Touch();
  if (m.pending_scan >= 0) {
    uint8_t scan = uint8_t(m.pending_scan);
    m.pending_scan = -1;
    return scan;
  }
  while (!m.KeyInBuffer()) m.Idle();
  uint16_t word = m.PopKey();
  if (word == 0) return 3;  // Ctrl-Break
  uint8_t ch = uint8_t(word);
  if (ch == 0 || ch == 0xE0) {
    if (ch == 0xE0 && (word >> 8) == 0) return ch;
    m.pending_scan = word >> 8;
    return 0;
  }
  return ch;
}

void ToneOn(unsigned hz) {
  M().Touch();
  if (hz <= 18) return;
  M().SpeakerOn(hz);
}

void ToneOff() {
  M().Touch();
  M().SpeakerOff();
}

void WaitMs(unsigned ms) {
  M().Touch();
  M().Elapse(uint64_t(ms) * pc::kNsPerMs);
}

void CallInterrupt(uint8_t number, RegisterBlock& registers) { M().Interrupt(number, registers); }

InterruptHandler GetVector(uint8_t number) {
  M().Touch();
  return M().Vector(number);
}

void SetVector(uint8_t number, InterruptHandler handler) {
  M().Touch();
  M().Vector(number) = std::move(handler);
}

void DisableInterrupts() { M().DisableInterrupts(); }
void EnableInterrupts() {
  M().EnableInterrupts();
  M().Touch();
}

void EndProgram(int exit_code) {
  throw pc::ProgramExit{exit_code};
}

std::string FirstArgument() {
  M().Touch();
  const std::string& arg = M().Config().dos_argument;
  // DOS hands the program its command tail; the first argument ends at a blank.
  size_t start = arg.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  size_t end = arg.find(' ', start);
  return pc::Utf8ToCp437(arg.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// --- memory --------------------------------------------------------------------

static bool InBiosData(uint16_t segment, uint16_t offset) {
  uint32_t linear = (uint32_t(segment) << 4) + offset;
  return linear >= kBdaStart && linear < kBdaStart + kBdaBytes;
}

uint8_t MemByte(uint16_t segment, uint16_t offset) {
  if (InBiosData(segment, offset)) M().Touch();
  return *M().At(segment, offset);
}

uint16_t MemWord(uint16_t segment, uint16_t offset) {
  if (InBiosData(segment, offset)) M().Touch();
  const uint8_t* p = M().At(segment, offset);
  return uint16_t(p[0] | p[1] << 8);
}

uint32_t MemLong(uint16_t segment, uint16_t offset) {
  if (InBiosData(segment, offset)) M().Touch();
  const uint8_t* p = M().At(segment, offset);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void SetMemByte(uint16_t segment, uint16_t offset, uint8_t value) { *M().At(segment, offset) = value; }

uint8_t* MemPointer(FarPtr p) { return M().At(p); }

FarPtr DataBlock(uint32_t bytes) { return M().StaticAlloc(bytes); }

FarPtr GetMem(uint32_t bytes) {
  M().Touch();
  FarPtr p = M().HeapAlloc(bytes);
  if (p.IsNil()) {
    // The runtime's heap check: run-time error 203, heap overflow.
    NewLine();
    WriteText("Runtime error 203: heap overflow.");
    NewLine();
    EndProgram(203);
  }
  return p;
}

void FreeMem(FarPtr p) {
  M().Touch();
  M().HeapFree(p);
}

void DosIdle() { M().Idle(); }

std::string Cp437(std::string_view utf8) { return pc::Utf8ToCp437(utf8); }
