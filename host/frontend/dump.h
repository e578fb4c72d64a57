// The screen as text: the dumps of the script and of --screen-dump (25 lines
// of 80 characters, code page 437 shown as Unicode and code 0 as a blank; the
// attributes as 25 lines of 80 two-digit upper-case hex numbers), and the
// program's last words.
#pragma once
#include <string>
#include <vector>

#include "host/frontend/screen.h"

namespace host {

std::string ScreenRowText(const ScreenSnapshot& s, int row);  // row 1..25, UTF-8, no newline
std::string DumpText(const ScreenSnapshot& s);
std::string DumpAttributes(const ScreenSnapshot& s);

// What the program wrote on its last screen below the DOS prompt that
// started it: rows 2 up to the cursor's row, each without its trailing blanks,
// the cursor's row only when it holds text. The terminal prints them when it
// is given back, the identification request on standard output; the last of
// them is the DOS program's refusal.
std::vector<std::string> LastWords(const ScreenSnapshot& s);

}  // namespace host
