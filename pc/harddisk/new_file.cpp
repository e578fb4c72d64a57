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

bool NewFile::Publish(std::string* error) { return Publish(error, nullptr); }

bool NewFile::Publish(std::string* error, const KeepCheck& keep) {
  if (!Name(error)) return false;
  if (close(fd_) != 0) {
    fd_ = -1;
    *error = "cannot write " + target_ + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  fd_ = -1;
  if (!Replace(error, keep)) {
    Discard();
    return false;
  }
  temp_.clear();
  return true;
}

// An unnamed file gets a name beside the target for the one moment before it
// replaces it: linkat cannot replace an existing file.
bool NewFile::Name(std::string* error) {
  if (fd_ < 0) {
    *error = "cannot write " + target_ + ": " + std::strerror(EBADF);
    Discard();
    return false;
  }
  if (!temp_.empty()) return true;
  std::string named = TempNameFor(target_);
  std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    *error = "cannot write " + target_ + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  temp_ = named;
  return true;
}

// temp_ takes the target's name. With `keep`: a new name is taken only where
// none stands (RENAME_NOREPLACE); an existing file is asked first, then
// exchanged with the new one in one step and asked again as the file that
// was really displaced, and put back if it must stay. A file system without
// these renames gets the question just before a plain rename.
bool NewFile::Replace(std::string* error, const KeepCheck& keep) {
  auto fail = [&](int err) {
    *error = "cannot write " + target_ + ": " + std::strerror(err);
    return false;
  };
  if (!keep) return rename(temp_.c_str(), target_.c_str()) == 0 || fail(errno);
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) break;
    if (errno != EEXIST) return fail(errno);
    if (std::string why = keep(target_); !why.empty()) {
      *error = why;
      return false;
    }
    if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile: take the name anew
      if (errno == EINVAL || errno == ENOSYS) break;
      return fail(errno);
    }
    // temp_ now names the file that stood at the target.
    if (std::string why = keep(temp_); !why.empty()) {
      if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
        // It cannot go back: it keeps the name beside, never unlinked.
        *error = why + " (it stays as " + temp_ + ": " + std::strerror(errno) + ")";
        temp_.clear();
        return false;
      }
      *error = why;
      return false;
    }
    unlink(temp_.c_str());
    return true;
  }
  struct stat st;
  if (lstat(target_.c_str(), &st) == 0)
    if (std::string why = keep(target_); !why.empty()) {
      *error = why;
      return false;
    }
  return rename(temp_.c_str(), target_.c_str()) == 0 || fail(errno);
}

void NewFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace pc
