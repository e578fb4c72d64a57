// The catalogue of the period's parts: machines, disk controllers and
// drives, each with its documented facts and where they come from, and the
// one cost model that turns a machine, a controller and a drive into the
// figures the disk model works with (catalogue.cpp explains it).
//
// A figure that no source gives is marked assumed, with the reason, in the
// part's `assumed` text; nothing is set so that one measurement comes out.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "pc/harddisk/geometry.h"
#include "pc/harddisk/profiles.h"

namespace pc {

enum class Cpu { k8088, kV20, k8086, k80286, k80386 };
// What the controller writes: ST-506 MFM (17 sectors), ST-506 RLL (26), ESDI.
enum class Encoding { kMfm, kRll, kEsdi };

struct MachinePart {
  std::string_view name;   // "ibm-5160"
  std::string_view title;  // "IBM PC/XT 5160"
  std::string_view maker;  // "IBM", "Compaq"; empty for a clone of no one maker
  Cpu cpu;
  double clock_mhz;
  int slot_bits;          // 8: PC/XT slots only, 16: AT slots
  double bus_mhz;         // the slots' clock: I/O and DMA cycles run at it
  int memory_wait_states;
  int io_wait_states;     // on a 16-bit I/O cycle (8-bit slots: on every one)
  double dma_mhz;         // the 8237's clock
  // The fixed-disk BIOS's path through one read or write request (entry,
  // checks, DMA or task-file set-up, command, the wait for the interrupt,
  // status, return), in instructions of average length, and its I/O cycles.
  // It drives the AT controllers and the machine maker's own boards; an XT
  // card with a ROM of its own brings its own path.
  int bios_request_instructions;
  int bios_request_io;
  // How that BIOS moves a sector of an 8-bit board without a ROM of its own
  // (the maker's): false, the 8237 DMA controller; true, the CPU a byte at a
  // time through the board's data port.
  bool bios_moves_bytes;
  std::string_view controller, drive;  // what it shipped with
  std::string_view source;
  std::string_view assumed;  // empty: every figure has its source
};

struct ControllerPart {
  std::string_view name;   // "wd1003-wa2"
  std::string_view title;  // "Western Digital WD1003-WA2"
  int bus_bits;            // 8: XT card, 16: AT card (the AT BIOS's REP INSW/OUTSW)
  // An XT card with a ROM BIOS of its maker's at C800h: it takes interrupt
  // 13h over and moves sectors by DMA. Without one (the AT cards, a machine
  // maker's own board) the machine's BIOS drives the controller.
  bool own_rom;
  // The machine maker whose BIOS alone drives it ("Compaq": its own board);
  // empty: any machine's (the AT cards).
  std::string_view bios_maker;
  Encoding encoding;
  int sectors;             // sectors it lays a track; 0: the drive's own (ESDI)
  bool track_buffer;       // reads and writes whole tracks through a buffer of its own
  bool table_driven;       // lays the caller's format table (AT) or its own order for AL (XT)
  int fewest_interleave;   // the tightest order it lays; 1: 1:1 is possible
  int factory_interleave;  // what it was shipped formatted with
  // Its firmware's time between two sectors (beside the host's transfer)
  // and for each request, its command phase (taking the command, setting up
  // the first search, returning the status).
  double sector_firmware_us;
  double command_firmware_us;
  std::string_view format;  // the track format it lays (the MFM reader suite's name)
  std::string_view source;
  std::string_view assumed;
};

struct DrivePart {
  std::string name;   // "st-225", "type-2"
  std::string title;  // "Seagate ST-225"
  int cylinders, heads;
  int rpm;
  Encoding encoding;  // kMfm: MFM only, kRll: certified for RLL (MFM too), kEsdi
  int sectors;        // ESDI: sectors a track; ST-506 drives: 17 (MFM) or 26 (RLL)
  // Seek figures of the data sheet, settle included, in ms; settle on its own.
  double track_ms, average_ms, full_ms, settle_ms;
  int bios_type;  // the AT BIOS drive type of its geometry; 0: none
  std::string source;
  std::string assumed;
};

const std::vector<MachinePart>& Machines();
const std::vector<ControllerPart>& Controllers();
const std::vector<DrivePart>& Drives();  // the named drives, then types 1..23
const MachinePart* FindMachine(std::string_view name);
const ControllerPart* FindController(std::string_view name);
const DrivePart* FindDrive(std::string_view name);

const char* CpuName(Cpu cpu);
const char* EncodingName(Encoding e);  // "MFM", "RLL", "ESDI"
// How a sector reaches memory with this controller in this machine.
std::string HostPathOf(const MachinePart& m, const ControllerPart& c);

// The cost model's figures for one composition, each with what it came from.
struct Costs {
  double cycles_per_instruction = 0;
  double call_us = 0;            // a call into the hardware
  double bios_request_us = 0;    // the BIOS's path through a request
  double host_sector_us = 0;     // one sector between memory and the controller
  double bios_sector_us = 0;     // the BIOS's work per sector when the CPU moves the sectors
  double turnaround_us = 0;      // between two sectors of a request
  double request_overhead_us = 0;
  int physical_sectors = 0;
};

// Why `controller` cannot drive `drive` in `machine`; empty when it can.
std::string Incompatibility(const MachinePart& m, const ControllerPart& c, const DrivePart& d);
Costs CostsOf(const MachinePart& m, const ControllerPart& c, const DrivePart& d);

// The profile of a machine, controller and drive (GeometryChoice's parts:
// an empty controller or drive is what the machine shipped with; the drive
// may instead be given as an AT drive type or as a geometry of one's own,
// a generic drive of that size). One line in *why for a name the catalogue
// does not have, a controller that cannot drive the drive, or a geometry
// the program cannot work with.
bool Compose(const GeometryChoice& choice, Profile* out, std::string* why);
bool Compose(const MachinePart& m, const ControllerPart& c, const DrivePart& d, Profile* out, std::string* why);

// The profile of an image created now: the parts when the choice names
// any, else the built-in profile `profile` (empty: the default) with the
// geometry options. *unknown_profile tells a profile name that is none.
bool ChooseProfile(const std::string& profile, const GeometryChoice& choice, Profile* out, std::string* why,
                   bool* unknown_profile);

}  // namespace pc
