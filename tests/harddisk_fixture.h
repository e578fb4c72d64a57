// A small emulated PC for the fixed-disk tests: a fresh image of a profile in
// a temporary folder, the machine, the int 13h service, a transfer buffer and
// a format table in emulated memory, and a way to issue one request.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "pc/harddisk/disk_image.h"
#include "pc/harddisk/fixed_disk.h"
#include "pc/harddisk/profiles.h"
#include "pc/machine.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_trace.h"

inline std::string MakeImage(const TempFolder& folder, const std::string& name, const std::string& profile,
                             int interleave = 0, const std::string& content = "pattern") {
  std::string error, path = folder.File(name);
  if (!pc::DiskImage::Create(path, *pc::FindProfile(profile), interleave, content, true, &error))
    throw std::runtime_error(error);
  return path;
}

struct DiskPc {
  explicit DiskPc(const std::string& profile, int interleave = 0, pc::MachineConfig config = {})
      : path(MakeImage(folder, "c.img", profile, interleave)) {
    std::string error;
    auto image = pc::DiskImage::Open(path, &error);
    if (!image) throw std::runtime_error(error);
    config.call_cost_ns = image->GetProfile().call_cost_ns;
    bios.Attach(0, std::move(image));
    m = std::make_unique<pc::Machine>(config);
    bios.Install(*m);
    buffer = m->StaticAlloc(64 * 512);
    table = m->StaticAlloc(512);
  }

  // One request; cylinder and sector are packed into CH and CL as the BIOS wants them.
  RegisterBlock Call(uint8_t ah, uint8_t al, int cylinder, int head, int sector, uint8_t drive = 0x80) {
    RegisterBlock r;
    r.AH() = ah;
    r.AL() = al;
    r.CH() = uint8_t(cylinder & 0xFF);
    r.CL() = uint8_t((cylinder >> 8 & 3) << 6 | (sector & 0x3F));
    r.DH() = uint8_t(head);
    r.DL() = drive;
    r.ES = ah == 0x05 ? table.Segment : buffer.Segment;
    r.BX = ah == 0x05 ? table.Offset : buffer.Offset;
    m->Interrupt(0x13, r);
    return r;
  }
  uint8_t* Sector(int i) { return m->At(buffer) + 512 * i; }  // i from 0
  uint8_t* Table() { return m->At(table); }
  void TableFrom(const pc::TrackLayout& l) {
    for (int p = 0; p < l.positions; ++p) {
      Table()[2 * p] = l.flag[size_t(p)];
      Table()[2 * p + 1] = l.id[size_t(p)];
    }
  }
  pc::DiskImage& Image() { return *bios.Image(0); }
  const pc::Profile& Profile() { return Image().GetProfile(); }

  TempFolder folder;
  std::string path;
  pc::FixedDiskBios bios;
  std::unique_ptr<pc::Machine> m;
  FarPtr buffer, table;
};

// The text a "pattern" sector begins with.
inline std::string PatternText(int c, int h, int s) {
  char text[64];
  std::snprintf(text, sizeof text, "KORVALIN C=%04d H=%d S=%02d ", c, h, s);
  return text;
}

inline std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
