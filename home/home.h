// The main screen (drawn by the main loop and again by every function that
// gives the screen back) and the two ways the program ends.
#pragma once
#include <string_view>

void DrawMainScreen();
void ShowFormatLine();
void ClosingAnimation();
extern const char* const kDedication;  // the line under the title

// The program's end: timer vector back, the closing animation, the DOS screen
// with the message, exit code 0. "ZEB finish." after Esc, the fatal message
// otherwise.
[[noreturn]] void EndWith(std::string_view message);
[[noreturn]] void FatalExit(std::string_view message);
