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

std::string FatBootSector(const uint8_t* b, uint32_t* sectors) {
  auto le16 = [&](int at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; };
  auto le32 = [&](int at) { return le16(at) | le16(at + 2) << 16; };
  const bool jump = (b[0] == 0xEB && b[2] == 0x90) || b[0] == 0xE9;
  const uint32_t per_cluster = b[0x0D], reserved = le16(0x0E), fats = b[0x10], root_entries = le16(0x11);
  const uint32_t total = le16(0x13) != 0 ? le16(0x13) : le32(0x20);
  const uint32_t fat_sectors = le16(0x16) != 0 ? le16(0x16) : le32(0x24);
  const uint8_t media = b[0x15];
  if (!jump || le16(0x0B) != 512 || per_cluster == 0 || (per_cluster & (per_cluster - 1)) != 0 || reserved == 0 ||
      (fats != 1 && fats != 2) || (media != 0xF0 && media < 0xF8) || total == 0 || fat_sectors == 0)
    return "";
  const uint64_t before_data = reserved + uint64_t(fats) * fat_sectors + (root_entries * 32 + 511) / 512;
  if (before_data >= total) return "";
  *sectors = total;
  const uint64_t clusters = (total - before_data) / per_cluster;
  return clusters < 4085 ? "FAT12" : clusters < 65525 ? "FAT16" : "FAT32";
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
