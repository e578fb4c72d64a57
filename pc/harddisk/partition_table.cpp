#include "pc/harddisk/partition_table.h"

namespace pc {

bool ReadPartitionTable(const uint8_t* sector, std::vector<PartitionEntry>* entries) {
  entries->clear();
  if (sector[510] != 0x55 || sector[511] != 0xAA) return false;
  auto le32 = [](const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; };
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = sector + 0x1BE + 16 * i;
    if (e[4] == 0) continue;
    entries->push_back(PartitionEntry{i + 1, e[0] == 0x80, e[4], le32(e + 8), le32(e + 12)});
  }
  return true;
}

std::string PartitionTypeName(uint8_t type) {
  switch (type) {
    case 0x01: return "FAT12";
    case 0x04: return "FAT16 <32M";
    case 0x05: return "extended";
    case 0x06: return "FAT16";
    case 0x07: return "NTFS/HPFS";
    case 0x0B: return "FAT32";
    case 0x0C: return "FAT32 LBA";
    case 0x0E: return "FAT16 LBA";
    case 0x0F: return "extended LBA";
    case 0x82: return "Linux swap";
    case 0x83: return "Linux";
    default: return "";
  }
}

}  // namespace pc
