// The BIOS fixed-disk requests: the one register block every request is made
// with, the geometry from function 08h, the logical-track conversion, and the
// ready-made whole-track, scratch and format requests.
//
// A request is judged by the carry flag and AH. A failure is retried after a
// drive reset (function 00h), three attempts in all; one that still fails is
// kept in DiskFault for the operation that met it, which stops at its next
// safe point. Whole-track transfers also keep the ring's Holds tags honest, so
// that a buffer whose read failed is never written onto a track.
#include <algorithm>

#include "core/runlog.h"
#include "core/runstate.h"
#include "disk/disk.h"
#include "pc/console.h"
#include "ui/attributes.h"
#include "ui/veska.h"

RegisterBlock DiskRequest;
DiskFaultRecord DiskFault;
uint8_t DrivesReported = 0;

namespace {

constexpr uint8_t kDiskInterrupt = 0x13;
constexpr uint8_t kResetDisk = 0x00;
constexpr uint8_t kGetParameters = 0x08;
constexpr int kAttempts = 3;
constexpr uint32_t kScratchBytes = 2000;

FarPtr ScratchBuffer;

bool RequestFailed(const RegisterBlock& r) { return r.Carry() || r.AH() != 0; }

uint16_t RequestCylinder(const RegisterBlock& r) {
  return static_cast<uint16_t>(r.CH() + (r.CL() >> 6) * 256);
}

// Every failure goes into the run log; the first one is also the one that
// stopped the work.
void RecordFault(const RegisterBlock& request, const RegisterBlock& answer) {
  FailedRequestRecord failed;
  failed.Drive = request.DL();
  failed.Function = request.AH();
  failed.Cylinder = RequestCylinder(request);
  failed.Head = request.DH();
  failed.Count = request.AL();
  if (request.AH() != 0x05) {
    uint8_t done = std::min(answer.AL(), request.AL());
    failed.Sector = static_cast<uint8_t>((request.CL() & 0x3F) + done);
  }
  failed.Status = answer.AH();
  FailedRequests.push_back(failed);
  if (DiskFault.Failed) return;
  DiskFault.Failed = true;
  DiskFault.Function = failed.Function;
  DiskFault.Cylinder = failed.Cylinder;
  DiskFault.Head = failed.Head;
  DiskFault.Sector = failed.Sector;
  DiskFault.Status = failed.Status;
}

void PackRequest(uint8_t function, uint8_t drive_index, uint16_t head, uint16_t cylinder,
                 uint8_t count, uint8_t sector_field, FarPtr buffer) {
  DiskRequest.AH() = function;
  DiskRequest.DL() = static_cast<uint8_t>(drive_index + 0x7F);
  DiskRequest.DH() = static_cast<uint8_t>(head);
  DiskRequest.AL() = count;
  DiskRequest.CH() = static_cast<uint8_t>(cylinder & 0xFF);
  DiskRequest.CL() = static_cast<uint8_t>((cylinder / 256) * 64 + (sector_field & 0x3F));
  DiskRequest.ES = buffer.Segment;
  DiskRequest.BX = buffer.Offset;
}

FarPtr Advance(FarPtr p, uint32_t bytes) {
  uint32_t linear = p.Linear() + bytes;
  return FarPtr{static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 0x0F)};
}

// Whether the sector still holds `data` after its write failed: a sector
// whose track was not formatted since it was read keeps the data it had,
// which is the data written back. The read goes through the scratch buffer
// and is no request of the work: its failure is nobody's fault but means
// the data is gone.
bool SectorStillHolds(uint8_t drive_index, uint16_t head, uint16_t cylinder, uint8_t sector,
                      FarPtr data) {
  if (ScratchBuffer.IsNil()) TakeScratchBuffer();
  PackRequest(0x02, drive_index, head, cylinder, 1, sector, ScratchBuffer);
  const RegisterBlock saved = DiskRequest;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    DiskRequest = saved;
    CallInterrupt(kDiskInterrupt, DiskRequest);
    if (!RequestFailed(DiskRequest))
      return std::equal(MemPointer(ScratchBuffer), MemPointer(ScratchBuffer) + 512, MemPointer(data));
  }
  return false;
}

// A write-back of a track's own data failed at `sector`: unless the sector
// kept that data, it is lost, and the run log names it.
void CheckWrittenBack(uint8_t drive_index, uint16_t head, uint16_t cylinder, uint8_t sector,
                      FarPtr data) {
  if (SectorStillHolds(drive_index, head, cylinder, sector, data)) return;
  const DiskGeometry& g = RunState.Geometry;
  LostSectorRecord lost;
  lost.Drive = static_cast<uint8_t>(drive_index + 0x7F);
  lost.Cylinder = cylinder;
  lost.Head = static_cast<uint8_t>(head);
  lost.Sector = sector;
  lost.LogicalSector = (uint32_t(cylinder) * g.Heads + head) * g.SectorsPerTrack + sector - 1u;
  RecordLostSector(lost);
}

// One whole track from sector 1. A write that stops at a bad sector goes on
// sector by sector behind it, so that only the bad sectors keep stale data;
// each of those is checked and, if its data is gone, logged as lost.
bool TrackTransfer(uint8_t function, uint8_t drive_index, uint16_t head, uint16_t cylinder,
                   uint8_t count, FarPtr buffer) {
  PackRequest(function, drive_index, head, cylinder, count, 1, buffer);
  if (IssueDiskRequest()) return true;
  if (function == 0x03) {
    const int done = std::min<int>(DiskRequest.AL(), count);
    auto at = [&](int s) { return Advance(buffer, uint32_t(s - 1) * 512); };
    CheckWrittenBack(drive_index, head, cylinder, static_cast<uint8_t>(done + 1), at(done + 1));
    for (int s = done + 2; s <= count; ++s)
      if (!SectorRequest(0x03, drive_index, head, cylinder, 1, static_cast<uint8_t>(s), at(s)))
        CheckWrittenBack(drive_index, head, cylinder, static_cast<uint8_t>(s), at(s));
  }
  return false;
}

}  // namespace

void ClearDiskFault() { DiskFault = DiskFaultRecord{}; }

bool IssueDiskRequest() {
  const RegisterBlock saved = DiskRequest;
  for (int attempt = 1;; ++attempt) {
    CallInterrupt(kDiskInterrupt, DiskRequest);
    if (!RequestFailed(DiskRequest)) return true;
    if (attempt == kAttempts) break;
    RegisterBlock reset;
    reset.AH() = kResetDisk;
    reset.DL() = saved.DL();
    CallInterrupt(kDiskInterrupt, reset);
    DiskRequest = saved;
  }
  RecordFault(saved, DiskRequest);
  return false;
}

int32_t TrackOf(uint16_t head, uint16_t cylinder) {
  const DiskGeometry& g = RunState.Geometry;
  if (cylinder >= g.Cylinders || head >= g.Heads) return kNoTrack;
  return int32_t(cylinder) * g.Heads + head;
}

// No retry and no reset here: before the geometry is known and checked,
// function 08h is the only request the program makes.
void GetDriveParameters() {
  DiskRequest.AH() = kGetParameters;
  DiskRequest.DL() = static_cast<uint8_t>(RunState.DriveIndex + 0x7F);
  const RegisterBlock asked = DiskRequest;
  CallInterrupt(kDiskInterrupt, DiskRequest);
  if (RequestFailed(DiskRequest)) RecordFault(asked, DiskRequest);
  DrivesReported = DiskRequest.DL();
  DiskGeometry& g = RunState.Geometry;
  g.Heads = static_cast<uint8_t>(DiskRequest.DH() + 1);
  g.Cylinders = static_cast<uint16_t>((DiskRequest.CL() / 64) * 256 + DiskRequest.CH() + 1);
  g.SectorsPerTrack = DiskRequest.CL() & 0x3F;
  g.TotalTracks = static_cast<uint16_t>(g.Heads * g.Cylinders);
}

void TrackToCylHead(uint16_t track, uint16_t& head, uint16_t& cylinder) {
  const uint8_t heads = RunState.Geometry.Heads;
  if (heads == 0) {  // refused at start-up; never divide by it
    head = 0;
    cylinder = 0;
    return;
  }
  head = track % heads;
  cylinder = static_cast<uint16_t>(static_cast<int32_t>(static_cast<double>(static_cast<int16_t>(track)) / heads));
}

void ReadTrackToRing(uint8_t drive_index, uint16_t head, uint16_t cylinder, uint8_t count) {
  int32_t track = TrackOf(head, cylinder);
  TrackBufferRing.Holds[5] = kNoTrack;
  if (track == kNoTrack) return;
  if (TrackTransfer(0x02, drive_index, head, cylinder, count, TrackBufferRing.Slot[5]))
    TrackBufferRing.Holds[5] = track;
}

void WriteTrackFromRing(uint8_t drive_index, uint16_t head, uint16_t cylinder, uint8_t count) {
  int32_t track = TrackOf(head, cylinder);
  if (track == kNoTrack || TrackBufferRing.Holds[1] != track) return;
  TrackTransfer(0x03, drive_index, head, cylinder, count, TrackBufferRing.Slot[1]);
}

void ReadTrackToTimingBuffer(uint8_t drive_index, uint16_t head, uint16_t cylinder, uint8_t count) {
  int32_t track = TrackOf(head, cylinder);
  int32_t& holds = TimingBufferHolds();
  holds = kNoTrack;
  if (track == kNoTrack) return;
  if (TrackTransfer(0x02, drive_index, head, cylinder, count, TimingBuffer)) holds = track;
}

void WriteTrackFromTimingBuffer(uint8_t drive_index, uint16_t head, uint16_t cylinder, uint8_t count) {
  int32_t track = TrackOf(head, cylinder);
  if (track == kNoTrack || TimingBufferHolds() != track) return;
  TrackTransfer(0x03, drive_index, head, cylinder, count, TimingBuffer);
}

bool SectorRequest(uint8_t function, uint8_t drive_index, uint16_t head, uint16_t cylinder,
                   uint8_t count, uint8_t first_sector, FarPtr buffer) {
  PackRequest(function, drive_index, head, cylinder, count, first_sector, buffer);
  return IssueDiskRequest();
}

void TakeScratchBuffer() { ScratchBuffer = DataBlock(kScratchBytes); }

void ScratchRequest(uint8_t function, uint8_t drive_index, uint16_t head, uint16_t cylinder,
                    uint8_t count, uint8_t first_sector) {
  if (ScratchBuffer.IsNil()) TakeScratchBuffer();
  SectorRequest(function, drive_index, head, cylinder, count, first_sector, ScratchBuffer);
}

// Only moves the heads of drive 80h to cylinder 0; its data is thrown away,
// so a failure of it harms nothing and must not stop the work around it.
void RecalibrationRead() {
  const DiskFaultRecord kept = DiskFault;
  ScratchRequest(0x02, 1, 1, 0, 1, 1);
  DiskFault = kept;
}

void FormatTrackRecalibrated(uint8_t interleave, uint8_t drive_index, uint16_t head,
                             uint16_t cylinder, RecalibLabel label) {
  const int column = label == RecalibLabel::AdjustmentScreen ? 37 : 2;
  const int row = label == RecalibLabel::AdjustmentScreen ? 18 : 25;
  Recolour(column, row, kDarkGreyOnGrey, 7);
  BuildInterleaveMap(interleave);
  RecalibrationRead();
  Recolour(column, row, kWhite, 7);
  const int32_t track = TrackOf(head, cylinder);
  if (track == kNoTrack || !RingHoldsTrack(static_cast<uint16_t>(track))) {
    RefuseFormat(head, cylinder);
    return;
  }
  PackRequest(0x05, drive_index, head, cylinder, interleave, interleave, FormatBuffer);
  IssueDiskRequest();
}

// A format whose track's data is not in memory would erase it for good.
void RefuseFormat(uint16_t head, uint16_t cylinder) {
  if (DiskFault.Failed) return;
  DiskFault.Failed = true;
  DiskFault.Function = 0x05;
  DiskFault.Cylinder = cylinder;
  DiskFault.Head = static_cast<uint8_t>(head);
  DiskFault.Sector = 0;
  DiskFault.Status = 0;
}
