// The interleave analysis: its screen and bar graph, the timed track writes
// and index measurements, the test series with the choice of the best, the
// interruption and restore, and the report.
#pragma once
#include <cstdint>
#include <string>

#include "help/help_keys.h"

// F2, and the second step of F1. On return the analysis screen is still up
// and saved in area 4; the caller redraws the main screen.
void RunInterleaveAnalysis();

// --- the analysis screen and its bar graph (analysis_screen.cpp) --------------
void ShowAnalysisScreen();
void DrawBar(int factor, uint16_t rate, uint8_t character);
// Redraws the bars of rows 1..factor at the current GraphDivisor.
void RescaleRows(int factor, uint8_t character);
// Rewrites the sixteen rate fields, dims every row and marks the best one.
void MarkBest(int best);
// The blinking marker in the best row, column 37.
void WriteBestMarker(int best);
// The rate field of a measurement: its rate in width 3, or "???" when the
// measurement took no time at all (a rate that cannot be computed). A rate
// of four digits (the tick count can make a fast disk seem faster than its
// platter) keeps to `digits`: four where a blank after the field leaves
// room, three (999) where the next text follows at once.
void WriteRate(uint16_t ticks, int digits = 4);
// The test index's value field on row 2 (column 43) rewritten with a rate,
// or with "???" when `ticks` is kNotMeasured; the " KB" after it moves
// with a fourth digit and comes back with a third.
void WriteTestIndexRate(uint16_t ticks);

constexpr uint8_t kBarEarlier = 177;  // measured by an earlier, broken-off call
constexpr uint8_t kBarSeries = 178;   // measured by the running series
constexpr uint8_t kBarFinal = 219;    // all bars once the report is out
constexpr int kMaxBarLength = 42;     // columns 39..80

// The status strip on row 25 and the fields that light up while their disk
// action runs.
std::string AnalysisStatusStrip();
struct StripField {
  int Column;
  int Length;
};
constexpr StripField StripRecalib{2, 7};
constexpr StripField StripWrite{12, 5};
constexpr StripField StripRead{20, 4};
constexpr StripField StripFormater{27, 8};
constexpr StripField StripTrack{49, 7};
constexpr StripField StripW1{59, 2};
constexpr StripField StripW2{64, 2};
constexpr StripField StripW3{69, 2};
constexpr StripField StripTime{74, 6};
// Letter n (1..5, A..E) of the test area's tracks.
constexpr StripField StripLetter(int n) { return {35 + 2 * n, 1}; }

void LightField(StripField field);
void BlinkField(StripField field);
void UnlightField(StripField field);
void ClearStrip();

// --- timed writes and index measurements (analysis_timed_writes.cpp) ----------
// Reads the track into the TimingBuffer and times fifteen rewrites of it.
// With `unlight_before_end` (the series step) WRITE goes dark before the end
// is read. A failed read or write gives kNotMeasured and leaves DiskFault set;
// after a failed read nothing is written.
uint16_t TimedTrackWrite(uint16_t track, bool unlight_before_end = false);
// KB (1000 bytes) per second for fifteen track writes taking `ticks`; 0 for
// 0 ticks, whose rate is not defined.
uint16_t TransferRate(uint16_t ticks);
// The BIOS tick count (0040:006C), whole: it goes back to 0 at midnight,
// after 1800B0h ticks, which no difference of its low words can see.
uint32_t TickCount();
// Returns the first tick count that differs from the one at the call.
uint32_t WaitForTickEdge();
// The ticks from `start` to `end`, across one midnight wrap if end < start.
uint16_t ElapsedTicks(uint32_t start, uint32_t end);
// The index measurements that BreakStage still requires. True when the call
// must end: a key at checkpoint 1 or 2, or a disk failure.
bool MeasureIndices();

// --- the test series and the choice of the best (interleave_analysis.cpp) -----
// Formats the test area (TestTrack - 2 .. TestTrack + 2) with WorkInterleave,
// every track's data held in the ring. False when a disk request failed: the
// pass then stopped and wrote back only the tracks the ring still held.
bool TestAreaFormat(bool breakable);
// The ticks a TimingTable entry counts with when factors are compared: an
// entry of 0 ticks is no measurement and counts as kNotMeasured.
uint16_t ComparableTicks(uint16_t ticks);
// The factor with the fewest ticks; the lowest factor among equal ones.
int ChooseBest();
// The factor whose time lies closest to `ticks`; the lowest among equal ones.
int MatchIndex(uint16_t ticks);
// Formats CountTrack with WorkInterleave inside a stored window. False when a
// disk request failed.
bool ReformatCountTrack();

// --- interruption and restore (analysis_break_dialog.cpp) ---------------------
bool BreakDialog();  // true: break
void RestoreTestArea();
extern const HelpKeyTable BreakDialogHelp;

// --- the report (analysis_report.cpp) -----------------------------------------
void AnalysisReport();
void ResultLineAndClose();
void ShowEarlierResult();
// SpeedPercent of the current interleave against the best one.
uint16_t ComputeSpeedPercent();
