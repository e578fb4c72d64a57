// The whole-disk adjustment: every track from AdjustStartTrack to the third
// from the end is reformatted to WorkInterleave through the five-track window
// of the ring, which reads each track two steps before its format and writes
// it back two steps after, so that a stop between two steps loses nothing.
//
// A disk request that fails in the end stops the run at the next safe point:
// a failed read-ahead means the step formats nothing, a failed format or
// write ends the run after its step. The window is then written back from
// whatever the ring holds, the failure is shown, and the run counts as
// interrupted.
#include <cmath>
#include <cstdio>

#include "adjust/adjust.h"
#include "analysis/format_analysis.h"
#include "core/runlog.h"
#include "core/runstate.h"
#include "disk/disk.h"
#include "help/help.h"
#include "mainscreen/mainscreen.h"
#include "pc/console.h"
#include "ui/attributes.h"
#include "ui/veska.h"

static const HelpKey kConfirmationKeys[] = {
    {KeyF9, "C9"}, {KeyAltF1, "C1"}, {KeyAltF6, "C6"}, {KeyAltF9, "C-9"}};
const HelpKeyTable ConfirmationHelp = {kConfirmationKeys, 4};

static const HelpKey kAdjustBreakKeys[] = {
    {KeyF9, "ADB"}, {KeyAltF9, "HADB"}, {KeyAltF5, "EF5"}, {KeyAltF6, "EF6"}};
const HelpKeyTable AdjustBreakHelp = {kAdjustBreakKeys, 4};

// The action labels of the adjustment screen's row 18.
namespace {
struct Label {
  int Column, Width;
};
constexpr Label kStore{21, 5}, kFlush{29, 5}, kRead{47, 4}, kWrite{54, 5}, kFormat{62, 6};
constexpr Label kStepLabels{37, 31};  // RECALIB to FORMAT
constexpr int kLabelRow = 18, kProgressRow = 20;
}  // namespace

static void Light(Label l) { Recolour(l.Column, kLabelRow, kDarkGreyOnGrey, l.Width); }
static void Unlight(Label l) { Recolour(l.Column, kLabelRow, kWhite, l.Width); }

static void LightStepLabel(Label l) {
  Unlight(kStepLabels);
  Light(l);
}

// One line read at the prompt row; typed text goes to the help viewer, which
// leaves LastKey 0, so a line that carried text never ends a dialog. The line
// starts at its first position whatever key ended the input before it (the F2
// of the selection, a cursor key here), or a typed term would begin with
// blanks and find nothing.
static void ReadDialogLine() {
  ResetInputColumn();
  InputLine(20, 24, 35, 30, RunState.EntryText);
  if (!RunState.EntryText.empty()) ShowHelp(RunState.EntryText);
}

bool ConfirmAdjustment() {
  if (!(RunState.AnalysisDone && RunState.BestInterleave == RunState.EndIndex &&
        RunState.BestInterleave == RunState.StartIndex && RunState.OptimiseChain)) {
    return false;
  }
  DrawMainScreen();
  DrawBox(21, 17, 38, 4, kDarkGreyOnGrey);
  PutText(23, 18, kDarkGreyOnGrey, "ARE YOU SURE? Interleave already OK!");
  PutText(30, 19, kDarkGreyOnGrey, "F1: I AM SURE, OPTIMIZE");
  PutText(30, 20, kDarkGreyOnGrey, "F6: No, sorry! Nothing.");
  PutText(30, 21, kDarkGreyOnGrey, "F9: HELP - Informations");
  do {
    ReadDialogLine();
    ShowKeyHelp(ConfirmationHelp);
  } while (LastKey != KeyF1 && LastKey != KeyF6 && LastKey != KeyEsc);
  if (LastKey != KeyF1) return true;
  DrawMainScreen();
  return false;
}

bool AdjustBreakDialog() {
  OpenWindow(25, 9, 46, 11, kDarkGreyOnGrey, 8);
  PutText(39, 12, kBlinkingDarkGreyOnGrey, " A T T E N T I O N  !!! ");
  PutText(34, 14, kDarkGreyOnGrey, "Illegal interrupt support, really?");
  PutText(40, 16, kDarkGreyOnGrey, "F5 : Sorry, continue");
  PutText(40, 17, kDarkGreyOnGrey, "F6 : YES, break it !");
  PutText(40, 18, kDarkGreyOnGrey, "F9 : Help - Explanation");
  FlushKeys();
  bool answer = false;
  for (;;) {
    // A Ctrl-Break answers as F6 does, before and during the question.
    if (!BreakPressed()) ReadDialogLine();
    if (BreakPressed()) LastKey = KeyF6;
    if (LastKey == KeyF5 || LastKey == KeyEsc) break;
    if (LastKey == KeyF6) {
      answer = true;
      RunState.CurrentInterleave = 255;
      break;
    }
    ShowKeyHelp(AdjustBreakHelp);
  }
  if (answer) RunState.AdjustStatus = 2;
  RestoreScreen(8);
  return answer;
}

static void ShowHeadAndCylinder(uint16_t head, uint16_t cylinder) {
  TextAttribute = kWhite;
  MoveCursor(40, kProgressRow);
  WriteNumber(head, 0);
  // A two-digit head covers the dot behind it; a one-digit head after it must
  // not be read together with the digit it left.
  if (head < 10) WriteChar('.');
  MoveCursor(48, kProgressRow);
  WriteNumber(cylinder, 5);
}

void AdjustStep(uint16_t track) {
  const DiskGeometry& g = RunState.Geometry;
  uint16_t head = 0, cylinder = 0;

  LightStepLabel(kRead);
  TrackToCylHead(track + 2, head, cylinder);
  ReadTrackToRing(RunState.DriveIndex, head, cylinder, g.SectorsPerTrack);
  TrackToCylHead(track, head, cylinder);
  ShowHeadAndCylinder(head, cylinder);
  // A failed read-ahead stops the run, and the step leaves the disk as it
  // found it: every track is then either done or untouched.
  if (DiskFault.Failed) return;

  LightStepLabel(kFormat);
  FormatTrackRecalibrated(RunState.WorkInterleave, RunState.DriveIndex, head, cylinder,
                          RecalibLabel::AdjustmentScreen);
  if (!DiskFault.Failed && !AdjustRuns.empty()) {
    AdjustRuns.back().LastTrackReached = track;
    ++AdjustRuns.back().TracksDone;
  }
  RunState.AdjustStatus = 1;
  RunState.CurrentInterleave = RunState.WorkInterleave;

  if (!DiskFault.Failed) {
    LightStepLabel(kWrite);
    TrackToCylHead(track - 2, head, cylinder);
    WriteTrackFromRing(RunState.DriveIndex, head, cylinder, g.SectorsPerTrack);
  }
  RunState.AnalysisDone = 0;
  RunState.BreakStage = 0;
  RunState.GraphScreenBuilt = 0;
}

// The share still to do, in whole percent as the runtime writes a Real with
// no decimals (a half goes up). It changes once in many steps, so its text
// is made only then; the field is written at every step all the same.
static void ShowRemainingPercent(uint16_t track) {
  static long shown = -1;
  static char text[8];
  const int32_t done = int32_t(track) * 100;
  const long percent = std::lround(100.0 - double(done) / RunState.Geometry.TotalTracks);
  if (percent != shown) {
    std::snprintf(text, sizeof text, "%3ld", percent);
    shown = percent;
  }
  TextAttribute = kWhite;
  MoveCursor(73, kProgressRow);
  WriteText(text);
}

// The write-back of the last step's window; answers the failure it met, if any.
static DiskFaultRecord WriteBackWindow() {
  ClearDiskFault();
  Light(kFlush);
  FlushWindow();
  Unlight(kFlush);
  return DiskFault;
}

static bool SamePlace(const DiskFaultRecord& a, const DiskFaultRecord& b) {
  return a.Function == b.Function && a.Cylinder == b.Cylinder && a.Head == b.Head;
}

// What a Ctrl-Break stopped, for the line the program's end prints.
static void NoteAdjustmentStopped() {
  if (!StoppedOperation.empty()) return;
  uint16_t head = 0, cylinder = 0;
  const uint16_t t = static_cast<uint16_t>(RunState.WindowCentre);
  TrackToCylHead(t, head, cylinder);
  char text[160];
  std::snprintf(text, sizeof text,
                "the adjustment to interleave %u stopped after cylinder %u head %u "
                "(track %u of %u), every held track written back",
                unsigned(RunState.WorkInterleave), unsigned(cylinder), unsigned(head), unsigned(t),
                unsigned(RunState.Geometry.TotalTracks));
  StoppedOperation = text;
}

void AdjustTracks() {
  const DiskGeometry& g = RunState.Geometry;
  // The loop's last step is the one whose read-ahead reaches the last track.
  AdjustRuns.push_back({RunState.WorkInterleave, uint16_t(RunState.WindowCentre), uint16_t(g.TotalTracks - 3)});
  ClearDiskFault();
  Light(kStore);
  StoreWindow();
  Unlight(kStore);

  while (!DiskFault.Failed) {
    const uint16_t t = static_cast<uint16_t>(RunState.WindowCentre);
    AdjustStep(t);
    if (DiskFault.Failed) break;
    ShowRemainingPercent(t);
    if (KeyOrBreakWaiting() && AdjustBreakDialog()) {
      RunState.AdjustStatus = 2;
      break;
    }
    if (t + 3 > g.TotalTracks - 1) break;
    RunState.WindowCentre = t + 1;
    RotateRing();
  }

  const DiskFaultRecord stop = DiskFault;
  const DiskFaultRecord write_back = WriteBackWindow();
  AdjustRunRecord& record = AdjustRuns.back();
  record.Completed = !stop.Failed && !write_back.Failed && RunState.AdjustStatus != 2 &&
                     record.LastTrackReached == record.LastTrackPlanned;
  if (BreakPressed()) NoteAdjustmentStopped();
  if (stop.Failed || write_back.Failed) {
    RunState.AdjustStatus = 2;
    RunState.CurrentInterleave = 255;
  }
  if (stop.Failed) {
    DiskFault = stop;
    ReportDiskFailure();
  }
  if (write_back.Failed && !(stop.Failed && SamePlace(stop, write_back))) {
    DiskFault = write_back;
    ReportDiskFailure();
  }
}

// The loop needs the read-ahead track of its first step on the disk.
static bool TooFewTracks() {
  if (RunState.Geometry.TotalTracks >= RunState.AdjustStartTrack + 3) return false;
  OpenWindow(25, 15, 49, 5, kDarkGreyOnGrey, 3);
  WriteAt(37, 16, kDarkGreyOnGrey, "* * *   E R R O R   * * *");
  WriteAt(29, 18, kDarkGreyOnGrey, "This disk has too few tracks to adjust.");
  WriteAt(29, 19, kDarkGreyOnGrey, "Nothing has been changed on it.");
  WriteAt(29, 20, kDarkGreyOnGrey, "Now, please press a key....");
  ErrorTone();
  WaitKey();
  RestoreScreen(3);
  return true;
}

static void DrawAdjustmentScreen() {
  const DiskGeometry& g = RunState.Geometry;
  DrawBox(1, 14, 78, 6, kWhite);
  PutText(18, 22, kWhite, "", 40);
  TextAttribute = kWhite;
  MoveCursor(6, 15);
  WriteText("Z.E.B. is running for a new Interleave => ");
  WriteNumber(RunState.WorkInterleave, 2);
  WriteText(", the factor selected");
  MoveCursor(6, 16);
  if (LastKey == KeyF1) {
    WriteText("with the optimal result of Analysis-Researching.");
  } else {
    WriteText("by \"YOURSELF\". You have reasons?");
  }
  WriteText(" A keytouch will break it.");
  MoveCursor(11, kLabelRow);
  WriteText("Actions: (STORE)-(FLUSH)-(RECALIB)-(READ)-(WRITE)-(FORMAT)");
  MoveCursor(7, kProgressRow);
  WriteText("Adjust from 0 to ");
  WriteNumber(g.Cylinders - 1, 4);
  WriteText(". Present:   . Head,     . Cylinder  Remain:    %");
}

void StartAdjustment() {
  RunFormatAnalysis();
  // Only a finished format test knows where the adjustment may begin (the
  // tracks below AdjustStartTrack are never formatted) and that the sector
  // format is one the program can lay; it has shown its failure already.
  if (!RunState.FormatTestDone) return;
  // A Ctrl-Break during the test stops here, before any track is formatted.
  if (BreakPressed()) return;
  if (TooFewTracks()) return;
  if (ConfirmAdjustment()) return;
  RestoreTimerVector();
  DrawAdjustmentScreen();
  RunState.WindowCentre = RunState.AdjustStartTrack;
  RunState.AdjustStatus = 1;
  // The analysis no longer counts as done, even if no step comes to change
  // the disk: its next call measures every index again, since a finished
  // analysis keeps matched factors where the times were.
  RunState.AnalysisDone = 0;
  RunState.BreakStage = 0;
  AdjustTracks();
}
