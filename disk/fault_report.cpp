// The box that tells the user which disk request failed for good: what was
// asked (read, write, format), where (cylinder, head, sector) and the status
// the BIOS gave. It stands over whatever screen is up and takes itself away.
#include <cstdio>
#include <string>

#include "core/runlog.h"
#include "core/runstate.h"
#include "disk/disk.h"
#include "ui/attributes.h"
#include "ui/veska.h"

namespace {

constexpr int kBoxColumn = 12;
constexpr int kBoxRow = 10;
constexpr int kBoxWidth = 56;

const char* RequestName(uint8_t function) {
  switch (function) {
    case 0x02: return "Read";
    case 0x03: return "Write";
    case 0x05: return "Format";
    default: return "Disk request";
  }
}

std::string DiskFailureText() {
  char where[96];
  if (DiskFault.Function == 0x05)
    std::snprintf(where, sizeof where, "%s failed: Cylinder %u, Head %u", RequestName(DiskFault.Function),
                  unsigned(DiskFault.Cylinder), unsigned(DiskFault.Head));
  else
    std::snprintf(where, sizeof where, "%s failed: Cylinder %u, Head %u, Sector %u",
                  RequestName(DiskFault.Function), unsigned(DiskFault.Cylinder),
                  unsigned(DiskFault.Head), unsigned(DiskFault.Sector));
  return where;
}

bool NamedSectorLost() {
  const uint8_t drive = static_cast<uint8_t>(RunState.DriveIndex + 0x7F);
  for (const LostSectorRecord& s : LostSectors)
    if (s.Drive == drive && s.Cylinder == DiskFault.Cylinder && s.Head == DiskFault.Head &&
        s.Sector == DiskFault.Sector && DiskFault.Function == 0x03)
      return true;
  return false;
}

std::string DiskStatusText(bool lost) {
  if (DiskFault.Function == 0x05 && DiskFault.Status == 0)
    return "Not formatted: the track's data is not in memory.";
  char status[64];
  std::snprintf(status, sizeof status, lost ? "BIOS status %02Xh; the data of this sector is lost."
                                            : "BIOS status %02Xh; held tracks were written back.",
                unsigned(DiskFault.Status));
  return status;
}

// Every other sector of the run whose data is gone, so that none goes unsaid.
std::string MoreLostText(bool lost) {
  const size_t more = LostSectors.size() - (lost ? 1 : 0);
  if (!lost && more == 0) return "";
  if (more == 0) return "The other held tracks were written back.";
  char text[64];
  std::snprintf(text, sizeof text, "%u %ssector%s lost; held tracks written back.", unsigned(more),
                lost ? "more " : "", more == 1 ? "" : "s");
  return text;
}

}  // namespace

void ReportDiskFailure() {
  OpenWindow(kBoxColumn, kBoxRow, kBoxWidth, 4, kDarkGreyOnGrey, kDiskFailureArea);
  PutText(kBoxColumn + 22, kBoxRow, kDarkGreyOnGrey, " DISK ERROR ");
  PutText(kBoxColumn + 2, kBoxRow + 1, kDarkGreyOnGrey, DiskFailureText());
  const bool lost = NamedSectorLost();
  PutText(kBoxColumn + 2, kBoxRow + 2, kDarkGreyOnGrey, DiskStatusText(lost));
  PutText(kBoxColumn + 2, kBoxRow + 3, kDarkGreyOnGrey, MoreLostText(lost));
  PutText(kBoxColumn + 2, kBoxRow + 4, kDarkGreyOnGrey, "Press any key.");
  ErrorTone();
  WaitKey();
  RestoreScreen(kDiskFailureArea);
}
