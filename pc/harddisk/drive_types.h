// The fixed disk types of the PC/AT BIOS: the number a user of the period
// chose in SETUP (kept in CMOS byte 12h) for a drive of a given geometry.
#pragma once
#include <vector>

namespace pc {

struct DriveType {
  int number = 0;
  int cylinders = 0;
  int heads = 0;
  int sectors = 0;
  int write_precomp = 0;  // first cylinder written with precompensation; -1: none
  int landing_zone = 0;   // the cylinder the heads are parked on
};

// Types 1 to 23 in order, without the reserved type 15.
const std::vector<DriveType>& AtDriveTypes();
// nullptr for 15 and for any number outside 1..23.
const DriveType* FindDriveType(int number);
constexpr int kReservedDriveType = 15;
constexpr int kLastDriveType = 23;

}  // namespace pc
