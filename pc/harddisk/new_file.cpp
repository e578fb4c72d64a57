#include "pc/harddisk/new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {

namespace {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside the target that no other process picks.
std::string TempNameFor(const std::string& target) {
  static unsigned counter = 0;
  return target + ".new-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

NewFile::~NewFile() { Discard(); }

bool NewFile::Create(const std::string& target, mode_t mode, std::string* error) {
  Discard();
  target_ = target;
  fd_ = open(DirectoryOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd_ >= 0) return true;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    *error = "cannot create " + target + ": " + std::strerror(errno);
    return false;
  }
  temp_ = TempNameFor(target);
  fd_ = open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd_ < 0) {
    *error = "cannot create " + target + ": " + std::strerror(errno);
    temp_.clear();
    return false;
  }
  return true;
}

bool NewFile::Publish(std::string* error) {
  auto fail = [&](int err) {
    *error = "cannot write " + target_ + ": " + std::strerror(err);
    Discard();
    return false;
  };
  if (fd_ < 0) return fail(EBADF);
  if (temp_.empty()) {
    // An unnamed file gets a name beside the target for the one moment
    // before it replaces it: linkat cannot replace an existing file.
    std::string named = TempNameFor(target_);
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) != 0) return fail(errno);
    temp_ = named;
  }
  if (close(fd_) != 0) {
    fd_ = -1;
    return fail(errno);
  }
  fd_ = -1;
  if (rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
  temp_.clear();
  return true;
}

void NewFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace pc
