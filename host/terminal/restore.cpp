#include "host/terminal/restore.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pc/machine.h"

namespace host {

namespace {

volatile sig_atomic_t g_armed = 0;
termios g_saved_modes;
int g_saved_stdin_flags = 0;
char g_restore_bytes[512];
size_t g_restore_length = 0;

}  // namespace

void SaveTerminalModes() {
  tcgetattr(STDIN_FILENO, &g_saved_modes);
  g_saved_stdin_flags = fcntl(STDIN_FILENO, F_GETFL);
}

void ArmTerminalRestore(const std::string& bytes) {
  g_restore_length = std::min(bytes.size(), sizeof g_restore_bytes);
  std::memcpy(g_restore_bytes, bytes.data(), g_restore_length);
  pc::SetAbruptEndHook(GiveTerminalBack);
  static bool at_exit = false;
  if (!at_exit) {
    at_exit = true;
    std::atexit(GiveTerminalBack);
  }
  g_armed = 1;
}

void DisarmTerminalRestore() {
  fcntl(STDIN_FILENO, F_SETFL, g_saved_stdin_flags);
  g_armed = 0;
  pc::SetAbruptEndHook(nullptr);
}

void GiveTerminalBack() {
  if (!g_armed) return;
  g_armed = 0;
  size_t done = 0;
  while (done < g_restore_length) {
    ssize_t n = write(STDOUT_FILENO, g_restore_bytes + done, g_restore_length - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the terminal is gone (hang-up): nothing to give back to
    }
  }
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_modes);
  fcntl(STDIN_FILENO, F_SETFL, g_saved_stdin_flags);
}

}  // namespace host
