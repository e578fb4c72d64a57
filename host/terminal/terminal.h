// The terminal front-end (ncursesw): what the run needs of it.
#pragma once
#include <memory>
#include <string>

#include "pc/machine.h"

namespace host {

// The real terminal (ncursesw); CheckTerminal decides beforehand whether it
// can be used. `quiet`: no bell for the speaker's tones (also when an audio
// output plays them).
class TerminalFrontEnd : public pc::FrontEnd {
 public:
  static std::unique_ptr<TerminalFrontEnd> Create(bool quiet, std::string* error);
  // Takes over the terminal; from now on the emulated screen is shown, and
  // the terminal is given back on every way out of the process (see
  // restore.h), not only by Stop().
  virtual bool Start(std::string* error) = 0;
  // Gives the terminal back and prints the program's last message.
  virtual void Stop(pc::Machine& m) = 0;
};

// Whether standard input and output are a terminal that can show the screen:
// a known terminal type with cursor addressing, of at least 80 x 25 cells. A
// smaller one is first asked to resize itself. False with the reason.
bool CheckTerminal(std::string* why);

}  // namespace host
