#include "pc/harddisk/whole_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pc {

namespace {

// Until every part is moved; a call that stops short goes on from the byte
// where it stopped, so the parts are used up on the way.
template <typename Io>
bool Whole(Io io, int fd, iovec* parts, int count, uint64_t offset) {
  for (;;) {
    for (; count > 0 && parts->iov_len == 0; --count) ++parts;
    if (count == 0) return true;
    ssize_t r = io(fd, parts, count, off_t(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;
      return false;
    }
    offset += uint64_t(r);
    for (size_t left = size_t(r); left > 0;) {
      const size_t step = std::min(left, parts->iov_len);
      parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + step;
      parts->iov_len -= step;
      left -= step;
      if (parts->iov_len == 0) ++parts, --count;
    }
  }
}

}  // namespace

bool PreadFd(int fd, void* buf, size_t n, uint64_t offset) {
  iovec part{buf, n};
  return Whole(preadv, fd, &part, 1, offset);
}

bool PwriteFd(int fd, const void* buf, size_t n, uint64_t offset) {
  iovec part{const_cast<void*>(buf), n};
  return Whole(pwritev, fd, &part, 1, offset);
}

bool PwritevFd(int fd, iovec* parts, int count, uint64_t offset) { return Whole(pwritev, fd, parts, count, offset); }

}  // namespace pc
