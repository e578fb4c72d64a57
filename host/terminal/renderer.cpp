// Drawing is ncurses' own: cells go into its screen, refresh() sends what
// changed. Only the cursor's shape goes past it (DECSCUSR, terminfo Ss/Se),
// since ncurses knows visibility but not shape.
#include "host/terminal/renderer.h"

#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/terminal/terminfo.h"

namespace host {

namespace {

// DECSCUSR shapes: the PC's cursor blinks.
constexpr int kBlinkingBlock = 1, kBlinkingUnderline = 3;

int Ansi(int pc) { return (pc & 8) | ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

int ShapeNumber(CursorShape shape) { return shape == CursorShape::Hidden ? 0 : shape == CursorShape::Block ? 2 : 1; }

// Bytes straight to the terminal, after ncurses has flushed its own.
void Send(const std::string& bytes) {
  if (!bytes.empty()) (void)!write(STDOUT_FILENO, bytes.data(), bytes.size());
}

}  // namespace

bool TerminalRenderer::Start(std::string* error) {
  setlocale(LC_ALL, "");
  screen_ = newterm(nullptr, stdout, stdin);
  if (!screen_) {
    *error = "cannot use this terminal (TERM=" + std::string(getenv("TERM") ? getenv("TERM") : "") + ")";
    return false;
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  colour_ = has_colors();
  if (colour_) {
    start_color();
    use_default_colors();
    rich_ = COLORS >= 16 && COLOR_PAIRS >= 129;
    // One pair per PC foreground and background (blink is an attribute).
    const int foregrounds = rich_ ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < foregrounds; ++fg) init_pair(short(1 + fg + foregrounds * bg), short(Ansi(fg)), short(Ansi(bg)));
  }
  glyphs_ = GlyphsForLocale();
  PrepareCursorShapes();
  width_ = height_ = -1;  // the first drawing measures the terminal
  return true;
}

std::string TerminalRenderer::RestoreBytes() const {
  // CAN first: a crash may have cut an escape sequence short, and CAN
  // ends it before the restore's own sequences begin.
  std::string bytes = "\x18" + Capability("rmacs") + Capability("sgr0") + reset_shape_ + Capability("cnorm");
  const std::string leave = Capability("rmcup");
  if (!leave.empty())
    bytes += leave;
  else
    bytes += WithParameters(Capability("cup"), LINES - 1, 0) + "\r\n";
  return bytes;
}

void TerminalRenderer::Stop() {
  if (!screen_) return;
  if (!reset_shape_.empty() && styled_cursor_) Send(reset_shape_);
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
}

void TerminalRenderer::Bell() const {
  if (screen_) beep();
}

bool TerminalRenderer::Resized() const {
  int width = 0, height = 0;
  return width_ < 0 || (TerminalSize(&width, &height) && (width != width_ || height != height_));
}

bool TerminalRenderer::Changed(const ScreenSnapshot& s) const {
  return Resized() || s.cells != shown_ || !(CursorOf(s) == asked_cursor_);
}

void TerminalRenderer::MeasureTerminal() {
  int width = COLS, height = LINES;
  if (TerminalSize(&width, &height)) resizeterm(height, width);
  width_ = width;
  height_ = height;
  too_small_ = TooSmall(COLS, LINES);
  // A larger terminal shows the screen in its middle.
  origin_row_ = too_small_ ? 0 : (LINES - kScreenRows) / 2;
  origin_column_ = too_small_ ? 0 : (COLS - kScreenColumns) / 2;
  clear();
  shown_valid_ = false;
  asked_cursor_ = Cursor{};
  shown_shape_ = -1;
}

void TerminalRenderer::Draw(const ScreenSnapshot& s) {
  if (!screen_) return;
  if (Resized()) MeasureTerminal();
  for (int i = 0; i < kScreenRows * kScreenColumns; ++i) {
    const uint8_t ch = s.cells[size_t(2 * i)], attr = s.cells[size_t(2 * i + 1)];
    if (shown_valid_ && shown_[size_t(2 * i)] == ch && shown_[size_t(2 * i + 1)] == attr) continue;
    PutCell(i / kScreenColumns, i % kScreenColumns, ch, attr);
  }
  shown_ = s.cells;
  shown_valid_ = true;
  if (too_small_) ShowSizeNotice();
  PlaceCursor(CursorOf(s));
  refresh();
  if (pending_shape_ >= 0) {
    Send(WithParameters(set_shape_, pending_shape_));
    styled_cursor_ = true;
    pending_shape_ = -1;
  }
}

void TerminalRenderer::PutCell(int row, int column, uint8_t ch, uint8_t attr) {
  const int y = origin_row_ + row, x = origin_column_ + column;
  if (y >= LINES || x >= COLS) return;
  attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
  const int fg = attr & 15, bg = (attr >> 4) & 7;
  short pair = 0;
  if (colour_) {
    if (rich_) {
      pair = short(1 + fg + 16 * bg);
    } else {
      pair = short(1 + (fg & 7) + 8 * bg);
      if (fg & 8) a |= A_BOLD;
    }
  } else {
    // Without colour: the light backgrounds (78h and the other highlighted
    // fields) in reverse video, bright text in bold, black on black unseen.
    if (bg != 0) {
      a |= A_REVERSE;
    } else if (fg & 8) {
      a |= A_BOLD;
    } else if (fg == 0) {
      ch = ' ';
    }
  }
  if (const chtype line = glyphs_.line[ch]) {
    mvaddch(y, x, line | a | COLOR_PAIR(pair));
    return;
  }
  wchar_t wc[2] = {wchar_t(glyphs_.unicode[ch]), 0};
  cchar_t cc;
  setcchar(&cc, wc, a, pair, nullptr);
  mvadd_wch(y, x, &cc);
}

void TerminalRenderer::ShowSizeNotice() {
  std::string text = " KORVALIN needs 80 x 25 cells, this terminal has " + std::to_string(COLS) + " x " +
                     std::to_string(LINES) + ": make it larger ";
  text.resize(size_t(COLS), ' ');
  attrset(A_REVERSE);
  mvaddnstr(0, 0, text.c_str(), COLS);
  attrset(A_NORMAL);
}

void TerminalRenderer::PlaceCursor(const Cursor& c) {
  asked_cursor_ = c;
  int shape = ShapeNumber(c.shape);
  const int y = origin_row_ + c.row, x = origin_column_ + c.column;
  if (too_small_ || y >= LINES || x >= COLS) shape = 0;
  if (shape != shown_shape_) {
    if (shape == 0) {
      curs_set(0);
    } else if (!set_shape_.empty()) {
      curs_set(1);
      pending_shape_ = shape == 2 ? kBlinkingBlock : kBlinkingUnderline;
    } else {
      curs_set(shape);  // 1 normal (an underline), 2 very visible (a block on the console)
    }
  }
  shown_shape_ = shape;
  if (shape != 0) move(y, x);
}

void TerminalRenderer::PrepareCursorShapes() {
  set_shape_ = Capability("Ss");
  reset_shape_ = Capability("Se");
  const char* term = getenv("TERM");
  const bool tmux = getenv("TMUX") && term && (std::strncmp(term, "screen", 6) == 0 || std::strncmp(term, "tmux", 4) == 0);
  if (set_shape_.empty() && tmux) {
    // tmux takes DECSCUSR whatever its terminfo entry says.
    set_shape_ = "\x1b[%p1%d q";
    reset_shape_ = "\x1b[0 q";
  }
  if (!set_shape_.empty() && reset_shape_.empty()) reset_shape_ = WithParameters(set_shape_, 0);
}

}  // namespace host
