// The key events are turned into the names of the script language and from
// there into key words, so that both ways in share one table of PC keys.
#include "host/window/window_keys.h"

#include <string>

#include "host/frontend/keys.h"
#include "pc/cp437.h"

namespace host {

namespace {

bool Alt(uint16_t mod) { return (mod & KMOD_LALT) || ((mod & KMOD_RALT) && !(mod & KMOD_MODE)); }
bool Ctrl(uint16_t mod) { return mod & KMOD_CTRL; }
bool Shift(uint16_t mod) { return mod & KMOD_SHIFT; }

std::optional<uint16_t> Named(const std::string& name) { return KeyWordByName(name); }

// The keypad's keys without Num Lock are the cursor and editing keys.
SDL_Keycode KeypadAsEditing(SDL_Keycode key, uint16_t mod) {
  if (key == SDLK_KP_ENTER) return SDLK_RETURN;
  if (mod & KMOD_NUM) return key;
  switch (key) {
    case SDLK_KP_8: return SDLK_UP;
    case SDLK_KP_2: return SDLK_DOWN;
    case SDLK_KP_4: return SDLK_LEFT;
    case SDLK_KP_6: return SDLK_RIGHT;
    case SDLK_KP_7: return SDLK_HOME;
    case SDLK_KP_1: return SDLK_END;
    case SDLK_KP_9: return SDLK_PAGEUP;
    case SDLK_KP_3: return SDLK_PAGEDOWN;
    case SDLK_KP_0: return SDLK_INSERT;
    case SDLK_KP_PERIOD: return SDLK_DELETE;
    default: return key;
  }
}

}  // namespace

std::optional<uint16_t> KeyWordOfKeyDown(SDL_Keycode key, uint16_t mod) {
  key = KeypadAsEditing(key, mod);
  if (key >= SDLK_F1 && key <= SDLK_F10) {
    const std::string n = "F" + std::to_string(key - SDLK_F1 + 1);
    return Named(Alt(mod) ? "Alt-" + n : Ctrl(mod) ? "Ctrl-" + n : Shift(mod) ? "Shift-" + n : n);
  }
  if ((key == SDLK_PAUSE || key == SDLK_CANCEL) && Ctrl(mod)) return uint16_t(0x0000);  // Ctrl-Break
  struct Editing {
    SDL_Keycode key;
    const char* name;
    const char* with_ctrl;
  };
  static const Editing kEditing[] = {
      {SDLK_ESCAPE, "Esc", nullptr},      {SDLK_RETURN, "Enter", nullptr},
      {SDLK_TAB, "Tab", nullptr},         {SDLK_BACKSPACE, "Backspace", nullptr},
      {SDLK_LEFT, "Left", "Ctrl-Left"},   {SDLK_RIGHT, "Right", "Ctrl-Right"},
      {SDLK_UP, "Up", nullptr},           {SDLK_DOWN, "Down", nullptr},
      {SDLK_HOME, "Home", "Ctrl-Home"},   {SDLK_END, "End", "Ctrl-End"},
      {SDLK_PAGEUP, "PgUp", "Ctrl-PgUp"}, {SDLK_PAGEDOWN, "PgDn", "Ctrl-PgDn"},
      {SDLK_INSERT, "Ins", nullptr},      {SDLK_DELETE, "Del", nullptr},
  };
  for (const Editing& e : kEditing)
    if (e.key == key) return Named(Ctrl(mod) && e.with_ctrl ? e.with_ctrl : e.name);
  const bool letter = key >= SDLK_a && key <= SDLK_z, digit = key >= SDLK_0 && key <= SDLK_9;
  if (Alt(mod) && (letter || digit)) return Named(std::string("Alt-") + char(key));
  if (Ctrl(mod) && letter) return Named(std::string("Ctrl-") + char(key));
  return std::nullopt;
}

std::vector<uint16_t> KeyWordsOfText(std::string_view utf8) {
  std::vector<uint16_t> out;
  for (char32_t cp : pc::DecodeUtf8(utf8)) {
    int c = pc::UnicodeToCp437(cp);
    if (c >= 32) out.push_back(KeyWordForChar(uint8_t(c)));
  }
  return out;
}

bool TextIsKeyCombination(uint16_t mod) { return Ctrl(mod) || Alt(mod); }

}  // namespace host
