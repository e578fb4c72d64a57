// The one model of the screen that every renderer reads: the terminal, the
// window, PNG screenshots and the text dumps. A snapshot holds what the video
// adapter shows from: screen memory, the cursor's place and shape as the BIOS
// keeps them, the video mode and the phase of the adapter's blinking. No
// renderer looks at the machine's memory itself.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {
class Machine;
}  // namespace pc

namespace host {

constexpr int kScreenColumns = 80, kScreenRows = 25;

// Characters with attribute bit 7 show while `blink_on`, the cursor while
// `cursor_on`. A still picture (a screenshot, a dump) has both on.
struct BlinkPhase {
  bool blink_on = true;
  bool cursor_on = true;
  bool operator==(const BlinkPhase&) const = default;
};

// VGA's text mode at 720 x 400 refreshes 70 times a second, and the adapter
// counts its blinking in frames: the cursor changes every 8 frames and
// blinking characters every 16, so the cursor blinks at 70/16 Hz (4.4 Hz)
// and the characters at 70/32 Hz (2.2 Hz). This is the one place that turns
// time into a blink phase.
constexpr uint64_t kVgaFramesPerSecond = 70;
BlinkPhase BlinkPhaseOfFrame(uint64_t frame);

// The frames of a picture shown from wall time `start` at VGA's rate: which
// one stands at a moment and when the next begins. A front-end that draws
// frame At(now) and waits for NextStart(now) shows 70 frames a second
// however late its waits end, with no frame drawn twice.
class VgaFrames {
 public:
  explicit VgaFrames(uint64_t start = 0) : start_(start) {}
  uint64_t At(uint64_t now) const;
  uint64_t Start(uint64_t frame) const;
  uint64_t NextStart(uint64_t now) const { return Start(At(now) + 1); }
  BlinkPhase PhaseAt(uint64_t now) const { return BlinkPhaseOfFrame(At(now)); }

 private:
  uint64_t start_;
};

enum class CursorShape { Hidden, Line, Block };

struct ScreenSnapshot {
  // Character and attribute of each cell, row after row.
  std::array<uint8_t, 2 * kScreenColumns * kScreenRows> cells{};
  uint8_t video_mode = 3;                 // 3: colour 80 x 25, 7: monochrome
  int cursor_column = 0, cursor_row = 0;  // 0-based
  uint8_t cursor_start = 0, cursor_end = 0;  // scan lines, as the program set them
  BlinkPhase blink;

  bool Mono() const { return video_mode == 7; }
  // column 0..79, row 0..24
  uint8_t Char(int column, int row) const { return cells[size_t(2 * (row * kScreenColumns + column))]; }
  uint8_t Attr(int column, int row) const { return cells[size_t(2 * (row * kScreenColumns + column) + 1)]; }
  // The one rule of the cursor's shape. The program sets its shapes in the
  // scan lines of the adapter it knows, 8 a cell in colour and 14 on the
  // monochrome adapter: a start below the cell (the BIOS's "no cursor", bit 5,
  // is one) or after the end hides the cursor; a start at the top line is a
  // block; any other shape a line.
  CursorShape Cursor() const;
  bool operator==(const ScreenSnapshot&) const = default;
};

// The screen as it stands, drawn in the blink phase given.
ScreenSnapshot Snapshot(pc::Machine& m, BlinkPhase blink = {});

}  // namespace host
