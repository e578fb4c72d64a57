// Starting SDL for the window and the audio output. Its video and audio
// back-ends (ALSA, libwayland, the disk driver) write to standard error
// while they look for a device, which would land on the terminal's screen;
// what matters comes back through SDL_GetError into one line of our own.
#pragma once
#include <cstdint>
#include <string>

namespace host {

// Standard error goes to /dev/null while one of these lives.
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

// SDL_InitSubSystem for SDL_INIT_VIDEO or SDL_INIT_AUDIO, leaving the host's
// signals to the safe stop. A video driver that shows nothing (offscreen,
// dummy) counts only when SDL_VIDEODRIVER asks for it, so that a machine
// without a display is told so. False with the reason in *error.
bool StartSdl(uint32_t subsystem, std::string* error);

}  // namespace host
