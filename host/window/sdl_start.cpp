#include "host/window/sdl_start.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace host {

QuietStderr::QuietStderr() : saved_(dup(STDERR_FILENO)) {
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  if (null >= 0) close(null);
}

QuietStderr::~QuietStderr() {
  if (saved_ < 0) return;
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

bool StartSdl(uint32_t subsystem, std::string* error) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  QuietStderr quiet;
  if (SDL_InitSubSystem(subsystem) != 0) {
    *error = SDL_GetError();
    return false;
  }
  if (subsystem == SDL_INIT_VIDEO) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const char* got = SDL_GetCurrentVideoDriver();
    if (got && (!std::strcmp(got, "offscreen") || !std::strcmp(got, "dummy")) && !(asked && *asked)) {
      SDL_QuitSubSystem(subsystem);
      *error = "no X11 or Wayland display (DISPLAY and WAYLAND_DISPLAY are not set or cannot be reached)";
      return false;
    }
  }
  return true;
}

}  // namespace host
