// The ring of five track buffers that holds a five-track window across every
// format. Only references move between the slots, never track data; each
// slot's Holds tag, which names the track whose data its buffer holds, moves
// with its reference. A tag is set by a successful whole-track read only, so
// a buffer whose read failed, or that a timed transfer has taken over, is
// never written onto a track of the window.
#include "core/runstate.h"
#include "disk/disk.h"
#include "pc/console.h"

TrackBufferRingRecord TrackBufferRing = {
    {}, {kNoTrack, kNoTrack, kNoTrack, kNoTrack, kNoTrack, kNoTrack}, {}, kNoTrack};
FarPtr TimingBuffer;

namespace {

bool SameBuffer(FarPtr a, FarPtr b) { return a.Linear() == b.Linear(); }

// The window's tracks are the low 16 bits of w - 3 + k; a window that reaches
// past either end of the disk has no track there, and that slot is left alone.
bool WindowTrack(int k, uint16_t& head, uint16_t& cylinder, int32_t& track) {
  const int32_t t = RunState.WindowCentre - 3 + k;
  if (t < 0 || t >= RunState.Geometry.TotalTracks) return false;
  TrackToCylHead(static_cast<uint16_t>(t), head, cylinder);
  track = t;
  return true;
}

}  // namespace

void AllocateTrackBuffers() {
  for (int k = 1; k <= 5; ++k) {
    TrackBufferRing.Slot[k] = GetMem(kTrackBufferBytes);
    TrackBufferRing.Holds[k] = kNoTrack;
  }
  TrackBufferRing.Spare = FarPtr{};
  TrackBufferRing.SpareHolds = kNoTrack;
  TimingBuffer = TrackBufferRing.Slot[1];
  TakeScratchBuffer();
}

int32_t& TimingBufferHolds() {
  for (int k = 1; k <= 5; ++k)
    if (SameBuffer(TrackBufferRing.Slot[k], TimingBuffer)) return TrackBufferRing.Holds[k];
  return TrackBufferRing.SpareHolds;
}

void RotateRing() {
  TrackBufferRing.Spare = TrackBufferRing.Slot[1];
  TrackBufferRing.SpareHolds = TrackBufferRing.Holds[1];
  for (int k = 1; k <= 4; ++k) {
    TrackBufferRing.Slot[k] = TrackBufferRing.Slot[k + 1];
    TrackBufferRing.Holds[k] = TrackBufferRing.Holds[k + 1];
  }
  TrackBufferRing.Slot[5] = TrackBufferRing.Spare;
  TrackBufferRing.Holds[5] = TrackBufferRing.SpareHolds;
}

void StoreWindow() {
  const DiskGeometry& g = RunState.Geometry;
  for (int k = 1; k <= 5; ++k) {
    uint16_t head = 0, cylinder = 0;
    int32_t track = kNoTrack;
    const bool exists = WindowTrack(k, head, cylinder, track);
    RotateRing();
    if (exists)
      ReadTrackToRing(RunState.DriveIndex, head, cylinder, g.SectorsPerTrack);
    else
      TrackBufferRing.Holds[5] = kNoTrack;
  }
}

void FlushWindow() {
  const DiskGeometry& g = RunState.Geometry;
  for (int k = 1; k <= 5; ++k) {
    uint16_t head = 0, cylinder = 0;
    int32_t track = kNoTrack;
    if (WindowTrack(k, head, cylinder, track) && TrackBufferRing.Holds[1] == track)
      WriteTrackFromRing(RunState.DriveIndex, head, cylinder, g.SectorsPerTrack);
    RotateRing();
  }
}

bool RingHoldsTrack(uint16_t track) {
  for (int k = 1; k <= 5; ++k)
    if (TrackBufferRing.Holds[k] == int32_t(track)) return true;
  return false;
}
