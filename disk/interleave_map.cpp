// The interleave map and the BIOS format table built from it. An interleave
// of i puts logically consecutive sectors i physical positions apart. When i
// shares a divisor with the sector count, or is not below it, stepping by i
// comes back to a position already taken; the sector then goes to the next
// free position, as an interleave-driven controller lays its own tracks, so
// every track still gets each sector number exactly once.
#include <cstring>

#include "core/runstate.h"
#include "disk/disk.h"
#include "pc/console.h"

uint8_t InterleaveMap[121];
FarPtr FormatBuffer;

namespace {

constexpr uint32_t kFormatBufferBytes = 512;

// The BIOS addresses the table through ES:BX, so it lives in the program's data.
uint8_t* FormatTable() {
  if (FormatBuffer.IsNil()) FormatBuffer = DataBlock(kFormatBufferBytes);
  return MemPointer(FormatBuffer);
}

}  // namespace

void ResetFormatBuffer() {
  FormatBuffer = DataBlock(kFormatBufferBytes);
  std::memset(FormatTable(), 1, kFormatBufferBytes);
}

void BuildInterleaveMap(uint8_t interleave) {
  const int n = RunState.Geometry.SectorsPerTrack;
  if (n < 1 || n > 120) return;
  bool taken[121] = {};
  const int step = interleave % n;
  int pos = 1;
  for (int s = 1; s <= n; ++s) {
    while (taken[pos]) pos = pos % n + 1;
    InterleaveMap[pos] = static_cast<uint8_t>(s);
    taken[pos] = true;
    pos += step;
    if (pos > n) pos -= n;
  }
  uint8_t* table = FormatTable();
  for (int p = 1; p <= n; ++p) table[2 * (p - 1)] = 0;
  for (int p = 1; p <= n; ++p) table[2 * (p - 1) + 1] = InterleaveMap[p];
}
