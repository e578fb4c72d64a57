// The window front-end (SDL2): the emulated VGA text screen in a window of
// its own, keys from the window's key events, and the close button as the
// safe stop of a host signal (SIGHUP).
#pragma once
#include <memory>
#include <string>

#include "host/window/vga_font.h"
#include "pc/machine.h"

namespace host {

struct WindowOptions {
  int scale = 0;        // whole factor of the 720 x 400 picture; 0: the largest that fits
  bool aspect = false;  // stretched to 4:3 (720 x 540 at scale 1)
};

class WindowFrontEnd : public pc::FrontEnd {
 public:
  // Opens the window; nullptr with one line in *error when there is no
  // display. `font` must outlive the front-end.
  static std::unique_ptr<WindowFrontEnd> Create(const VgaFont& font, const WindowOptions& options,
                                                std::string* error);
  // The last screen once more, then the window closes.
  virtual void Stop(pc::Machine& m) = 0;
  // The window's display went away under the program (which then stopped
  // as on a hang-up).
  virtual bool DisplayLost() const = 0;
  // For the benchmark: draws the whole picture `frames` times, each from
  // changed screen memory; the mean wall time of one frame in ms.
  virtual double TimeFullRedraws(pc::Machine& m, int frames) = 0;
};

}  // namespace host
