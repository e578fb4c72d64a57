// The BIOS data area: the 256 bytes at segment 0040h in which the PC's BIOS
// keeps its state, at the addresses every PC has them. The BIOS services
// (bios.cpp, harddisk/fixed_disk.cpp), the keyboard buffer (machine.cpp), the
// console services and the front-ends read and write them here; the DOS
// program reads them as DOS programs did, with Mem[$40:offset].
#pragma once
#include <cstdint>

constexpr uint16_t kBdaSegment = 0x40;
constexpr uint32_t kBdaStart = uint32_t(kBdaSegment) << 4;  // linear 400h
constexpr uint32_t kBdaBytes = 0x100;

// Offsets in the segment; a word or a double word is stored low byte first.
constexpr uint16_t kBdaEquipment = 0x10;       // word: interrupt 11h's answer, video mode in bits 4-5
constexpr uint16_t kBdaKeyboardHead = 0x1A;    // word: offset of the next key to read
constexpr uint16_t kBdaKeyboardTail = 0x1C;    // word: offset where the next key goes
constexpr uint16_t kBdaKeyboardBuffer = 0x1E;  // 16 words, one always free: 15 keys
constexpr uint16_t kBdaKeyboardBufferEnd = 0x3E;
constexpr uint16_t kBdaVideoMode = 0x49;       // 3 colour 80 x 25, 7 monochrome
constexpr uint16_t kBdaScreenColumns = 0x4A;   // word
constexpr uint16_t kBdaCursorColumn = 0x50;    // page 0, 0-based
constexpr uint16_t kBdaCursorRow = 0x51;
constexpr uint16_t kBdaCursorEnd = 0x60;       // the cursor's last scan line
constexpr uint16_t kBdaCursorStart = 0x61;     // its first; bit 5 or a start after the end hides it
constexpr uint16_t kBdaTickCount = 0x6C;       // double word: timer ticks since midnight
constexpr uint32_t kTicksPerDay = 0x1800B0;    // where the BIOS sets the tick count back to 0
constexpr uint16_t kBdaMidnight = 0x70;        // set to 1 when the tick count passes midnight
constexpr uint16_t kBdaBreakFlag = 0x71;       // bit 7 (kBdaBreakBit): Ctrl-Break was pressed
constexpr uint8_t kBdaBreakBit = 0x80;
constexpr uint16_t kBdaDiskStatus = 0x74;      // the fixed-disk service's last status
constexpr uint16_t kBdaDiskCount = 0x75;       // how many fixed disks the BIOS found
