// --report: one JSON document of what a run found and did, written when the
// program ends, however it ends. The README shows its shape.
#pragma once
#include <cstdint>
#include <string>

namespace pc {

struct Profile;
class DiskImage;

// What only the host knows of a run.
struct RunFacts {
  const Profile* profile = nullptr;  // drive 80h's; null without a disk
  uint8_t drive = 0x80;              // the drive the program works on
  int exit_code = 0;
  uint64_t emulated_ns = 0;
  uint64_t wall_ns = 0;
  const DiskImage* images[2] = {nullptr, nullptr};  // drives 80h and 81h, for the losses they record
};

// The document, from the facts and the program's run state and run log.
std::string RunReportJson(const RunFacts& facts);

}  // namespace pc
