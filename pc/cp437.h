// Code page 437 and Unicode: the screen's glyphs for the terminal and the
// dumps, and the conversion of script text and program literals.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {
char32_t Cp437ToUnicode(uint8_t c);
void AppendUtf8(std::string& out, char32_t cp);
std::vector<char32_t> DecodeUtf8(std::string_view utf8);
int UnicodeToCp437(char32_t cp);  // -1: not in the code page
// Control characters below 32 pass through as codes; unknown ones become '?'.
std::string Utf8ToCp437(std::string_view utf8, bool* all_known = nullptr);
}  // namespace pc
