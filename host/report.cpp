// The run report. Everything in it comes from the program's own records (the
// run state, the run log) as they stand at the end, so a broken-off analysis
// shows the measurements it had made and an interrupted adjustment the track
// it reached.
#include "host/report.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "analysis/interleave_analysis.h"
#include "core/runlog.h"
#include "core/runstate.h"
#include "host/cli/command_line.h"
#include "mainscreen/mainscreen.h"
#include "pc/harddisk/disk_image.h"
#include "pc/harddisk/disk_model.h"
#include "pc/harddisk/lost_tracks.h"
#include "pc/harddisk/profiles.h"

namespace host {

namespace {

std::string Seconds(uint64_t ns) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", double(ns) / 1e9);
  return buf;
}

// A tick count with its rate; 0 ticks has no rate and 9999 is no measurement.
// `span`, when known, adds the emulated time of the fifteen writes and what
// it comes to: the exact rate and the revolutions per track.
std::string Measurement(uint16_t ticks, const RewriteTimes::Span* span = nullptr, int rpm = 3600) {
  std::string exact = ",\"ms\":null,\"exact_kb_per_s\":null,\"revolutions_per_track\":null";
  if (span && ticks != kNotMeasured) {
    const uint64_t ns = span->end_ns - span->start_ns;
    char buf[160];
    std::snprintf(buf, sizeof buf, ",\"ms\":%.3f,\"exact_kb_per_s\":%.1f,\"revolutions_per_track\":%.3f",
                  double(ns) / 1e6, pc::ExactRate(ns, RunState.Geometry.SectorsPerTrack), pc::RevolutionsPerTrack(ns, rpm));
    exact = buf;
  }
  if (ticks == kNotMeasured) return "{\"ticks\":null,\"kb_per_s\":null" + exact + "}";
  std::string rate = ticks == 0 ? "null" : std::to_string(TransferRate(ticks));
  return "{\"ticks\":" + std::to_string(ticks) + ",\"kb_per_s\":" + rate + exact + "}";
}

// The rpm of the drive the program works on.
int RpmOf(const RunFacts& f) {
  const pc::DiskImage* image = f.images[f.drive == 0x81 ? 1 : 0];
  return image ? image->GetProfile().rpm : 3600;
}

// The emulated time of the latest timed rewrite of this kind (and factor).
const RewriteTimes::Span* LatestSpan(const RunFacts& f, TimedWriteKind kind, int interleave = 0) {
  if (!f.rewrites) return nullptr;
  const auto& spans = f.rewrites->Spans();
  const size_t n = std::min(spans.size(), TimedWrites.size());
  for (size_t i = n; i-- > 0;)
    if (TimedWrites[i].Kind == kind && TimedWrites[i].Interleave == interleave) return &spans[i];
  return nullptr;
}

std::string Geometry(const RunFacts& f) {
  const DiskGeometry& g = RunState.Geometry;
  std::ostringstream out;
  out << "\"profile\":" << (f.profile ? JsonString(f.profile->name) : "null");
  if (f.profile && f.profile->Composed())
    out << ",\"parts\":{\"machine\":" << JsonString(f.profile->machine) << ",\"controller\":"
        << JsonString(f.profile->controller) << ",\"drive\":" << JsonString(f.profile->drive) << "}";
  else
    out << ",\"parts\":null";
  out << ",\"drive\":" << int(f.drive);
  if (g.Cylinders == 0) {
    out << ",\"geometry\":null";
  } else {
    out << ",\"geometry\":{\"cylinders\":" << g.Cylinders << ",\"heads\":" << int(g.Heads)
        << ",\"sectors\":" << int(g.SectorsPerTrack) << ",\"tracks\":" << g.TotalTracks << "}";
  }
  return out.str();
}

// The count stands once the format test has run to its end: then it is
// done, or its classification found no class (FormatType 255) and ended
// the program with "Incompatible Sektorformat".
std::string FormatAnalysis() {
  if (!RunState.FormatTestDone && RunState.FormatType != 255) return "\"format_analysis\":null";
  const char* text = FormatTypeText(RunState.FormatType);
  std::ostringstream out;
  out << "\"format_analysis\":{\"physical_sectors\":" << RunState.PhysicalSectors << ",\"class\":"
      << (text ? std::to_string(RunState.FormatType) : "null") << ",\"text\":" << (text ? JsonString(text) : "null")
      << "}";
  return out.str();
}

std::string InterleaveAnalysis(const RunFacts& f) {
  const RunStateRecord& r = RunState;
  std::ostringstream out;
  // An adjustment clears AnalysisDone, but the analysis's result stands.
  const IndexTicksRecord& ix = AnalysisIndexTicks;
  out << "\"interleave_analysis\":{\"completed\":" << (ix.Matched ? "true" : "false") << ",\"timing_table\":[";
  for (int k = 1; k <= 16; ++k) {
    std::string m = Measurement(r.TimingTable[k], LatestSpan(f, TimedWriteKind::Series, k), RpmOf(f));
    out << (k > 1 ? "," : "") << "{\"interleave\":" << k << "," << m.substr(1);
  }
  out << "]";
  // The indices as measured, each with the factor it was matched to; the
  // program matches only the start and the end, the test index is matched
  // here the same way.
  if (ix.Matched) {
    const struct {
      const char* name;
      uint16_t ticks;
      int interleave;
      TimedWriteKind kind;
    } indices[] = {{"start_index", ix.Start, r.StartIndex, TimedWriteKind::StartIndex},
                   {"test_index", ix.Test, MatchIndex(ix.Test), TimedWriteKind::TestIndex},
                   {"end_index", ix.End, r.EndIndex, TimedWriteKind::EndIndex}};
    for (const auto& index : indices) {
      const std::string name = index.name;
      std::string m = Measurement(index.ticks, LatestSpan(f, index.kind), RpmOf(f));
      out << ",\"" << name << "\":" << m.substr(0, m.size() - 1) << ",\"interleave\":" << index.interleave << "}";
    }
  } else {
    out << ",\"start_index\":null,\"test_index\":null,\"end_index\":null";
  }
  if (ix.Matched) {
    out << ",\"best\":" << int(r.BestInterleave) << ",\"current\":" << int(r.CurrentInterleave)
        << ",\"speed_percent\":" << r.SpeedPercent;
  } else {
    out << ",\"best\":null,\"current\":null,\"speed_percent\":null";
  }
  out << "}";
  return out.str();
}

std::string Adjustments() {
  std::ostringstream out;
  out << "\"adjustments\":[";
  bool first = true;
  for (const AdjustRunRecord& a : AdjustRuns) {
    out << (first ? "" : ",") << "{\"interleave\":" << int(a.Interleave) << ",\"first_track\":" << a.FirstTrack
        << ",\"last_track_planned\":" << a.LastTrackPlanned << ",\"last_track_reached\":"
        << (a.LastTrackReached < 0 ? "null" : std::to_string(a.LastTrackReached)) << ",\"tracks_done\":"
        << a.TracksDone << ",\"completed\":" << (a.Completed ? "true" : "false") << "}";
    first = false;
  }
  out << "]";
  return out.str();
}

const char* RequestName(uint8_t function) {
  switch (function) {
    case 0x02: return "read";
    case 0x03: return "write";
    case 0x05: return "format";
    case 0x08: return "parameters";
    default: return "other";
  }
}

std::string Failures() {
  std::ostringstream out;
  out << "\"failed_requests\":[";
  bool first = true;
  for (const FailedRequestRecord& f : FailedRequests) {
    out << (first ? "" : ",") << "{\"request\":\"" << RequestName(f.Function) << "\",\"ah\":" << int(f.Function)
        << ",\"drive\":" << int(f.Drive) << ",\"cylinder\":" << f.Cylinder << ",\"head\":" << int(f.Head)
        << ",\"sector\":" << int(f.Sector) << ",\"count\":" << int(f.Count) << ",\"status\":" << int(f.Status)
        << "}";
    first = false;
  }
  out << "],\"lost_sectors\":[";
  first = true;
  for (const LostSectorRecord& l : LostSectors) {
    out << (first ? "" : ",") << "{\"drive\":" << int(l.Drive) << ",\"cylinder\":" << l.Cylinder
        << ",\"head\":" << int(l.Head) << ",\"sector\":" << int(l.Sector) << ",\"lba\":" << l.LogicalSector
        << "}";
    first = false;
  }
  out << "]";
  return out.str();
}

// The tracks each image recorded as lost before this run began.
std::string EarlierLosses(const RunFacts& f) {
  std::string out = "\"earlier_losses\":[";
  bool first = true;
  for (int drive = 0; drive < 2; ++drive) {
    if (!f.images[drive] || f.images[drive]->Losses().count == 0) continue;
    const std::string record = LossRecordJson(f.images[drive]->GetProfile(), f.images[drive]->Losses());
    out += (first ? "{\"drive\":" : ",{\"drive\":") + std::to_string(0x80 + drive) + "," + record.substr(1);
    first = false;
  }
  return out + "]";
}

}  // namespace

void RewriteTimes::See(const pc::DiskRequestSeen& r) {
  const bool same = r.drive == track_.drive && r.cylinder == track_.cylinder && r.head == track_.head &&
                    r.al == track_.al && r.sector == 1;
  if (r.ah == 0x02 && r.status == 0 && r.sector == 1) {
    read_ = true;
    track_ = r;
    writes_ = 0;
    return;
  }
  if (r.ah == 0x03 && r.status == 0 && read_ && same) {
    if (writes_++ == 0) first_write_ns_ = r.start_ns;
    if (writes_ == 15) {
      spans_.push_back({first_write_ns_, r.end_ns});
      read_ = false;
    }
    return;
  }
  read_ = false;
}

std::string RunReportJson(const RunFacts& f) {
  std::ostringstream out;
  out << "{\"program\":\"korvalin 1.5\",\"exit_code\":" << f.exit_code << "," << Geometry(f) << ","
      << FormatAnalysis() << "," << InterleaveAnalysis(f) << "," << Adjustments() << "," << Failures() << ","
      << EarlierLosses(f) << ",\"stopped\":" << (StoppedOperation.empty() ? "null" : JsonString(StoppedOperation))
      << ",\"emulated_seconds\":" << Seconds(f.emulated_ns)
      << ",\"wall_seconds\":" << Seconds(f.wall_ns) << "}\n";
  return out.str();
}

}  // namespace host
