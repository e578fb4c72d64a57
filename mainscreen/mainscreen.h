// The main screen (drawn by the main loop and again by every function that
// gives the screen back) and the two ways the program ends.
#pragma once
#include <cstdint>
#include <string_view>

void DrawMainScreen();
void ShowFormatLine();
// The main screen's name of a sector format class (1..5); null for none.
const char* FormatTypeText(uint8_t type);
void ClosingAnimation();
extern const char* const kDedication;  // the line under the title

// The program's end: timer vector back, the closing animation, the DOS screen
// with the message, exit code 0. "ZEB finish." after Esc, the fatal message
// otherwise.
[[noreturn]] void EndWith(std::string_view message);
[[noreturn]] void FatalExit(std::string_view message);
