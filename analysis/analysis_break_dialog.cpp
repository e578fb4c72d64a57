// Breaking off the analysis. Before the series has formatted anything a key
// simply ends the call; once the test area carries a series factor, the
// dialog asks first, and breaking off formats the area with the fastest
// factor timed so far (or the default 7 when none is), so that a broken-off
// analysis never leaves the area slow or half formatted.
#include "analysis/interleave_analysis.h"
#include "core/runstate.h"
#include "help/help.h"
#include "pc/console.h"
#include "ui/attributes.h"
#include "ui/veska.h"

static const HelpKey kBreakDialogKeys[] = {
    {KeyF9, "TBR"},
    {KeyAltF5, "F2-5"},
    {KeyAltF6, "F2-6"},
    {KeyAltF9, "F2-9"},
};
const HelpKeyTable BreakDialogHelp = {kBreakDialogKeys,
                                      sizeof kBreakDialogKeys / sizeof kBreakDialogKeys[0]};

static void ShowHelpForLastKey(const HelpKeyTable& table) {
  for (int i = 0; i < table.Count; ++i) {
    if (LastKey == table.Keys[i].Key) {
      ShowHelp(table.Keys[i].Topic);
      return;
    }
  }
}

static constexpr uint8_t kDefaultInterleave = 7;

void RestoreTestArea() {
  RunStateRecord& run = RunState;
  const int best = ChooseBest();
  run.WorkInterleave = static_cast<uint8_t>(best);
  RestoreScreen(6);
  const bool none_timed = ComparableTicks(run.TimingTable[best]) == kNotMeasured;
  WriteTestIndexRate(none_timed ? kNotMeasured : run.TimingTable[best]);
  if (none_timed) run.WorkInterleave = kDefaultInterleave;
  SaveScreen(6);
  // Lit only now: restoring the screen would put out a field lit before it,
  // and the picture saved above, which the dialog leaves behind, shows the
  // field dark once the restore is over.
  LightField(StripTrack);
  DrawBox(34, 19, 35, 1, kDarkGreyOnGrey);
  MoveCursor(36, 20);
  TextAttribute = kDarkGreyOnGrey;
  if (none_timed) {
    WriteText("RESTORE TO DEFAULT-INTERLEAVE #7");
  } else {
    WriteText("  Restore Track to Interleave ");
    WriteNumber(run.WorkInterleave, 0);
    WriteText(".");
  }
  TextAttribute = kWhite;
  TestAreaFormat(false);
  UnlightField(StripTrack);
}

bool BreakDialog() {
  bool break_off = true;
  if (RunState.BreakStage <= 3) {
    SaveScreen(4);
    return break_off;
  }
  SaveScreen(6);
  DrawBox(10, 10, 40, 10, kDarkGreyOnGrey);
  PutText(19, 12, kBlinkingDarkGreyOnGrey, " A T T E N T I O N  !!! ");
  ClearStrip();
  Recolour(1, 4, kBlackOnBlack, 80);  // the blinking series banner
  PutText(14, 14, kDarkGreyOnGrey, "Illegal interrupt support, really?");
  PutText(20, 16, kDarkGreyOnGrey, "F5 : Sorry, continue");
  PutText(20, 17, kDarkGreyOnGrey, "F6 : YES, break it !");
  PutText(20, 18, kDarkGreyOnGrey, "F9 : Help - Explanations");
  ErrorTone();
  PutText(11, 20, kWhite, " =>", 40);
  ResetInputColumn();
  // The key that opened the dialog is no answer. A Ctrl-Break is: it stops
  // the analysis as F6 would, without asking.
  FlushKeys();
  while (!BreakPressed()) {
    InputLine(15, 20, 36, 30, RunState.EntryText);
    if (!RunState.EntryText.empty()) ShowHelp(RunState.EntryText);
    if (LastKey == KeyEsc || LastKey == KeyF5) {
      LastKey = KeyNone;
      break_off = false;
    }
    if (LastKey == KeyF6) {
      LastKey = KeyNone;
      break_off = true;
    }
    ShowHelpForLastKey(BreakDialogHelp);
    if (LastKey == KeyEsc || LastKey == KeyNone) break;
  }
  if (BreakPressed()) break_off = true;
  if (break_off) {
    RunState.OptimiseChain = 0;
    RestoreTestArea();
  }
  RestoreScreen(6);
  SaveScreen(4);
  return break_off;
}
