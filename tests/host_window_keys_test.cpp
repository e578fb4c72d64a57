// The window's key events as PC key words: a table of what SDL reports and
// what the keyboard BIOS would have put into its buffer.
#include <gtest/gtest.h>

#include "host/frontend/keys.h"
#include "host/window/window_keys.h"

namespace {

TEST(WindowKeys, KeyPressesGiveThePcKeyWords) {
  struct Case {
    SDL_Keycode key;
    uint16_t mod;
    const char* name;  // the script's name of the same key; nullptr: no key
  } cases[] = {
      {SDLK_F1, 0, "F1"},
      {SDLK_F10, 0, "F10"},
      {SDLK_F3, KMOD_LSHIFT, "Shift-F3"},
      {SDLK_F4, KMOD_RCTRL, "Ctrl-F4"},
      {SDLK_F6, KMOD_LALT, "Alt-F6"},
      {SDLK_F2, KMOD_LALT | KMOD_LCTRL, "Alt-F2"},  // Alt before Ctrl, as the BIOS sees it
      {SDLK_F11, 0, nullptr},                      // the PC/AT keyboard has no F11
      {SDLK_ESCAPE, 0, "Esc"},
      {SDLK_RETURN, 0, "Enter"},
      {SDLK_KP_ENTER, KMOD_NUM, "Enter"},
      {SDLK_BACKSPACE, 0, "Backspace"},
      {SDLK_TAB, 0, "Tab"},
      {SDLK_LEFT, 0, "Left"},
      {SDLK_LEFT, KMOD_LCTRL, "Ctrl-Left"},
      {SDLK_RIGHT, KMOD_RCTRL, "Ctrl-Right"},
      {SDLK_HOME, KMOD_LCTRL, "Ctrl-Home"},
      {SDLK_PAGEDOWN, 0, "PgDn"},
      {SDLK_PAGEUP, KMOD_LCTRL, "Ctrl-PgUp"},
      {SDLK_INSERT, 0, "Ins"},
      {SDLK_DELETE, 0, "Del"},
      {SDLK_KP_8, 0, "Up"},          // keypad without Num Lock
      {SDLK_KP_PERIOD, 0, "Del"},
      {SDLK_KP_8, KMOD_NUM, nullptr},  // with Num Lock: the digit comes as text
      {SDLK_x, KMOD_LALT, "Alt-X"},
      {SDLK_3, KMOD_LALT, "Alt-3"},
      {SDLK_c, KMOD_LCTRL, "Ctrl-C"},
      {SDLK_x, 0, nullptr},          // a letter comes as text
      {SDLK_q, KMOD_RALT | KMOD_MODE, nullptr},  // AltGr: text, not Alt
  };
  for (const Case& c : cases) {
    auto got = host::KeyWordOfKeyDown(c.key, c.mod);
    if (!c.name) {
      EXPECT_FALSE(got) << "key " << c.key << " mod " << c.mod;
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, *host::KeyWordByName(c.name)) << c.name;
  }
  EXPECT_EQ(host::KeyWordOfKeyDown(SDLK_PAUSE, KMOD_LCTRL), uint16_t(0x0000));  // Ctrl-Break
  EXPECT_FALSE(host::KeyWordOfKeyDown(SDLK_PAUSE, 0));
}

TEST(WindowKeys, TextBecomesCodePage437Keys) {
  EXPECT_EQ(host::KeyWordsOfText("aZ 5"), (std::vector<uint16_t>{0x1E61, 0x2C5A, 0x3920, 0x0635}));
  EXPECT_EQ(host::KeyWordsOfText("ä"), std::vector<uint16_t>{host::KeyWordForChar(0x84)});
  EXPECT_TRUE(host::KeyWordsOfText("€").empty());  // not in code page 437
  EXPECT_TRUE(host::TextIsKeyCombination(KMOD_LALT));
  EXPECT_TRUE(host::TextIsKeyCombination(KMOD_LCTRL));
  EXPECT_FALSE(host::TextIsKeyCombination(KMOD_RALT | KMOD_MODE));
  EXPECT_FALSE(host::TextIsKeyCombination(KMOD_LSHIFT));
}

}  // namespace
