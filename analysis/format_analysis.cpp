// The format test: how many sectors one format command really lays down. The
// five tracks around the count track are stored in the ring, their sectors
// filled with "$", the count track formatted with interleave 7, and every
// sector that lost the pattern counted; then the tracks get their data back.
// A plain controller rewrites just the count track's own sectors; a
// translating one rewrites a whole physical track, whose sectors belong to the
// neighbouring logical tracks as well.
//
// A disk failure ends the test at the next safe point: nothing is filled or
// formatted unless all five tracks are held, the held tracks go back, the
// failure is shown on the main screen and the test counts as not done.
#include <cstring>

#include "analysis/format_analysis.h"
#include "core/runlog.h"
#include "core/runstate.h"
#include "disk/disk.h"
#include "mainscreen/mainscreen.h"
#include "pc/console.h"
#include "ui/attributes.h"
#include "ui/veska.h"

namespace {

constexpr uint8_t kFillByte = 0x24;
constexpr uint32_t kTestBufferBytes = 2000;
constexpr uint8_t kTestInterleave = 7;
constexpr unsigned kFlashHz = 1000;
constexpr unsigned kFlashMs = 500;
constexpr int kStepRow = 19;

struct StepLabel {
  int column;
  int width;
};
constexpr StepLabel kStore{22, 5}, kFill{30, 4}, kFormat{37, 6}, kCounts{46, 6}, kFlush{55, 5};

// In the program's data, since ES:BX addresses it; taken at start-up.
FarPtr TestBuffer;

void Light(StepLabel s) { Recolour(s.column, kStepRow, kDarkGreyOnGrey, s.width); }
void Unlight(StepLabel s) { Recolour(s.column, kStepRow, kWhite, s.width); }
void FormatLine(uint8_t attribute) { Recolour(16, 12, attribute, 50); }

void FormatTestScreen() {
  DrawBox(19, 17, 42, 3, kWhite);
  PutText(18, 22, kWhite, "", 40);
  PutText(33, 17, kWhite, " FORMAT-ANALYSIS ");
  PutText(21, 19, kWhite, "(STORE)-(FILL)-(FORMAT)-(COUNTS)-(FLUSH)");
}

// One sector of track i from or into the test buffer.
bool TestSector(uint8_t function, uint16_t track, uint8_t sector) {
  uint16_t head = 0, cylinder = 0;
  TrackToCylHead(track, head, cylinder);
  return SectorRequest(function, RunState.DriveIndex, head, cylinder, 1, sector, TestBuffer);
}

// Steps over the five tracks and their sectors in ascending order; stops at
// the first request that fails for good.
template <typename EachSector>
bool EverySector(EachSector each) {
  const uint16_t first = static_cast<uint16_t>(RunState.CountTrack - 2);
  for (uint16_t i = first; i != static_cast<uint16_t>(first + 5); ++i)
    for (int s = 1; s <= RunState.Geometry.SectorsPerTrack; ++s)
      if (!each(i, static_cast<uint8_t>(s))) return false;
  return true;
}

bool Fill() {
  Light(kFill);
  std::memset(MemPointer(TestBuffer), kFillByte, kTestBufferBytes);
  const bool done = EverySector([](uint16_t i, uint8_t s) { return TestSector(0x03, i, s); });
  Unlight(kFill);
  return done;
}

bool Format() {
  Light(kFormat);
  BuildInterleaveMap(kTestInterleave);
  RecalibrationRead();
  uint16_t head = 0, cylinder = 0;
  TrackToCylHead(RunState.CountTrack, head, cylinder);
  const bool done = SectorRequest(0x05, RunState.DriveIndex, head, cylinder, kTestInterleave, 1, FormatBuffer);
  Unlight(kFormat);
  return done;
}

bool Count() {
  Light(kCounts);
  uint8_t counter = 0;
  const uint8_t* data = MemPointer(TestBuffer);
  const bool done = EverySector([&](uint16_t i, uint8_t s) {
    if (!TestSector(0x02, i, s)) return false;
    if (data[4] != kFillByte || data[5] != kFillByte) ++counter;
    return true;
  });
  RunState.PhysicalSectors = counter;
  Unlight(kCounts);
  return done;
}

bool WholeWindowHeld() {
  for (int k = 1; k <= 5; ++k)
    if (!RingHoldsTrack(static_cast<uint16_t>(RunState.CountTrack - 3 + k))) return false;
  return true;
}

}  // namespace

void TakeFormatTestBuffer() { TestBuffer = DataBlock(kTestBufferBytes); }

void RunFormatAnalysis() {
  if (RunState.FormatTestDone && LastKey == KeyF3) {
    ToneOn(kFlashHz);
    FormatLine(kDarkGreyOnGrey);
    WaitMs(kFlashMs);
    ToneOff();
    FormatLine(kWhite);
    FlushKeys();
  }
  if (RunState.FormatTestDone) return;

  FormatLine(kBlinkingWhite);
  FormatTestScreen();
  if (TestBuffer.IsNil()) TakeFormatTestBuffer();
  ClearDiskFault();

  Light(kStore);
  RunState.WindowCentre = RunState.CountTrack;
  StoreWindow();
  Unlight(kStore);
  const bool counted = !DiskFault.Failed && WholeWindowHeld() && Fill() && Format() && Count();

  RunState.WindowCentre = RunState.CountTrack;
  Light(kFlush);
  FlushWindow();
  if (BreakPressed() && StoppedOperation.empty())
    StoppedOperation = "the format test ended and its five tracks were written back";
  if (!counted || DiskFault.Failed) {
    DrawMainScreen();
    ReportDiskFailure();
    return;
  }

  ClassifySectorFormat();
  RunState.FormatTestDone = 1;
  DrawMainScreen();
}

uint8_t SectorFormatClass(uint8_t sectors_per_track, uint16_t physical_sectors) {
  const unsigned s = sectors_per_track, p = physical_sectors;
  const bool adapted_count = p == 25 || p == 26;
  uint8_t type = 255;
  if (s == 17 && p == 17) type = 1;
  if (s == 17 && adapted_count) type = 2;
  if (s == p && (s == 25 || s == 26)) type = 3;
  if (s == p && s >= 27 && s <= 40) type = 4;
  if (s < p && p >= 27 && p <= 31) type = 5;
  return type;
}

void ClassifySectorFormat() {
  RunState.FormatType = 255;
  RunState.FormatType = SectorFormatClass(RunState.Geometry.SectorsPerTrack, RunState.PhysicalSectors);
  if (RunState.FormatType == 255) FatalExit("Incompatible Sektorformat");
  ComputeAdjustStartTrack();
  RunState.WindowCentre = RunState.AdjustStartTrack;
}

void ComputeAdjustStartTrack() {
  const uint8_t heads = RunState.Geometry.Heads;
  if (RunState.Geometry.SectorsPerTrack == RunState.PhysicalSectors)
    RunState.AdjustStartTrack = heads;
  else
    RunState.AdjustStartTrack = static_cast<uint16_t>(heads + 3);
}
