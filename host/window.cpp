// The window draws the VGA picture (vga_render) from screen memory into a
// streaming texture and lets SDL scale it by a whole factor, or to 4:3. A
// frame is drawn at most 70 times a second and only when screen memory, the
// cursor or a blink phase that shows on the screen has changed, so the
// window costs next to nothing while the program waits at its prompt.
#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "host/vga_render.h"
#include "host/window_keys.h"

namespace pc {

namespace {

constexpr uint64_t kFrameNs = kNsPerSecond / 70;

class Window final : public WindowFrontEnd {
 public:
  Window(const VgaFont& font, const WindowOptions& options) : font_(font), options_(options) {}

  ~Window() override {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool Open(std::string* error) {
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The host's signals belong to the safe stop, not to SDL's quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return Failed("no display for the window", error);
    const int height = options_.aspect ? kVgaWidth * 3 / 4 : kVgaHeight;
    int scale = options_.scale;
    if (scale <= 0) {
      SDL_Rect usable{0, 0, kVgaWidth, height};
      SDL_GetDisplayUsableBounds(0, &usable);
      scale = std::max(1, std::min(usable.w / kVgaWidth, usable.h / height));
    }
    window_ = SDL_CreateWindow("KORVALIN 1.5", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kVgaWidth * scale,
                               height * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) return Failed("cannot open the window", error);
    SDL_SetWindowMinimumSize(window_, kVgaWidth / 2, height / 2);
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) return Failed("cannot draw in the window", error);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kVgaWidth,
                                 kVgaHeight);
    if (!texture_) return Failed("cannot draw in the window", error);
    // Whole factors keep every pixel square and sharp; the 4:3 stretch has
    // rows of uneven height unless they are blended.
    SDL_SetTextureScaleMode(texture_, options_.aspect ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    SDL_StartTextInput();
    start_ns_ = WallNs();
    return true;
  }

  void Stop(Machine& m) override {
    Draw(m, true);
    SDL_StopTextInput();
  }

  void Idle(Machine& m) override {
    Draw(m, false);
    // Until a key comes or the next timer tick falls due, with a frame now
    // and then for the blinking.
    const double speed = m.Config().speed > 0 ? m.Config().speed : 1.0;
    const uint64_t until = WallNs() + uint64_t(double(m.NextTickDue() - m.Now()) / speed);
    if (WaitForKeys(m, until)) return;
    m.IdleUntil(m.NextTickDue());
  }

  void Service(Machine& m) override {
    if ((++service_count_ & 1023) != 0) return;
    const uint64_t now = WallNs();
    if (now - last_frame_ < kFrameNs) return;
    Pump(m);
    Draw(m, false);
  }

  void Sleep(Machine& m, uint64_t ahead_ns) override { WaitForKeys(m, WallNs() + ahead_ns); }

 private:
  bool Failed(const std::string& what, std::string* error) {
    *error = what + ": " + SDL_GetError();
    return false;
  }

  // Handles the window's events and draws frames until wall time `until` or
  // until a key has gone into the keyboard buffer (true).
  bool WaitForKeys(Machine& m, uint64_t until) {
    for (;;) {
      if (Pump(m)) return true;
      Draw(m, false);
      const uint64_t now = WallNs();
      if (now >= until) return false;
      const uint64_t next = std::min(until, last_frame_ + kFrameNs);
      const int ms = next > now ? int((next - now + kNsPerMs - 1) / kNsPerMs) : 0;
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, ms) && Handle(m, e)) return true;
    }
  }

  // True when a key went into the keyboard buffer.
  bool Pump(Machine& m) {
    bool key = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) key = Handle(m, e) || key;
    return key;
  }

  bool Handle(Machine& m, const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        // Closing the window stops the program as a hangup would: at its
        // next safe point, every held track written back; a second close
        // ends it at once.
        m.RequestStop(SIGHUP);
        return false;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          dirty_ = true;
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

  void Draw(Machine& m, bool force) {
    const uint64_t now = WallNs();
    if (!force && now - last_frame_ < kFrameNs) return;
    last_frame_ = now;
    TextScreen s = TextScreenOf(m);
    BlinkPhase phase = BlinkPhaseAt((now - start_ns_) / kNsPerMs);
    if (!force && !dirty_ && drawn_once_ && SameFrame(s, phase)) return;
    dirty_ = false;
    drawn_once_ = true;
    shown_ = s;
    shown_phase_ = phase;
    RenderScreen(font_, s, phase, &picture_);
    void* pixels;
    int pitch;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
      for (int y = 0; y < kVgaHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch));
        const uint8_t* in = &picture_.pixels[size_t(y) * kVgaWidth];
        for (int x = 0; x < kVgaWidth; ++x) row[x] = 0xFF000000u | kVgaPalette[in[x]];
      }
      SDL_UnlockTexture(texture_);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Rect target = Target();
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
  }

  // The largest whole-factor picture that fits the window, centred.
  SDL_Rect Target() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const int height = options_.aspect ? kVgaWidth * 3 / 4 : kVgaHeight;
    const int scale = std::max(1, std::min(w / kVgaWidth, h / height));
    return SDL_Rect{(w - kVgaWidth * scale) / 2, (h - height * scale) / 2, kVgaWidth * scale, height * scale};
  }

  // Whether the picture would come out as the one shown: the same memory and
  // cursor, and no blink phase that matters has turned.
  bool SameFrame(const TextScreen& s, BlinkPhase phase) const {
    if (s.cells != shown_.cells || s.cursor_column != shown_.cursor_column || s.cursor_row != shown_.cursor_row ||
        s.cursor_start != shown_.cursor_start || s.cursor_end != shown_.cursor_end)
      return false;
    int first, last;
    if (phase.cursor_on != shown_phase_.cursor_on && CursorLines(s, &first, &last)) return false;
    if (phase.blink_on != shown_phase_.blink_on)
      for (size_t i = 1; i < s.cells.size(); i += 2)
        if (s.cells[i] & 0x80) return false;
    return true;
  }

  const VgaFont& font_;
  WindowOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  VgaPicture picture_;
  TextScreen shown_;
  BlinkPhase shown_phase_;
  bool drawn_once_ = false;
  bool dirty_ = true;
  uint64_t start_ns_ = 0;
  uint64_t last_frame_ = 0;
  uint32_t service_count_ = 0;
};

}  // namespace

std::unique_ptr<WindowFrontEnd> WindowFrontEnd::Create(const VgaFont& font, const WindowOptions& options,
                                                       std::string* error) {
  auto w = std::make_unique<Window>(font, options);
  if (!w->Open(error)) return nullptr;
  return w;
}

}  // namespace pc
