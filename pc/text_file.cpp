// The DOS runtime's sequential text files, as the help viewer reads ZEB.HLP:
// a file is found by its DOS name (in any case) in the emulated current
// directory and read through a buffer of the size the program gives, line by
// line; a line ends with CR (a LF after it is skipped), the file with Ctrl-Z
// or its physical end. Opening, reading a line and asking for the end are
// calls into the hardware, as every DOS call is.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "pc/console.h"
#include "pc/machine.h"

namespace {

pc::Machine& M() { return pc::Machine::Current(); }

// DOS names are not case sensitive: find the directory entry that matches.
std::string ResolveDosName(const std::string& dir, std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  std::string exact = dir + "/" + name;
  if (access(exact.c_str(), F_OK) == 0 || name.find('/') != std::string::npos) return exact;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcasecmp(e->d_name, name.c_str()) == 0) {
        std::string found = dir + "/" + e->d_name;
        closedir(d);
        return found;
      }
    }
    closedir(d);
  }
  return exact;
}

// The next byte of the file, or -1 at its physical end.
int Peek(TextFile& f) {
  if (f.Pos >= f.Buffer.size()) {
    f.Buffer.assign(f.BufferSize, '\0');
    ssize_t n = read(f.Handle, f.Buffer.data(), f.BufferSize);
    f.Buffer.resize(n > 0 ? size_t(n) : 0);
    f.Pos = 0;
    if (n <= 0) return -1;
  }
  return uint8_t(f.Buffer[f.Pos]);
}

}  // namespace

void AssignText(TextFile& f, std::string_view name, uint32_t buffer_size) {
  if (f.Handle >= 0) CloseText(f);
  f.Name = std::string(name);
  f.BufferSize = buffer_size ? buffer_size : 128;
}

int ResetText(TextFile& f) {
  M().Touch();
  if (f.Handle >= 0) CloseText(f);
  std::string path = ResolveDosName(M().Config().current_directory, f.Name);
  // Not blocking on a FIFO; a directory or a device is no file to DOS
  // (access denied), though Linux would open it, and neither is a file of a
  // size DOS never had (read for ever).
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? 2 : 5;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxTextFileBytes) {
    close(fd);
    return 5;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  f.Handle = fd;
  f.Buffer.clear();
  f.Pos = 0;
  f.AtEnd = false;
  return 0;
}

void ReadLine(TextFile& f, std::string& line) {
  M().Touch();
  line.clear();
  if (f.Handle < 0 || f.AtEnd) return;
  for (;;) {
    int c = Peek(f);
    if (c < 0 || c == 26) {
      f.AtEnd = true;
      return;
    }
    ++f.Pos;
    if (c == 13) {
      if (Peek(f) == 10) ++f.Pos;
      return;
    }
    if (line.size() < 255) line += char(c);
  }
}

bool EndOfText(TextFile& f) {
  M().Touch();
  if (f.Handle < 0 || f.AtEnd) return true;
  int c = Peek(f);
  if (c < 0 || c == 26) f.AtEnd = true;
  return f.AtEnd;
}

TextFile::~TextFile() { CloseText(*this); }

int CloseText(TextFile& f) {
  if (f.Handle < 0) return 6;
  close(f.Handle);
  f.Handle = -1;
  f.Buffer.clear();
  f.Pos = 0;
  return 0;
}
