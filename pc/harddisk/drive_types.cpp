// The drive-type table of IBM's PC/AT BIOS. Types 1 to 14 are those of the
// first AT BIOS (01/10/84); types 16 to 23 came with the BIOS of 06/10/85 and
// 11/15/85. Type 15 was never a drive: that value in CMOS byte 12h tells the
// BIOS to read the real type from bytes 19h and 1Ah. Later types differ
// from one BIOS maker to another and are left out.
//
// Figures: the fixed disk parameter table of the IBM Personal Computer AT
// Technical Reference (BIOS of 11/15/85), as reproduced in Tech Help! ("AT
// BIOS Hard Disk Types", the values used in IBM's BIOS), cross-checked
// against the AMI and Dell BIOS lists of types 1-23, which agree except for
// two evident misprints there (type 8 as 773 cylinders while its size is
// given as 31 MB, which 733 x 5 x 17 sectors make; type 16's landing zone
// as 633). Every type has 17 sectors per track: they are MFM drives.
#include "pc/harddisk/drive_types.h"

namespace pc {

const std::vector<DriveType>& AtDriveTypes() {
  static const std::vector<DriveType> types = {
      {1, 306, 4, 17, 128, 305},   {2, 615, 4, 17, 300, 615},   {3, 615, 6, 17, 300, 615},
      {4, 940, 8, 17, 512, 940},   {5, 940, 6, 17, 512, 940},   {6, 615, 4, 17, -1, 615},
      {7, 462, 8, 17, 256, 511},   {8, 733, 5, 17, -1, 733},    {9, 900, 15, 17, -1, 901},
      {10, 820, 3, 17, -1, 820},   {11, 855, 5, 17, -1, 855},   {12, 855, 7, 17, -1, 855},
      {13, 306, 8, 17, 128, 319},  {14, 733, 7, 17, -1, 733},   {16, 612, 4, 17, 0, 663},
      {17, 977, 5, 17, 300, 977},  {18, 977, 7, 17, -1, 977},   {19, 1024, 7, 17, 512, 1023},
      {20, 733, 5, 17, 300, 732},  {21, 733, 7, 17, 300, 732},  {22, 733, 5, 17, 300, 733},
      {23, 306, 4, 17, 0, 336},
  };
  return types;
}

const DriveType* FindDriveType(int number) {
  for (const DriveType& t : AtDriveTypes())
    if (t.number == number) return &t;
  return nullptr;
}

}  // namespace pc
