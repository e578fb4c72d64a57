// The files the program writes beside its disk images: the trace, screen
// dumps, the report, screenshots, exported raw images.
//
// No output may land on a disk image. Every image the run has open or is
// about to create is named to ProtectImage first; an output path that is
// the same file (device and inode, after following links; for a file not
// there yet, the same place) is refused before anything is written.
//
// A regular file, or one that does not exist yet, is written as a NewFile
// and put in place only when complete, so a failed write (a full disk,
// `ulimit -f`) leaves the old file as it was. Other targets are written
// directly: /dev/stdout and /dev/fd/N go to the open descriptor itself, a
// pipe or a device is opened without waiting for a reader. A directory is
// refused.
//
// A run that ends without running destructors (the power failure's
// std::_Exit) calls CommitOpenOutputs() first, so what was written so far
// still reaches its file.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include "pc/harddisk/new_file.h"

namespace host {

// Whether two paths name one file: the same device and inode after links,
// or, for files not there yet, the same place.
bool SameFile(const std::string& a, const std::string& b);

// An image of this run: open now or created at `path` later.
void ProtectImage(const std::string& path);
void ForgetProtectedImages();

enum class OutputTarget {
  Any,          // a regular file, a new one, or a stream such as /dev/stdout or a pipe
  RegularOnly,  // a regular file or a new one (an exported raw image)
};

// Whether `path` may take an output; one line in *error if not. OutputFile
// asks this itself; a caller asks early to refuse a run before it starts.
bool CheckOutputPath(const std::string& path, std::string* error, OutputTarget target = OutputTarget::Any);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // not committed: the target stays as it was
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open(const std::string& path, std::string* error, OutputTarget target = OutputTarget::Any);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  int fd() const { return fd_; }
  // A stdio stream on the file for writers that go line by line (the
  // trace); it belongs to the OutputFile.
  std::FILE* Stream();
  bool Write(const void* data, size_t bytes, std::string* error);
  bool Write(const std::string& text, std::string* error) { return Write(text.data(), text.size(), error); }
  // Flushes and puts the file in place; false with the host's reason
  // ("No space left on device") when not all of it reached the file.
  bool Commit(std::string* error);
  void Abandon();

 private:
  bool CloseStream(std::string* error);

  std::string path_;
  int fd_ = -1;
  bool direct_ = false;
  int write_errno_ = 0;  // the first failed write
  std::FILE* stream_ = nullptr;
  pc::NewFile file_;
};

// The whole of `content` into `path` through an OutputFile.
bool WriteOutputFile(const std::string& path, const std::string& content, std::string* error,
                     OutputTarget target = OutputTarget::Any);

// Commits every OutputFile still open; errors go to standard error.
void CommitOpenOutputs();

}  // namespace host
