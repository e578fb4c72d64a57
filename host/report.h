// --report: one JSON document of what a run found and did, written when the
// program ends, however it ends. The README shows its shape.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/harddisk/fixed_disk.h"

namespace pc {
struct Profile;
class DiskImage;
}  // namespace pc

namespace host {

// The emulated time of every timed rewrite the program made, as the disk
// requests show it: a read of a track and the fifteen writes of it that
// follow, from the start of the first write to the end of the last. They
// come in the order of the run log's timed writes, one for each.
class RewriteTimes {
 public:
  void See(const pc::DiskRequestSeen& r);
  struct Span {
    uint64_t start_ns, end_ns;
  };
  const std::vector<Span>& Spans() const { return spans_; }

 private:
  bool read_ = false;  // the last request read the track below
  pc::DiskRequestSeen track_{};
  int writes_ = 0;
  uint64_t first_write_ns_ = 0;
  std::vector<Span> spans_;
};

// What only the host knows of a run.
struct RunFacts {
  const pc::Profile* profile = nullptr;  // drive 80h's; null without a disk
  uint8_t drive = 0x80;              // the drive the program works on
  int exit_code = 0;
  uint64_t emulated_ns = 0;
  uint64_t wall_ns = 0;
  const pc::DiskImage* images[2] = {nullptr, nullptr};  // drives 80h and 81h, for the losses they record
  const RewriteTimes* rewrites = nullptr;               // the timed rewrites' emulated times
};

// The document, from the facts and the program's run state and run log.
std::string RunReportJson(const RunFacts& facts);

}  // namespace host
