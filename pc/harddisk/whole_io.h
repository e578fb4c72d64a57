// pread, pwrite and pwritev until all of it is moved: they may stop short,
// or be interrupted by a signal. False with errno set (EIO for a file that
// ends first).
#pragma once
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace pc {

bool PreadFd(int fd, void* buf, size_t n, uint64_t offset);
bool PwriteFd(int fd, const void* buf, size_t n, uint64_t offset);
// The parts one after the other from `offset`; they are used up on the way.
bool PwritevFd(int fd, iovec* parts, int count, uint64_t offset);

}  // namespace pc
