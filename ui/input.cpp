// Key reading and the input line. A field is edited in place in a string of
// up to 255 characters: positions 1 to width are the field, the string's
// stored length is not kept up to date while the user types, and positions
// beyond it count as blanks. The input ends on the keys that the callers
// dispatch on; which one it was is left in LastKey.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "pc/bios_data_area.h"
#include "pc/console.h"
#include "ui/attributes.h"
#include "ui/veska.h"

uint8_t LastKey = KeyNone;
bool InsertMode = true;
int RememberedColumn = 2;
uint8_t CentreKey = 3;
uint8_t TabAcceptKey = 17;
uint8_t InputAttribute = kWhite;
uint8_t CursorAttribute = kWhite;
bool KeyClickEnabled = true;
bool ControlKeysEnd = true;
bool WordKeysEnabled = true;
std::string EndKeyList;
std::string KeyFromList;
std::string KeyToList;

namespace {

constexpr uint8_t kTab = 9, kCtrlF = 6, kCtrlA = 1, kBackspace = 8;
constexpr uint8_t kRight = 77, kHome = 71, kEnd = 79, kIns = 82, kDel = 83;
constexpr uint8_t kCtrlLeft = 115, kCtrlRight = 116;

struct Options {
  bool Scrolling = false;    // 640
  bool OneKey = false;       // 320
  bool Markers = false;      // 160
  bool TrimLeading = false;  // 80
  bool StartAtEnd = false;   // 40
  bool Upper = false;        // 20
  bool LeftStays = false;    // 10
  bool Numeric = false;      // 5
  bool ShowOnly = false;     // 1
};

Options SplitOptions(int value) {
  Options o;
  bool* flags[] = {&o.Scrolling, &o.OneKey, &o.Markers, &o.TrimLeading, &o.StartAtEnd,
                   &o.Upper, &o.LeftStays, &o.Numeric};
  const int parts[] = {640, 320, 160, 80, 40, 20, 10, 5};
  for (int i = 0; i < 8; ++i)
    if (value >= parts[i]) {
      value -= parts[i];
      *flags[i] = true;
    }
  o.ShowOnly = value >= 1;
  return o;
}

// Scan codes of the extended keys that end an input.
bool EndsInput(uint8_t scan) {
  if ((scan >= 59 && scan <= 68) || (scan >= 84 && scan <= 113) || (scan >= 120 && scan <= 131) ||
      (scan >= 30 && scan <= 50))
    return true;
  switch (scan) {
    case 72: case 73: case 80: case 81:
    case 3: case 117: case 118: case 119: case 132:
    case 160: case 164: case 175: case 178: case 180: case 183:
      return true;
    default:
      return false;
  }
}

uint8_t UpperKey(uint8_t c) {
  switch (c) {
    case 132: return 142;  // ä
    case 148: return 153;  // ö
    case 129: return 154;  // ü
    default: return uint8_t(UpperCase(char(c)));
  }
}

// The number an input holds, as the runtime's conversion reads it: blanks,
// a sign, digits with an optional fraction and exponent. Not a number: 0.
// Read by hand, as the host's locale must not decide what a decimal point is.
long ReadWholeNumber(const std::string& s) {
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  auto digit = [&s](size_t at) { return at < s.size() && s[at] >= '0' && s[at] <= '9'; };
  double sign = 1;
  if (s[i] == '+' || s[i] == '-') sign = s[i++] == '-' ? -1 : 1;
  double value = 0;
  size_t digits = 0;
  for (; digit(i); ++i, ++digits) value = value * 10 + (s[i] - '0');
  if (i < s.size() && s[i] == '.')
    for (double scale = 0.1; digit(++i); scale /= 10, ++digits) value += (s[i] - '0') * scale;
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    int exponent_sign = 1;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent_sign = s[i++] == '-' ? -1 : 1;
    if (!digit(i)) return 0;
    int exponent = 0;
    for (; digit(i); ++i) exponent = std::min(exponent * 10 + (s[i] - '0'), 999);
    value *= std::pow(10.0, exponent_sign * exponent);
  }
  if (i != s.size()) return 0;
  // A long integer holds what the field can show; larger values are clamped.
  constexpr double kLimit = 2147483647.0;
  return std::lround(std::clamp(sign * value, -kLimit, kLimit));
}

// One input in progress.
class Field {
 public:
  Field(int x, int y, int width, const Options& o, std::string& text, bool keep)
      : x_(x), y_(y), width_(std::clamp(width, 1, 80)), o_(o), text_(text) {
    length_ = keep ? int(std::min<size_t>(text.size(), 255)) : 0;
    s_.fill(' ');
    std::copy_n(text.begin(), length_, s_.begin() + 1);
  }

  void Run();

 private:
  bool Blank(int p) const { return s_[size_t(p)] == ' '; }
  std::string Text() const { return std::string(s_.begin() + 1, s_.begin() + 1 + length_); }
  std::string Range(int from, int to) const {
    return from > to ? std::string() : std::string(s_.begin() + from, s_.begin() + to + 1);
  }
  int LastNonBlank() const {
    int p = width_;
    while (p > 0 && Blank(p)) --p;
    return p;
  }
  int BehindLastNonBlank() const { return std::min(LastNonBlank() + 1, width_); }
  void ShowField() { PutText(x_, y_, InputAttribute, Text(), width_); }
  void ShowPositions(int from) { PutText(x_ + from - 1, y_, InputAttribute, Range(from, width_)); }
  // Shortening the text blanks what lies behind it, so that nothing of an
  // old text comes back when the input ends.
  void SetLength(int n) {
    length_ = n;
    for (int p = std::max(n + 1, 1); p <= width_; ++p) s_[size_t(p)] = ' ';
  }

  bool Start();
  void ReadKey();
  // What follows an extended key: the next key, the end of the input, or the
  // steps of an ordinary key (Right past the end, as Enter).
  enum class Step { NextKey, End, AsOrdinary };
  Step Extended();
  bool Ordinary();  // true when the input ends
  void PastEndCheck(bool typed);
  void DrawCursorCell();
  void WordRight();
  void WordLeft();
  void Centre();
  void DeleteLeft();
  void ShiftRight();
  void ScrollLeft();
  void Finish();

  const int x_, y_, width_;
  const Options o_;
  std::string& text_;
  std::array<uint8_t, 256> s_{};  // s_[1..255]
  int length_ = 0;
  int pos_ = 1;
  int drawn_ = 1;
  bool typed_ = false;
  int start_column_ = 1, start_row_ = 1;
  CursorShape start_shape_;
};

constexpr uint8_t kCtrlBreakCode = 3;  // what ReadKeyCode gives for the word 0000h

void Field::Run() {
  if (!Start()) return;
  if (!o_.ShowOnly) {
    for (;;) {
      ReadKey();
      // A Ctrl-Break ends every input line, so that the operation around it
      // learns of it and stops at its safe point; it is no key to act on.
      if (LastKey == kCtrlBreakCode && BreakPressed()) {
        LastKey = KeyNone;
        break;
      }
      uint8_t key = LastKey;
      if (key == CentreKey) {
        Centre();
        continue;
      }
      if (key == kTab || (key == kCtrlF && WordKeysEnabled)) {
        WordRight();
        if (LastKey == KeyEnter || LastKey == TabAcceptKey) break;
        continue;
      }
      if (key == kCtrlA && WordKeysEnabled) {
        WordLeft();
        continue;
      }
      if (ControlKeysEnd && key >= 1 && key <= 26 && key != kBackspace) break;
      if (key != 0) typed_ = true;
      if (key == 0 && KeyWaiting()) {
        Step step = Extended();
        if (step == Step::End) break;
        if (step == Step::NextKey) continue;
      }
      if (Ordinary()) break;
    }
  }
  Finish();
}

// False when the input returns at once.
bool Field::Start() {
  if (CentreKey == TabAcceptKey) {
    RaiseToolkitError(2);
    return false;
  }
  start_column_ = CursorColumn();
  start_row_ = CursorRow();
  GetCursorShape(start_shape_.Start, start_shape_.End);
  InputStartShape = start_shape_;
  for (int p = length_ + 1; p <= width_; ++p) s_[size_t(p)] = ' ';

  pos_ = (RememberedColumn - x_) & 0xFF;
  if (pos_ > x_ + width_ || pos_ == 0) pos_ = 1;
  if (pos_ > width_) pos_ = width_;
  drawn_ = pos_;

  if (o_.Markers) {
    // Column x - 1 does not exist for a field at column 1; the error box
    // follows at once.
    if (x_ >= 2) PutText(x_ - 1, y_, InputAttribute, ">");
    PutText(x_ + width_, y_, InputAttribute, "<");
    if (x_ < 2) RaiseToolkitError(1);
  }
  ShowField();
  if (o_.ShowOnly) return true;
  if (o_.StartAtEnd) pos_ = BehindLastNonBlank();
  DrawCursorCell();
  return true;
}

// While no key waits, the idle tasks run and the machine is told that the
// program is idle.
void Field::ReadKey() {
  while (!KeyWaiting()) {
    if (IdleProcedure) IdleProcedure();
    if (!KeyWaiting()) DosIdle();
  }
  LastKey = ReadKeyCode();
  size_t i = KeyFromList.find(char(LastKey));
  if (i != std::string::npos && i < KeyToList.size()) LastKey = uint8_t(KeyToList[i]);
  if (EndKeyList.find(char(LastKey)) != std::string::npos) LastKey = KeyEnter;
  if (KeyClickEnabled) KeyClick();
}

Field::Step Field::Extended() {
  LastKey = ReadKeyCode();
  switch (LastKey) {
    case kCtrlRight: WordRight(); return Step::NextKey;
    case kCtrlLeft: WordLeft(); return Step::NextKey;
    case kRight:
      ++pos_;
      PastEndCheck(false);
      DrawCursorCell();
      break;
    case KeyLeft:
      if (--pos_ == 0) {
        if (!o_.LeftStays) return Step::End;
        pos_ = 1;
      }
      DrawCursorCell();
      return Step::NextKey;
    case kHome:
      pos_ = 1;
      DrawCursorCell();
      return Step::NextKey;
    case kEnd:
      pos_ = BehindLastNonBlank();
      DrawCursorCell();
      return Step::NextKey;
    case kIns:
      InsertMode = !InsertMode;
      DrawCursorCell();
      break;
    case kDel:
      for (int p = pos_; p <= width_; ++p) s_[size_t(p)] = ' ';
      length_ = pos_ - 1;
      ShowField();
      DrawCursorCell();
      break;
    default: break;
  }
  if (EndsInput(LastKey)) return Step::End;
  return LastKey == KeyEnter ? Step::AsOrdinary : Step::NextKey;
}

bool Field::Ordinary() {
  if (LastKey == 31 || LastKey == 127 || LastKey == KeyEsc) return true;
  if (o_.Upper) LastKey = UpperKey(LastKey);
  if (LastKey == kBackspace) {
    DeleteLeft();
    LastKey = 0;
  }
  if (LastKey == KeyEnter) return true;
  if (LastKey != 0) {
    if (InsertMode) ShiftRight();
    s_[size_t(pos_)] = LastKey;
    ++pos_;
  }
  PastEndCheck(true);
  if (LastKey == KeyEnter && width_ != 1) return true;
  DrawCursorCell();
  if (o_.OneKey || width_ == 1) return true;
  LastKey = ' ';
  return false;
}

// A scrolling field (option 640) never ends by itself: the cursor stays on
// the last position, and a character typed into that position moves the text
// one place to the left, losing its first character, so that the cursor
// rests on a blank behind what was typed. Right at the last position only
// keeps the cursor there. A field of width 1 has nothing to scroll and ends
// as any other.
void Field::PastEndCheck(bool typed) {
  if (pos_ > width_) {
    if (o_.Scrolling && width_ > 1) {
      pos_ = width_;
      if (typed) ScrollLeft();
    } else {
      LastKey = KeyEnter;
    }
  }
  if (LastKey != KeyEnter) LastKey = 0;
}

void Field::DrawCursorCell() {
  PutText(x_ + drawn_ - 1, y_, InputAttribute, Range(drawn_, drawn_));
  if (pos_ <= width_) {
    PutText(x_ + pos_ - 1, y_, CursorAttribute, Range(pos_, pos_));
    InsertMode ? BlockCursor() : UnderlineCursor();
    MoveCursor(x_ + pos_ - 1, y_);
  }
  drawn_ = pos_;
}

void Field::WordRight() {
  if (pos_ == width_) LastKey = KeyEnter;
  while (!Blank(pos_) && pos_ < width_) ++pos_;
  while (Blank(pos_) && pos_ < width_) ++pos_;
  DrawCursorCell();
}

void Field::WordLeft() {
  if (pos_ >= 2 && !Blank(pos_) && !Blank(pos_ - 1)) {
    while (pos_ > 1 && !Blank(pos_ - 1)) --pos_;
  } else {
    while (pos_ > 1 && !Blank(pos_)) --pos_;
    while (pos_ > 1 && Blank(pos_)) --pos_;
  }
  DrawCursorCell();
}

void Field::Centre() {
  int first = 1;
  while (first <= width_ && Blank(first)) ++first;
  int last = LastNonBlank();
  std::string word = first <= last ? Range(first, last) : std::string();
  int pad = (width_ - int(word.size())) / 2;
  std::string centred = std::string(size_t(pad), ' ') + word;
  std::copy(centred.begin(), centred.end(), s_.begin() + 1);
  SetLength(int(centred.size()));
  ShowField();
}

void Field::DeleteLeft() {
  int from = std::max(pos_, 2);
  for (int p = from; p <= width_; ++p) s_[size_t(p - 1)] = s_[size_t(p)];
  s_[size_t(width_)] = ' ';
  ShowPositions(pos_);
  pos_ = std::max(pos_ - 1, 1);
}

void Field::ShiftRight() {
  for (int p = width_; p > pos_; --p) s_[size_t(p)] = s_[size_t(p - 1)];
  s_[size_t(pos_)] = ' ';
  ShowPositions(pos_);
}

void Field::ScrollLeft() {
  for (int p = 1; p < width_; ++p) s_[size_t(p)] = s_[size_t(p + 1)];
  s_[size_t(width_)] = ' ';
  ShowPositions(1);
}

void Field::Finish() {
  if (!typed_) {
    PutText(x_, y_, InputAttribute, Text(), 1);
  } else {
    if (o_.TrimLeading) {
      int first = 1;
      while (first <= width_ && Blank(first)) ++first;
      if (first > 1) {
        std::string rest = Range(first, width_);
        std::copy(rest.begin(), rest.end(), s_.begin() + 1);
        for (int p = int(rest.size()) + 1; p <= width_; ++p) s_[size_t(p)] = ' ';
      }
    }
    length_ = LastNonBlank();
    if (o_.Upper)
      for (int p = 1; p <= length_; ++p) s_[size_t(p)] = uint8_t(UpperCase(char(s_[size_t(p)])));
    if (o_.Numeric) {
      std::string number = std::to_string(ReadWholeNumber(Text()));
      std::copy(number.begin(), number.end(), s_.begin() + 1);
      SetLength(int(number.size()));
    }
    ShowField();
  }
  text_ = Text();
  RememberedColumn = LastKey == KeyEnter ? 1 : x_ + drawn_;
  MoveCursor(start_column_, start_row_);
  SetCursorShape(start_shape_.Start, start_shape_.End);
}

}  // namespace

void InputLine(int x, int y, int width, int options, std::string& text) {
  Field(x, y, width, SplitOptions(options), text, false).Run();
}

void EditLine(int x, int y, int width, int options, std::string& text) {
  Field(x, y, width, SplitOptions(options), text, true).Run();
}

void FlushKeys() {
  while (KeyWaiting()) ReadKeyCode();
}

bool BreakPressed() { return (MemByte(kBdaSegment, kBdaBreakFlag) & kBdaBreakBit) != 0; }
bool KeyOrBreakWaiting() { return KeyWaiting() || BreakPressed(); }

void WaitKey() {
  FlushKeys();
  while (!KeyWaiting()) DosIdle();
  FlushKeys();
}

void ResetInputColumn() { RememberedColumn = 2; }
int ReentryOption() { return LastKey == KeyLeft ? 40 : 0; }
void SetInputAttribute(uint8_t a) { InputAttribute = a; }
void SetCursorAttribute(uint8_t a) { CursorAttribute = a; }
void SetEndKeys(std::string_view list) { EndKeyList = std::string(list.substr(0, 255)); }

void SetKeyTranslation(std::string_view from, std::string_view to) {
  KeyFromList = std::string(from.substr(0, 255));
  KeyToList = std::string(to.substr(0, 255));
}
