// Program entry and the run state: the track buffers, the grey backdrop, the
// start-up value of every field, the drive from the first argument and its
// geometry. A drive that the BIOS does not report, or whose geometry lies
// outside what the ring and the analysis windows can work with, ends the
// program here with one line on the DOS screen, before any request but 08h.
#include <string>

#include "analysis/format_analysis.h"
#include "core/runlog.h"
#include "core/runstate.h"
#include "disk/disk.h"
#include "mainscreen/mainscreen.h"
#include "pc/console.h"
#include "shell/shell.h"
#include "ui/attributes.h"
#include "ui/veska.h"

namespace {

constexpr int kBackdropArea = 10;
constexpr int kRefusedExitCode = 2;
constexpr uint32_t kMostTracks = 32767;
constexpr int kMostSectors = 40;  // one track buffer

std::string Text(unsigned n) { return std::to_string(n); }

std::string Hex(uint8_t n) {
  const char* digits = "0123456789ABCDEF";
  return {digits[n >> 4], digits[n & 15]};
}

}  // namespace

// The format test's window starts at TotalTracks - 102; it must lie above the
// starting index track 50 and above the adjustment's first window, which
// reaches up to Heads + 5.
uint32_t FewestTracks(uint8_t heads) {
  uint32_t fewest = 153;
  if (heads + 108u > fewest) fewest = heads + 108u;
  return fewest;
}

std::string DriveRefusal(bool request_failed, uint8_t status, uint8_t drive_index, uint8_t drives,
                         const DiskGeometry& g) {
  if (drive_index == 2 && (request_failed || drives < 2))
    return "ZEB: no second hard disk (D:) on this machine.";
  if (request_failed)
    return "ZEB: hard disk C: not available, BIOS status " + Hex(status) + "h.";
  if (g.Heads == 0) return "ZEB: the drive reports 256 heads; at most 255 can be handled.";
  if (g.SectorsPerTrack < 1 || g.SectorsPerTrack > kMostSectors)
    return "ZEB: " + Text(g.SectorsPerTrack) + " sectors per track; at most 40 can be handled.";
  const uint32_t tracks = uint32_t(g.Heads) * g.Cylinders;
  if (tracks > kMostTracks) return "ZEB: " + Text(tracks) + " tracks; at most 32767 can be handled.";
  if (tracks < FewestTracks(g.Heads))
    return "ZEB: " + Text(tracks) + " tracks; at least " + Text(FewestTracks(g.Heads)) + " are needed.";
  return "";
}

[[noreturn]] void ProgramEntry() {
  ClearRunLog();
  ToolkitStart();
  AllocateTrackBuffers();
  HideCursor();
  Recolour(1, 1, kGrey, 2000);
  SaveScreen(kBackdropArea);
  InitialiseRunState();
  DrawMainScreen();
  MainLoop();
}

void InitialiseRunState() {
  RunState.GraphDivisor = 4;
  RunState.FormatTestDone = 0;
  RunState.AnalysisDone = 0;
  RunState.DriveIndex = 1;
  const std::string argument = FirstArgument();
  if (argument == "D:" || argument == "d:") RunState.DriveIndex = 2;
  RunState.TypedInterleave = 0;
  RunState.OptimiseChain = 0;
  SetHelpFile("ZEB.HLP");
  RunState.NextSeriesInterleave = 1;
  RunState.BreakStage = 0;
  RunState.GraphScreenBuilt = 0;
  RunState.SeriesDone = 0;
  RunState.BestInterleave = 255;
  ResetFormatBuffer();
  TakeFormatTestBuffer();
  for (int k = 1; k <= 16; ++k) RunState.TimingTable[k] = kNotMeasured;
  RunState.AnalysisDone = 0;
  RunState.AdjustStatus = 0;
  ClearDiskFault();
  GetDriveParameters();
  const DiskGeometry& g = RunState.Geometry;
  RunState.CountTrack = static_cast<uint16_t>(g.TotalTracks - 100);
  RunState.TestTrack = static_cast<uint16_t>(g.TotalTracks - 50);

  const std::string refusal =
      DriveRefusal(DiskFault.Failed, DiskFault.Status, RunState.DriveIndex, DrivesReported, g);
  ClearDiskFault();
  if (!refusal.empty()) {
    RestoreTimerVector();
    LeaveScreen(refusal);
    EndProgram(kRefusedExitCode);
  }
}
