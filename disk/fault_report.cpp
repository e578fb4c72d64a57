// The box that tells the user which disk request failed for good: what was
// asked (read, write, format), where (cylinder, head, sector) and the status
// the BIOS gave. It stands over whatever screen is up and takes itself away.
#include <cstdio>
#include <string>

#include "disk/disk.h"
#include "ui/veska.h"

namespace {

constexpr int kBoxColumn = 12;
constexpr int kBoxRow = 10;
constexpr int kBoxWidth = 56;
constexpr uint8_t kBoxAttribute = 0x78;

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

std::string DiskStatusText() {
  if (DiskFault.Function == 0x05 && DiskFault.Status == 0)
    return "Not formatted: the track's data is not in memory.";
  char status[64];
  std::snprintf(status, sizeof status, "BIOS status %02Xh; held tracks were written back.",
                unsigned(DiskFault.Status));
  return status;
}

}  // namespace

void ReportDiskFailure() {
  OpenWindow(kBoxColumn, kBoxRow, kBoxWidth, 4, kBoxAttribute, kDiskFailureArea);
  PutText(kBoxColumn + 22, kBoxRow, kBoxAttribute, " DISK ERROR ");
  PutText(kBoxColumn + 2, kBoxRow + 1, kBoxAttribute, DiskFailureText());
  PutText(kBoxColumn + 2, kBoxRow + 2, kBoxAttribute, DiskStatusText());
  PutText(kBoxColumn + 2, kBoxRow + 4, kBoxAttribute, "Press any key.");
  ErrorTone();
  WaitKey();
  RestoreScreen(kDiskFailureArea);
}
