#include "host/output/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "pc/harddisk/disk_image.h"

namespace host {

namespace fs = std::filesystem;

namespace {

std::vector<std::string>& ProtectedImages() {
  static std::vector<std::string> images;
  return images;
}

std::vector<OutputFile*>& OpenOutputs() {
  static std::vector<OutputFile*> open;
  return open;
}

// Where `path` leads after every link, also for a file not there yet (a
// link to it may already exist); empty for a loop.
std::string Resolve(const std::string& path) {
  fs::path p = path;
  for (int hops = 0;; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
    if (hops == 40) return {};
    fs::path target = fs::read_symlink(p, ec);
    if (ec) return {};
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(p, ec);
  return ec ? std::string() : resolved.string();
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool has_a = stat(a.c_str(), &sa) == 0, has_b = stat(b.c_str(), &sb) == 0;
  if (has_a && has_b) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (has_a || has_b) return false;
  const std::string ra = Resolve(a);
  return !ra.empty() && ra == Resolve(b);
}

namespace {

// The descriptor a path such as /dev/stdout or /dev/fd/3 stands for; -1 for
// any other path. Reopening it would start at offset 0 of whatever the shell
// redirected there.
int DescriptorPath(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t n = std::strlen(prefix);
    if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 9) continue;
    if (!std::all_of(path.begin() + long(n), path.end(), [](char c) { return c >= '0' && c <= '9'; })) return -1;
    return std::stoi(path.substr(n));
  }
  return -1;
}

std::string Why(const std::string& path, int err) { return "cannot write " + path + ": " + std::strerror(err); }

// The refusal of an output named `path` whose target `file` (where the name
// leads, or the file it displaced) is a disk image; empty when it is none.
std::string ImageRefusal(const std::string& path, const std::string& file) {
  const std::string what = pc::ImageAtPath(file);
  if (what.empty()) return {};
  std::error_code ec;
  const bool link = fs::is_symlink(fs::symlink_status(path, ec));
  return "cannot write " + path + ": " + (link ? Resolve(path) : std::string("it")) + " is " + what;
}

}  // namespace

void ProtectImage(const std::string& path) { ProtectedImages().push_back(path); }

void ForgetProtectedImages() { ProtectedImages().clear(); }

bool CheckOutputPath(const std::string& path, std::string* error, OutputTarget target) {
  if (path.empty()) {
    *error = "an output file needs a name";
    return false;
  }
  for (const std::string& image : ProtectedImages()) {
    if (SameFile(path, image)) {
      *error = "cannot write " + path + ": it is the disk image " + image;
      return false;
    }
  }
  const std::string resolved = Resolve(path);
  if (resolved.empty()) {
    *error = Why(path, ELOOP);
    return false;
  }
  struct stat st;
  if (stat(resolved.c_str(), &st) != 0) {
    // A new file: its directory must be there.
    std::string dir = fs::path(resolved).parent_path().string();
    struct stat d;
    if (stat(dir.empty() ? "." : dir.c_str(), &d) != 0) {
      *error = Why(path, errno);
      return false;
    }
    if (!S_ISDIR(d.st_mode)) {
      *error = Why(path, ENOTDIR);
      return false;
    }
    return true;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = Why(path, EISDIR);
    return false;
  }
  if (!S_ISREG(st.st_mode) && target == OutputTarget::RegularOnly) {
    *error = "cannot write " + path + ": not a regular file";
    return false;
  }
  // Any other image (another run's, or one that is idle) is never replaced.
  if (S_ISREG(st.st_mode))
    if (std::string refusal = ImageRefusal(path, resolved); !refusal.empty()) {
      *error = refusal;
      return false;
    }
  return true;
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const std::string& path, std::string* error, OutputTarget target) {
  Abandon();
  if (!CheckOutputPath(path, error, target)) return false;
  path_ = path;
  write_errno_ = 0;
  const int descriptor = DescriptorPath(path);
  const std::string resolved = Resolve(path);
  struct stat st;
  const bool exists = stat(resolved.c_str(), &st) == 0;
  if (descriptor >= 0 || (exists && !S_ISREG(st.st_mode))) {
    direct_ = true;
    if (descriptor >= 0) {
      fd_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    } else {
      // A pipe without a reader is refused rather than waited for.
      fd_ = open(resolved.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    }
    if (fd_ < 0) {
      *error = errno == ENXIO ? "cannot write " + path + ": no process reads from it" : Why(path, errno);
      return false;
    }
  } else {
    direct_ = false;
    if (!file_.Create(resolved, exists ? (st.st_mode & 07777) : 0666, error)) return false;
    fd_ = file_.fd();
  }
  OpenOutputs().push_back(this);
  return true;
}

bool OutputFile::Write(const void* data, size_t bytes, std::string* error) {
  if (write_errno_ == 0 && fd_ < 0) write_errno_ = EBADF;
  const char* p = static_cast<const char*>(data);
  while (write_errno_ == 0 && bytes > 0) {
    ssize_t n = write(fd_, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd wait{fd_, POLLOUT, 0};
      poll(&wait, 1, -1);
      continue;
    }
    if (n <= 0) {
      write_errno_ = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    bytes -= size_t(n);
  }
  if (write_errno_ == 0) return true;
  if (error) *error = Why(path_, write_errno_);
  return false;
}

std::FILE* OutputFile::Stream() {
  if (!stream_ && fd_ >= 0) {
    // Through Write, so that the stream's failures keep their reason.
    cookie_io_functions_t io{};
    io.write = [](void* self, const char* data, size_t n) -> ssize_t {
      return static_cast<OutputFile*>(self)->Write(data, n, nullptr) ? ssize_t(n) : -1;
    };
    stream_ = fopencookie(this, "w", io);
  }
  return stream_;
}

bool OutputFile::CloseStream(std::string* error) {
  if (!stream_) return true;
  std::fclose(stream_);
  stream_ = nullptr;
  if (write_errno_ == 0) return true;
  *error = Why(path_, write_errno_);
  return false;
}

bool OutputFile::Commit(std::string* error) {
  if (fd_ < 0) {
    *error = Why(path_, EBADF);
    return false;
  }
  bool ok = CloseStream(error);
  if (ok && write_errno_ != 0) {
    *error = Why(path_, write_errno_);
    ok = false;
  }
  std::erase(OpenOutputs(), this);
  if (direct_) {
    if (close(fd_) != 0 && ok) {
      *error = Why(path_, errno);
      ok = false;
    }
  } else if (ok) {
    // Whatever became of the target since it was checked: an image stays.
    const std::string path = path_;
    ok = file_.Publish(error, [&path](const std::string& file) { return ImageRefusal(path, file); });
  } else {
    file_.Discard();
  }
  fd_ = -1;
  return ok;
}

void OutputFile::Abandon() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  std::erase(OpenOutputs(), this);
  if (direct_ && fd_ >= 0) close(fd_);
  file_.Discard();
  fd_ = -1;
}

bool WriteOutputFile(const std::string& path, const std::string& content, std::string* error, OutputTarget target) {
  OutputFile out;
  return out.Open(path, error, target) && out.Write(content, error) && out.Commit(error);
}

void CommitOpenOutputs() {
  while (!OpenOutputs().empty()) {
    std::string error;
    if (!OpenOutputs().back()->Commit(&error))
      std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, error.c_str());
  }
}

}  // namespace host
