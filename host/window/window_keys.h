// PC keys from the window's key events (SDL): every key the program uses
// reaches the keyboard buffer with the key word the PC keyboard BIOS makes of
// it, whatever the desktop's terminal would have done with it.
#pragma once
#include <SDL_keycode.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace host {

// A key pressed (SDL key code and modifier state): the function, cursor and
// editing keys with their modifiers, Esc, Enter, Tab, Backspace, Ctrl and Alt
// with a letter or digit, Ctrl-Break (key word 0000h). Printable keys pressed
// without Ctrl or Alt come as text instead (nothing here).
std::optional<uint16_t> KeyWordOfKeyDown(SDL_Keycode key, uint16_t modifiers);

// Text typed (UTF-8): the key words of its code page 437 characters.
std::vector<uint16_t> KeyWordsOfText(std::string_view utf8);

// Whether text that arrives while these modifiers are held was a Ctrl or Alt
// combination already taken as a key press (AltGr text is still text).
bool TextIsKeyCombination(uint16_t modifiers);

}  // namespace host
