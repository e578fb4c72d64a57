// The analysis screen: one row per interleave factor with its rate and bar,
// the header rows for the index measurements and the report, and the status
// strip whose fields light up while their disk action runs.
//
// The screen is built once and kept in save area 4 from one analysis call to
// the next, so a resumed or repeated analysis starts from the latest picture.
// The bar scale only ever grows: when a rate does not fit, GraphDivisor goes
// up one step at a time and the rows drawn so far are redrawn, so every bar
// on the screen is drawn at the same scale.
#include <algorithm>
#include <cstdio>
#include <string>

#include "analysis/interleave_analysis.h"
#include "core/runstate.h"
#include "pc/console.h"
#include "ui/attributes.h"
#include "ui/veska.h"

std::string AnalysisStatusStrip() {
  return Cp437("(RECALIB)-(WRITE)-(READ)-(FORMATER)(A-B-C-D-E)-(*TRACK*)-(W1)-(W2)-(W3)-(·TIME·)");
}

void LightField(StripField field) { Recolour(field.Column, 25, kDarkGreyOnGrey, field.Length); }
void BlinkField(StripField field) { Recolour(field.Column, 25, kBlinkingDarkGreyOnGrey, field.Length); }
void UnlightField(StripField field) { Recolour(field.Column, 25, kWhite, field.Length); }
void ClearStrip() { Recolour(1, 25, kWhite, 80); }

static void BuildAnalysisScreen() {
  ClearScreen();
  // The clock's timer task must neither run nor draw while the analysis times
  // its writes.
  RestoreTimerVector();
  const std::string line(80, Cp437("─")[0]);
  PutText(1, 6, kWhite, line);
  PutText(38, 6, kWhite, Cp437("┬"));
  const std::string row_tail = Cp437(" Tranfer-Rate KB:   ?  │");
  for (int k = 1; k <= 16; ++k) {
    MoveCursor(1, k + 6);
    WriteText("INTERLEAVE: ");
    WriteNumber(k, 2);
    WriteText(row_tail);
  }
  PutText(1, 23, kWhite, line);
  PutText(38, 23, kWhite, Cp437("┴"));
  PutText(1, 25, kWhite, AnalysisStatusStrip());
  WriteAt(15, 4, kBlinkingWhite, "INTERLEAVE-TESTSERIE'S FROM 1 TO 16 IS RUNNING.....");
}

void ShowAnalysisScreen() {
  if (RunState.GraphScreenBuilt) {
    RestoreScreen(4);
    return;
  }
  BuildAnalysisScreen();
  SaveScreen(4);
  RunState.GraphScreenBuilt = 1;
}

// A bar is never blanked before it is drawn: a bar of the same length covers
// the old one exactly, and rescaling blanks the rows it redraws.
static void DrawBarCells(int factor, int length, uint8_t character) {
  const std::string cell(1, static_cast<char>(character));
  for (int j = 1; j <= length; ++j) PutText(38 + j, factor + 6, kWhite, cell);
}

void RescaleRows(int factor, uint8_t character) {
  const std::string blanks(kMaxBarLength, ' ');
  for (int i = 1; i <= factor; ++i) {
    const int length =
        std::min<int>(TransferRate(RunState.TimingTable[i]) / RunState.GraphDivisor, kMaxBarLength);
    MoveCursor(39, i + 6);
    WriteText(blanks);
    DrawBarCells(i, length, character);
  }
}

void DrawBar(int factor, uint16_t rate, uint8_t character) {
  int length = rate / RunState.GraphDivisor;
  while (length > kMaxBarLength) {
    ++RunState.GraphDivisor;
    RescaleRows(factor, character);
    length = rate / RunState.GraphDivisor;
  }
  DrawBarCells(factor, length, character);
}

void WriteRate(uint16_t ticks, int digits) {
  if (ticks == 0) {
    WriteText("???");
    return;
  }
  const long most = digits >= 4 ? 9999 : 999;
  WriteNumber(std::min<long>(TransferRate(ticks), most), 3);
}

void WriteTestIndexRate(uint16_t ticks) {
  // A fourth digit moves the unit a cell on; a shorter figure over a
  // four-digit one leaves that cell to clear. Then figure and unit go out
  // together, in as many calls as the figure alone: the measurements that
  // follow see the same clock as ever.
  constexpr int kFourthDigit = 46;
  const uint16_t cell = static_cast<uint16_t>(((2 - 1) * 80 + (kFourthDigit - 1)) * 2);
  const uint8_t before = MemByte(VideoSegment, cell);
  const bool four_before = before >= '0' && before <= '9';
  const bool measured = ticks != kNotMeasured && ticks != 0;
  const bool four_now = measured && TransferRate(ticks) >= 1000;
  MoveCursor(43, 2);
  if (!four_now && !four_before) {
    if (ticks == kNotMeasured)
      WriteText("???");
    else
      WriteRate(ticks);
    return;
  }
  char text[16];
  if (measured)
    std::snprintf(text, sizeof text, "%3u KB ", unsigned(TransferRate(ticks)));
  else
    std::snprintf(text, sizeof text, "??? KB ");
  WriteText(text);
}

void WriteBestMarker(int best) { WriteAt(37, best + 6, kBlinkingWhite, Cp437("»")); }

void MarkBest(int best) {
  for (int k = 1; k <= 16; ++k) {
    MoveCursor(33, k + 6);
    WriteRate(RunState.TimingTable[k]);
    Recolour(1, k + 6, kGrey, 37);
  }
  RunState.WorkInterleave = static_cast<uint8_t>(best);
  WriteBestMarker(best);
  Recolour(1, best + 6, kWhite, 37);
}
