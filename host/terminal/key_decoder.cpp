// Terminal bytes to PC keys: see key_decoder.h.
#include "host/terminal/key_decoder.h"

#include <cctype>
#include <string>

#include "host/frontend/keys.h"
#include "pc/cp437.h"

namespace host {

namespace {

// xterm's modifier parameter m = 1 + (Shift 1, Alt 2, Ctrl 4) to our 0..3.
int ModifierOf(int m) {
  int bits = m > 1 ? m - 1 : 0;
  if (bits & 2) return 3;
  if (bits & 4) return 2;
  if (bits & 1) return 1;
  return 0;
}

// Cursor/editing keys by their final letter (CSI A .. / SS3 A ..) with a modifier.
std::optional<uint16_t> CursorKey(char final, int modifier) {
  const bool ctrl = modifier == 2;
  switch (final) {
    case 'A': return ExtendedKeyWord(72);
    case 'B': return ExtendedKeyWord(80);
    case 'C': return ExtendedKeyWord(ctrl ? 116 : 77);
    case 'D': return ExtendedKeyWord(ctrl ? 115 : 75);
    case 'H': return ExtendedKeyWord(ctrl ? 119 : 71);
    case 'F': return ExtendedKeyWord(ctrl ? 117 : 79);
    case 'P': return FunctionKeyWord(1, modifier);
    case 'Q': return FunctionKeyWord(2, modifier);
    case 'R': return FunctionKeyWord(3, modifier);
    case 'S': return FunctionKeyWord(4, modifier);
    default: return std::nullopt;
  }
}

// rxvt's own forms: SS3 with a lower-case letter for Ctrl and the cursor keys.
std::optional<uint16_t> RxvtCtrlCursorKey(char final) {
  switch (final) {
    case 'c': return ExtendedKeyWord(116);  // Ctrl-Right
    case 'd': return ExtendedKeyWord(115);  // Ctrl-Left
    default: return std::nullopt;
  }
}

// CSI n ~ keys.
std::optional<uint16_t> TildeKey(int n, int modifier) {
  const bool ctrl = modifier == 2;
  switch (n) {
    case 1: case 7: return ExtendedKeyWord(ctrl ? 119 : 71);   // Home
    case 4: case 8: return ExtendedKeyWord(ctrl ? 117 : 79);   // End
    case 2: return ExtendedKeyWord(82);                        // Ins
    case 3: return ExtendedKeyWord(83);                        // Del
    case 5: return ExtendedKeyWord(ctrl ? 132 : 73);           // PgUp
    case 6: return ExtendedKeyWord(ctrl ? 118 : 81);           // PgDn
    case 11: case 12: case 13: case 14: return FunctionKeyWord(n - 10, modifier);
    case 15: return FunctionKeyWord(5, modifier);
    case 17: case 18: case 19: case 20: case 21: return FunctionKeyWord(n - 11, modifier);
    default: return std::nullopt;
  }
}

uint16_t WithAlt(uint16_t word) {
  uint8_t scan = uint8_t(word >> 8), ch = uint8_t(word);
  if (ch == 0 && scan >= 59 && scan <= 68) return ExtendedKeyWord(uint8_t(scan + 45));  // F -> Alt-F
  return word;
}

// The second way: Ctrl-] and one more key.
std::optional<uint16_t> SecondWay(std::string_view s, size_t& used) {
  if (s.empty()) return std::nullopt;
  char c = s[0];
  used = 1;
  auto digit = [](char d) { return d == '0' ? 10 : d - '0'; };
  if (std::isdigit(uint8_t(c))) return FunctionKeyWord(digit(c), 0);
  if (c == 'a' || c == 's' || c == 'c') {
    if (s.size() < 2) return std::nullopt;
    used = 2;
    if (!std::isdigit(uint8_t(s[1]))) return uint16_t(0xFFFF);
    return FunctionKeyWord(digit(s[1]), c == 's' ? 1 : c == 'c' ? 2 : 3);
  }
  switch (c) {
    case 'e': return KeyWordOf(0x01, 27);
    case 'i': return ExtendedKeyWord(82);
    case 'd': return ExtendedKeyWord(83);
    case 'h': return ExtendedKeyWord(71);
    case 'n': return ExtendedKeyWord(79);
    case 'u': return ExtendedKeyWord(73);
    case 'p': return ExtendedKeyWord(81);
    case '<': return ExtendedKeyWord(115);
    case '>': return ExtendedKeyWord(116);
    case 0x1D: return KeyWordOf(0x1B, 0x1D);  // Ctrl-] itself
    default: return uint16_t(0xFFFF);    // not a key: dropped
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) { buffer_.append(bytes); }

size_t KeyDecoder::DecodeOne(bool final, std::vector<uint16_t>& out) {
  const std::string_view s = buffer_;
  const uint8_t b = uint8_t(s[0]);
  if (b == 0x1D) {  // the second way
    size_t used = 0;
    auto k = SecondWay(s.substr(1), used);
    if (!k) return final ? 1 : 0;
    if (*k != 0xFFFF) out.push_back(*k);
    return 1 + used;
  }
  if (b == 27) {
    if (s.size() == 1) {
      if (!final) return 0;
      out.push_back(KeyWordOf(0x01, 27));
      return 1;
    }
    const char intro = s[1];
    if (intro == '[' || intro == 'O') {
      // CSI or SS3: parameters, then a final byte.
      size_t i = 2;
      if (intro == '[' && i < s.size() && s[i] == '[') {  // Linux console F1-F5
        if (i + 1 >= s.size()) return final ? s.size() : 0;
        char f = s[i + 1];
        if (f >= 'A' && f <= 'E') out.push_back(FunctionKeyWord(f - 'A' + 1, 0));
        return i + 2;
      }
      int params[4] = {0, 0, 0, 0};
      int count = 0;
      bool any = false;
      while (i < s.size() && (std::isdigit(uint8_t(s[i])) || s[i] == ';')) {
        if (s[i] == ';') {
          if (count < 3) ++count;
        } else {
          // No key has a number this large: a long run of digits stops
          // growing here instead of overflowing into a small one.
          if (params[count] < 100000) params[count] = params[count] * 10 + (s[i] - '0');
          any = true;
        }
        ++i;
      }
      if (i >= s.size()) return final ? s.size() : 0;
      const char f = s[i];
      int modifier = ModifierOf(count >= 1 ? params[1] : (intro == 'O' && any ? params[0] : 0));
      std::optional<uint16_t> k;
      if (f == '~')
        k = TildeKey(params[0], modifier);
      else if (f == '^' || f == '@')  // rxvt: Ctrl (and Ctrl-Shift) on the editing and function keys
        k = TildeKey(params[0], 2);
      else if (f == '$')  // rxvt: Shift
        k = TildeKey(params[0], 1);
      else if (intro == 'O' && !any)
        k = f >= 'a' && f <= 'z' ? RxvtCtrlCursorKey(f) : CursorKey(f, modifier);
      else
        k = CursorKey(f, modifier);
      if (k) out.push_back(*k);
      return i + 1;
    }
    if (intro == 27) {
      // Of a run of Escs all but the last two stand alone, so that a long
      // run neither recurses once per Esc nor copies itself for each.
      if (s.size() > 2 && s[2] == 27) {
        out.push_back(KeyWordOf(0x01, 27));
        return 1;
      }
      // Meta sent as an Esc prefix in front of a whole sequence: Alt-F1 etc.
      std::string rest(s.substr(1));
      KeyDecoder inner;
      inner.Feed(rest);
      std::vector<uint16_t> keys;
      size_t used = inner.DecodeOne(final, keys);
      if (used == 0) return 0;
      for (uint16_t k : keys) out.push_back(WithAlt(k));
      return 1 + used;
    }
    // Alt with a letter or digit.
    if (std::isalnum(uint8_t(intro))) {
      out.push_back(AltKeyWord(intro));
      return 2;
    }
    out.push_back(KeyWordOf(0x01, 27));
    return 1;
  }
  if (b == 0x7F || b == 8) {
    out.push_back(KeyWordOf(0x0E, 8));
    return 1;
  }
  if (b == 10) {
    out.push_back(KeyWordOf(0x1C, 13));
    return 1;
  }
  if (b < 0x80) {
    out.push_back(KeyWordForChar(b));
    return 1;
  }
  // UTF-8 text: one character, converted to code page 437.
  size_t len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (s.size() < len) return final ? s.size() : 0;
  std::vector<char32_t> cps = pc::DecodeUtf8(s.substr(0, len));
  int c = cps.size() == 1 ? pc::UnicodeToCp437(cps[0]) : -1;
  if (c > 0) out.push_back(KeyWordForChar(uint8_t(c)));
  return len;
}

std::optional<uint16_t> KeyDecoder::Next() {
  while (next_ >= keys_.size()) {
    keys_.clear();
    next_ = 0;
    if (buffer_.empty()) return std::nullopt;
    size_t used = DecodeOne(false, keys_);
    if (used == 0) return std::nullopt;
    buffer_.erase(0, used);
  }
  return keys_[next_++];
}

bool KeyDecoder::HoldsSecondWayPrefix() const {
  if (buffer_.empty() || buffer_[0] != 0x1D) return false;
  size_t used = 0;
  return !SecondWay(std::string_view(buffer_).substr(1), used);
}

void KeyDecoder::Flush() {
  while (!buffer_.empty() && !HoldsSecondWayPrefix()) {
    std::vector<uint16_t> out;
    size_t used = DecodeOne(true, out);
    if (used == 0) used = buffer_.size();
    buffer_.erase(0, used);
    keys_.insert(keys_.end(), out.begin(), out.end());
  }
}

std::vector<uint16_t> DecodeTerminalKeys(std::string_view bytes) {
  KeyDecoder d;
  d.Feed(bytes);
  std::vector<uint16_t> out;
  while (auto k = d.Next()) out.push_back(*k);
  d.Flush();
  while (auto k = d.Next()) out.push_back(*k);
  return out;
}

}  // namespace host
