// The main loop at the "=>" prompt and the two ways the program ends. Typed
// text always goes to the help first; the help leaves LastKey at 0, so the
// key that ended such a line never runs its action.
#include "adjust/adjust.h"
#include "analysis/format_analysis.h"
#include "analysis/interleave_analysis.h"
#include "core/runstate.h"
#include "help/help.h"
#include "mainscreen/mainscreen.h"
#include "pc/console.h"
#include "shell/shell.h"
#include "ui/veska.h"

namespace {

const HelpKey kMainLoopKeys[] = {
    {KeyAltF1, "M1"}, {KeyAltF2, "M2"}, {KeyAltF3, "M3"},
    {KeyAltF4, "M4"}, {KeyAltF5, "M5"}, {KeyAltF6, "M6"},
};

// Slot 5 of the timer table must be free before the interleave analysis
// takes over the timer.
constexpr int kAnalysisTimerSlot = 5;

void HelpTopicKeys() {
  for (int k = 0; k < MainLoopHelp.Count; ++k)
    if (LastKey == MainLoopHelp.Keys[k].Key) {
      ShowHelp(MainLoopHelp.Keys[k].Topic);
      return;
    }
}

// The chains go on only from a finished format test: after a disk failure
// the test reported it and counts as not done.
bool FormatTestFinished() { return RunState.FormatTestDone != 0; }

void Dispatch() {
  if (LastKey == KeyF3) RunFormatAnalysis();
  if (LastKey == KeyF4) SelectInterleave();
  if (LastKey == KeyF2) {
    RunFormatAnalysis();
    if (!KeyOrBreakWaiting() && FormatTestFinished()) {
      ClearTimerTask(kAnalysisTimerSlot);
      RunInterleaveAnalysis();
    }
    DrawMainScreen();
  }
  if (LastKey == KeyF1) {
    RunState.OptimiseChain = 1;
    RunFormatAnalysis();
    if (KeyOrBreakWaiting() || !FormatTestFinished()) {
      RunState.OptimiseChain = 0;
      FlushKeys();
    } else {
      ClearTimerTask(kAnalysisTimerSlot);
      RunInterleaveAnalysis();
      DrawMainScreen();
      if (RunState.OptimiseChain == 1) SelectInterleave();
    }
  }
  if (LastKey == KeyF6) HelpMenu();
  HelpTopicKeys();
}

}  // namespace

const HelpKeyTable MainLoopHelp = {kMainLoopKeys, int(sizeof kMainLoopKeys / sizeof kMainLoopKeys[0])};

[[noreturn]] void MainLoop() {
  for (;;) {
    ResetInputColumn();
    RunState.EntryText.clear();
    InputLine(20, 24, 35, 30, RunState.EntryText);
    if (!RunState.EntryText.empty()) ShowHelp(RunState.EntryText);
    RunState.OptimiseChain = 0;
    Dispatch();
    if (LastKey == KeyEsc) break;
  }
  FlushKeys();
  EndWith("ZEB finish.");
}
