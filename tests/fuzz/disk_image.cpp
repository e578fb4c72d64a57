// Fuzz target: a disk image file, through the image opener and, when it
// opens, through the fixed-disk BIOS on an emulated PC.
//
// Input: one control byte, then the file. Bit 2 clear: the bytes are the
// first bytes of the file, which is then stretched (a hole, no data) to the
// size its header claims, up to 64 MB. Bit 2 set: the bytes describe a small
// profile, the image is created for it, and a few bytes of the new file are
// overwritten (offset, value); the rest of the input are BIOS requests, five
// bytes each (function, count, cylinder, head, sector).
//
// Bit 0 seals the file: the checksums of the header page, the defect page, and
// of the copies of the lost-track record and the slot headers that begin with
// their magic, are set to match, so that the fuzzer gets past them to the
// checks behind. Bit 1 opens the image for writing and runs BIOS requests
// over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pc/harddisk/disk_image.h"
#include "pc/harddisk/fixed_disk.h"
#include "pc/machine.h"
#include "tests/support/temp_folder.h"

namespace {

// The files handed to the code under test, for as long as the process runs.
const TempFolder scratch("korvalin-fuzz");

constexpr size_t kPage = 4096;
constexpr size_t kSlotHeader = 512;
constexpr uint64_t kLargestFile = 64ull << 20;

uint64_t Get(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The image's FNV-1a checksum in the last 8 bytes of a block.
void Seal(uint8_t* block, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size - 8; ++i) {
    h ^= block[i];
    h *= 0x100000001b3ull;
  }
  for (int i = 0; i < 8; ++i) block[size - 8 + i] = uint8_t(h >> (8 * i));
}

// The header's checksum takes the record of lost tracks (bytes 3072..4087,
// two copies sealed on their own) as zeros.
void SealHeader(uint8_t* page) {
  std::vector<uint8_t> copy(page, page + kPage);
  for (size_t c = 0; c < 2; ++c)
    if (Get(&page[3072 + 508 * c], 4) == 0x544C564B) Seal(&page[3072 + 508 * c], 508);
  std::fill(copy.begin() + 3072, copy.begin() + 4088, 0);
  Seal(copy.data(), kPage);
  std::copy(copy.begin() + 4088, copy.end(), page + 4088);
}

void SealImage(std::vector<uint8_t>& file) {
  if (file.size() >= kPage) SealHeader(file.data());
  if (file.size() >= 2 * kPage) Seal(file.data() + kPage, kPage);
  if (file.size() < kPage) return;
  const uint64_t tracks = Get(&file[160], 4), slot_bytes = Get(&file[168], 8), slots = Get(&file[192], 8);
  if (slot_bytes < kSlotHeader) return;
  for (uint64_t k = 0; k < 2 * tracks; ++k) {
    const uint64_t at = slots + k * slot_bytes;
    if (at >= file.size() || file.size() - at < kSlotHeader) break;
    if (Get(&file[at], 4) == 0x4B54564B) Seal(&file[at], kSlotHeader);
  }
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, uint64_t size) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
      (size > bytes.size() && ftruncate(fd, off_t(size)) != 0))
    std::abort();
  close(fd);
}

// One request of interrupt 13h, the buffer at 1000:0000.
void Request(pc::Machine& m, uint8_t ah, uint8_t al, int cylinder, int head, int sector) {
  RegisterBlock r;
  r.AH() = ah;
  r.AL() = al;
  r.CH() = uint8_t(cylinder);
  r.CL() = uint8_t((cylinder >> 8 & 3) << 6 | (sector & 0x3F));
  r.DH() = uint8_t(head);
  r.DL() = 0x80;
  r.ES = 0x1000;
  r.BX = 0;
  m.Interrupt(0x13, r);
}

// The input, read front to back; zeros once it is used up.
struct Reader {
  const uint8_t* p;
  size_t left;
  uint64_t Take(int bytes = 1) {
    uint64_t v = 0;
    for (int i = 0; i < bytes && left > 0; ++i, --left) v = v << 8 | *p++;
    return v;
  }
};

// An image of a small profile the input describes; false when that profile
// is not one an image can be created for.
bool BuildImage(Reader& in, const std::string& path, bool seal) {
  pc::Profile p;
  p.name = "fuzz";
  p.host = "AT";
  p.cylinders = 1 + int(in.Take() % 8);
  p.heads = 1 + int(in.Take() % 4);
  p.sectors = 1 + int(in.Take() % 63);
  const uint64_t kind = in.Take();
  p.translating = kind & 1;
  p.table_driven = kind & 2;
  p.track_buffered = kind & 4;
  p.physical_sectors = p.translating ? 1 + int(in.Take() % 63) : p.sectors;
  p.physical_cylinders = p.translating ? 1 + int(in.Take() % 16) : p.cylinders;
  p.physical_heads = p.translating ? 1 + int(in.Take() % 4) : p.heads;
  p.rpm = 300 + int(in.Take(2) % 19701);
  p.call_cost_ns = 100 + in.Take(2) * 16;
  for (uint64_t* t : {&p.turnaround_ns, &p.request_overhead_ns, &p.seek_settle_ns, &p.seek_per_cylinder_ns})
    *t = in.Take(3) * 60;
  p.factory_interleave = 1 + int(in.Take() % 63);
  p.format_class = int(in.Take() % 6);
  const int interleave = int(in.Take() % 64);
  std::string error;
  if (!pc::DiskImage::Create(path, p, interleave, kind & 8 ? "zero" : "pattern", true, &error)) return false;

  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) std::abort();
  std::vector<uint8_t> file(size_t(st.st_size));
  if (pread(fd, file.data(), file.size(), 0) != ssize_t(file.size())) std::abort();
  for (uint64_t n = in.Take() % 16; n > 0; --n) {
    const uint64_t at = in.Take(3) % file.size();
    file[at] = uint8_t(in.Take());
  }
  if (seal) SealImage(file);
  if (pwrite(fd, file.data(), file.size(), 0) != ssize_t(file.size())) std::abort();
  close(fd);
  return true;
}

void RunBios(std::unique_ptr<pc::DiskImage> image, Reader& requests) {
  const pc::Profile profile = image->GetProfile();
  pc::MachineConfig config;
  config.call_cost_ns = profile.call_cost_ns;
  pc::Machine m(config);
  pc::FixedDiskBios bios;
  bios.Attach(0, std::move(image));
  bios.Install(m);
  const int c = profile.cylinders - 1, h = profile.heads - 1, s = profile.sectors;
  // The format table: flag 0 and the IDs 1..P, as the program lays it.
  uint8_t* table = m.At(0x1000, 0);
  for (int i = 0; i < profile.physical_sectors; ++i) {
    table[2 * i] = 0;
    table[2 * i + 1] = uint8_t(i + 1);
  }
  if (requests.left >= 5) {
    static constexpr uint8_t kFunctions[] = {0x00, 0x01, 0x02, 0x03, 0x05, 0x08, 0x04, 0x41};
    while (requests.left >= 5) {
      const uint8_t ah = kFunctions[requests.Take() % std::size(kFunctions)];
      const uint8_t al = uint8_t(requests.Take());
      const int cylinder = int(requests.Take()) % (c + 2), head = int(requests.Take()) % (h + 2);
      Request(m, ah, al, cylinder, head, int(requests.Take()));
    }
    return;
  }
  Request(m, 0x08, 0, 0, 0, 0);
  Request(m, 0x00, 0, 0, 0, 0);
  Request(m, 0x05, uint8_t(profile.factory_interleave), c, h, 1);
  Request(m, 0x02, uint8_t(s), 0, 0, 1);
  Request(m, 0x03, uint8_t(s), c, h, 1);
  Request(m, 0x02, 1, c, h, s);
  Request(m, 0x01, 0, 0, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool seal = data[0] & 1, writable = data[0] & 2, build = data[0] & 4;
  const std::string path = scratch.File("fuzz.img");
  Reader rest{data + 1, size - 1};
  if (build) {
    if (!BuildImage(rest, path, seal)) return 0;
  } else {
    std::vector<uint8_t> file(data + 1, data + size);
    if (seal) SealImage(file);
    const uint64_t claimed = file.size() >= kPage ? Get(&file[200], 8) : 0;
    WriteFile(path, file, claimed <= kLargestFile ? claimed : 0);
    rest.left = 0;
  }

  std::string error;
  pc::ImageFailure failure = pc::ImageFailure::None;
  std::unique_ptr<pc::DiskImage> image = pc::DiskImage::Open(path, &error, &failure, writable);
  if (!image) {
    if (error.empty() || error.find('\n') != std::string::npos || failure == pc::ImageFailure::None) {
      std::fprintf(stderr, "refused without one line saying why: \"%s\"\n", error.c_str());
      std::abort();
    }
    return 0;
  }

  const pc::Profile& p = image->GetProfile();
  for (uint32_t t = 0; t < image->PhysicalTracks(); ++t) image->Layout(t).PositionOf(1);
  std::vector<uint8_t> track(size_t(image->Positions()) * pc::kSectorBytes);
  for (uint32_t t = 0; t < image->PhysicalTracks() && t < 4; ++t) image->ReadTrack(t, track.data(), &error);
  uint8_t sector[pc::kSectorBytes];
  image->ReadLogicalSector(0, 0, 1, sector);
  image->ReadLogicalSector(p.cylinders - 1, p.heads - 1, p.sectors, sector);
  for (const pc::Defect& d : image->Defects()) image->Fault(d.track, d.sector, false);
  if (p.RawBytes() <= (1u << 20)) {
    long missing = 0;
    image->ExportRaw(scratch.File("fuzz.raw"), &error, &missing);
  }
  if (writable) RunBios(std::move(image), rest);
  return 0;
}
