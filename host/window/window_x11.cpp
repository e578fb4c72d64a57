// Only this file knows Xlib. The error handlers are process-wide, so they
// reach the one window through statics.
#include "host/window/window_x11.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <csignal>

namespace host {

namespace {

std::atomic<pc::Machine*>* g_machine = nullptr;
std::atomic<bool>* g_lost = nullptr;
::Window g_window = 0;
XErrorHandler g_previous = nullptr;

// One stop request however many errors follow: a second would end the
// program at once instead of at its safe point.
void Lost() {
  if (g_lost->exchange(true)) return;
  if (pc::Machine* m = g_machine->load()) m->RequestStop(SIGHUP);
}

// A request about our window that fails because the window no longer
// exists; other errors go where they went before.
int OnError(Display* display, XErrorEvent* e) {
  if ((e->error_code == BadWindow || e->error_code == BadDrawable) && e->resourceid == g_window) {
    Lost();
    return 0;
  }
  return g_previous ? g_previous(display, e) : 0;
}

// The connection is gone. Returning from both lets the Xlib call return
// instead of exiting; the window is not used again.
int OnIoError(Display*) {
  Lost();
  return 0;
}

void OnIoErrorExit(Display*, void*) { Lost(); }

}  // namespace

void WatchX11Display(SDL_Window* window, std::atomic<pc::Machine*>* machine, std::atomic<bool>* lost) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  g_machine = machine;
  g_lost = lost;
  g_window = info.info.x11.window;
  g_previous = XSetErrorHandler(OnError);
  XSetIOErrorHandler(OnIoError);
  XSetIOErrorExitHandler(info.info.x11.display, OnIoErrorExit, nullptr);
}

}  // namespace host
