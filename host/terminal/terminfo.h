// What the terminal says of itself: its terminfo entry's strings and its
// size in cells.
#pragma once
#include <string>

#include "host/frontend/screen.h"

namespace host {

// A terminfo string capability, or empty. Pre: a terminfo entry is set up
// (setupterm or newterm).
std::string Capability(const char* name);
// A capability with its parameters filled in, or empty.
std::string WithParameters(const std::string& capability, long a, long b = 0);

// The terminal's size in cells; false when it does not say.
bool TerminalSize(int* width, int* height);
inline bool TooSmall(int width, int height) { return width < kScreenColumns || height < kScreenRows; }

}  // namespace host
