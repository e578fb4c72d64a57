// Disk access: the BIOS fixed-disk requests and the geometry, the conversion
// of logical tracks to cylinder and head, the interleave map with the format
// table, and the ring of five track buffers that keeps a five-track window's
// data across every format.
//
// Every request examines the carry flag and AH. A failed request is retried
// after a drive reset, three attempts in all; a request that still fails is
// recorded in DiskFault, which the operation that met it checks at its next
// safe point. A ring slot whose read failed holds no track: nothing is ever
// written from it, and no track whose data is not held is formatted.
#pragma once
#include <cstdint>

#include "pc/registers.h"

// --- requests and geometry (requests.cpp) -------------------------------------
extern RegisterBlock DiskRequest;

struct DiskFaultRecord {
  bool Failed = false;
  uint8_t Function = 0;  // 02h read, 03h write, 05h format, 08h parameters
  uint16_t Cylinder = 0;
  uint8_t Head = 0;
  uint8_t Sector = 0;    // first sector that failed (0 for a format)
  uint8_t Status = 0;    // AH as the BIOS returned it
};
extern DiskFaultRecord DiskFault;
void ClearDiskFault();

// Issues the request in DiskRequest with the retry rule above. False when it
// failed in the end (DiskFault then says what, where and why).
bool IssueDiskRequest();

void GetDriveParameters();
// DL of the latest answer to function 08h: the number of fixed disks.
extern uint8_t DrivesReported;
void TrackToCylHead(uint16_t track, uint16_t& head, uint16_t& cylinder);
void ReadTrackToRing(uint8_t drive_index, uint16_t head, uint16_t cylinder, uint8_t count);
void WriteTrackFromRing(uint8_t drive_index, uint16_t head, uint16_t cylinder, uint8_t count);
void ReadTrackToTimingBuffer(uint8_t drive_index, uint16_t head, uint16_t cylinder, uint8_t count);
void WriteTrackFromTimingBuffer(uint8_t drive_index, uint16_t head, uint16_t cylinder, uint8_t count);
void ScratchRequest(uint8_t function, uint8_t drive_index, uint16_t head, uint16_t cylinder,
                    uint8_t count, uint8_t first_sector);
void RecalibrationRead();
// Start-up: the 2000-byte scratch buffer, from the program's data.
void TakeScratchBuffer();
// A request of `count` sectors from `first_sector` into or out of `buffer`,
// with the retry rule. The format test's one-sector reads and writes use it.
bool SectorRequest(uint8_t function, uint8_t drive_index, uint16_t head, uint16_t cylinder,
                   uint8_t count, uint8_t first_sector, FarPtr buffer);
// The logical track on `cylinder`, `head`; kNoTrack when the disk has none there.
int32_t TrackOf(uint16_t head, uint16_t cylinder);

// Where FormatTrackRecalibrated lights its RECALIB label.
enum class RecalibLabel { AdjustmentScreen, AnalysisStrip };
// A track that the ring does not hold is not formatted: the refusal is kept
// in DiskFault (function 05h, status 0) unless a failure is already there.
void FormatTrackRecalibrated(uint8_t interleave, uint8_t drive_index, uint16_t head,
                             uint16_t cylinder, RecalibLabel label);
void RefuseFormat(uint16_t head, uint16_t cylinder);

// The failure in DiskFault, in a box over the current screen (what, cylinder,
// head, BIOS status), with the error tone; waits for a key and takes the box
// away again.
void ReportDiskFailure();
constexpr int kDiskFailureArea = 9;  // save area under the failure box

// --- interleave map and format table (interleave_map.cpp) --------------------
extern uint8_t InterleaveMap[121];  // entries 1..120
extern FarPtr FormatBuffer;         // 512 bytes: flag, sector number per position
void BuildInterleaveMap(uint8_t interleave);
// Start-up: the table from the program's data, all 512 bytes set to 1.
void ResetFormatBuffer();

// --- track buffer ring (ring.cpp) ----------------------------------------------
constexpr uint32_t kTrackBufferBytes = 20480;  // 40 sectors
constexpr int32_t kNoTrack = -1;

struct TrackBufferRingRecord {
  FarPtr Slot[6];        // slots 1..5
  int32_t Holds[6];      // the logical track whose data the slot's buffer holds
  FarPtr Spare;
  int32_t SpareHolds = kNoTrack;
};
extern TrackBufferRingRecord TrackBufferRing;
extern FarPtr TimingBuffer;  // always buffer 1, whatever slot it is in
// The Holds tag of the slot that refers to buffer 1 at this moment; the timed
// transfers keep it up to date.
int32_t& TimingBufferHolds();

// Start-up step 2: five buffers from the heap, slot k refers to buffer k;
// also takes the scratch buffer.
void AllocateTrackBuffers();
void RotateRing();
void StoreWindow();
void FlushWindow();
// Whether a slot holds the data of `track`.
bool RingHoldsTrack(uint16_t track);
