// The terminal front-end: shows the emulated 80 x 25 text screen in a real
// terminal with ncursesw and turns the terminal's bytes into PC keys. Only
// this file knows ncurses. The screen is drawn from screen memory, cell by
// cell, and only cells that changed since the last drawing are sent.
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/dump.h"
#include "host/frontends.h"
#include "host/keys.h"
#include "pc/cp437.h"

namespace pc {

bool CheckTerminal(std::string* why) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *why = "standard input and output must be a terminal";
    return false;
  }
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && (ws.ws_col < 80 || ws.ws_row < 25)) {
    *why = "the terminal has " + std::to_string(ws.ws_col) + " x " + std::to_string(ws.ws_row) +
           " cells, at least 80 x 25 are needed";
    return false;
  }
  return true;
}

namespace {

constexpr uint64_t kEscDelayNs = 25 * kNsPerMs;
constexpr uint64_t kRedrawNs = 40 * kNsPerMs;
volatile sig_atomic_t g_resized = 0;

void OnResize(int) { g_resized = 1; }

class Terminal final : public TerminalFrontEnd {
 public:
  explicit Terminal(bool quiet) : quiet_(quiet) {}

  bool Start(std::string* error) override {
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
    if (has_colors()) {
      start_color();
      use_default_colors();
      rich_ = COLORS >= 16 && COLOR_PAIRS >= 257;
      // One pair per PC attribute's colours: foreground + 16 * background.
      for (int bg = 0; bg < (rich_ ? 16 : 8); ++bg)
        for (int fg = 0; fg < (rich_ ? 16 : 8); ++fg)
          init_pair(short(1 + fg + (rich_ ? 16 : 8) * bg), short(Ansi(fg)), short(Ansi(bg)));
    }
    // SIGTERM and SIGHUP stop the program at a safe point (host/signals.cpp);
    // the terminal is given back on that path by Stop().
    signal(SIGWINCH, OnResize);
    fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    shadow_.assign(4000, 0xFFFF);
    started_ = true;
    return true;
  }

  void Stop(Machine& m) override {
    if (!started_) return;
    Draw(m);
    endwin();
    delscreen(screen_);
    started_ = false;
    fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) & ~O_NONBLOCK);
    // What the program wrote on its last screen below the DOS prompt.
    int cursor_row = m.Bda8(0x51) + 1;
    for (int row = 2; row <= cursor_row && row <= 25; ++row) {
      std::string text = ScreenRowText(m, row);
      text.erase(text.find_last_not_of(' ') + 1);
      if (!text.empty() || row < cursor_row) std::printf("%s\n", text.c_str());
    }
    std::fflush(stdout);
  }

  void Idle(Machine& m) override {
    Draw(m);
    // Sleep until a key comes or the next timer tick falls due.
    const double speed = m.Config().speed > 0 ? m.Config().speed : 1.0;
    uint64_t wait_ns = uint64_t(double(m.NextTickDue() - m.Now()) / speed);
    if (ReadInput(m, int(wait_ns / kNsPerMs) + 1)) return;
    m.IdleUntil(m.NextTickDue());
  }

  void Service(Machine& m) override {
    if ((++service_count_ & 1023) != 0) return;
    uint64_t now = WallNs();
    if (now - last_poll_ < 5 * kNsPerMs) return;
    last_poll_ = now;
    ReadInput(m, 0);
    if (now - last_draw_ > kRedrawNs) Draw(m);
  }

  void Sleep(Machine& m, uint64_t ahead_ns) override {
    // Pacing: read the keyboard and keep the screen fresh while waiting.
    uint64_t until = WallNs() + ahead_ns;
    for (;;) {
      uint64_t now = WallNs();
      if (now >= until) break;
      if (now - last_draw_ > kRedrawNs) Draw(m);
      ReadInput(m, int((until - now) / kNsPerMs));
    }
  }

  void Tone(Machine&, unsigned hz, uint64_t) override {
    // The completion, error and halt tones ring the bell; the key click never.
    if (!quiet_ && started_ && (hz == 440 || hz == 40 || hz == 3000)) beep();
  }

 private:
  static int Ansi(int pc) { return (pc & 8) | ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

  // Reads what the terminal sent (waiting up to timeout_ms) and puts the keys
  // into the BIOS buffer. True when a key went in.
  bool ReadInput(Machine& m, int timeout_ms) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    bool any = false;
    if (poll(&p, 1, timeout_ms) > 0) {
      char buf[256];
      ssize_t n;
      while ((n = read(STDIN_FILENO, buf, sizeof buf)) > 0) decoder_.Feed(std::string_view(buf, size_t(n)));
      esc_since_ = WallNs();
    }
    if (decoder_.Pending() && WallNs() - esc_since_ >= kEscDelayNs) decoder_.Flush();
    while (auto k = decoder_.Next()) {
      m.PushKey(*k);
      any = true;
    }
    if (!any && decoder_.Pending()) {
      // A lone Esc so far: give the rest of a sequence a moment to arrive.
      if (poll(&p, 1, int(kEscDelayNs / kNsPerMs)) > 0) return ReadInput(m, 0);
      decoder_.Flush();
      while (auto k = decoder_.Next()) {
        m.PushKey(*k);
        any = true;
      }
    }
    return any;
  }

  void Draw(Machine& m) {
    if (!started_) return;
    last_draw_ = WallNs();
    if (g_resized) {
      g_resized = 0;
      endwin();
      refresh();
      clear();
      shadow_.assign(4000, 0xFFFF);
    }
    const uint8_t* s = m.Screen();
    for (int i = 0; i < 2000; ++i) {
      uint16_t cell = uint16_t(s[2 * i] | s[2 * i + 1] << 8);
      if (cell == shadow_[size_t(i)]) continue;
      shadow_[size_t(i)] = cell;
      uint8_t ch = s[2 * i], attr = s[2 * i + 1];
      wchar_t wc[2] = {wchar_t(ch == 0 ? U' ' : Cp437ToUnicode(ch)), 0};
      attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
      int fg = attr & 15, bg = (attr >> 4) & 7;
      short pair = 0;
      if (has_colors()) {
        if (rich_) {
          pair = short(1 + fg + 16 * bg);
        } else {
          pair = short(1 + (fg & 7) + 8 * bg);
          if (fg & 8) a |= A_BOLD;
        }
      }
      cchar_t cc;
      setcchar(&cc, wc, a, pair, nullptr);
      mvadd_wch(i / 80, i % 80, &cc);
    }
    // The cursor where and as the program set it.
    const uint8_t start = m.Bda8(0x61), end = m.Bda8(0x60);
    const uint8_t last_line = m.Config().mono ? 13 : 7;
    int visibility = (start > last_line || start > end) ? 0 : start == 0 ? 2 : 1;
    curs_set(visibility);
    move(m.Bda8(0x51), m.Bda8(0x50));
    refresh();
  }

  bool quiet_;
  bool started_ = false;
  bool rich_ = false;
  SCREEN* screen_ = nullptr;
  std::vector<uint16_t> shadow_;
  KeyDecoder decoder_;
  uint64_t esc_since_ = 0;
  uint64_t last_poll_ = 0;
  uint64_t last_draw_ = 0;
  uint32_t service_count_ = 0;
};

}  // namespace

std::unique_ptr<TerminalFrontEnd> TerminalFrontEnd::Create(bool quiet, std::string*) {
  return std::make_unique<Terminal>(quiet);
}

}  // namespace pc
