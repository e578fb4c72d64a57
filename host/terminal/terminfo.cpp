#include "host/terminal/terminfo.h"

#include <sys/ioctl.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>
#include <ncursesw/term.h>

namespace host {

std::string Capability(const char* name) {
  char* s = tigetstr(name);
  return s && s != reinterpret_cast<char*>(-1) ? std::string(s) : std::string();
}

std::string WithParameters(const std::string& capability, long a, long b) {
  if (capability.empty()) return {};
  char* s = tiparm(capability.c_str(), a, b);
  return s ? std::string(s) : std::string();
}

bool TerminalSize(int* width, int* height) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  *width = ws.ws_col;
  *height = ws.ws_row;
  return true;
}

}  // namespace host
