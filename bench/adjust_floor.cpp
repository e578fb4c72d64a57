// The floor under the whole-disk adjustment: what any program must do to
// re-lay every track of an image file and keep its data, and nothing more.
// It opens the image as the emulator does, then reads each track's sector
// data once and writes it once, where the adjustment's new version of it
// lands (the slot it came from): one pread and one pwrite at the offsets of
// the image's own layout. No emulated PC, no disk model, no DOS program, no
// slot headers or index entries. The data stays as it was; prints the wall
// time.
//
//   korvalin-adjust-floor IMAGE
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc/harddisk/disk_image.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvalin-adjust-floor IMAGE\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  pc::ImageFailure failure;
  auto image = pc::DiskImage::Open(argv[1], &error, &failure, false);
  const int fd = image ? open(argv[1], O_RDWR | O_CLOEXEC) : -1;
  if (fd < 0) {
    std::fprintf(stderr, "korvalin-adjust-floor: %s\n", image ? std::strerror(errno) : error.c_str());
    return 2;
  }
  const size_t bytes = size_t(image->Positions()) * pc::kSectorBytes;
  std::vector<uint8_t> data(bytes);
  for (uint32_t t = 0; t < image->PhysicalTracks(); ++t) {
    if (image->Blank(t)) continue;
    const off_t at = off_t(image->DataOffset(t));
    if (pread(fd, data.data(), bytes, at) != ssize_t(bytes) || pwrite(fd, data.data(), bytes, at) != ssize_t(bytes)) {
      std::fprintf(stderr, "korvalin-adjust-floor: track %u: %s\n", t, std::strerror(errno));
      return 1;
    }
  }
  close(fd);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%u tracks read and written once in %.3f s\n", image->PhysicalTracks(), wall);
  return 0;
}
