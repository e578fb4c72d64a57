// The terminal front-end: shows the emulated 80 x 25 text screen in a real
// terminal and turns the terminal's bytes into PC keys. Its rooms: the
// renderer (renderer.cpp, with the glyph fallback in glyphs.cpp), the restore
// on every way out (restore.cpp), the check before the start
// (terminal_check.cpp), the key decoder (key_decoder.cpp); this file runs
// them.
//
// What the terminal shows follows screen memory frame by frame: whenever the
// emulated screen (or the cursor) differs from what was last sent, the
// changed cells go out, at most once a frame (1/60 s of wall time), so every
// state that stands a frame reaches the terminal, however briefly the program
// holds it, and a fast run does not flood the terminal. The frame is checked
// while the machine works (Service) and whenever the pacing loop lets wall
// time pass (the program waiting for a key, or the machine ahead of --speed).
#include "host/terminal/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "host/frontend/dump.h"
#include "host/frontend/pacing.h"
#include "host/frontend/screen.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/renderer.h"
#include "host/terminal/restore.h"

namespace host {

namespace {

constexpr uint64_t kFrameNs = pc::kNsPerSecond / 60;
constexpr uint64_t kEscDelayNs = 25 * pc::kNsPerMs;
constexpr uint64_t kServiceEveryNs = pc::kNsPerMs;
// A tone shorter than this is a click and rings no bell.
constexpr uint64_t kBellMinToneNs = 30 * pc::kNsPerMs;
// Typed-ahead keys held beyond the BIOS buffer (a paste); more is no paste.
constexpr size_t kTypeaheadMax = size_t(1) << 20;

class Terminal final : public TerminalFrontEnd, InputWait {
 public:
  explicit Terminal(bool quiet) : quiet_(quiet) {}

  bool Start(std::string* error) override {
    SaveTerminalModes();
    if (!renderer_.Start(error)) return false;
    ArmTerminalRestore(renderer_.RestoreBytes());
    return true;
  }

  void Stop(pc::Machine& m) override {
    if (!renderer_.Started()) return;
    const ScreenSnapshot last = Snapshot(m);
    renderer_.Draw(last);
    renderer_.Stop();
    DisarmTerminalRestore();
    // What the program wrote on its last screen below the DOS prompt.
    for (const std::string& line : LastWords(last)) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

  void Idle(pc::Machine& m) override {
    if (FeedTypeahead(m)) {
      OfferFrame(m, pc::WallNs());
      return;
    }
    IdleToNextTick(m, *this);
  }

  void Service(pc::Machine& m) override {
    // A disk request may take long on the host: look at the clock often.
    if ((++service_count_ & 15) != 0) return;
    const uint64_t now = pc::WallNs();
    if (now - last_service_ < kServiceEveryNs) return;
    last_service_ = now;
    ReadInput(m, 0, -1);
    OfferFrame(m, now);
  }

  void Sleep(pc::Machine& m, uint64_t ahead_ns) override { CatchUp(m, ahead_ns, *this); }

  void Tone(pc::Machine&, unsigned, uint64_t duration_ns) override {
    if (!quiet_ && duration_ns > kBellMinToneNs) renderer_.Bell();
  }

  bool WaitForInput(pc::Machine& m, uint64_t until, int wake_fd) override {
    const uint64_t now = pc::WallNs();
    uint64_t deadline = until;
    if (OfferFrame(m, now)) deadline = std::min(deadline, last_frame_ + kFrameNs);
    if (decoder_.AwaitsPause()) deadline = std::min(deadline, esc_since_ + kEscDelayNs);
    return ReadInput(m, deadline > now ? deadline - now : 0, wake_fd);
  }

 private:
  // Draws when the screen changed and a frame has passed since the last
  // drawing. True when a drawing is still owed.
  bool OfferFrame(pc::Machine& m, uint64_t now) {
    if (!renderer_.Started()) return false;
    const ScreenSnapshot s = Snapshot(m);
    if (!renderer_.Changed(s)) return false;
    if (now - last_frame_ < kFrameNs) return true;
    renderer_.Draw(s);
    last_frame_ = pc::WallNs();
    return false;
  }

  // Reads what the terminal sent, waiting up to timeout_ns for it (or for
  // `wake_fd`), and hands the keys on. True when a key went into the BIOS
  // buffer.
  bool ReadInput(pc::Machine& m, uint64_t timeout_ns, int wake_fd) {
    bool burst = false;
    pollfd p[2] = {{input_gone_ ? -1 : STDIN_FILENO, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    timespec ts{time_t(timeout_ns / pc::kNsPerSecond), long(timeout_ns % pc::kNsPerSecond)};
    if (ppoll(p, 2, &ts, nullptr) > 0) {
      if (p[1].revents) DrainWake();
      if (p[0].revents) {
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

  bool quiet_;
  TerminalRenderer renderer_;
  bool input_gone_ = false;
  KeyDecoder decoder_;
  std::deque<uint16_t> typeahead_;
  uint64_t esc_since_ = 0;
  uint64_t last_service_ = 0;
  uint64_t last_frame_ = 0;
  uint32_t service_count_ = 0;
};

}  // namespace

std::unique_ptr<TerminalFrontEnd> TerminalFrontEnd::Create(bool quiet, std::string*) {
  return std::make_unique<Terminal>(quiet);
}

}  // namespace host
