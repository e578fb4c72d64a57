#include "pc/harddisk/lost_tracks.h"

#include <algorithm>
#include <cstdio>
#include <ctime>


namespace pc {

namespace {

struct Span {
  uint64_t first, last;  // logical sectors (LBA)
};

// The lost logical sectors of a track, as runs.
std::vector<Span> SpansOf(const Profile& p, const LostTrack& t) {
  std::vector<Span> spans;
  for (int n = 0; n < p.physical_sectors; ++n) {
    const uint64_t lba = uint64_t(t.track) * unsigned(p.physical_sectors) + unsigned(n);
    if (!(t.sectors >> n & 1) || lba >= p.LogicalSectors()) continue;
    if (!spans.empty() && spans.back().last + 1 == lba)
      spans.back().last = lba;
    else
      spans.push_back({lba, lba});
  }
  return spans;
}

std::string Chs(const Profile& p, uint64_t lba) {
  const uint64_t track = lba / unsigned(p.sectors);
  return std::to_string(track / unsigned(p.heads)) + "/" + std::to_string(track % unsigned(p.heads)) + "/" +
         std::to_string(lba % unsigned(p.sectors) + 1);
}

std::string Time(uint32_t when, bool utc) {
  const time_t t = time_t(when);
  tm parts;
  if (utc ? !gmtime_r(&t, &parts) : !localtime_r(&t, &parts)) return {};
  char text[40];
  strftime(text, sizeof text, utc ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S %z", &parts);
  return text;
}

std::string Plural(uint32_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

std::string LostTrackText(const Profile& p, const LostTrack& t) {
  std::string text = "track " + std::to_string(t.track) + " (cylinder " +
                     std::to_string(t.track / unsigned(p.physical_heads)) + ", head " +
                     std::to_string(t.track % unsigned(p.physical_heads)) + ")";
  const std::vector<Span> spans = SpansOf(p, t);
  for (size_t i = 0; i < spans.size(); ++i)
    text += (i ? ", " : ": logical sectors ") + std::to_string(spans[i].first) + "-" + std::to_string(spans[i].last) +
            " (" + Chs(p, spans[i].first) + " to " + Chs(p, spans[i].last) + ")";
  text += t.when ? ", formatted " + Time(t.when, false) + " and never written back"
                 : ", formatted and never written back";
  if (!t.recorded) text += " (not yet in the record)";
  return text;
}

std::string LossSummary(const Profile& p, const LossRecord& record, size_t named) {
  std::string text = Plural(record.count, "track", "tracks") + (record.count == 1 ? " lost its" : " lost their") +
                     " data (";
  for (size_t i = 0; i < record.listed.size() && i < named; ++i) {
    const uint32_t t = record.listed[i].track;
    text += (i ? ", " : "") + std::string("cylinder ") + std::to_string(t / unsigned(p.physical_heads)) + " head " +
            std::to_string(t % unsigned(p.physical_heads));
  }
  if (record.count > std::min(named, record.listed.size())) text += ", ...";
  return text + ")";
}

std::string LossRecordJson(const Profile& p, const LossRecord& record) {
  std::string out = "{\"count\":" + std::to_string(record.count) + ",\"unlisted\":" +
                    std::to_string(record.Unlisted()) + ",\"tracks\":[";
  for (size_t i = 0; i < record.listed.size(); ++i) {
    const LostTrack& t = record.listed[i];
    out += (i ? "," : "");
    out += "{\"track\":" + std::to_string(t.track) +
           ",\"cylinder\":" + std::to_string(t.track / unsigned(p.physical_heads)) +
           ",\"head\":" + std::to_string(t.track % unsigned(p.physical_heads)) + ",\"logical_sectors\":[";
    const std::vector<Span> spans = SpansOf(p, t);
    for (size_t k = 0; k < spans.size(); ++k)
      out += (k ? ",[" : "[") + std::to_string(spans[k].first) + "," + std::to_string(spans[k].last) + "]";
    out += std::string("],\"when\":") + (t.when ? "\"" + Time(t.when, true) + "\"" : "null") +
           ",\"recorded\":" + (t.recorded ? "true" : "false") + "}";
  }
  return out + "]}";
}

std::string TrackList(const std::vector<uint32_t>& tracks) {
  std::string text;
  for (size_t i = 0; i < tracks.size(); ++i)
    text += (i == 0 ? "" : i + 1 == tracks.size() ? " and " : ", ") + std::to_string(tracks[i]);
  return text;
}

}  // namespace pc
