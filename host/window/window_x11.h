// When the window's X display goes away under a running program (the X
// server ends, another client destroys the window), Xlib would end the
// process on the spot, in the middle of a disk operation. Instead the window
// is marked lost and the machine asked to stop as on a hang-up (SIGHUP), so
// the operation ends at its next safe point with every held track written.
#pragma once
#include <SDL.h>

#include <atomic>

#include "pc/machine.h"

namespace host {

// Watches the X11 display behind `window` (nothing on other video drivers).
// `machine` is who is asked to stop (null: nobody yet); `lost` is set.
void WatchX11Display(SDL_Window* window, std::atomic<pc::Machine*>* machine, std::atomic<bool>* lost);

}  // namespace host
