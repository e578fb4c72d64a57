// Key names and terminal byte sequences to PC keyboard BIOS key words.
#include "host/frontend/keys.h"

#include <cctype>
#include <cstring>

#include "pc/cp437.h"

namespace host {

namespace {

constexpr uint16_t Ext(uint8_t scan) { return uint16_t(scan << 8); }
constexpr uint16_t Key(uint8_t scan, uint8_t ch) { return uint16_t(scan << 8 | ch); }

// Scan codes of the main block, by the unshifted and shifted character.
uint8_t ScanOfChar(uint8_t c) {
  static const char* rows[] = {
      "\x02" "1!", "\x03" "2@", "\x04" "3#", "\x05" "4$", "\x06" "5%", "\x07" "6^", "\x08" "7&",
      "\x09" "8*", "\x0A" "9(", "\x0B" "0)", "\x0C" "-_", "\x0D" "=+", "\x10" "qQ", "\x11" "wW",
      "\x12" "eE", "\x13" "rR", "\x14" "tT", "\x15" "yY", "\x16" "uU", "\x17" "iI", "\x18" "oO",
      "\x19" "pP", "\x1A" "[{", "\x1B" "]}", "\x1E" "aA", "\x1F" "sS", "\x20" "dD", "\x21" "fF",
      "\x22" "gG", "\x23" "hH", "\x24" "jJ", "\x25" "kK", "\x26" "lL", "\x27" ";:", "\x28" "'\"",
      "\x29" "`~", "\x2B" "\\|", "\x2C" "zZ", "\x2D" "xX", "\x2E" "cC", "\x2F" "vV", "\x30" "bB",
      "\x31" "nN", "\x32" "mM", "\x33" ",<", "\x34" ".>", "\x35" "/?", "\x39" "  "};
  for (const char* r : rows)
    if (uint8_t(r[1]) == c || uint8_t(r[2]) == c) return uint8_t(r[0]);
  return 0;
}

uint8_t LetterScan(char letter) { return ScanOfChar(uint8_t(std::tolower(uint8_t(letter)))); }

// Function key n (1..10) with a modifier: 0 none, 1 Shift, 2 Ctrl, 3 Alt.
uint16_t FunctionKey(int n, int modifier) {
  static const uint8_t base[4] = {59, 84, 94, 104};
  return Ext(uint8_t(base[modifier] + n - 1));
}

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  return true;
}

bool IStarts(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && IEquals(s.substr(0, prefix.size()), prefix);
}

struct Named {
  const char* name;
  uint16_t word;
};

constexpr Named kNamed[] = {
    {"Esc", Key(0x01, 27)},        {"Enter", Key(0x1C, 13)},      {"Tab", Key(0x0F, 9)},
    {"Backspace", Key(0x0E, 8)},   {"Space", Key(0x39, ' ')},     {"Left", Ext(75)},
    {"Right", Ext(77)},            {"Up", Ext(72)},               {"Down", Ext(80)},
    {"Home", Ext(71)},             {"End", Ext(79)},              {"PgUp", Ext(73)},
    {"PgDn", Ext(81)},             {"Ins", Ext(82)},              {"Del", Ext(83)},
    {"Ctrl-Left", Ext(115)},       {"Ctrl-Right", Ext(116)},      {"Ctrl-Home", Ext(119)},
    {"Ctrl-End", Ext(117)},        {"Ctrl-PgUp", Ext(132)},       {"Ctrl-PgDn", Ext(118)},
};

}  // namespace

uint16_t KeyWordForChar(uint8_t c) {
  if (c == 13) return Key(0x1C, 13);
  if (c == 27) return Key(0x01, 27);
  if (c == 8) return Key(0x0E, 8);
  if (c == 9) return Key(0x0F, 9);
  if (c >= 1 && c <= 26) return Key(LetterScan(char('a' + c - 1)), c);
  return Key(c < 128 ? ScanOfChar(c) : 0, c);
}

std::optional<uint16_t> KeyWordByName(std::string_view name) {
  for (const Named& n : kNamed)
    if (IEquals(name, n.name)) return n.word;
  // Function keys with their modifiers.
  static const char* prefixes[4] = {"F", "Shift-F", "Ctrl-F", "Alt-F"};
  for (int mod = 3; mod >= 0; --mod) {
    std::string_view p = prefixes[mod];
    if (IStarts(name, p) && name.size() > p.size()) {
      std::string_view num = name.substr(p.size());
      int n = 0;
      for (char c : num) {
        if (!std::isdigit(uint8_t(c))) return std::nullopt;
        n = n * 10 + (c - '0');
        if (n > 10) return std::nullopt;  // before a long number can overflow
      }
      if (n >= 1 && n <= 10) return FunctionKey(n, mod);
      return std::nullopt;
    }
  }
  if (name.size() == 6 && IStarts(name, "Ctrl-") && std::isalpha(uint8_t(name[5]))) {
    char l = char(std::tolower(uint8_t(name[5])));
    return Key(LetterScan(l), uint8_t(l - 'a' + 1));
  }
  if (name.size() == 5 && IStarts(name, "Alt-")) {
    char c = name[4];
    if (std::isalpha(uint8_t(c))) return Ext(LetterScan(c));
    if (std::isdigit(uint8_t(c))) return Ext(uint8_t(c == '0' ? 129 : 120 + (c - '1')));
  }
  // A single printable character (UTF-8, converted to code page 437).
  std::vector<char32_t> cps = pc::DecodeUtf8(name);
  if (cps.size() == 1) {
    int c = pc::UnicodeToCp437(cps[0]);
    if (c >= 32) return KeyWordForChar(uint8_t(c));
  }
  return std::nullopt;
}

// --- terminal input ----------------------------------------------------------------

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
    case 'A': return Ext(72);
    case 'B': return Ext(80);
    case 'C': return Ext(ctrl ? 116 : 77);
    case 'D': return Ext(ctrl ? 115 : 75);
    case 'H': return Ext(ctrl ? 119 : 71);
    case 'F': return Ext(ctrl ? 117 : 79);
    case 'P': return FunctionKey(1, modifier);
    case 'Q': return FunctionKey(2, modifier);
    case 'R': return FunctionKey(3, modifier);
    case 'S': return FunctionKey(4, modifier);
    default: return std::nullopt;
  }
}

// rxvt's own forms: SS3 with a lower-case letter for Ctrl and the cursor keys.
std::optional<uint16_t> RxvtCtrlCursorKey(char final) {
  switch (final) {
    case 'c': return Ext(116);  // Ctrl-Right
    case 'd': return Ext(115);  // Ctrl-Left
    default: return std::nullopt;
  }
}

// CSI n ~ keys.
std::optional<uint16_t> TildeKey(int n, int modifier) {
  const bool ctrl = modifier == 2;
  switch (n) {
    case 1: case 7: return Ext(ctrl ? 119 : 71);   // Home
    case 4: case 8: return Ext(ctrl ? 117 : 79);   // End
    case 2: return Ext(82);                        // Ins
    case 3: return Ext(83);                        // Del
    case 5: return Ext(ctrl ? 132 : 73);           // PgUp
    case 6: return Ext(ctrl ? 118 : 81);           // PgDn
    case 11: case 12: case 13: case 14: return FunctionKey(n - 10, modifier);
    case 15: return FunctionKey(5, modifier);
    case 17: case 18: case 19: case 20: case 21: return FunctionKey(n - 11, modifier);
    default: return std::nullopt;
  }
}

uint16_t WithAlt(uint16_t word) {
  uint8_t scan = uint8_t(word >> 8), ch = uint8_t(word);
  if (ch == 0 && scan >= 59 && scan <= 68) return Ext(uint8_t(scan + 45));  // F -> Alt-F
  return word;
}

// The second way: Ctrl-] and one more key.
std::optional<uint16_t> SecondWay(std::string_view s, size_t& used) {
  if (s.empty()) return std::nullopt;
  char c = s[0];
  used = 1;
  auto digit = [](char d) { return d == '0' ? 10 : d - '0'; };
  if (std::isdigit(uint8_t(c))) return FunctionKey(digit(c), 0);
  if (c == 'a' || c == 's' || c == 'c') {
    if (s.size() < 2) return std::nullopt;
    used = 2;
    if (!std::isdigit(uint8_t(s[1]))) return uint16_t(0xFFFF);
    return FunctionKey(digit(s[1]), c == 's' ? 1 : c == 'c' ? 2 : 3);
  }
  switch (c) {
    case 'e': return Key(0x01, 27);
    case 'i': return Ext(82);
    case 'd': return Ext(83);
    case 'h': return Ext(71);
    case 'n': return Ext(79);
    case 'u': return Ext(73);
    case 'p': return Ext(81);
    case '<': return Ext(115);
    case '>': return Ext(116);
    case 0x1D: return Key(0x1B, 0x1D);  // Ctrl-] itself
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
      out.push_back(Key(0x01, 27));
      return 1;
    }
    const char intro = s[1];
    if (intro == '[' || intro == 'O') {
      // CSI or SS3: parameters, then a final byte.
      size_t i = 2;
      if (intro == '[' && i < s.size() && s[i] == '[') {  // Linux console F1-F5
        if (i + 1 >= s.size()) return final ? s.size() : 0;
        char f = s[i + 1];
        if (f >= 'A' && f <= 'E') out.push_back(FunctionKey(f - 'A' + 1, 0));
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
        out.push_back(Key(0x01, 27));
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
    if (std::isalpha(uint8_t(intro))) {
      out.push_back(Ext(LetterScan(intro)));
      return 2;
    }
    if (std::isdigit(uint8_t(intro))) {
      out.push_back(Ext(uint8_t(intro == '0' ? 129 : 120 + (intro - '1'))));
      return 2;
    }
    out.push_back(Key(0x01, 27));
    return 1;
  }
  if (b == 0x7F || b == 8) {
    out.push_back(Key(0x0E, 8));
    return 1;
  }
  if (b == 10) {
    out.push_back(Key(0x1C, 13));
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
