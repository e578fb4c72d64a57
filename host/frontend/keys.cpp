// Key names and characters to PC keyboard BIOS key words.
#include "host/frontend/keys.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "pc/cp437.h"

namespace host {

namespace {

constexpr uint16_t Ext(uint8_t scan) { return ExtendedKeyWord(scan); }
constexpr uint16_t Key(uint8_t scan, uint8_t ch) { return KeyWordOf(scan, ch); }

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

uint16_t FunctionKeyWord(int n, int modifier) {
  static const uint8_t base[4] = {59, 84, 94, 104};
  return Ext(uint8_t(base[modifier] + n - 1));
}

uint16_t AltKeyWord(char c) {
  if (std::isdigit(uint8_t(c))) return Ext(uint8_t(c == '0' ? 129 : 120 + (c - '1')));
  return Ext(LetterScan(c));
}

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
      if (n >= 1 && n <= 10) return FunctionKeyWord(n, mod);
      return std::nullopt;
    }
  }
  if (name.size() == 6 && IStarts(name, "Ctrl-") && std::isalpha(uint8_t(name[5]))) {
    char l = char(std::tolower(uint8_t(name[5])));
    return Key(LetterScan(l), uint8_t(l - 'a' + 1));
  }
  if (name.size() == 5 && IStarts(name, "Alt-") && std::isalnum(uint8_t(name[4]))) return AltKeyWord(name[4]);
  // A single printable character (UTF-8, converted to code page 437).
  std::vector<char32_t> cps = pc::DecodeUtf8(name);
  if (cps.size() == 1) {
    int c = pc::UnicodeToCp437(cps[0]);
    if (c >= 32) return KeyWordForChar(uint8_t(c));
  }
  return std::nullopt;
}

}  // namespace host
