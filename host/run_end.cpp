#include "host/run_end.h"

#include <cstdio>

#include "core/runlog.h"
#include "host/frontend/dump.h"
#include "host/report.h"
#include "host/signals.h"
#include "host/window/screenshot.h"
#include "ui/veska.h"

namespace host {

namespace {

void Say(const std::string& line) { std::fprintf(stderr, "korvalin: %s\n", line.c_str()); }

// The host's reasons for failed image writes, once each.
void NameHostErrors(const RunRecord& run) {
  if (run.disks)
    for (const std::string& why : run.disks->HostErrors()) Say(why);
}

void WriteReport(const RunRecord& run, int code) {
  const Options& o = *run.options;
  if (o.report.empty()) return;
  RunFacts facts{run.profile,
                 uint8_t(SecondDiskSelected(o.dos_argument) ? 0x81 : 0x80),
                 code,
                 run.machine->Now(),
                 pc::WallNs() - run.wall_start,
                 {run.disks ? run.disks->Image(0) : nullptr, run.disks ? run.disks->Image(1) : nullptr},
                 run.rewrites};
  std::string why;
  if (!WriteOutputFile(o.report, RunReportJson(facts), &why)) Say(why);
}

// Each lost sector as a trace line ({"t_us":…,"lost":{…}}), then the trace
// takes its place.
void CommitTrace(const RunRecord& run) {
  if (!run.trace) return;
  pc::Machine& m = *run.machine;
  for (const LostSectorRecord& s : LostSectors) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "{\"t_us\":%llu,\"lost\":{\"drive\":%u,\"cylinder\":%u,\"head\":%u,\"sector\":%u,\"lba\":%u}}",
                  (unsigned long long)(m.Now() / 1000), unsigned(s.Drive), unsigned(s.Cylinder),
                  unsigned(s.Head), unsigned(s.Sector), unsigned(s.LogicalSector));
    m.TraceLine(line);
  }
  m.UseTrace(nullptr);
  std::string error;
  if (!run.trace->Commit(&error)) Say(error);
}

// Each image whose name no longer leads to the file the run wrote: its data
// under a new name beside it (the last descriptor's close would take it
// away), and a line that says where. True when there was one.
bool KeepImagesWithoutName(const RunRecord& run) {
  if (!run.disks) return false;
  bool any = false;
  for (int drive = 0; drive < 2; ++drive) {
    const pc::DiskImage* image = run.disks->Image(drive);
    if (!image || image->PathLeadsHere()) continue;
    any = true;
    std::string kept, why;
    const std::string what = image->Path() +
                             " no longer leads to the disk image this run wrote (deleted, renamed or replaced while "
                             "it ran); its data ";
    if (image->KeepUnderNewName(&kept, &why))
      Say(what + "is kept as " + kept);
    else
      Say(what + "could not be kept (" + why + ") and is gone with this process");
  }
  return any;
}

// One line per sector whose data was lost.
void SayLostSectors() {
  for (const LostSectorRecord& s : LostSectors) {
    char line[160];
    std::snprintf(line, sizeof line, "data lost: drive %02Xh cylinder %u head %u sector %u (logical sector %u)",
                  unsigned(s.Drive), unsigned(s.Cylinder), unsigned(s.Head), unsigned(s.Sector),
                  unsigned(s.LogicalSector));
    Say(line);
  }
}

// After a stop, the line that says what was stopped.
void SayStop(const pc::Machine& m) {
  if (!m.StopRequested()) return;
  // A stop of the host's own (an image without its name) comes after the
  // line that says why.
  const std::string cause = m.StopSignal() ? SignalName(m.StopSignal()) : "the run stopped for that";
  if (m.StopWasImmediate()) {
    Say(cause + ": ended at once; the tracks in work at that moment may have lost their data");
    return;
  }
  const std::string what = StoppedOperation.empty() ? "no disk operation was under way" : StoppedOperation;
  const std::string loss = LostSectors.empty() ? "no data was lost" : "no data was lost but the sectors named above";
  Say(cause + ": " + what + "; " + loss);
}

// The DOS program's own words for the Linux side's exit codes 2 and 203.
void SayRefusal(const RunRecord& run, int code) {
  if (code == 2) {
    const std::vector<std::string> words = LastWords(Snapshot(*run.machine));
    if (!words.empty() && !words.back().empty()) Say(words.back());
  }
  if (code == 203) {
    // The toolkit takes its own blocks from the heap first, the track
    // buffers come after; the save areas' block tells which of them failed.
    const char* what = SaveAreaBlock.IsNil() ? "the toolkit's own blocks" : "the track buffers";
    Say("the emulated heap of --dos-memory " + std::to_string(run.options->dos_memory) + " KB cannot supply " +
        what + " (see --dos-memory)");
  }
}

void WriteScreens(const RunRecord& run) {
  const Options& o = *run.options;
  const ScreenSnapshot last = Snapshot(*run.machine);
  std::string error;
  if (!o.screen_dump.empty() && !WriteOutputFile(o.screen_dump, DumpText(last), &error)) Say(error);
  if (!o.screenshot.empty() && !WriteScreenshot(last, *run.font, o.screenshot, &error)) Say(error);
}

}  // namespace

int CheckOutputs(const Options& o, const std::vector<ScriptCommand>& script) {
  std::vector<std::pair<std::string, std::string>> outputs;
  for (auto [option, path] : {std::pair{"--screen-dump", o.screen_dump}, {"--trace", o.trace}, {"--report", o.report},
                              {"--screenshot", o.screenshot}}) {
    if (path.empty()) continue;
    std::string error;
    if (!CheckOutputPath(path, &error)) return Fail(std::string(option) + ": " + error);
    const bool stream = path.rfind("/dev/", 0) == 0;
    for (const auto& [other, earlier] : outputs)
      if (!stream && SameFile(path, earlier)) return Fail(std::string(option) + " " + path + " is the same file as " + other);
    outputs.push_back({option, path});
  }
  std::string error;
  if (!CheckScriptOutputs(script, &error)) return Fail(error);
  return 0;
}

int EndRun(const RunRecord& run, const ProgramEnd& end, FrontEnds& frontends) {
  HoldStopSignals();
  if (!end.notes.empty()) std::fputs(end.notes.c_str(), stderr);
  frontends.Drain();
  NameHostErrors(run);
  CommitTrace(run);
  SayLostSectors();
  int code = end.code;
  if (KeepImagesWithoutName(run) && code == 0) code = kImageGoneExitCode;
  SayStop(*run.machine);
  SayRefusal(run, code);
  WriteScreens(run);
  WriteReport(run, code);
  return code;
}

void EndAtPowerCut(const RunRecord& run) {
  HoldStopSignals();
  NameHostErrors(run);
  KeepImagesWithoutName(run);
  WriteScreens(run);
  WriteReport(run, 9);
  CommitOpenOutputs();
}

bool ImagesKeepTheirNames(const pc::FixedDiskBios& disks) {
  for (int drive = 0; drive < 2; ++drive)
    if (const pc::DiskImage* image = disks.Image(drive); image && !image->PathLeadsHere()) return false;
  return true;
}

std::string UnwrittenOutputsNote(const Options& o) {
  std::string note;
  for (auto [option, path] : {std::pair{"--trace", o.trace}, {"--screen-dump", o.screen_dump},
                              {"--screenshot", o.screenshot}, {"--report", o.report}})
    if (!path.empty()) note += std::string(note.empty() ? "; not written: " : ", ") + option + " " + path;
  return note;
}

}  // namespace host
