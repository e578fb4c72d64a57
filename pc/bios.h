// The BIOS of the emulated PC/AT, as far as the program needs it: the data
// area at power-on, the timer handler on vector 8, the video service
// (interrupt 10h: cursor shape and position), the equipment service
// (interrupt 11h) and the screen as DOS leaves it when it starts a program.
// The fixed-disk service (interrupt 13h) lives in fixed_disk.cpp.
#pragma once

namespace pc {
class Machine;
void InstallBios(Machine& m);
}  // namespace pc
