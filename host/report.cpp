// The run report. Everything in it comes from the program's own records (the
// run state, the run log) as they stand at the end, so a broken-off analysis
// shows the measurements it had made and an interrupted adjustment the track
// it reached.
#include "host/report.h"

#include <cstdio>
#include <sstream>

#include "analysis/interleave_analysis.h"
#include "core/runstate.h"
#include "home/home.h"
#include "pc/harddisk/command_line.h"
#include "pc/harddisk/profiles.h"

namespace pc {

namespace {

std::string Seconds(uint64_t ns) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", double(ns) / 1e9);
  return buf;
}

// A tick count with its rate; 0 ticks has no rate and 9999 is no measurement.
std::string Measurement(uint16_t ticks) {
  if (ticks == kNotMeasured) return "{\"ticks\":null,\"kb_per_s\":null}";
  std::string rate = ticks == 0 ? "null" : std::to_string(TransferRate(ticks));
  return "{\"ticks\":" + std::to_string(ticks) + ",\"kb_per_s\":" + rate + "}";
}

std::string Geometry(const RunFacts& f) {
  const DiskGeometry& g = RunState.Geometry;
  std::ostringstream out;
  out << "\"profile\":" << (f.profile ? JsonString(f.profile->name) : "null") << ",\"drive\":" << int(f.drive);
  if (g.Cylinders == 0) {
    out << ",\"geometry\":null";
  } else {
    out << ",\"geometry\":{\"cylinders\":" << g.Cylinders << ",\"heads\":" << int(g.Heads)
        << ",\"sectors\":" << int(g.SectorsPerTrack) << ",\"tracks\":" << g.TotalTracks << "}";
  }
  return out.str();
}

std::string FormatAnalysis() {
  if (!RunState.FormatTestDone) return "\"format_analysis\":null";
  const char* text = FormatTypeText(RunState.FormatType);
  std::ostringstream out;
  out << "\"format_analysis\":{\"physical_sectors\":" << RunState.PhysicalSectors << ",\"class\":"
      << (text ? std::to_string(RunState.FormatType) : "null") << ",\"text\":" << (text ? JsonString(text) : "null")
      << "}";
  return out.str();
}

std::string InterleaveAnalysis() {
  const RunStateRecord& r = RunState;
  std::ostringstream out;
  out << "\"interleave_analysis\":{\"completed\":" << (r.AnalysisDone ? "true" : "false") << ",\"timing_table\":[";
  for (int k = 1; k <= 16; ++k) {
    std::string m = Measurement(r.TimingTable[k]);
    out << (k > 1 ? "," : "") << "{\"interleave\":" << k << "," << m.substr(1);
  }
  out << "]";
  if (r.AnalysisDone) {
    out << ",\"best\":" << int(r.BestInterleave) << ",\"current\":" << int(r.CurrentInterleave)
        << ",\"speed_percent\":" << r.SpeedPercent;
  } else {
    out << ",\"best\":null,\"current\":null,\"speed_percent\":null";
  }
  out << "}";
  return out.str();
}

}  // namespace

std::string RunReportJson(const RunFacts& f) {
  std::ostringstream out;
  out << "{\"program\":\"korvalin 1.5\",\"exit_code\":" << f.exit_code << "," << Geometry(f) << ","
      << FormatAnalysis() << "," << InterleaveAnalysis() << ",\"emulated_seconds\":" << Seconds(f.emulated_ns)
      << ",\"wall_seconds\":" << Seconds(f.wall_ns) << "}\n";
  return out.str();
}

}  // namespace pc
