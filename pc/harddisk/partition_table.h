// The partition table of a PC hard disk's master boot record: four 16-byte
// entries at offset 1BEh of the first sector (cylinder 0, head 0, sector 1),
// valid when the sector ends in the signature 55h AAh.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct PartitionEntry {
  int entry = 0;         // 1..4
  bool bootable = false; // status byte 80h
  uint8_t type = 0;
  uint32_t start = 0;    // logical sector number of its first sector
  uint32_t sectors = 0;
};

// False when the sector carries no 55AAh signature; otherwise the entries
// that are in use (type not 0).
bool ReadPartitionTable(const uint8_t* sector, std::vector<PartitionEntry>* entries);
// "FAT16 <32M", "extended", ...; "" for a type this tool does not name.
std::string PartitionTypeName(uint8_t type);

}  // namespace pc
