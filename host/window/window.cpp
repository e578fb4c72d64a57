// The window draws the VGA picture (vga_render) from screen memory, cell by
// cell, and scales the changed cells straight into the window's pixels. The
// screen is looked at once a VGA frame, 70 times a second on frames counted
// from the window's opening (VgaFrames), and each frame shows its own blink
// phase; a cell is drawn again only when its character, attribute, blink
// phase or cursor has changed, so a blinking cursor costs one cell a blink
// and the window next to nothing while the program waits at its prompt.
#include "host/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

#include "host/frontend/pacing.h"
#include "host/window/sdl_start.h"
#include "host/window/vga_render.h"
#include "host/window/window_keys.h"
#include "host/window/window_x11.h"

namespace host {

namespace {

class Window final : public WindowFrontEnd, InputWait {
 public:
  Window(const VgaFont& font, const WindowOptions& options) : font_(font), options_(options) {}

  ~Window() override {
    if (scaled_) SDL_FreeSurface(scaled_);
    if (lost_) return;  // nothing more to say to a display that is gone
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool Open(std::string* error) {
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The window's own pixels (X11 shared memory and the like), not a GPU
    // renderer behind them: a few changed cells are all a frame copies, and
    // without a GPU the GL emulation's threads would cost more than the work.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!StartSdl(SDL_INIT_VIDEO, error)) {
      *error = "no display for the window: " + *error;
      return false;
    }
    // The largest whole scale that fits the display's usable area (scale 1
    // always goes); a larger --scale would open a window partly off screen.
    SDL_Rect usable{0, 0, kVgaWidth, Height(1)};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    const int fits = std::max(1, std::min(usable.w / kVgaWidth, usable.h / Height(1)));
    if (options_.scale > fits) {
      *error = "--scale " + std::to_string(options_.scale) + " makes a window of " +
               std::to_string(kVgaWidth * options_.scale) + " x " + std::to_string(Height(options_.scale)) +
               " pixels, larger than the display's " + std::to_string(usable.w) + " x " + std::to_string(usable.h) +
               "; the largest that fits is --scale " + std::to_string(fits);
      return false;
    }
    const int scale = options_.scale > 0 ? options_.scale : fits;
    // Centred on the display, and never above or left of it.
    const int x = usable.x + std::max(0, (usable.w - kVgaWidth * scale) / 2);
    const int y = usable.y + std::max(0, (usable.h - Height(scale)) / 2);
    window_ = SDL_CreateWindow("KORVALIN 1.5", x, y, kVgaWidth * scale, Height(scale), SDL_WINDOW_RESIZABLE);
    if (!window_) return Failed("cannot open the window", error);
    SDL_SetWindowMinimumSize(window_, kVgaWidth, Height(1));
    if (!Layout()) return Failed("cannot draw in the window", error);
    WatchX11Display(window_, &machine_, &lost_);
    SDL_StartTextInput();
    frames_ = VgaFrames(pc::WallNs());
    return true;
  }

  void Stop(pc::Machine& m) override {
    if (lost_) return;  // nothing more to say to a display that is gone
    Draw(m, true);
    SDL_StopTextInput();
  }

  bool DisplayLost() const override { return lost_; }

  double TimeFullRedraws(pc::Machine& m, int frames) override {
    const uint64_t start = pc::WallNs();
    for (int i = 0; i < frames; ++i) {
      full_ = true;
      Draw(m, true);
    }
    return double(pc::WallNs() - start) / frames / double(pc::kNsPerMs);
  }

  void Idle(pc::Machine& m) override {
    machine_ = &m;
    if (lost_) {
      m.IdleUntil(m.NextTickDue());
      return;
    }
    Draw(m, false);
    // Until a key comes, the next timer tick falls due or a stop, with a
    // frame now and then for the blinking.
    IdleToNextTick(m, *this);
  }

  void Service(pc::Machine& m) override {
    if ((++service_count_ & 15) != 0 || lost_) return;
    machine_ = &m;
    if (frames_.At(pc::WallNs()) == drawn_frame_) return;
    Pump(m);
    Draw(m, false);
  }

  void Sleep(pc::Machine& m, uint64_t ahead_ns) override { CatchUp(m, ahead_ns, *this); }

  // Handles the window's events and draws the frames that fall due, until
  // wall time `until` at the latest, a frame at the most (a stop request is
  // seen by the pacing loop between two). True when a key has gone into the
  // keyboard buffer.
  bool WaitForInput(pc::Machine& m, uint64_t until, int wake_fd) override {
    machine_ = &m;
    if (lost_) return lost_wait_.WaitForInput(m, until, wake_fd);
    if (Pump(m)) return true;
    Draw(m, false);
    const uint64_t now = pc::WallNs();
    if (now >= until) return false;
    const uint64_t next = std::min(until, frames_.NextStart(now));
    const int ms = next > now ? int((next - now + pc::kNsPerMs - 1) / pc::kNsPerMs) : 0;
    SDL_Event e;
    return SDL_WaitEventTimeout(&e, ms) && Handle(m, e);
  }

 private:
  bool Failed(const std::string& what, std::string* error) {
    *error = what + ": " + SDL_GetError();
    return false;
  }

  // True when a key went into the keyboard buffer.
  bool Pump(pc::Machine& m) {
    bool key = false;
    SDL_Event e;
    while (!lost_ && SDL_PollEvent(&e)) key = Handle(m, e) || key;
    return key;
  }

  bool Handle(pc::Machine& m, const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        // Closing the window stops the program as a hangup would: at its
        // next safe point, every held track written back; a second close
        // more than a second later ends it at once.
        m.RequestStop(SIGHUP);
        return false;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) relayout_ = true;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) full_ = whole_ = true;
        return false;
      case SDL_KEYDOWN:
        if (auto k = KeyWordOfKeyDown(e.key.keysym.sym, e.key.keysym.mod)) {
          m.PushKey(*k);
          return true;
        }
        return false;
      case SDL_TEXTINPUT: {
        if (TextIsKeyCombination(uint16_t(SDL_GetModState()))) return false;
        bool any = false;
        for (uint16_t k : KeyWordsOfText(e.text.text)) any = m.PushKey(k) || any;
        return any;
      }
      default:
        return false;
    }
  }

  // The picture's height at a scale: 400 rows, or 540 stretched to 4:3.
  int Height(int scale) const { return (options_.aspect ? kVgaWidth * 3 / 4 : kVgaHeight) * scale; }

  // After opening and after every change of the window's size: the largest
  // whole scale that fits, centred, and everything to be drawn again.
  bool Layout() {
    surface_ = SDL_GetWindowSurface(window_);
    if (!surface_) return false;
    scale_ = std::max(1, std::min(surface_->w / kVgaWidth, surface_->h / Height(1)));
    const int width = kVgaWidth * scale_, height = Height(scale_);
    origin_x_ = (surface_->w - width) / 2;
    origin_y_ = (surface_->h - height) / 2;
    // Four bytes a pixel (what X11 and the others give): drawn straight into
    // the window's pixels; any other format through a surface of our own.
    if (scaled_) SDL_FreeSurface(scaled_);
    scaled_ = nullptr;
    if (surface_->format->BytesPerPixel != 4) {
      scaled_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
      if (!scaled_) return false;
    }
    SDL_Surface* target = scaled_ ? scaled_ : surface_;
    for (size_t i = 0; i < 16; ++i)
      colours_[i] = SDL_MapRGB(target->format, uint8_t(kVgaPalette[i] >> 16), uint8_t(kVgaPalette[i] >> 8),
                               uint8_t(kVgaPalette[i]));
    SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
    relayout_ = false;
    full_ = whole_ = true;
    return true;
  }

  // What decides a cell's pixels: character, attribute, whether its blink
  // hides it, and the cursor's lines where it stands.
  static uint32_t CellLook(const ScreenSnapshot& s, int i, int cursor_first, int cursor_last) {
    const uint8_t ch = s.cells[size_t(2 * i)], attr = s.cells[size_t(2 * i + 1)];
    uint32_t look = ch | uint32_t(attr) << 8;
    if ((attr & 0x80) && !s.blink.blink_on) look |= 1u << 16;
    if (i == s.cursor_row * kScreenColumns + s.cursor_column && cursor_last >= 0)
      look |= 1u << 17 | uint32_t(cursor_first) << 18 | uint32_t(cursor_last) << 23;
    return look;
  }

  void Draw(pc::Machine& m, bool force) {
    if (lost_) return;
    const uint64_t frame = frames_.At(pc::WallNs());
    if (!force && !full_ && frame == drawn_frame_) return;
    drawn_frame_ = frame;
    if ((relayout_ && !Layout()) || !surface_) return;
    const ScreenSnapshot s = Snapshot(m, BlinkPhaseOfFrame(frame));
    int cursor_first = -1, cursor_last = -1;
    if (!s.blink.cursor_on || !CursorLines(s, &cursor_first, &cursor_last)) cursor_first = cursor_last = -1;
    SDL_Rect rects[25];
    int count = 0;
    for (int row = 0; row < kScreenRows; ++row) {
      int first = -1, last = -1;
      for (int column = 0; column < kScreenColumns; ++column) {
        const int i = row * kScreenColumns + column;
        const uint32_t look = CellLook(s, i, cursor_first, cursor_last);
        if (!full_ && look == drawn_[size_t(i)]) continue;
        drawn_[size_t(i)] = look;
        RenderCell(font_, s, column, row, &picture_);
        if (first < 0) first = column;
        last = column;
      }
      if (first >= 0) rects[count++] = ScaleCells(row, first, last);
    }
    full_ = false;
    if (count == 0) return;
    if (scaled_)
      for (int k = 0; k < count; ++k) {
        SDL_Rect from = rects[k], to = rects[k];
        to.x -= origin_x_;
        to.y -= origin_y_;
        std::swap(from, to);
        SDL_BlitSurface(scaled_, &from, surface_, &to);
      }
    if (whole_)
      SDL_UpdateWindowSurface(window_);  // the black margins too
    else
      SDL_UpdateWindowSurfaceRects(window_, rects, count);
    whole_ = false;
  }

  // Copies cells first..last of a row from the picture into the window's
  // pixels: each pixel scale_ times across, and each row of the window from
  // the picture row it falls on. Returns the rectangle in the window.
  SDL_Rect ScaleCells(int row, int first, int last) {
    SDL_Surface* target = scaled_ ? scaled_ : surface_;
    const int ox = scaled_ ? 0 : origin_x_, oy = scaled_ ? 0 : origin_y_;
    const int height = Height(scale_);
    const int y0 = (row * kCellHeight * height + kVgaHeight - 1) / kVgaHeight;
    const int y1 = ((row + 1) * kCellHeight * height + kVgaHeight - 1) / kVgaHeight;
    const int x0 = first * kCellWidth, x1 = (last + 1) * kCellWidth;
    const size_t bytes = size_t(x1 - x0) * size_t(scale_) * 4;
    uint32_t* previous = nullptr;
    int previous_source = -1;
    for (int y = y0; y < y1; ++y) {
      const int source = y * kVgaHeight / height;
      auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target->pixels) +
                                              size_t(y + oy) * size_t(target->pitch)) + ox + x0 * scale_;
      if (source == previous_source) {
        std::memcpy(out, previous, bytes);
        continue;
      }
      const uint8_t* in = &picture_.pixels[size_t(source) * kVgaWidth + size_t(x0)];
      if (scale_ == 1) {
        for (int x = 0; x < x1 - x0; ++x) out[x] = colours_[in[x]];
      } else {
        for (int x = 0; x < x1 - x0; ++x) std::fill_n(out + x * scale_, scale_, colours_[in[x]]);
      }
      previous = out;
      previous_source = source;
    }
    return SDL_Rect{origin_x_ + x0 * scale_, origin_y_ + y0, (x1 - x0) * scale_, y1 - y0};
  }

  const VgaFont& font_;
  WindowOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's, owned by SDL
  SDL_Surface* scaled_ = nullptr;   // only for windows of other than 4 bytes a pixel
  int scale_ = 0, origin_x_ = 0, origin_y_ = 0;
  std::array<uint32_t, 16> colours_{};  // the palette in the pixels' format
  VgaPicture picture_;
  std::array<uint32_t, kScreenColumns * kScreenRows> drawn_{};  // CellLook of each cell as drawn
  bool full_ = true;                    // every cell to be drawn again
  bool relayout_ = true;                // the window's size has changed
  bool whole_ = true;                   // the whole window to be shown again
  VgaFrames frames_;
  uint64_t drawn_frame_ = UINT64_MAX;  // the frame last drawn
  uint32_t service_count_ = 0;
  std::atomic<pc::Machine*> machine_{nullptr};  // who the display's loss asks to stop
  std::atomic<bool> lost_{false};           // the display has gone away
  NoInput lost_wait_;                       // how the window waits without one
};

}  // namespace

std::unique_ptr<WindowFrontEnd> WindowFrontEnd::Create(const VgaFont& font, const WindowOptions& options,
                                                       std::string* error) {
  auto w = std::make_unique<Window>(font, options);
  if (!w->Open(error)) return nullptr;
  return w;
}

}  // namespace host
