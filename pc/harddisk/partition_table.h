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

// A sector 0 that is the boot sector of a FAT file system over the whole
// disk (a "superfloppy"), without a partition table: its BIOS parameter
// block holds together (a jump, 512 bytes per sector, a power of two
// sectors per cluster, reserved sectors, one or two FATs of some size, a
// media byte, a sector count). Empty when it is none; else "FAT12",
// "FAT16" or "FAT32" by its count of clusters, and its sectors in *sectors.
std::string FatBootSector(const uint8_t* sector, uint32_t* sectors);

}  // namespace pc
