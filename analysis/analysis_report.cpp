// The report of a finished analysis: which interleave the start and the end
// of the disk have, how fast the disk runs now against its best interleave,
// and what that best interleave is.
#include <cmath>

#include "analysis/interleave_analysis.h"
#include "core/runstate.h"
#include "pc/console.h"
#include "ui/attributes.h"
#include "ui/veska.h"

uint16_t ComputeSpeedPercent() {
  const RunStateRecord& run = RunState;
  const int best = run.BestInterleave;
  if (best == run.StartIndex && best == run.EndIndex) return 100;
  // The end of the disk counts as its current interleave; when the end has
  // the best factor already, the start is what is slow.
  const int current = best != run.EndIndex ? run.EndIndex : run.StartIndex;
  // An entry of 0 ticks counts as not measured, so the divisor is never 0.
  const double best_ticks = ComparableTicks(run.TimingTable[best]);
  const double current_ticks = ComparableTicks(run.TimingTable[current]);
  return static_cast<uint16_t>(std::trunc(best_ticks * 100.0 / current_ticks));
}

void AnalysisReport() {
  RunStateRecord& run = RunState;
  RestoreTimerVector();
  MoveCursor(1, 3);
  WriteText("Interleave-Start: ");
  WriteNumber(run.StartIndex, 2);
  WriteText(" Interleave-Finished: ");
  WriteNumber(run.EndIndex, 2);
  WriteText(", it called \"Current Interleave\"");
  NewLine();
  run.SpeedPercent = ComputeSpeedPercent();
  if (run.StartIndex == run.EndIndex) {
    PutText(1, 4, kWhite, "OK, interleaveactions not breaked, so the begin is equal with ending.");
    PutText(1, 5, kWhite, "Now check the report for the best interleave.");
  } else {
    PutText(1, 4, kWhite,
            "Attention, you may breaked a Interleave-Adjustment. So ZEB-Anylysis notice");
    PutText(1, 5, kWhite,
            "two different Results. The \"ending\" will report as current Interleave !!!");
  }
}

void ResultLineAndClose() {
  const RunStateRecord& run = RunState;
  MoveCursor(1, 24);
  WriteText("The best Interleavelevel is ");
  WriteNumber(run.BestInterleave, 2);
  WriteText(" !!!");
  WriteText("  Your Disk runs with ");
  WriteNumber(run.SpeedPercent, 0);
  WriteText("% Speed");
  if (run.BestInterleave == run.EndIndex && run.EndIndex != run.StartIndex)
    WriteText(" at the begin!");
  else
    WriteText(".");
  CompletionTone();
  PutText(1, 1, kDarkGreyOnGrey, "Analysis is completed successfully. You can ever view by F2 from main.", 73);
  PutText(1, 25, kDarkGreyOnGrey, "Analysis ready. Now press a key ...", 80);
  if (!run.OptimiseChain) WaitKey();
}

void ShowEarlierResult() {
  PutText(1, 1, kDarkGreyOnGrey, "The Analysis just done, touch a key or <Esc> for Exit", 75);
  if (!RunState.OptimiseChain) WaitKey();
}
