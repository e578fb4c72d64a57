// PC keys as the keyboard BIOS delivers them: a key word of scan code << 8 |
// character code, extended keys with character code 0. By name (the script
// language, the window's key events) and by character; the terminal's bytes
// are decoded in host/terminal/key_decoder.h.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

constexpr uint16_t KeyWordOf(uint8_t scan, uint8_t ch) { return uint16_t(scan << 8 | ch); }
// An extended key: character code 0.
constexpr uint16_t ExtendedKeyWord(uint8_t scan) { return KeyWordOf(scan, 0); }

// "F1", "Alt-F6", "Ctrl-Left", "Esc", "a", "ä", ... (case-insensitive names).
std::optional<uint16_t> KeyWordByName(std::string_view name);
// The key word for a code page 437 character typed on its own.
uint16_t KeyWordForChar(uint8_t c);
// Function key n (1..10) with a modifier: 0 none, 1 Shift, 2 Ctrl, 3 Alt.
uint16_t FunctionKeyWord(int n, int modifier);
// Alt with a letter (either case) or a digit.
uint16_t AltKeyWord(char letter_or_digit);

}  // namespace host
