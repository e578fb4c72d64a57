// The measurement behind the whole analysis: read a track once, then time
// fifteen rewrites of it with its own data. An interleave that suits the
// controller and the machine lets each rewrite finish in few revolutions, so
// fewer ticks mean a better interleave.
//
// The measurement starts on a tick edge so that its error stays under one
// tick, and the timed interval holds nothing but the write requests. The
// three index measurements time the disk as it is before the test series
// touches anything: near its start, in the test area, and near its end.
#include "analysis/interleave_analysis.h"
#include "core/runlog.h"
#include "core/runstate.h"
#include "disk/disk.h"
#include "pc/bios_data_area.h"
#include "pc/console.h"
#include "ui/veska.h"

constexpr int kTimedWrites = 15;

uint32_t TickCount() { return MemLong(kBdaSegment, kBdaTickCount); }

uint32_t WaitForTickEdge() {
  const uint32_t first = TickCount();
  uint32_t now = first;
  while (now == first) now = TickCount();
  return now;
}

uint16_t ElapsedTicks(uint32_t start, uint32_t end) {
  const uint32_t elapsed = end >= start ? end - start : end + kTicksPerDay - start;
  return static_cast<uint16_t>(elapsed);
}

uint16_t TimedTrackWrite(uint16_t track, bool unlight_before_end) {
  uint16_t head = 0, cylinder = 0;
  TrackToCylHead(track, head, cylinder);
  const uint8_t drive = RunState.DriveIndex;
  const uint8_t sectors = RunState.Geometry.SectorsPerTrack;

  LightField(StripRead);
  ReadTrackToTimingBuffer(drive, head, cylinder, sectors);
  UnlightField(StripRead);
  // The buffer does not hold this track: writing it would put another
  // track's data here.
  if (DiskFault.Failed) return kNotMeasured;

  LightField(StripWrite);
  const uint32_t start = WaitForTickEdge();
  for (int i = 0; i < kTimedWrites && !DiskFault.Failed; ++i)
    WriteTrackFromTimingBuffer(drive, head, cylinder, sectors);
  if (unlight_before_end) UnlightField(StripWrite);
  const uint32_t end = TickCount();
  if (!unlight_before_end) UnlightField(StripWrite);
  if (DiskFault.Failed) return kNotMeasured;
  return ElapsedTicks(start, end);
}

uint16_t TransferRate(uint16_t ticks) {
  if (ticks == 0) return 0;
  const double bytes = 7680.0 * RunState.Geometry.SectorsPerTrack;
  const double rate = bytes * 18.2 / ticks / 1000.0;
  return static_cast<uint16_t>(rate);
}

// One index measurement with its W field lit, written into row 2 as
// "<label><rate> KB". False when a disk request failed.
// The ending index's field ends at the last column: it keeps to three
// digits, the other two have room for a fourth.
static bool MeasureIndex(StripField field, TimedWriteKind kind, uint16_t track, int column, const char* label,
                         uint16_t& index) {
  LightField(field);
  const uint16_t ticks = TimedTrackWrite(track);
  if (DiskFault.Failed) {
    UnlightField(field);
    return false;
  }
  index = ticks;
  TimedWrites.push_back({kind, 0, track, ticks});
  MoveCursor(column, 2);
  WriteText(label);
  WriteRate(index, kind == TimedWriteKind::EndIndex ? 3 : 4);
  WriteText(" KB");
  NewLine();
  return true;
}

// A key at an index checkpoint ends the analysis without a dialog; the key
// itself is left for the break handling.
static bool KeyAtCheckpoint(uint8_t stage) {
  if (!KeyOrBreakWaiting()) return false;
  RunState.BreakStage = stage;
  RunState.OptimiseChain = 0;
  BreakDialog();
  return true;
}

bool MeasureIndices() {
  RunStateRecord& run = RunState;
  if (run.BreakStage == 0) {
    if (!MeasureIndex(StripW1, TimedWriteKind::StartIndex, 50, 1, "Starting Index: ", run.StartIndex)) return true;
  }
  if (run.BreakStage <= 1) {
    UnlightField(StripW1);
    if (KeyAtCheckpoint(1)) return true;
    // The starting index is in, whatever happens to the test index: a
    // failure here resumes with the test index.
    if (!MeasureIndex(StripW2, TimedWriteKind::TestIndex, run.TestTrack, 31, "Test-Index: ", run.TestIndex)) {
      run.BreakStage = 1;
      return true;
    }
    UnlightField(StripW2);
  }
  if (run.BreakStage <= 2) {
    if (KeyAtCheckpoint(2)) return true;
    if (!MeasureIndex(StripW3, TimedWriteKind::EndIndex, static_cast<uint16_t>(run.Geometry.TotalTracks - 20), 61,
                      "Ending Index: ", run.EndIndex)) {
      run.BreakStage = 2;
      return true;
    }
    UnlightField(StripW3);
  }
  return false;
}
