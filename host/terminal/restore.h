// Giving the terminal back on every way out of the process. On the normal
// end ncurses does it; on any other (a crash, an abort, a signal that ends
// the process, a power failure, exit()) GiveTerminalBack does, which only
// writes bytes prepared at the start and sets the tty modes saved then, so a
// signal handler may call it.
#pragma once
#include <string>

namespace host {

// Before the terminal is taken over: keep its tty modes and descriptor flags.
void SaveTerminalModes();
// From now on GiveTerminalBack writes `bytes` (the terminal's own sequences
// that end what the program set) and puts the saved modes back; at exit and
// as the machine's abrupt end too.
void ArmTerminalRestore(const std::string& bytes);
// The terminal was given back in order: nothing more to do on the way out.
void DisarmTerminalRestore();
// Async-signal-safe; does nothing unless armed, and disarms.
void GiveTerminalBack();

}  // namespace host
