// Whether the terminal can show the screen, asked before any disk is touched.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>
#include <ncursesw/term.h>

#include "host/terminal/terminal.h"
#include "host/terminal/terminfo.h"

namespace host {

bool CheckTerminal(std::string* why) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *why = "standard input and output must be a terminal";
    return false;
  }
  const char* term = getenv("TERM");
  const std::string name = term ? term : "";
  if (name.empty() || name == "dumb") {
    *why = "TERM=" + (name.empty() ? std::string("(unset)") : name) +
           " cannot show the 80 x 25 screen; run it in a terminal such as xterm, tmux or the Linux console";
    return false;
  }
  int err = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) {
    *why = "the terminal type TERM=" + name + " is not known here (no terminfo entry)";
    return false;
  }
  const bool addressable = !Capability("cup").empty();
  del_curterm(cur_term);
  if (!addressable) {
    *why = "TERM=" + name + " cannot place the cursor, which the 80 x 25 screen needs";
    return false;
  }
  int width = 0, height = 0;
  if (!TerminalSize(&width, &height) || !TooSmall(width, height)) return true;
  // Many terminals (xterm among them) resize their window when asked.
  const std::string ask = "\x1b[8;" + std::to_string(std::max(height, kScreenRows)) + ";" +
                          std::to_string(std::max(width, kScreenColumns)) + "t";
  (void)!write(STDOUT_FILENO, ask.data(), ask.size());
  for (int i = 0; i < 30 && TooSmall(width, height); ++i) {
    usleep(10'000);
    TerminalSize(&width, &height);
  }
  if (!TooSmall(width, height)) return true;
  *why = "the terminal has " + std::to_string(width) + " x " + std::to_string(height) +
         " cells and 80 x 25 are needed: make its window larger (xterm: resize -s 25 80; tmux: resize-window -x 80 -y 25)";
  return false;
}

}  // namespace host
