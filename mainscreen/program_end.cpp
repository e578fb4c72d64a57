// The program's end, normal or fatal: both leave the same way.
#include "mainscreen/mainscreen.h"
#include "pc/console.h"
#include "ui/veska.h"

[[noreturn]] void EndWith(std::string_view message) {
  RestoreTimerVector();
  ClosingAnimation();
  LeaveScreen(message);
  EndProgram(0);
}

[[noreturn]] void FatalExit(std::string_view message) { EndWith(message); }
