#include "host/frontend/screen.h"

#include <algorithm>

#include "pc/bios_data_area.h"
#include "pc/machine.h"

namespace host {

CursorShape ScreenSnapshot::Cursor() const {
  const int cell_lines = Mono() ? 14 : 8;
  if (cursor_start >= cell_lines || cursor_start > cursor_end) return CursorShape::Hidden;
  return cursor_start == 0 ? CursorShape::Block : CursorShape::Line;
}

BlinkPhase BlinkPhaseOfFrame(uint64_t frame) { return BlinkPhase{(frame / 16) % 2 == 0, (frame / 8) % 2 == 0}; }

uint64_t VgaFrames::At(uint64_t now) const {
  if (now <= start_) return 0;
  return uint64_t((unsigned __int128)(now - start_) * kVgaFramesPerSecond / pc::kNsPerSecond);
}

uint64_t VgaFrames::Start(uint64_t frame) const {
  // The first nanosecond whose frame is `frame`.
  const unsigned __int128 ns = (unsigned __int128)frame * pc::kNsPerSecond;
  return start_ + uint64_t((ns + kVgaFramesPerSecond - 1) / kVgaFramesPerSecond);
}

ScreenSnapshot Snapshot(pc::Machine& m, BlinkPhase blink) {
  ScreenSnapshot s;
  const uint8_t* screen = m.Screen();
  std::copy(screen, screen + s.cells.size(), s.cells.begin());
  s.video_mode = m.Bda8(kBdaVideoMode);
  s.cursor_column = m.Bda8(kBdaCursorColumn);
  s.cursor_row = m.Bda8(kBdaCursorRow);
  s.cursor_start = m.Bda8(kBdaCursorStart);
  s.cursor_end = m.Bda8(kBdaCursorEnd);
  s.blink = blink;
  return s;
}

}  // namespace host
