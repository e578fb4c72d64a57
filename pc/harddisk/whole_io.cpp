#include "pc/harddisk/whole_io.h"

#include <unistd.h>

#include <cerrno>

namespace pc {

namespace {

template <typename Io, typename Buffer>
bool Whole(Io io, int fd, Buffer* p, size_t n, uint64_t offset) {
  while (n > 0) {
    ssize_t r = io(fd, p, n, off_t(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;
      return false;
    }
    p += r;
    n -= size_t(r);
    offset += uint64_t(r);
  }
  return true;
}

}  // namespace

bool PreadFd(int fd, void* buf, size_t n, uint64_t offset) {
  return Whole(pread, fd, static_cast<uint8_t*>(buf), n, offset);
}

bool PwriteFd(int fd, const void* buf, size_t n, uint64_t offset) {
  return Whole(pwrite, fd, static_cast<const uint8_t*>(buf), n, offset);
}

}  // namespace pc
