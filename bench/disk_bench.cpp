// Reads, formats and writes back every logical track of an image through the
// emulated int 13h service, as fast as the host allows: the fixed disk's own
// cost, without the DOS program (plain profiles only). Prints the wall time and the peak resident
// memory.
//
//   korvalin-disk-bench IMAGE
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "pc/harddisk/disk_image.h"
#include "pc/harddisk/disk_model.h"
#include "pc/harddisk/fixed_disk.h"
#include "pc/machine.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvalin-disk-bench IMAGE\n");
    return 2;
  }
  std::string error;
  auto image = pc::DiskImage::Open(argv[1], &error);
  if (!image) {
    std::fprintf(stderr, "korvalin-disk-bench: %s\n", error.c_str());
    return 2;
  }
  const pc::Profile p = image->GetProfile();
  if (p.translating) {
    // A format there wipes the neighbouring logical tracks on the same physical track.
    std::fprintf(stderr, "korvalin-disk-bench: %s translates; only plain profiles keep their data here\n",
                 p.name.c_str());
    return 2;
  }
  pc::FixedDiskBios bios;
  pc::DiskImage* disk = image.get();
  bios.Attach(0, std::move(image));
  pc::MachineConfig config;
  config.call_cost_ns = p.call_cost_ns;
  pc::Machine m(config);
  bios.Install(m);
  const FarPtr buffer = m.StaticAlloc(uint32_t(p.sectors) * 512), table = m.StaticAlloc(512);

  auto request = [&](uint8_t ah, uint8_t al, uint32_t track, FarPtr where) {
    RegisterBlock r;
    const unsigned c = track / unsigned(p.heads);
    r.AX = uint16_t(ah << 8 | al);
    r.CH() = uint8_t(c & 0xFF);
    r.CL() = uint8_t((c >> 8 & 3) << 6 | 1);
    r.DH() = uint8_t(track % unsigned(p.heads));
    r.DL() = 0x80;
    r.ES = where.Segment;
    r.BX = where.Offset;
    m.Interrupt(0x13, r);
    if (r.Carry()) {
      std::fprintf(stderr, "korvalin-disk-bench: function %02Xh on track %u failed with %02Xh\n", ah, track, r.AH());
      std::exit(1);
    }
  };

  const auto start = std::chrono::steady_clock::now();
  for (uint32_t t = 0; t < p.LogicalTracks(); ++t) {
    // The format keeps the order the track has.
    const pc::TrackLayout& layout = disk->Layout(pc::Translate(p, int(t / unsigned(p.heads)), int(t % unsigned(p.heads)), 1).track);
    for (int i = 0; i < layout.positions; ++i) {
      m.At(table)[2 * i] = layout.flag[size_t(i)];
      m.At(table)[2 * i + 1] = layout.id[size_t(i)];
    }
    const int interleave = pc::RegularInterleave(layout);
    request(0x02, uint8_t(p.sectors), t, buffer);
    request(0x05, uint8_t(interleave ? interleave : 1), t, table);
    request(0x03, uint8_t(p.sectors), t, buffer);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%s: %u tracks read, formatted and written back in %.3f s (emulated %.1f s), peak memory %.1f MB\n",
              p.name.c_str(), p.LogicalTracks(), wall, double(m.Now()) / 1e9, double(usage.ru_maxrss) / 1024.0);
  return 0;
}
