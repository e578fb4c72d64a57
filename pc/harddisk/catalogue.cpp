// The catalogue and its cost model.
//
// What a composition costs, and where each figure comes from:
//
// - An instruction of the BIOS costs the CPU's average cycles per
//   instruction at its clock. The averages are the period's MIPS ratings
//   turned round: an 8088 at 4.77 MHz ran about 0.33 million instructions a
//   second (15 cycles each), the 8086 with its 16-bit bus about 10 cycles,
//   NEC's V20 about a fifth fewer than the 8088 (12), a PC/AT-class 286
//   about 1.3 MIPS at 8 MHz (6), a 386 about 8.5 MIPS at 25 MHz (3). An I/O
//   cycle costs, on top, the slots' bus cycle: four clocks plus the wait
//   states on an 8-bit bus, two plus the wait states on a 16-bit one.
// - A call into the hardware (a console service, a BIOS data area read) is
//   about seven instructions: an INT, a short service, an IRET. The three
//   host classes of the built-in profiles (XT 20 us, AT 5 us, 386 1 us) are
//   just that on their CPUs.
// - The BIOS's path through one request is `bios_request_instructions`
//   and `bios_request_io` of the BIOS that drives the controller: an XT
//   card's own ROM (written after IBM's listing, as IBM's adapter's is), or
//   the machine's for the AT cards and for a machine maker's own board.
// - A sector reaches memory in one of three ways. An XT card's ROM hands it
//   to the 8237 DMA controller: each byte is one DMA cycle of four states and
//   the one wait state the PC adds, five DMA clocks, and every 15.1 us the
//   memory refresh takes one cycle of its own (the refresh timer runs at
//   1.19 MHz / 18). A 16-bit (AT) controller is read and written by the BIOS
//   with REP INSW / REP OUTSW: 256 words, each one I/O and one memory cycle;
//   on a 286 four clocks a word plus the two cycles' wait states, on a 386
//   the I/O cycle at the slots' clock (two clocks plus its wait state and one
//   more to cross to the slots) outlasts the CPU's own six clocks. A machine
//   whose BIOS moves its own 8-bit board's sectors with the CPU does it a
//   byte at a time, as an 8086 without string I/O must: LODSB, OUT DX,AL and
//   LOOP, 37 clocks, the OUT's bus cycle as an I/O cycle of the slots.
// - When the CPU moves the sectors the controller interrupts it (or is
//   polled) for each one; the BIOS's handler and the loop that moves the
//   next sector cost about 35 instructions and 6 I/O cycles. An XT card's ROM
//   runs the whole request through DMA without the CPU.
// - A controller with one sector buffer cannot move a sector to or from the
//   host while the platter passes the next: its turnaround is the host's
//   transfer, the BIOS's per-sector work and its own firmware time. One
//   that reads and writes whole tracks through a buffer of its own moves the
//   host's sectors while the platter turns: only what the host takes longer
//   than a sector takes to pass under the head is left between two sectors.
// - The request overhead is the BIOS's path and the controller's command
//   firmware; a write's first sector must reach the buffer before it can be
//   written, a read's last sector must reach memory after it was read (the
//   host sector time of the disk model).
// - The drive's seek curve runs through its data sheet's one-cylinder,
//   average and full-stroke figures.
//
// A controller's firmware times are the figures nobody published. Each is
// taken from the interleave its maker rated it for on the machine it was
// made for: rated k:1 means its turnaround fits k slots less the sector's own
// pass and does not fit k - 1; the figure is the middle of that range, less
// the host's transfer on that machine. The AT controllers' firmware, with
// their sectors moved by the CPU, is a small part of their turnaround.
//
// A controller's command phase is its firmware's work for a request beside
// the sectors: taking the command, setting the search up, returning the
// status. Where the host protocol runs through the controller's firmware a
// byte at a time, as on Western Digital's XT boards, it takes several times
// a sector's step (kWdXtCommand); an AT controller's task file is registers
// the host writes.
#include "pc/harddisk/catalogue.h"

#include <algorithm>
#include <cmath>

#include "pc/harddisk/disk_model.h"
#include "pc/harddisk/drive_types.h"
#include "pc/harddisk/geometry.h"

namespace pc {

namespace {

// --- machines ---------------------------------------------------------------------
// Sources: the IBM PC, PC/XT and PC/AT Technical References (CPU, clock,
// wait states, DMA, the BIOS listings), minuszerodegrees.net (IBM's Xebec
// adapter and what the XT shipped with), the team's record of period
// measurements (period-figures.md: the Compaqs' CPUs and clocks), vclab.de
// (the Compaq Deskpro), the cctalk list and the forums named in each entry
// (Compaq's own fixed-disk board). Each entry's `source` names its own, its
// `assumed` what no source gave.

// The IBM-style fixed-disk BIOS (IBM's own ROMs and every adapter ROM and AT
// BIOS written after their listings): about 170 instructions and 20 I/O
// cycles from INT 13h to IRET for a read or write, counted along the write
// path of the listing in the IBM PC/XT and PC/AT Technical References
// (dispatch, command block, DMA or task file, the interrupt wait, status).
constexpr int kIbmBios = 170;
constexpr int kIbmBiosIo = 20;
// Compaq wrote its own BIOS, and its fixed-disk path is not published: it
// is taken as IBM's, the path a compatible BIOS of the time follows. What the
// record's Compaq Portable and Deskpro lose a request beyond that lies in the
// Western Digital firmware of their fixed-disk board (kWdXtCommand).

const std::vector<MachinePart> kMachines = {
    {"ibm-5150", "IBM PC 5150", "IBM", Cpu::k8088, 4.772727, 8, 4.772727, 0, 1, 4.772727, kIbmBios, kIbmBiosIo,
     false, "xebec-1210", "st-412",
     "IBM PC Technical Reference (8088 at 4.77 MHz, one wait state on I/O, 8237-5 DMA on the system clock, "
     "refresh by DMA channel 0); the fixed disk came in the 5161 Expansion Unit with IBM's Xebec adapter and a "
     "10 MB ST-412 (minuszerodegrees.net, IBM Fixed Disk Adapter)",
     ""},
    {"ibm-5160", "IBM PC/XT 5160", "IBM", Cpu::k8088, 4.772727, 8, 4.772727, 0, 1, 4.772727, kIbmBios, kIbmBiosIo,
     false, "xebec-1210", "st-412",
     "IBM PC/XT Technical Reference; shipped with the IBM Fixed Disk Adapter made by Xebec and a 10 MB Seagate "
     "ST-412, formatted 6:1 (minuszerodegrees.net, IBM Fixed Disk Adapter)",
     ""},
    {"compaq-portable", "Compaq Portable", "Compaq", Cpu::k8088, 4.772727, 8, 4.772727, 0, 1, 4.772727, kIbmBios,
     kIbmBiosIo, false, "compaq-xt", "st-412",
     "8088 at 4.77 MHz with the PC's bus and DMA (period-figures.md); the Portable Plus of 1983 has a 10 MB fixed "
     "disk on Compaq's own 8-bit board, Western Digital parts under Compaq's ROM (cctalk, February 2008, \"compaq "
     "portable plus problems\"; forums.tomshardware.com, \"Compaq MFM drive card\"); Compaq shipped 10 MB Rodime "
     "drives (vintagecomputer.gallery, Compaq Portable I)",
     "the record's Portable is taken as the Portable Plus with that board, the board's sectors moved by DMA as on "
     "any PC; the drive's geometry as type 1's (the ST-412's); Compaq's BIOS path, not published, as IBM's listing's "
     "(170 instructions)"},
    {"compaq-deskpro", "Compaq Deskpro (8086)", "Compaq", Cpu::k8086, 7.14, 8, 7.14, 0, 1, 4.772727, kIbmBios,
     kIbmBiosIo, true, "compaq-xt", "st-412",
     "Compaq Deskpro of June 1984 (vclab.de, Compaq Deskpro XT restoration; reviewed in Byte, May 1985, "
     "pp. 260-267): 8086 at 7.14 MHz, switchable to 4.77, 16-bit accesses to memory and to its cards where the "
     "XT's are 8-bit; Models 3 and 4 with a 10 MB fixed disk",
     "the fixed-disk board is not on record: Compaq's own board of the Portable Plus, the same maker's a year "
     "on, with the same 10 MB drive; Compaq's BIOS is taken to move that board's sectors with the CPU, a byte "
     "at a time through its data port (the 8086 has no string I/O; LODSB, OUT DX,AL, LOOP: 37 clocks and the I/O "
     "cycle's wait state, 2.7 ms a sector) rather than by DMA: of the Deskpro's documented differences from the "
     "Portable only a transfer by its CPU accounts for the 5:1 it measured where the Portable meets 3:1 with the "
     "same board; the slots at the CPU's clock with the PC's wait state, the 8237 at the PC's 4.77 MHz (the "
     "8237-5 runs at most 5 MHz); Compaq's BIOS path as IBM's listing's"},
    {"tandy-1000", "Tandy 1000 SX with a NEC V20", "Tandy", Cpu::kV20, 7.16, 8, 7.16, 0, 1, 4.772727, kIbmBios,
     kIbmBiosIo, false, "wd1002-wx2", "st-225",
     "Tandy 1000 SX: 7.16 MHz, PC-compatible 8-bit slots; the V20 as its owners fitted it",
     "DMA at the standard 4.77 MHz; Tandy's 20 MB hard card is taken as a Western Digital XT adapter with an "
     "ST-225; its ROM follows IBM's"},
    {"ibm-5170-6", "IBM PC/AT 5170 (6 MHz)", "IBM", Cpu::k80286, 6.0, 16, 6.0, 1, 1, 3.0, kIbmBios, kIbmBiosIo, false,
     "wd1003-wa2", "type-2",
     "IBM PC/AT Technical Reference (286 at 6 MHz, one wait state, DMA at half the system clock, the fixed "
     "disk through the BIOS with REP INSW/OUTSW); shipped with Western Digital's WD1002A-WA2 adapter, the "
     "WD1003's forerunner, and a 20 MB drive of type 2, formatted 3:1",
     "the WD1002A-WA2 is taken as the WD1003-WA2 (the same one-sector-buffer design); the CMI drive's seek "
     "figures are not on record: the generic type 2's"},
    {"ibm-5170-8", "IBM PC/AT 5170 (8 MHz)", "IBM", Cpu::k80286, 8.0, 16, 8.0, 1, 1, 4.0, kIbmBios, kIbmBiosIo, false,
     "wd1003-wa2", "ibm-0665-38",
     "IBM PC/AT Technical Reference (the 8 MHz models 319 and 339, one wait state); the 30 MB IBM 0665-38 of "
     "type 20 (period-figures.md)",
     ""},
    {"compaq-deskpro-286", "Compaq Deskpro 286", "Compaq", Cpu::k80286, 8.0, 16, 8.0, 1, 1, 4.0, kIbmBios,
     kIbmBiosIo, false, "wd1003-wa2", "st-225", "80286 at 8 MHz (period-figures.md)",
     "one wait state as in IBM's 8 MHz AT; the controller (Compaq's AT controller, not stated) is taken as a "
     "WD1003-WA2 and the MFM drive as an ST-225; Compaq's BIOS path as IBM's listing's"},
    {"386-25", "80386DX at 25 MHz (ISA)", "", Cpu::k80386, 25.0, 16, 8.33, 0, 1, 4.165, kIbmBios, kIbmBiosIo, false,
     "wd1006v-mm2", "st-251",
     "the common 386 clone: ISA slots at 8.33 MHz with one wait state on 16-bit I/O, DMA at half the slots' "
     "clock",
     "a clone shipped with whatever its dealer fitted: a WD1006V-MM2 and an ST-251 are taken"},
    {"386-33", "80386DX at 33 MHz (ISA)", "", Cpu::k80386, 33.0, 16, 8.33, 0, 1, 4.165, kIbmBios, kIbmBiosIo, false,
     "wd1007v-se2", "cdc-wren-iii", "as the 386 at 25 MHz",
     "a WD1007V-SE2 and a CDC Wren III are taken"},
};

// --- controllers ------------------------------------------------------------------
// Sources: minuszerodegrees.net (IBM/Xebec), Western Digital's and
// Seagate's board documentation as the vcfed and pcreview threads of the
// record quote it (ROM BIOS, formatter, buffers, sectors, the WD RLL board
// that kept 4:1), Computer Design 1985 (the ACB-2070A's 3:1), the cctalk
// list and the forums on Compaq's own board, the MFM reader suite's format
// names (the track formats they lay).
//
// Western Digital's XT boards run the XT host protocol in the firmware of a
// control processor: the WD1015, an 8049-class part with 2 KB of WD's code,
// beside the WD11C00 host interface and a WD1010/WD2010 (MAME's WDXT-GEN;
// the WD1002S-WX2 OEM manual of July 1985 names its WD11C00-17 and WD10C20).
// WD's own ROM (the WD1002S-WX2's of 1984, as Sergio Aguayo's rebuilt source
// of 2022 lays it out) hands the board the six-byte command block a byte at
// a time, each after the board's REQ, unmasks the DMA, waits for the board's
// interrupt and takes the completion byte the same way. For every request
// the WD1015 makes three passes of the kind it makes between two sectors: the
// command block in; the block checked and the WD1010's task file, drive and
// head set up; after the last sector the status turned into the completion
// byte and handed over. Each is taken as long as its step between two
// sectors, 1.0 ms from the 3:1 WD rated the boards for on a 4.77 MHz XT (its
// formatter: "3 is standard"). No source gives the command phase itself.
constexpr double kWdXtSector = 1000;
constexpr double kWdXtCommand = 3 * kWdXtSector;

const std::vector<ControllerPart> kControllers = {
    {"xebec-1210", "IBM Fixed Disk Adapter (Xebec 1210)", 8, true, "", Encoding::kMfm, 17, false, false, 1, 6, 4000,
     400, "Xebec",
     "made for IBM by Xebec, IBM's ROM at C800h, one sector buffer, DMA channel 3; IBM formatted its disks "
     "6:1 (minuszerodegrees.net)",
     "firmware times: from IBM's 6:1 (the turnaround fits six slots of 17 and not five): 4.0 ms a sector; the "
     "command phase 0.4 ms"},
    {"wd1002-wx2", "Western Digital WD1002-WX2 / WD1002S-WX2", 8, true, "", Encoding::kMfm, 17, false, false, 1, 3,
     kWdXtSector, kWdXtCommand, "WD_1006",
     "8-bit XT adapter with WD's ROM BIOS and its formatter at C800:5 (\"3 is standard\"), one sector buffer, DMA; "
     "the WD1015 control processor runs the host protocol (MAME's WDXT-GEN; WD's ROM as Sergio Aguayo rebuilt it, "
     "2022)",
     "firmware times: from the 3:1 it was rated for on a 4.77 MHz XT: 1.0 ms a sector; the command phase three "
     "such steps of the WD1015 (the command block in, the task file set up, the completion byte out): 3.0 ms"},
    {"compaq-xt", "Compaq Fixed Disk Controller (8-bit, 1983)", 8, false, "Compaq", Encoding::kMfm, 17, false,
     false, 1, 3, kWdXtSector, kWdXtCommand, "WD_1006",
     "Compaq's own board of the Portable Plus, assembly 61-031074 (1983): Western Digital parts, Compaq's ROM, no "
     "formatter in it (formats come from Compaq's diagnostics); driven by the machine's BIOS (cctalk, February "
     "2008, \"compaq portable plus problems\"; forums.tomshardware.com, \"Compaq MFM drive card\"; mfm-discuss, "
     "\"Compaq Portable Plus\", 2024)",
     "one sector buffer and its own order for the factor, as Western Digital's XT boards; the host protocol of IBM's "
     "adapter, through WD's control processor; firmware times, the command phase's 3.0 ms too, and track format: "
     "the WD1002-WX2's (the same maker's parts); factory 3:1, what the Portable meets"},
    {"st11m", "Seagate ST11M", 8, true, "", Encoding::kMfm, 17, false, false, 1, 3, 1000, 200, "Seagate_ST11M",
     "Seagate's 8-bit MFM adapter with its own ROM BIOS, one sector buffer, DMA",
     "firmware times: from the 3:1 it was rated for on a 4.77 MHz XT: 1.0 ms a sector, 0.2 ms a command"},
    {"st11r", "Seagate ST11R", 8, true, "", Encoding::kRll, 26, false, false, 1, 4, 1000, 200, "Seagate_ST11M",
     "the ST11M's RLL sibling, sold with the ST-238R; 26 sectors (Seagate ST11 document table, vcfed)",
     "firmware times: the ST11M's (the same board and firmware with the RLL data separator)"},
    {"dtc-5150", "Data Technology DTC 5150", 8, true, "", Encoding::kMfm, 17, false, false, 1, 3, 1000, 200, "DTC",
     "DTC's 8-bit MFM adapter with its own ROM BIOS, one sector buffer, DMA",
     "firmware times: from the 3:1 it was rated for on a 4.77 MHz XT: 1.0 ms a sector, 0.2 ms a command"},
    {"acb-2070a", "Adaptec ACB-2070A", 8, true, "", Encoding::kRll, 26, false, false, 1, 3, 500, 150, "Adaptec",
     "Adaptec's 8-bit RLL adapter: 3:1 on an XT, \"equal to MFM at 2:1\" (Computer Design 1985)",
     "firmware times: from the rated 3:1 on a 4.77 MHz XT with 26 sectors: 0.5 ms a sector, 0.15 ms a command"},
    {"wd1002-27x", "Western Digital WD1002-27X (8-bit RLL)", 8, true, "", Encoding::kRll, 26, false, false, 4, 4,
     kWdXtSector, kWdXtCommand, "WD_1006",
     "WD's 8-bit RLL adapter with the same ROM formatter; asked for 1:1 it kept 4:1 (pcreview.co.uk, Seagate "
     "ST-238 interleave)",
     "it lays no order tighter than 4:1 (the record: a format asked for 1:1 left 4:1); firmware times, the "
     "command phase's too: the WD1002-WX2's"},
    {"wd1003-wa2", "Western Digital WD1003-WA2", 16, false, "", Encoding::kMfm, 17, false, true, 1, 3, 150, 100,
     "WD_1006",
     "16-bit AT controller: the AT BIOS's task file and REP INSW/OUTSW, one sector buffer, an interrupt a "
     "sector; IBM's AT shipped 3:1",
     "firmware times: 0.15 ms a sector (ECC check, the next ID search) and 0.1 ms a command, small beside the "
     "host's transfer"},
    {"wd1006v-mm2", "Western Digital WD1006V-MM2", 16, false, "", Encoding::kMfm, 17, true, true, 1, 1, 0, 100,
     "WD_1006", "16-bit AT MFM controller with a track cache: reads ahead and writes behind a whole track, 1:1",
     "the command phase 0.1 ms as the WD1003's"},
    {"acb-2372", "Adaptec ACB-2372", 16, false, "", Encoding::kRll, 26, false, true, 1, 2, 200, 100, "Adaptec",
     "16-bit AT RLL controller, 26 sectors, one sector buffer, through the AT BIOS",
     "firmware times: 0.2 ms a sector, 0.1 ms a command"},
    {"wd1007v-se2", "Western Digital WD1007V-SE2", 16, false, "", Encoding::kEsdi, 0, true, true, 1, 1, 0, 100, "",
     "16-bit AT ESDI controller with a full-track buffer, 1:1, the drive's own sector count",
     "the command phase 0.1 ms"},
};

// --- drives -----------------------------------------------------------------------
// Sources: the ST225 OEM manual as MAME's mfmhd.cpp cites it, the ST-251
// data sheet quoted on classiccmp, redhill.net.au, the Seagate ST11 document
// table, win.tue.nl/~aeb (ESDI sectors), the vcfed threads on IBM's drives,
// the AT BIOS drive table (drive_types.cpp).

std::vector<DrivePart> BuildDrives() {
  std::vector<DrivePart> d = {
      {"st-412", "Seagate ST-412 (10 MB)", 306, 4, 3600, Encoding::kMfm, 17, 20, 85, 200, 0, 1,
       "redhill.net.au (average 85 ms); AT drive type 1", "one cylinder and full stroke: assumed from the ST-225's "
       "stepper (20 ms) and its ratio of full stroke to average"},
      {"st-225", "Seagate ST-225 (20 MB)", 615, 4, 3600, Encoding::kMfm, 17, 20, 65, 150, 16.8, 2,
       "ST225 OEM manual as cited in MAME's mfmhd.cpp (20/65/150 ms, buffered steps of 200 us, 16.8 ms settle); "
       "redhill.net.au",
       ""},
      {"st-251", "Seagate ST-251 (40 MB)", 820, 6, 3600, Encoding::kMfm, 17, 8, 40, 70, 0, 0,
       "Seagate ST-251 data sheet quoted on classiccmp; MAME mfmhd.cpp; redhill.net.au", ""},
      {"st-238r", "Seagate ST-238R (30 MB RLL)", 615, 4, 3600, Encoding::kRll, 26, 20, 65, 150, 16.8, 0,
       "615/4, 26 sectors RLL (Seagate ST11 document table, vcfed)",
       "seek figures: the ST-225's, the same half-height mechanism certified for RLL"},
      {"st-250r", "Seagate ST-250R (40 MB RLL)", 667, 4, 3600, Encoding::kRll, 26, 20, 70, 150, 0, 0,
       "667/4, 26 sectors RLL", "seek figures: 70 ms average, the ST-225's stepper for the rest"},
      {"st-4096", "Seagate ST-4096 (80 MB)", 1024, 9, 3600, Encoding::kMfm, 17, 7, 28, 55, 0, 0,
       "1024/9, 17 sectors, 28 ms average (voice coil)", "one cylinder and full stroke assumed for its voice coil"},
      {"miniscribe-3650", "Miniscribe 3650 (40 MB)", 809, 6, 3600, Encoding::kMfm, 17, 17, 61, 130, 0, 0,
       "809/6, 17 sectors, 61 ms average (stepper)", "one cylinder and full stroke assumed for its stepper"},
      {"cdc-wren-iii", "CDC Wren III 94166 (ESDI)", 969, 9, 3600, Encoding::kEsdi, 34, 3.5, 16.5, 35, 0, 0,
       "969/9, ESDI 10 Mbit/s, 16.5 ms average; ESDI drives: 34 hard-sectored (win.tue.nl/~aeb, hdtypes)",
       "one cylinder and full stroke assumed for its voice coil"},
      {"cdc-94155", "CDC/Magnetic Peripherals 94155 (IBM 5170)", 855, 5, 3600, Encoding::kMfm, 17, 6, 28, 50, 0,
       11, "855/5, AT drive type 11 (vcfed thread 30587)", "seek figures assumed for a voice-coil drive of its size"},
      {"ibm-0665-38", "IBM 0665-38 (30 MB)", 733, 5, 3600, Encoding::kMfm, 17, 10, 40, 80, 0, 20,
       "733/5, AT drive type 20 (vcfed, Hard Disk Confusion)", "seek figures assumed for a drive of its class"},
  };
  // Every AT BIOS drive type as a generic MFM drive of that geometry.
  for (const DriveType& t : AtDriveTypes()) {
    const bool small = t.cylinders <= 640;
    d.push_back({"type-" + std::to_string(t.number), "AT BIOS drive type " + std::to_string(t.number), t.cylinders,
                 t.heads, 3600, Encoding::kMfm, 17, small ? 20.0 : 8.0, small ? 65.0 : 40.0, small ? 150.0 : 70.0, 0,
                 t.number, "the IBM PC/AT BIOS drive table",
                 small ? "seek figures of an ST-225-class stepper (20/65/150 ms)"
                       : "seek figures of an ST-251-class drive (8/40/70 ms)"});
  }
  return d;
}

double CyclesPerInstruction(Cpu cpu) {
  switch (cpu) {
    case Cpu::k8088: return 15;
    case Cpu::kV20: return 12;
    case Cpu::k8086: return 10;
    case Cpu::k80286: return 6;
    case Cpu::k80386: return 3;
  }
  return 15;
}

// One I/O cycle on the slots, in us: four clocks on an 8-bit bus, two on a
// 16-bit one, plus the wait states, and on a machine whose CPU runs faster
// than its slots one more clock to cross over.
double IoCycleUs(const MachinePart& m, bool sixteen) {
  double clocks = (sixteen ? 2 : 4) + m.io_wait_states + (m.clock_mhz > m.bus_mhz ? 1 : 0);
  return clocks / m.bus_mhz;
}

constexpr int kCallInstructions = 7;
constexpr int kSectorBiosInstructions = 35;
constexpr int kSectorBiosIo = 6;
// A byte moved by an 8086-family CPU through an 8-bit data port: LODSB (12
// clocks), OUT DX,AL (8, four of them its bus cycle) and LOOP (17) writing;
// reading, IN AL,DX and STOSB take a clock less.
constexpr int kByteLoopClocks = 37;
constexpr int kByteLoopBusClocks = 4;

// Whether the machine's BIOS moves this controller's sectors with the CPU,
// a byte at a time: an 8-bit board without a ROM of its own in a machine
// whose BIOS works so.
bool CpuMovesBytes(const MachinePart& m, const ControllerPart& c) {
  return c.bus_bits == 8 && !c.own_rom && m.bios_moves_bytes;
}

uint64_t Ns(double us) { return uint64_t(std::llround(us * 1000)); }

}  // namespace

const std::vector<MachinePart>& Machines() { return kMachines; }
const std::vector<ControllerPart>& Controllers() { return kControllers; }
const std::vector<DrivePart>& Drives() {
  static const std::vector<DrivePart> drives = BuildDrives();
  return drives;
}

template <typename Part>
const Part* ByName(const std::vector<Part>& parts, std::string_view name) {
  for (const Part& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}
const MachinePart* FindMachine(std::string_view name) { return ByName(Machines(), name); }
const ControllerPart* FindController(std::string_view name) { return ByName(Controllers(), name); }
const DrivePart* FindDrive(std::string_view name) { return ByName(Drives(), name); }

const char* CpuName(Cpu cpu) {
  switch (cpu) {
    case Cpu::k8088: return "8088";
    case Cpu::kV20: return "V20";
    case Cpu::k8086: return "8086";
    case Cpu::k80286: return "80286";
    case Cpu::k80386: return "80386";
  }
  return "?";
}

const char* EncodingName(Encoding e) {
  switch (e) {
    case Encoding::kMfm: return "MFM";
    case Encoding::kRll: return "RLL";
    case Encoding::kEsdi: return "ESDI";
  }
  return "?";
}

std::string HostPathOf(const MachinePart& m, const ControllerPart& c) {
  if (CpuMovesBytes(m, c)) return "CPU, byte loop";
  return c.bus_bits == 8 ? "8237 DMA" : "REP INSW/OUTSW";
}

std::string Incompatibility(const MachinePart& m, const ControllerPart& c, const DrivePart& d) {
  const std::string ct(c.title), dt(d.title), mt(m.title);
  if (c.bus_bits > m.slot_bits) return ct + " is a 16-bit AT card; the " + mt + " has only 8-bit slots";
  if (!c.bios_maker.empty() && m.maker != c.bios_maker)
    return ct + " is driven by " + std::string(c.bios_maker) + "'s own BIOS; the " + mt + " has none for it";
  if ((c.encoding == Encoding::kEsdi) != (d.encoding == Encoding::kEsdi))
    return c.encoding == Encoding::kEsdi ? ct + " is an ESDI controller; the " + dt + " has the ST-506 interface"
                                         : ct + " has the ST-506 interface; the " + dt + " is an ESDI drive";
  if (c.encoding == Encoding::kRll && d.encoding == Encoding::kMfm)
    return ct + " writes RLL at 7.5 Mbit/s; the " + dt + " is certified for MFM's 5 Mbit/s only";
  return "";
}

Costs CostsOf(const MachinePart& m, const ControllerPart& c, const DrivePart& d) {
  Costs k;
  k.cycles_per_instruction = CyclesPerInstruction(m.cpu);
  auto instructions_us = [&](int n) { return n * k.cycles_per_instruction / m.clock_mhz; };
  const bool sixteen = c.bus_bits == 16;
  k.physical_sectors = c.sectors ? c.sectors : d.sectors;
  k.call_us = instructions_us(kCallInstructions);
  // An XT card's own ROM follows IBM's listing; otherwise the machine's BIOS runs the request.
  const int bios = c.own_rom ? kIbmBios : m.bios_request_instructions;
  const int bios_io = c.own_rom ? kIbmBiosIo : m.bios_request_io;
  k.bios_request_us = instructions_us(bios) + bios_io * IoCycleUs(m, sixteen);
  if (CpuMovesBytes(m, c)) {
    // The loop's clocks at the CPU's pace, its I/O cycle at the slots'; the
    // BIOS waits for the board's buffer and sets the loop up for each sector.
    const double byte = (kByteLoopClocks - kByteLoopBusClocks) / m.clock_mhz + IoCycleUs(m, false);
    k.host_sector_us = 512 * byte;
    k.bios_sector_us = instructions_us(kSectorBiosInstructions) + kSectorBiosIo * IoCycleUs(m, false);
  } else if (!sixteen) {
    // Five DMA clocks a byte; the refresh cycle every 15.1 us takes its own five.
    const double cycle = 5 / m.dma_mhz;
    const double refresh_share = cycle / (18 / 1.193182);
    k.host_sector_us = 512 * cycle / (1 - refresh_share);
    k.bios_sector_us = 0;
  } else {
    double word = m.cpu == Cpu::k80386 ? std::max(6 / m.clock_mhz, IoCycleUs(m, true))
                                       : (4 + m.memory_wait_states + m.io_wait_states) / m.clock_mhz;
    k.host_sector_us = 256 * word;
    k.bios_sector_us = instructions_us(kSectorBiosInstructions) + kSectorBiosIo * IoCycleUs(m, true);
  }
  const double slot_us = 60e6 / d.rpm / k.physical_sectors;
  if (c.track_buffer)
    k.turnaround_us = std::max(0.0, k.host_sector_us + k.bios_sector_us - 0.85 * slot_us) + c.sector_firmware_us;
  else
    k.turnaround_us = k.host_sector_us + k.bios_sector_us + c.sector_firmware_us;
  k.request_overhead_us = k.bios_request_us + c.command_firmware_us;
  return k;
}

namespace {

bool Refuse(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

template <typename Parts>
std::string NamesOf(const Parts& parts) {
  std::string names;
  for (const auto& p : parts) names += (names.empty() ? "" : ", ") + std::string(p.name);
  return names;
}

// A drive of the user's own geometry: generic, of the class its size
// suggests, written as the controller writes.
DrivePart GenericDrive(const ControllerPart& c, int cylinders, int heads, int sectors) {
  const bool small = cylinders <= 640;
  DrivePart d{"generic-" + std::to_string(cylinders) + "-" + std::to_string(heads) + "-" + std::to_string(sectors),
              "generic drive " + std::to_string(cylinders) + "/" + std::to_string(heads),
              cylinders, heads, 3600, c.encoding, sectors, small ? 20.0 : 8.0, small ? 65.0 : 40.0,
              small ? 150.0 : 70.0, 0, 0, "the geometry given",
              small ? "seek figures of an ST-225-class stepper" : "seek figures of an ST-251-class drive"};
  return d;
}

}  // namespace

bool Compose(const GeometryChoice& choice, Profile* out, std::string* why) {
  if (choice.machine.empty())
    return Refuse(why, "--controller and --drive need --machine (korvalin-disk machines lists them)");
  const MachinePart* m = FindMachine(choice.machine);
  if (!m)
    return Refuse(why, "unknown machine '" + choice.machine + "'; korvalin-disk machines lists them: " + NamesOf(Machines()));
  const std::string cname = choice.controller.empty() ? std::string(m->controller) : choice.controller;
  const ControllerPart* c = FindController(cname);
  if (!c)
    return Refuse(why, "unknown controller '" + cname + "'; korvalin-disk controllers lists them: " +
                           NamesOf(Controllers()));
  if (!choice.physical.empty())
    return Refuse(why, "--physical is for a translating profile; no controller of the catalogue translates");
  const int ways = !choice.drive.empty() + !choice.drive_type.empty() + !choice.geometry.empty();
  if (ways > 1) return Refuse(why, "--drive, --drive-type and --geometry each name the drive; give one of them");
  if (!choice.geometry.empty()) {
    int cyl = 0, heads = 0, sectors = 0;
    if (!ParseGeometry(choice.geometry, &cyl, &heads, &sectors))
      return Refuse(why, "--geometry takes cylinders/heads/sectors, for example 733/5/17, not \"" + choice.geometry + "\"");
    const int lays = c->sectors;
    if (lays != 0 && sectors != lays)
      return Refuse(why, std::string(c->title) + " lays " + std::to_string(lays) + " sectors a track; --geometry " +
                             choice.geometry + " has " + std::to_string(sectors));
    if (!GeometryIsHandled(cyl, heads, sectors, why)) return false;
    return Compose(*m, *c, GenericDrive(*c, cyl, heads, sectors), out, why);
  }
  std::string dname = choice.drive.empty() ? std::string(m->drive) : choice.drive;
  if (!choice.drive_type.empty()) {
    const std::string& n = choice.drive_type;
    if (n == std::to_string(kReservedDriveType))
      return Refuse(why, "drive type 15 is reserved: it tells the BIOS to read the type from CMOS bytes 19h and 1Ah");
    dname = "type-" + n;
  }
  const DrivePart* d = FindDrive(dname);
  if (!d)
    return Refuse(why, "unknown drive '" + dname +
                           "'; korvalin-disk drives lists them (the named drives and type-1 ... type-23)");
  return Compose(*m, *c, *d, out, why);
}

bool Compose(const MachinePart& m, const ControllerPart& c, const DrivePart& d, Profile* out, std::string* why) {
  if (std::string bad = Incompatibility(m, c, d); !bad.empty()) return Refuse(why, bad);
  const Costs k = CostsOf(m, c, d);
  Profile p;
  p.name = "composed";
  p.machine = std::string(m.name);
  p.controller = std::string(c.name);
  p.drive = d.name;
  // The BIOS addresses 1024 cylinders; a larger drive is used that far.
  p.cylinders = std::min(d.cylinders, kMostBiosCylinders);
  p.heads = d.heads;
  p.sectors = k.physical_sectors;
  p.physical_cylinders = p.cylinders;
  p.physical_heads = p.heads;
  p.physical_sectors = p.sectors;
  p.translating = false;
  p.table_driven = c.table_driven;
  p.track_buffered = c.track_buffer;
  p.host = m.cpu == Cpu::k80386 ? "386" : m.cpu == Cpu::k80286 ? "AT" : "XT";
  p.call_cost_ns = std::max<uint64_t>(Ns(k.call_us), 100);
  p.turnaround_ns = Ns(k.turnaround_us);
  p.request_overhead_ns = Ns(k.request_overhead_us);
  p.host_sector_ns = Ns(k.host_sector_us);
  p.seek_track_ns = Ns(d.track_ms * 1000);
  p.seek_average_ns = Ns(d.average_ms * 1000);
  p.seek_full_ns = Ns(d.full_ms * 1000);
  p.rpm = d.rpm;
  p.data_lead_ns = DataLeadNs(p.rpm, p.physical_sectors);
  p.fewest_interleave = c.fewest_interleave > 1 ? c.fewest_interleave : 0;
  p.factory_interleave = std::min(c.factory_interleave, std::max(p.physical_sectors - 1, 1));
  p.format_class = FormatClassOf(p.sectors, p.physical_sectors);
  std::string reason;
  if (!GeometryIsHandled(p.cylinders, p.heads, p.sectors, &reason)) return Refuse(why, reason);
  if (!ProfileIsSound(p, &reason)) return Refuse(why, reason);
  *out = p;
  return true;
}

bool ChooseProfile(const std::string& profile, const GeometryChoice& choice, Profile* out, std::string* why,
                   bool* unknown_profile) {
  if (unknown_profile) *unknown_profile = false;
  if (choice.PartsGiven()) {
    if (!profile.empty())
      return Refuse(why, "--profile and --machine/--controller/--drive both choose the disk; give one of them");
    return Compose(choice, out, why);
  }
  const Profile* named = FindProfile(profile.empty() ? kDefaultProfile : std::string_view(profile));
  if (!named) {
    if (unknown_profile) *unknown_profile = true;
    return Refuse(why, "unknown profile '" + profile + "'");
  }
  return ApplyGeometry(*named, choice, out, why);
}

}  // namespace pc
