#include "core/runlog.h"

std::vector<FailedRequestRecord> FailedRequests;
std::vector<LostSectorRecord> LostSectors;
std::string StoppedOperation;
std::vector<AdjustRunRecord> AdjustRuns;
IndexTicksRecord AnalysisIndexTicks;
std::vector<TimedWriteRecord> TimedWrites;

void RecordLostSector(const LostSectorRecord& sector) {
  for (const LostSectorRecord& s : LostSectors)
    if (s.Drive == sector.Drive && s.Cylinder == sector.Cylinder && s.Head == sector.Head &&
        s.Sector == sector.Sector)
      return;
  LostSectors.push_back(sector);
}

void ClearRunLog() {
  FailedRequests.clear();
  LostSectors.clear();
  StoppedOperation.clear();
  AdjustRuns.clear();
  AnalysisIndexTicks = {};
  TimedWrites.clear();
}
