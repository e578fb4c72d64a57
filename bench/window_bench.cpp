// The window's frame time: a full redraw of a busy screen (every cell a
// glyph, colours and blink throughout) at scale 2, from screen memory to the
// presented picture. Goal: under 2 ms a frame.
#include <cstdio>
#include <string>

#include "host/window/vga_font.h"
#include "host/window/window.h"
#include "pc/machine.h"

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::stoi(argv[1]) : 500;
  host::VgaFont font;
  std::string error;
  if (!host::LoadVgaFont(host::VgaFontPath(), &font, &error)) {
    std::fprintf(stderr, "korvalin-window-bench: %s\n", error.c_str());
    return 2;
  }
  pc::Machine machine(pc::MachineConfig{});
  uint8_t* s = machine.Screen();
  for (int i = 0; i < 2000; ++i) {
    s[2 * i] = uint8_t(i * 7 + 1);
    s[2 * i + 1] = uint8_t(i * 13);
  }
  auto window = host::WindowFrontEnd::Create(font, host::WindowOptions{2, false}, &error);
  if (!window) {
    std::fprintf(stderr, "korvalin-window-bench: %s\n", error.c_str());
    return 2;
  }
  window->TimeFullRedraws(machine, 20);  // the first frames set the renderer up
  std::printf("full redraw at scale 2: %.3f ms a frame (%d frames)\n", window->TimeFullRedraws(machine, frames), frames);
  window->Stop(machine);
  return 0;
}
