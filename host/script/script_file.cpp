// Reading the script file. It is read and parsed whole before the program
// starts, and before any disk is touched: it must be a regular file,
// /dev/null, or a file the process already has open: standard input ('-',
// /dev/stdin) or another descriptor (/dev/fd/N, /proc/self/fd/N), a pipe
// included. A named FIFO or a device would block or never end, and nothing
// may wait on them while the disks are not safe; /dev/null is the one device
// taken: it is empty and never blocks.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/script/script.h"

namespace host {

namespace {

constexpr off_t kLargestScript = 16 << 20;

bool IsNullDevice(const struct stat& st) { return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3); }

// Everything `fd` holds, at most kLargestScript bytes.
bool ReadWhole(int fd, const std::string& name, std::string* text, std::string* error) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read the script " + name + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    text->append(buf, size_t(n));
    if (text->size() > size_t(kLargestScript)) {
      *error = "the script " + name + " is larger than 16 MB";
      return false;
    }
  }
}

// The descriptor to read `name` from, opened here (*own) or already open.
int OpenScript(const std::string& name, bool* own, std::string* error) {
  struct stat st;
  *own = false;
  if (name == "-" || name == "/dev/stdin") return STDIN_FILENO;
  if (name.rfind("/dev/fd/", 0) == 0 || name.rfind("/proc/self/fd/", 0) == 0) {
    char* end = nullptr;
    long n = std::strtol(name.c_str() + name.rfind('/') + 1, &end, 10);
    if (*end != '\0' || n < 0 || n > INT_MAX || fstat(int(n), &st) != 0) {
      *error = "--script " + name + " names no open file";
      return -1;
    }
    return int(n);
  }
  if (stat(name.c_str(), &st) != 0) {
    *error = "cannot read the script " + name + ": " + std::strerror(errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode) && !IsNullDevice(st)) {
    *error = "--script " + name + " is " +
             (S_ISDIR(st.st_mode) ? "a directory" : S_ISFIFO(st.st_mode) ? "a named FIFO" : "a device or special file") +
             "; it takes a regular file, '-' (/dev/stdin) or an open pipe (/dev/fd/N)";
    return -1;
  }
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = "cannot read the script " + name + ": " + std::strerror(errno);
    return -1;
  }
  *own = true;
  return fd;
}

}  // namespace

bool ReadScriptFile(const std::string& name, std::vector<ScriptCommand>* commands, std::string* error) {
  bool own = false;
  const int fd = OpenScript(name, &own, error);
  if (fd < 0) return false;
  std::string text;
  struct stat st;
  bool ok = true;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ||
                               (S_ISCHR(st.st_mode) && (fd == STDIN_FILENO || IsNullDevice(st))))) {
    *error = "--script " + name + " is no regular file or pipe";
    ok = false;
  } else if (S_ISREG(st.st_mode) && st.st_size > kLargestScript) {
    *error = "the script " + name + " is larger than 16 MB";
    ok = false;
  } else {
    if (own) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ok = ReadWhole(fd, name, &text, error);
  }
  if (own) close(fd);
  return ok && ParseScript(text, commands, error);
}

}  // namespace host
