// The terminal front-end: shows the emulated 80 x 25 text screen in a real
// terminal with ncursesw and turns the terminal's bytes into PC keys. Only
// this file knows ncurses, termios and escape sequences.
//
// What the terminal shows follows screen memory frame by frame: whenever the
// emulated screen (or the cursor) differs from what was last sent, the
// changed cells go out, at most once a frame (1/60 s of wall time), so every
// state that stands a frame reaches the terminal, however briefly the program
// holds it, and a fast run does not flood the terminal. The frame is checked
// while the machine works (Service), while the pacing lets the wall clock
// catch up (Sleep) and while the program waits for a key (Idle).
//
// The terminal is always given back: on the normal end by ncurses, and on
// every other way out (a crash, an abort, a signal before the safe stop is
// installed, a power failure) by GiveTerminalBack, which only writes bytes
// prepared at the start and resets the saved tty modes, so a signal handler
// may call it.
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>
#include <ncursesw/term.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <string>
#include <vector>

#include "host/frontend/dump.h"
#include "host/frontend/screen.h"
#include "host/terminal/terminal.h"
#include "host/frontend/keys.h"
#include "pc/cp437.h"

namespace host {

namespace {

constexpr int kRows = 25, kColumns = 80;
constexpr uint64_t kFrameNs = pc::kNsPerSecond / 60;
constexpr uint64_t kEscDelayNs = 25 * pc::kNsPerMs;
constexpr uint64_t kServiceEveryNs = pc::kNsPerMs;
// A tone shorter than this is a click and rings no bell.
constexpr uint64_t kBellMinToneNs = 30 * pc::kNsPerMs;
// Typed-ahead keys held beyond the BIOS buffer (a paste); more is no paste.
constexpr size_t kTypeaheadMax = size_t(1) << 20;
// DECSCUSR shapes: the PC's cursor blinks.
constexpr int kBlinkingBlock = 1, kBlinkingUnderline = 3;

bool WindowSize(int* width, int* height) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  *width = ws.ws_col;
  *height = ws.ws_row;
  return true;
}

bool TooSmall(int width, int height) { return width < kColumns || height < kRows; }

// --- giving the terminal back (async-signal-safe) ------------------------------------

volatile sig_atomic_t g_armed = 0;
volatile sig_atomic_t g_resized = 0;
termios g_saved_modes;
int g_saved_stdin_flags = 0;
char g_restore_bytes[512];
size_t g_restore_length = 0;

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

void OnFatalSignal(int sig) {
  // Installed with SA_RESETHAND: after the restore the signal does what it
  // always does (a core dump for SIGSEGV, SIGABRT, SIGBUS), with its status.
  GiveTerminalBack();
  raise(sig);
}

void OnResize(int) { g_resized = 1; }

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

void InstallRestoreHandlers() {
  // A stack of its own, so that a stack overflow still gives the terminal back.
  static std::vector<char> alternate(size_t(SIGSTKSZ) * 4);
  stack_t ss{};
  ss.ss_sp = alternate.data();
  ss.ss_size = alternate.size();
  sigaltstack(&ss, nullptr);
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
    Install(sig, OnFatalSignal, SA_RESETHAND | SA_ONSTACK);
  // The host's stop signals belong to the safe stop when it is installed; a
  // signal that finds no handler at all still leaves a usable terminal.
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    struct sigaction old{};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO))
      Install(sig, OnFatalSignal, SA_RESETHAND);
  }
  Install(SIGWINCH, OnResize, SA_RESTART);
  static bool at_exit = false;
  if (!at_exit) {
    at_exit = true;
    std::atexit(GiveTerminalBack);
  }
}

// A terminfo string capability, or empty.
std::string Capability(const char* name) {
  char* s = tigetstr(name);
  return s && s != reinterpret_cast<char*>(-1) ? std::string(s) : std::string();
}

std::string WithParameters(const std::string& capability, long a, long b = 0) {
  if (capability.empty()) return {};
  char* s = tiparm(capability.c_str(), a, b);
  return s ? std::string(s) : std::string();
}

// --- glyphs for terminals that cannot show code page 437 as Unicode ------------------

// The line-drawing set stands in for frames, blocks and a few symbols; double
// lines become single ones.
chtype LineDrawingGlyph(uint8_t c) {
  switch (c) {
    case 0xB3: case 0xBA: return ACS_VLINE;
    case 0xC4: case 0xCD: return ACS_HLINE;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return ACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB7: case 0xB8: return ACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD3: case 0xD4: return ACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBD: case 0xBE: return ACS_LRCORNER;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return ACS_LTEE;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return ACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return ACS_PLUS;
    case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE: return ACS_BLOCK;
    case 0x18: case 0x1E: return ACS_UARROW;
    case 0x19: case 0x1F: return ACS_DARROW;
    case 0x1A: case 0x10: return ACS_RARROW;
    case 0x1B: case 0x11: return ACS_LARROW;
    case 0x04: return ACS_DIAMOND;
    case 0x07: case 0xF9: case 0xFA: return ACS_BULLET;
    case 0xF8: return ACS_DEGREE;
    case 0xF1: return ACS_PLMINUS;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xE3: return ACS_PI;
    case 0x9C: return ACS_STERLING;
    default: return 0;
  }
}

// Whether the locale's character set can write this character.
bool LocaleCanWrite(char32_t u) {
  char out[MB_LEN_MAX];
  mbstate_t state{};
  return wcrtomb(out, wchar_t(u), &state) != size_t(-1);
}

struct CursorState {
  int row = -1, column = -1;
  int shape = -1;  // 0 hidden, 1 underline, 2 block
  bool operator==(const CursorState&) const = default;
};

class Terminal final : public TerminalFrontEnd {
 public:
  explicit Terminal(bool quiet) : quiet_(quiet) {}

  bool Start(std::string* error) override {
    setlocale(LC_ALL, "");
    tcgetattr(STDIN_FILENO, &g_saved_modes);
    g_saved_stdin_flags = fcntl(STDIN_FILENO, F_GETFL);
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
    PrepareGlyphs();
    PrepareCursorShapes();
    PrepareRestore();
    InstallRestoreHandlers();
    pc::SetAbruptEndHook(GiveTerminalBack);
    g_armed = 1;
    g_resized = 1;  // the first drawing measures the terminal
    started_ = true;
    return true;
  }

  void Stop(pc::Machine& m) override {
    if (!started_) return;
    Draw(Snapshot(m));
    if (!reset_shape_.empty() && styled_cursor_) Send(reset_shape_);
    endwin();
    delscreen(screen_);
    fcntl(STDIN_FILENO, F_SETFL, g_saved_stdin_flags);
    g_armed = 0;
    pc::SetAbruptEndHook(nullptr);
    started_ = false;
    // What the program wrote on its last screen below the DOS prompt.
    for (const std::string& line : LastWords(Snapshot(m))) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

  void Idle(pc::Machine& m) override {
    if (FeedTypeahead(m)) {
      OfferFrame(m, pc::WallNs());
      return;
    }
    // Sleep until a key comes or the next timer tick falls due.
    const double speed = m.Config().speed > 0 ? m.Config().speed : 1.0;
    const uint64_t until = pc::WallNs() + uint64_t(double(m.NextTickDue() - m.Now()) / speed);
    if (WaitWall(m, until, true)) return;
    m.IdleUntil(m.NextTickDue());
  }

  void Service(pc::Machine& m) override {
    // A disk request may take long on the host: look at the clock often.
    if ((++service_count_ & 15) != 0) return;
    const uint64_t now = pc::WallNs();
    if (now - last_service_ < kServiceEveryNs) return;
    last_service_ = now;
    ReadInput(m, 0);
    OfferFrame(m, now);
  }

  void Sleep(pc::Machine& m, uint64_t ahead_ns) override { WaitWall(m, pc::WallNs() + ahead_ns, false); }

  void Tone(pc::Machine&, unsigned, uint64_t duration_ns) override {
    if (!quiet_ && started_ && duration_ns > kBellMinToneNs) beep();
  }

 private:
  static int Ansi(int pc) { return (pc & 8) | ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

  // --- time -----------------------------------------------------------------------

  // Lets wall time pass up to `until`, reading keys and drawing the frames
  // that fall due. With `until_key`, returns true as soon as a key went into
  // the BIOS buffer.
  bool WaitWall(pc::Machine& m, uint64_t until, bool until_key) {
    for (;;) {
      const uint64_t now = pc::WallNs();
      uint64_t deadline = until;
      if (OfferFrame(m, now)) deadline = std::min(deadline, last_frame_ + kFrameNs);
      // A stop request reaches the program at its next call into the hardware.
      if (now >= until || m.StopSignal() != 0) return false;
      if (decoder_.AwaitsPause()) deadline = std::min(deadline, esc_since_ + kEscDelayNs);
      if (ReadInput(m, deadline > now ? deadline - now : 0) && until_key) return true;
    }
  }

  // Draws when the screen changed and a frame has passed since the last
  // drawing. True when a drawing is still owed.
  bool OfferFrame(pc::Machine& m, uint64_t now) {
    if (!started_) return false;
    const ScreenSnapshot s = Snapshot(m);
    if (!Changed(s)) return false;
    if (now - last_frame_ < kFrameNs) return true;
    Draw(s);
    return false;
  }

  // --- keys -----------------------------------------------------------------------

  // Reads what the terminal sent (waiting up to timeout_ns) and hands the
  // keys on. True when a key went into the BIOS buffer.
  bool ReadInput(pc::Machine& m, uint64_t timeout_ns) {
    bool burst = false;
    if (!input_gone_) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      timespec ts{time_t(timeout_ns / pc::kNsPerSecond), long(timeout_ns % pc::kNsPerSecond)};
      if (ppoll(&p, 1, &ts, nullptr) > 0) {
        char buf[4096];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
          decoder_.Feed(std::string_view(buf, size_t(n)));
          esc_since_ = pc::WallNs();
          burst = true;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          // The terminal is gone without a SIGHUP (not our controlling
          // terminal): no key will ever come, so stop as a hang-up would.
          input_gone_ = true;
          m.RequestStop(SIGHUP);
        }
      }
    } else if (timeout_ns > 0) {
      timespec ts{time_t(timeout_ns / pc::kNsPerSecond), long(timeout_ns % pc::kNsPerSecond)};
      nanosleep(&ts, nullptr);
    }
    if (!burst && decoder_.AwaitsPause() && pc::WallNs() - esc_since_ >= kEscDelayNs) decoder_.Flush();
    std::vector<uint16_t> keys;
    while (auto k = decoder_.Next()) keys.push_back(*k);
    if (keys.empty()) return FeedTypeahead(m);
    // Many keys at once are a paste (or typing while the host was busy): they
    // wait here and go in as the program takes them, as a fast typist would
    // type them. A single key goes to the keyboard as it is pressed; when the
    // BIOS buffer is full it is dropped with the BIOS's beep.
    if (keys.size() > 1 || !typeahead_.empty()) {
      for (uint16_t k : keys)
        if (typeahead_.size() < kTypeaheadMax) typeahead_.push_back(k);
      return FeedTypeahead(m);
    }
    return m.PushKey(keys[0]);
  }

  bool FeedTypeahead(pc::Machine& m) {
    bool any = false;
    while (!typeahead_.empty() && !m.KeyBufferFull()) {
      m.PushKey(typeahead_.front());
      typeahead_.pop_front();
      any = true;
    }
    return any;
  }

  // --- drawing --------------------------------------------------------------------

  static CursorState CursorOf(const ScreenSnapshot& s) {
    CursorState c;
    c.shape = s.Cursor() == CursorShape::Hidden ? 0 : s.Cursor() == CursorShape::Block ? 2 : 1;
    c.row = s.cursor_row;
    c.column = s.cursor_column;
    return c;
  }

  bool Changed(const ScreenSnapshot& s) const {
    return g_resized || s.cells != shown_ || !(CursorOf(s) == asked_cursor_);
  }

  void MeasureTerminal() {
    g_resized = 0;
    int width = COLS, height = LINES;
    if (WindowSize(&width, &height)) resizeterm(height, width);
    too_small_ = TooSmall(COLS, LINES);
    // A larger terminal shows the screen in its middle.
    origin_row_ = too_small_ ? 0 : (LINES - kRows) / 2;
    origin_column_ = too_small_ ? 0 : (COLS - kColumns) / 2;
    clear();
    std::fill(shown_.begin(), shown_.end(), uint8_t(0xFF));
    shown_valid_ = false;
    asked_cursor_ = CursorState{};
    shown_shape_ = -1;
  }

  void Draw(const ScreenSnapshot& s) {
    if (!started_) return;
    if (g_resized) MeasureTerminal();
    for (int i = 0; i < kRows * kColumns; ++i) {
      const uint8_t ch = s.cells[size_t(2 * i)], attr = s.cells[size_t(2 * i + 1)];
      if (shown_valid_ && shown_[size_t(2 * i)] == ch && shown_[size_t(2 * i + 1)] == attr) continue;
      PutCell(i / kColumns, i % kColumns, ch, attr);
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
    last_frame_ = pc::WallNs();
  }

  void PutCell(int row, int column, uint8_t ch, uint8_t attr) {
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
      // Without colour: the light backgrounds (0x78 and the other highlighted
      // fields) in reverse video, bright text in bold, black on black unseen.
      if (bg != 0) {
        a |= A_REVERSE;
      } else if (fg & 8) {
        a |= A_BOLD;
      } else if (fg == 0) {
        ch = ' ';
      }
    }
    if (const chtype line = line_glyphs_[ch]) {
      mvaddch(y, x, line | a | COLOR_PAIR(pair));
      return;
    }
    wchar_t wc[2] = {wchar_t(glyphs_[ch]), 0};
    cchar_t cc;
    setcchar(&cc, wc, a, pair, nullptr);
    mvadd_wch(y, x, &cc);
  }

  void ShowSizeNotice() {
    std::string text = " KORVALIN needs 80 x 25 cells, this terminal has " + std::to_string(COLS) + " x " +
                       std::to_string(LINES) + ": make it larger ";
    text.resize(size_t(COLS), ' ');
    attrset(A_REVERSE);
    mvaddnstr(0, 0, text.c_str(), COLS);
    attrset(A_NORMAL);
  }

  void PlaceCursor(const CursorState& c) {
    asked_cursor_ = c;
    int shape = c.shape;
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

  // Bytes straight to the terminal, after ncurses has flushed its own.
  static void Send(const std::string& bytes) {
    if (!bytes.empty()) (void)!write(STDOUT_FILENO, bytes.data(), bytes.size());
  }

  // --- start-up -------------------------------------------------------------------

  void PrepareGlyphs() {
    const char* codeset = nl_langinfo(CODESET);
    const bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    for (int c = 0; c < 256; ++c) {
      const char32_t u = c == 0 ? U' ' : pc::Cp437ToUnicode(uint8_t(c));
      glyphs_[size_t(c)] = u;
      line_glyphs_[size_t(c)] = 0;
      if (utf8 || (c >= 32 && c < 127)) continue;
      line_glyphs_[size_t(c)] = LineDrawingGlyph(uint8_t(c));
      if (!line_glyphs_[size_t(c)] && !LocaleCanWrite(u)) glyphs_[size_t(c)] = U'?';
    }
  }

  void PrepareCursorShapes() {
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

  void PrepareRestore() {
    // CAN first: a crash may have cut an escape sequence short, and CAN
    // ends it before the restore's own sequences begin.
    std::string bytes = "\x18" + Capability("rmacs") + Capability("sgr0") + reset_shape_ + Capability("cnorm");
    const std::string leave = Capability("rmcup");
    if (!leave.empty())
      bytes += leave;
    else
      bytes += WithParameters(Capability("cup"), LINES - 1, 0) + "\r\n";
    g_restore_length = std::min(bytes.size(), sizeof g_restore_bytes);
    std::memcpy(g_restore_bytes, bytes.data(), g_restore_length);
  }

  bool quiet_;
  bool started_ = false;
  bool colour_ = false;
  bool rich_ = false;
  bool input_gone_ = false;
  bool too_small_ = false;
  int origin_row_ = 0, origin_column_ = 0;
  SCREEN* screen_ = nullptr;
  std::array<uint8_t, 2 * kRows * kColumns> shown_{};  // the cells as the terminal shows them
  bool shown_valid_ = false;
  CursorState asked_cursor_;  // as the program set it when last drawn
  int shown_shape_ = -1;      // as the terminal shows it
  std::array<char32_t, 256> glyphs_{};
  std::array<chtype, 256> line_glyphs_{};
  std::string set_shape_, reset_shape_;
  int pending_shape_ = -1;
  bool styled_cursor_ = false;
  KeyDecoder decoder_;
  std::deque<uint16_t> typeahead_;
  uint64_t esc_since_ = 0;
  uint64_t last_service_ = 0;
  uint64_t last_frame_ = 0;
  uint32_t service_count_ = 0;
};

}  // namespace

bool CheckTerminal(std::string* why) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *why = "standard input and output must be a terminal";
    return false;
  }
  const char* term = getenv("TERM");
  const std::string name = term ? term : "";
  if (name.empty() || name == "dumb") {
    *why = "TERM=" + (name.empty() ? std::string("(unset)") : name) +
           " cannot show the 80 x 25 screen; run it in a terminal such as xterm, tmux or the Linux console";
    return false;
  }
  int err = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) {
    *why = "the terminal type TERM=" + name + " is not known here (no terminfo entry)";
    return false;
  }
  const bool addressable = !Capability("cup").empty();
  del_curterm(cur_term);
  if (!addressable) {
    *why = "TERM=" + name + " cannot place the cursor, which the 80 x 25 screen needs";
    return false;
  }
  int width = 0, height = 0;
  if (!WindowSize(&width, &height) || !TooSmall(width, height)) return true;
  // Many terminals (xterm among them) resize their window when asked.
  const std::string ask = "\x1b[8;" + std::to_string(std::max(height, kRows)) + ";" +
                          std::to_string(std::max(width, kColumns)) + "t";
  (void)!write(STDOUT_FILENO, ask.data(), ask.size());
  for (int i = 0; i < 30 && TooSmall(width, height); ++i) {
    usleep(10'000);
    WindowSize(&width, &height);
  }
  if (!TooSmall(width, height)) return true;
  *why = "the terminal has " + std::to_string(width) + " x " + std::to_string(height) +
         " cells and 80 x 25 are needed: make its window larger (xterm: resize -s 25 80; tmux: resize-window -x 80 -y 25)";
  return false;
}

std::unique_ptr<TerminalFrontEnd> TerminalFrontEnd::Create(bool quiet, std::string*) {
  return std::make_unique<Terminal>(quiet);
}

}  // namespace host
