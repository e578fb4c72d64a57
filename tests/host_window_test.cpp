// The window front-end on SDL's offscreen display: the window's pixels are
// the VGA picture at its scale (and stretched to 4:3), key events reach the
// keyboard buffer as PC keys, and the close button asks for SIGHUP's stop.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstdlib>

#include "host/frontend/keys.h"
#include "host/window/vga_render.h"
#include "host/window/window.h"
#include "pc/machine.h"

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    ASSERT_TRUE(host::LoadVgaFont(host::VgaFontPath(), &font_, &error)) << error;
  }

  std::unique_ptr<host::WindowFrontEnd> Open(host::WindowOptions options) {
    std::string error;
    auto w = host::WindowFrontEnd::Create(font_, options, &error);
    EXPECT_TRUE(w) << error;
    return w;
  }

  static SDL_Surface* WindowPixels() {
    for (Uint32 id = 1; id < 64; ++id)
      if (SDL_Window* w = SDL_GetWindowFromID(id)) return SDL_GetWindowSurface(w);
    return nullptr;
  }

  host::VgaFont font_;
  pc::Machine machine_{pc::MachineConfig{}};
};

TEST_F(WindowTest, TheWindowShowsThePictureAtItsScale) {
  // A busy screen without blinking and with the cursor hidden, so that the
  // picture does not depend on the moment it is drawn.
  uint8_t* s = machine_.Screen();
  for (int i = 0; i < 2000; ++i) {
    s[2 * i] = uint8_t(i * 7 + 1);
    s[2 * i + 1] = uint8_t((i * 13) & 0x7F);
  }
  machine_.SetBda8(kBdaCursorStart, 8);
  machine_.SetBda8(kBdaCursorEnd, 0);
  // The offscreen display is 1024 x 768: scale 2 comes from making the
  // window larger after it opened.
  struct Case {
    int scale;
    bool aspect;
    int height;
    bool enlarged;
  } cases[] = {{1, false, 400, false}, {2, false, 800, true}, {1, true, 540, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "scale " << c.scale << (c.aspect ? " 4:3" : ""));
    auto window = Open({c.enlarged ? 1 : c.scale, c.aspect});
    ASSERT_TRUE(window);
    if (c.enlarged) {
      for (Uint32 id = 1; id < 64; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) SDL_SetWindowSize(w, 720 * c.scale, c.height);
      window->Sleep(machine_, 2 * pc::kNsPerMs);
    }
    auto expect_picture = [&] {
      host::VgaPicture expected;
      host::RenderScreen(font_, host::Snapshot(machine_), &expected);
      SDL_Surface* px = WindowPixels();
      ASSERT_TRUE(px);
      ASSERT_EQ(px->w, 720 * c.scale);
      ASSERT_EQ(px->h, c.height);
      int wrong = 0;
      for (int y = 0; y < px->h && wrong < 5; ++y)
        for (int x = 0; x < px->w && wrong < 5; ++x) {
          Uint32 v = reinterpret_cast<Uint32*>(static_cast<uint8_t*>(px->pixels) + y * px->pitch)[x];
          Uint8 r, g, b;
          SDL_GetRGB(v, px->format, &r, &g, &b);
          const uint32_t want = host::kVgaPalette[expected.At(x / c.scale, y * 400 / c.height)];
          if ((uint32_t(r) << 16 | uint32_t(g) << 8 | b) != want) {
            ADD_FAILURE() << "pixel " << x << "," << y;
            ++wrong;
          }
        }
    };
    window->TimeFullRedraws(machine_, 1);
    expect_picture();
    // Frames after it draw the cells that changed, here one on the last row.
    s[2 * 1999] = 0xDB;
    s[2 * 1999 + 1] = uint8_t(s[2 * 1999 + 1] ^ 0x0F);
    window->Sleep(machine_, 40 * pc::kNsPerMs);
    expect_picture();
  }
}

// A --scale larger than the display takes is refused, naming the largest
// that fits; the window opens centred on the display.
TEST_F(WindowTest, AScaleTooLargeForTheDisplayIsRefusedAndTheWindowOpensCentred) {
  struct Case {
    int scale;
    bool aspect;
    const char* refusal;  // nullptr: opens
  } cases[] = {
      {2, false, "--scale 2 makes a window of 1440 x 800 pixels, larger than the display's 1024 x 768; the largest "
                 "that fits is --scale 1"},
      {1, true, nullptr},
      {2, true, "--scale 2 makes a window of 1440 x 1080 pixels"},
      {0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "scale " << c.scale << (c.aspect ? " 4:3" : ""));
    std::string error;
    auto window = host::WindowFrontEnd::Create(font_, {c.scale, c.aspect}, &error);
    if (c.refusal) {
      EXPECT_FALSE(window);
      EXPECT_EQ(error.rfind(c.refusal, 0), 0u) << error;
      continue;
    }
    ASSERT_TRUE(window) << error;
    SDL_Window* w = nullptr;
    for (Uint32 id = 1; id < 64 && !w; ++id) w = SDL_GetWindowFromID(id);
    ASSERT_TRUE(w);
    int x = -1, y = -1, width = 0, height = 0;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_EQ(x, (1024 - width) / 2);
    EXPECT_EQ(y, (768 - height) / 2);
  }
}

TEST_F(WindowTest, KeyEventsReachTheKeyboardBufferAndCloseAsksToStop) {
  auto window = Open({1, false});
  ASSERT_TRUE(window);
  auto key = [](SDL_Keycode sym, Uint16 mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  };
  key(SDLK_F3, 0);
  key(SDLK_F1, KMOD_LALT);
  key(SDLK_a, 0);  // a letter alone comes as the text after it
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  SDL_strlcpy(text.text.text, "a", sizeof text.text.text);
  SDL_PushEvent(&text);
  window->Sleep(machine_, 2 * pc::kNsPerMs);
  for (const char* name : {"F3", "Alt-F1", "a"}) EXPECT_EQ(machine_.PopKey(), *host::KeyWordByName(name)) << name;
  EXPECT_FALSE(machine_.KeyInBuffer());
  EXPECT_EQ(machine_.StopSignal(), 0);

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  window->Sleep(machine_, 2 * pc::kNsPerMs);
  EXPECT_EQ(machine_.StopSignal(), SIGHUP);
}

}  // namespace
