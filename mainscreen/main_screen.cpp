// The main screen: a framed panel that grows out of the upper left corner in
// five frames, with the drive, its size and geometry, the state of the
// analyses, the sector format, the interleaves, the outcome of the last
// adjustment and the menu. Drawn whole from the run state every time.
#include "core/runstate.h"
#include "mainscreen/mainscreen.h"
#include "pc/console.h"
#include "ui/attributes.h"
#include "ui/veska.h"

const char* const kDedication = "In memory of ORMUND, keeper of tracks";

namespace {

constexpr int kBackdropArea = 10;

void Frame(int i) { DrawBox(3 * i, i + 2, 10 * i, 3 * i + 2, kWhite); }

void WriteLine(int column, int row, std::string_view text) {
  MoveCursor(column, row);
  WriteText(text);
}

}  // namespace

const char* FormatTypeText(uint8_t type) {
  switch (type) {
    case 1: return "MFM-1:1 Normal TYP 1";
    case 2: return "RLL-2:3 Adapted DISK";
    case 3: return "RLL-1:1 PHYS = LOGIC";
    case 4: return "EXTENDED 1:1 DRIVE";
    case 5: return "Ext-Adap. X:X!";
    default: return nullptr;
  }
}

namespace {

void DriveLines() {
  const DiskGeometry& g = RunState.Geometry;
  const double megabytes = double(g.SectorsPerTrack) * g.Heads * g.Cylinders * 512.0 / 1000000.0;
  WriteLine(17, 9, "LOC.DRIVE: ");
  WriteChar(static_cast<char>(66 + RunState.DriveIndex));
  WriteText(":");
  WriteText(" with ");
  WriteReal(megabytes, 3, 1);
  WriteText(" MB. ");
  WriteNumber(g.SectorsPerTrack, 2);
  WriteText(" Sectors per Track");

  MoveCursor(17, 10);
  WriteNumber(g.Cylinders, 4);
  WriteText(" Cylinders, Result of ");
  WriteNumber(static_cast<uint16_t>(g.Heads * g.Cylinders), 5);
  WriteText(" Tracks at all.");

  MoveCursor(17, 11);
  WriteText("There are ");
  WriteNumber(g.Heads, 2);
  WriteText(" Heads available. Analysis");
  if (RunState.AnalysisDone == 1)
    PutText(56, 11, kWhite, "actualized");
  else
    PutText(56, 11, kBlinkingLightBlue, "required!");
}

void InterleaveLines() {
  PutText(17, 12, kWhite, "TYPE Make the Formattest!  PHY: .. Sec .... Cyl.");
  WriteLine(20, 13, "Interleave best:  (..)    Current is  (..)");
  ShowFormatLine();
  if (RunState.BestInterleave != 255) {
    MoveCursor(39, 13);
    WriteNumber(RunState.BestInterleave, 2);
    if (RunState.CurrentInterleave != 255) {
      MoveCursor(59, 13);
      WriteNumber(RunState.CurrentInterleave, 2);
    }
  }
  if (RunState.AdjustStatus == 1) {
    MoveCursor(59, 13);
    WriteNumber(RunState.CurrentInterleave, 2);
    PutText(29, 14, kBlinkingWhite, "Interleave just adjusted.");
  } else if (RunState.AdjustStatus != 0) {
    PutText(27, 14, kBlinkingWhite, "Adjustment just interrupted!");
  }
}

void AdviceLine() {
  if (RunState.AnalysisDone != 1) return;
  const uint16_t best = RunState.BestInterleave;
  if (best == RunState.EndIndex && best == RunState.StartIndex)
    PutText(21, 15, kWhite, "Interleave ok, no adjustment recommended");
  if (best != RunState.EndIndex) {
    WriteLine(21, 15, "Only ");
    WriteNumber(RunState.SpeedPercent, 0);
    WriteText("% Speed.  Adjustment recommended!");
  } else if (best != RunState.StartIndex) {
    WriteLine(21, 15, "Starting-Speed only ");
    WriteNumber(RunState.SpeedPercent, 0);
    WriteText("%, please adjust!");
  }
}

void Menu() {
  WriteLine(25, 17, "F1 ......... Optimize Interleave");
  WriteLine(25, 18, "F2 ......... Interleave-Analysis");
  WriteLine(25, 19, "F3 ............. Format-Analysis");
  WriteLine(25, 20, "F4 ........... Change Interleave");
  WriteLine(25, 22, "F6 ................... Help Menu");
  WriteLine(17, 24, "=>");
}

}  // namespace

void DrawMainScreen() {
  RestoreTimerVector();
  for (int i = 1; i <= 5; ++i) {
    RestoreDosScreen();
    RestoreScreen(kBackdropArea);
    Frame(i);
  }
  TextAttribute = kDarkGreyOnGrey;
  WriteLine(22, 7, " KORVALIN Version ");
  WriteReal(kVersion, 1, 1);
  WriteText(" ");
  TextAttribute = kLightBlue;
  WriteLine(25, 8, kDedication);
  TextAttribute = kWhite;
  DriveLines();
  InterleaveLines();
  AdviceLine();
  Menu();
}

void ShowFormatLine() {
  if (!RunState.FormatTestDone) return;
  if (const char* text = FormatTypeText(RunState.FormatType)) PutText(22, 12, kWhite, text, 20);
  MoveCursor(49, 12);
  WriteNumber(RunState.PhysicalSectors, 2);
  if (RunState.PhysicalSectors == 0) return;
  const DiskGeometry& g = RunState.Geometry;
  MoveCursor(56, 12);
  WriteReal(double(static_cast<uint16_t>(g.SectorsPerTrack * g.Cylinders)) / RunState.PhysicalSectors, 4, 0);
}

void ClosingAnimation() {
  for (int n = 5; n >= 1; --n) {
    RestoreDosScreen();
    Frame(n);
  }
}
