// The run log: what went wrong on the disks during a run, appended as it
// happens and read by the host at the end (standard error, trace, report).
// A failed request is one that still failed after its retries; a lost sector
// is one whose data the program could not keep (its write failed after its
// track had been formatted, so neither the old nor the new data is on it).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FailedRequestRecord {
  uint8_t Drive = 0x80;   // BIOS drive number (DL)
  uint8_t Function = 0;   // AH of the request: 02h read, 03h write, 05h format, 08h parameters
  uint16_t Cylinder = 0;
  uint8_t Head = 0;
  uint8_t Sector = 0;     // first sector that failed (0 for a format)
  uint8_t Count = 0;      // AL of the request
  uint8_t Status = 0;     // AH as the BIOS returned it
};

struct LostSectorRecord {
  uint8_t Drive = 0x80;
  uint16_t Cylinder = 0;
  uint8_t Head = 0;
  uint8_t Sector = 0;
  uint32_t LogicalSector = 0;  // (cylinder * heads + head) * sectors + sector - 1
};

extern std::vector<FailedRequestRecord> FailedRequests;
extern std::vector<LostSectorRecord> LostSectors;

// Appends the sector unless it is already listed.
void RecordLostSector(const LostSectorRecord& sector);

// What a break from outside (a stop request of the host) stopped, in words,
// once the operation in progress has reached its safe point; empty when no
// disk operation was under way.
extern std::string StoppedOperation;

// One whole-disk adjustment: what it set out to do and how far it came.
// Tracks are logical track numbers (cylinder * heads + head).
struct AdjustRunRecord {
  uint8_t Interleave = 0;
  uint16_t FirstTrack = 0;        // AdjustStartTrack
  uint16_t LastTrackPlanned = 0;  // the last track the run formats when nothing stops it
  int32_t LastTrackReached = -1;  // the last track formatted; -1: none
  uint32_t TracksDone = 0;        // tracks formatted with the new interleave
  bool Completed = false;         // false: interrupted by a key, a stop request or a disk failure
};
extern std::vector<AdjustRunRecord> AdjustRuns;

// The three index measurements of the latest interleave analysis that came
// to its result, in ticks as measured (the run state keeps the factors they
// were matched to).
struct IndexTicksRecord {
  bool Matched = false;
  uint16_t Start = 0, Test = 0, End = 0;
};
extern IndexTicksRecord AnalysisIndexTicks;

// Every timed rewrite that came to its end (fifteen writes of one track), in
// the order they were made: what it measured and the ticks it took. The
// host sets the emulated time of each beside it for the report.
enum class TimedWriteKind : uint8_t { Series, StartIndex, TestIndex, EndIndex };
struct TimedWriteRecord {
  TimedWriteKind Kind = TimedWriteKind::Series;
  uint8_t Interleave = 0;  // the series factor; 0 for an index
  uint16_t Track = 0;      // logical track
  uint16_t Ticks = 0;
};
extern std::vector<TimedWriteRecord> TimedWrites;

// Start-up state: nothing logged.
void ClearRunLog();
