// Screen dumps: the text screen as 25 lines of 80 characters (code page 437
// shown as Unicode, code 0 as a blank), and its attributes as 25 lines of 80
// two-digit upper-case hex numbers.
#pragma once
#include <string>

namespace pc {
class Machine;
}  // namespace pc

namespace host {
std::string ScreenRowText(pc::Machine& m, int row);  // row 1..25, UTF-8, no newline
std::string DumpText(pc::Machine& m);
std::string DumpAttributes(pc::Machine& m);
}  // namespace host
