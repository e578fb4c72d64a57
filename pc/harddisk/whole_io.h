// pread and pwrite until all of it is moved: they may stop short, or be
// interrupted by a signal. False with errno set (EIO for a file that ends
// first).
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

bool PreadFd(int fd, void* buf, size_t n, uint64_t offset);
bool PwriteFd(int fd, const void* buf, size_t n, uint64_t offset);

}  // namespace pc
