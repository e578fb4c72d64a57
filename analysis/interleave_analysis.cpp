// The interleave analysis proper. The five tracks around TestTrack are
// formatted with each interleave factor from 1 to 16 and the centre track's
// fifteen rewrites are timed for each; the factor with the fewest ticks is
// the best. The index measurements taken before the series are then matched
// against the sixteen times to recognise the interleave the disk has now.
//
// Every track that is formatted has its data in the track buffer ring first
// and gets it back afterwards. The analysis stops only at fixed checkpoints,
// where a waiting key is seen but not read, and resumes on the next F2 where
// it stopped (BreakStage, NextSeriesInterleave).
//
// A disk request that fails even after its retries stops the analysis at the
// next point where no track is left without its data: the pass under way
// writes back the tracks the ring still holds, the failure is shown, and the
// analysis counts as broken off, so that F1 does not go on to adjust and the
// next F2 resumes at the step that failed.
#include <algorithm>
#include <cstdio>

#include "analysis/interleave_analysis.h"
#include "core/runlog.h"
#include "core/runstate.h"
#include "disk/disk.h"
#include "pc/console.h"
#include "ui/attributes.h"
#include "ui/veska.h"

// A write-back that failed after an earlier failure: shown after the first.
static DiskFaultRecord WriteBackFault;

// The window's write-back after a failed request; the flush passes over every
// slot whose read failed. DiskFault keeps the first failure; a failing
// write-back is kept apart, since that track's data may now exist only in
// memory.
static void WriteBackAfterFailure() {
  const DiskFaultRecord first = DiskFault;
  ClearDiskFault();
  FlushWindow();
  if (DiskFault.Failed && !WriteBackFault.Failed) WriteBackFault = DiskFault;
  DiskFault = first;
}

// Ends the window of a pass: the normal flush, or after a failure the
// write-back of what is held.
static void EndWindow() {
  BlinkField(StripWrite);
  if (DiskFault.Failed)
    WriteBackAfterFailure();
  else
    FlushWindow();
}

static void RingTrackRequest(uint16_t track, bool read) {
  uint16_t head = 0, cylinder = 0;
  TrackToCylHead(track, head, cylinder);
  const StripField field = read ? StripRead : StripWrite;
  LightField(field);
  if (read)
    ReadTrackToRing(RunState.DriveIndex, head, cylinder, RunState.Geometry.SectorsPerTrack);
  else
    WriteTrackFromRing(RunState.DriveIndex, head, cylinder, RunState.Geometry.SectorsPerTrack);
  UnlightField(field);
}

bool TestAreaFormat(bool breakable) {
  RunStateRecord& run = RunState;
  run.WindowCentre = run.TestTrack - 2;
  BlinkField(StripRead);
  StoreWindow();
  UnlightField(StripRead);
  for (int n = 1; n <= 5 && !DiskFault.Failed; ++n) {
    const uint16_t t = static_cast<uint16_t>(run.WindowCentre);
    LightField(StripLetter(n));
    RingTrackRequest(static_cast<uint16_t>(t + 2), true);
    if (DiskFault.Failed) break;

    uint16_t head = 0, cylinder = 0;
    TrackToCylHead(t, head, cylinder);
    LightField(StripFormater);
    FormatTrackRecalibrated(run.WorkInterleave, run.DriveIndex, head, cylinder,
                            RecalibLabel::AnalysisStrip);
    UnlightField(StripFormater);
    if (DiskFault.Failed) break;

    RingTrackRequest(static_cast<uint16_t>(t - 2), false);
    if (DiskFault.Failed) break;
    if (breakable && KeyOrBreakWaiting()) break;
    if (n < 5) {
      run.WindowCentre = t + 1;
      RotateRing();
    }
  }
  EndWindow();
  ClearStrip();
  return !DiskFault.Failed;
}

bool ReformatCountTrack() {
  RunStateRecord& run = RunState;
  DrawBox(37, 21, 35, 1, kDarkGreyOnGrey);
  PutText(45, 22, kDarkGreyOnGrey, "Optimize Counttrack...");
  LightField(StripTrack);
  run.WindowCentre = run.CountTrack;
  BlinkField(StripRead);
  StoreWindow();
  UnlightField(StripRead);
  if (!DiskFault.Failed) {
    LightField(StripFormater);
    BuildInterleaveMap(run.WorkInterleave);
    LightField(StripRecalib);
    RecalibrationRead();
    UnlightField(StripRecalib);
    uint16_t head = 0, cylinder = 0;
    TrackToCylHead(run.CountTrack, head, cylinder);
    if (!RingHoldsTrack(run.CountTrack)) {
      RefuseFormat(head, cylinder);
    } else {
      DiskRequest.AH() = 0x05;
      DiskRequest.AL() = run.WorkInterleave;
      DiskRequest.ES = FormatBuffer.Segment;
      DiskRequest.BX = FormatBuffer.Offset;
      DiskRequest.DL() = static_cast<uint8_t>(run.DriveIndex + 0x7F);
      DiskRequest.DH() = static_cast<uint8_t>(head);
      DiskRequest.CH() = static_cast<uint8_t>(cylinder & 0xFF);
      DiskRequest.CL() = static_cast<uint8_t>((cylinder / 256) * 64 + 1);
      IssueDiskRequest();
    }
    UnlightField(StripFormater);
  }
  run.WindowCentre = run.CountTrack;
  EndWindow();
  ClearStrip();
  RestoreScreen(6);
  return !DiskFault.Failed;
}

uint16_t ComparableTicks(uint16_t ticks) { return ticks == 0 ? kNotMeasured : ticks; }

int ChooseBest() {
  int best = 1;
  uint16_t kept = ComparableTicks(RunState.TimingTable[1]);
  for (int i = 2; i <= 16; ++i) {
    const uint16_t ticks = ComparableTicks(RunState.TimingTable[i]);
    if (ticks < kept) {
      best = i;
      kept = ticks;
    }
  }
  return best;
}

static uint16_t Distance(uint16_t a, uint16_t b) {
  return static_cast<uint16_t>(a > b ? a - b : b - a);
}

int MatchIndex(uint16_t ticks) {
  int match = 1;
  uint16_t kept = Distance(ticks, ComparableTicks(RunState.TimingTable[1]));
  for (int i = 2; i <= 16; ++i) {
    const uint16_t distance = Distance(ComparableTicks(RunState.TimingTable[i]), ticks);
    if (distance < kept) {
      match = i;
      kept = distance;
    }
  }
  return match;
}

// A failure during the series or the final reformat: the indices are in, so
// the next F2 resumes with the series step under way.
static void SeriesStepFailed() {
  RunState.BreakStage = std::max<uint8_t>(RunState.BreakStage, 3);
}

// Checkpoint 4: a key opens the break dialog. True when the user breaks off.
static bool BreakAtCheckpoint4() {
  if (!KeyOrBreakWaiting()) return false;
  RunState.BreakStage = 4;
  return BreakDialog();
}

// The series from NextSeriesInterleave to 16. False when the call must end.
static bool RunSeries() {
  RunStateRecord& run = RunState;
  for (int k = std::max<int>(run.NextSeriesInterleave, 1); k <= 16; ++k) {
    run.WorkInterleave = static_cast<uint8_t>(k);
    run.NextSeriesInterleave = static_cast<uint8_t>(k);
    if (KeyOrBreakWaiting()) {
      run.BreakStage = 3;
      run.OptimiseChain = 0;
      // A Ctrl-Break ends the program, which will not resume the series:
      // the area, left with the factor of the last step, is restored first.
      if (BreakPressed() && k > 1) run.BreakStage = 4;
      BreakDialog();
      return false;
    }
    // A key during the format may have cut it short: after a continue the
    // whole area is formatted again before it is timed.
    for (;;) {
      if (!TestAreaFormat(true)) {
        SeriesStepFailed();
        return false;
      }
      if (!KeyOrBreakWaiting()) break;
      run.BreakStage = 4;
      if (BreakDialog()) return false;
    }
    if (BreakAtCheckpoint4()) return false;

    ClearStrip();
    BlinkField(StripTime);
    const uint16_t ticks = TimedTrackWrite(run.TestTrack, true);
    UnlightField(StripTime);
    if (DiskFault.Failed) {
      SeriesStepFailed();
      return false;
    }
    run.TimingTable[k] = ticks;
    TimedWrites.push_back({TimedWriteKind::Series, static_cast<uint8_t>(k), run.TestTrack, ticks});
    MoveCursor(33, k + 6);
    WriteRate(ticks);
    DrawBar(k, TransferRate(ticks), kBarSeries);
    if (BreakAtCheckpoint4()) return false;
  }
  return true;
}

// The test area goes to the best factor, with the box that says so.
static bool ReformatTestAreaToBest() {
  DrawBox(34, 19, 35, 1, kDarkGreyOnGrey);
  MoveCursor(36, 20);
  TextAttribute = kDarkGreyOnGrey;
  WriteText("Optimize Track to Interleave ");
  WriteNumber(RunState.WorkInterleave, 0);
  WriteText(".");
  TextAttribute = kWhite;
  const bool done = TestAreaFormat(false);
  RestoreScreen(6);
  UnlightField(StripTrack);
  return done;
}

// Everything of one analysis call up to its common end.
static void AnalysisCall() {
  RunStateRecord& run = RunState;
  if (run.AnalysisDone) {
    ShowEarlierResult();
    return;
  }
  PutText(1, 1, kDarkGreyOnGrey, "Interleave-Analysis: Wait, not break, because i lost Interleave.", 80);
  for (int k = 1; k <= 16; ++k)
    if (run.TimingTable[k] != kNotMeasured)
      DrawBar(k, TransferRate(run.TimingTable[k]), kBarEarlier);
  if (MeasureIndices()) return;
  if (!run.SeriesDone && !RunSeries()) return;

  int best = ChooseBest();
  MarkBest(best);
  BlinkField(StripTrack);
  WriteTestIndexRate(run.TimingTable[best]);
  SaveScreen(6);
  if (!run.SeriesDone) {
    if (!ReformatTestAreaToBest() || !ReformatCountTrack()) {
      SeriesStepFailed();
      return;
    }
  }

  AnalysisIndexTicks = {true, run.StartIndex, run.TestIndex, run.EndIndex};
  run.EndIndex = static_cast<uint16_t>(MatchIndex(run.EndIndex));
  run.CurrentInterleave = static_cast<uint8_t>(run.EndIndex);
  run.StartIndex = static_cast<uint16_t>(MatchIndex(run.StartIndex));
  best = ChooseBest();
  WriteBestMarker(best);
  run.BestInterleave = static_cast<uint8_t>(best);
  LastKey = KeyNone;

  AnalysisReport();
  for (int k = 1; k <= 16; ++k) DrawBar(k, TransferRate(run.TimingTable[k]), kBarFinal);
  ResultLineAndClose();
  run.AnalysisDone = 1;
  run.AdjustStatus = 0;
  run.SeriesDone = 1;
}

// A failure shown to the user; the analysis then counts as broken off.
static void ShowDiskFailure() {
  RunState.OptimiseChain = 0;
  FlushKeys();
  ReportDiskFailure();
  if (WriteBackFault.Failed) {
    DiskFault = WriteBackFault;
    ReportDiskFailure();
  }
  // Whatever key took the box away must not act at the main prompt.
  LastKey = KeyNone;
}

// What a Ctrl-Break stopped, for the line the program's end prints.
static void NoteAnalysisStopped() {
  if (!StoppedOperation.empty()) return;
  char text[128];
  if (RunState.BreakStage == 4)
    std::snprintf(text, sizeof text,
                  "the interleave analysis stopped, its test area reformatted to interleave %u "
                  "and every track written back",
                  unsigned(RunState.WorkInterleave));
  else
    std::snprintf(text, sizeof text, "the interleave analysis stopped at a checkpoint, every track written back");
  StoppedOperation = text;
}

void RunInterleaveAnalysis() {
  ClearDiskFault();
  WriteBackFault = DiskFaultRecord{};
  ShowAnalysisScreen();
  AnalysisCall();
  if (BreakPressed() && !RunState.AnalysisDone) NoteAnalysisStopped();
  if (DiskFault.Failed) ShowDiskFailure();
  FlushKeys();
  SaveScreen(4);
}
