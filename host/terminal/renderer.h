// The terminal's renderer: draws snapshots of the emulated screen with
// ncursesw, the cells in the PC's sixteen colours with code page 437's glyphs,
// the cursor where and how the program set it. It remembers what the terminal
// shows and sends only the cells that changed; a terminal larger than 80 x 25
// shows the screen in its middle, a smaller one a notice over it. Only this
// file and the terminal's other files know ncurses.
#pragma once
#include <array>
#include <string>

#include "host/frontend/screen.h"
#include "host/terminal/glyphs.h"

namespace host {

class TerminalRenderer {
 public:
  // Takes over the terminal (newterm on standard output and input). False
  // with one line in *error.
  bool Start(std::string* error);
  // The terminal's own sequences that end what the renderer set (line
  // drawing, attributes, cursor shape and visibility, the alternate screen),
  // for the restore on an abrupt end. Pre: started.
  std::string RestoreBytes() const;
  // Gives the terminal back: cursor shape, normal screen, modes.
  void Stop();
  bool Started() const { return screen_ != nullptr; }

  // Whether `s` differs from what the terminal shows (cells, cursor) or the
  // terminal's size has changed.
  bool Changed(const ScreenSnapshot& s) const;
  // Shows `s`, sending only what changed.
  void Draw(const ScreenSnapshot& s);
  void Bell() const;

 private:
  struct Cursor {
    int row = -1, column = -1;
    CursorShape shape = CursorShape::Hidden;
    bool operator==(const Cursor&) const = default;
  };
  static Cursor CursorOf(const ScreenSnapshot& s) { return {s.cursor_row, s.cursor_column, s.Cursor()}; }
  bool Resized() const;
  void MeasureTerminal();
  void PutCell(int row, int column, uint8_t ch, uint8_t attr);
  void ShowSizeNotice();
  void PlaceCursor(const Cursor& c);
  void PrepareCursorShapes();

  SCREEN* screen_ = nullptr;
  bool colour_ = false;
  bool rich_ = false;  // 16 colours: no bold for the bright ones
  TerminalGlyphs glyphs_;
  int width_ = -1, height_ = -1;  // as measured for the last drawing
  bool too_small_ = false;
  int origin_row_ = 0, origin_column_ = 0;
  std::array<uint8_t, 2 * kScreenColumns * kScreenRows> shown_{};  // the cells as the terminal shows them
  bool shown_valid_ = false;
  Cursor asked_cursor_;  // as the program set it when last drawn
  int shown_shape_ = -1;  // as the terminal shows it: 0 hidden, 1 line, 2 block
  std::string set_shape_, reset_shape_;  // DECSCUSR, where the terminal has it
  int pending_shape_ = -1;
  bool styled_cursor_ = false;
};

}  // namespace host
