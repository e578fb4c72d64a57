// A file that appears whole or not at all. It is written without a name
// (O_TMPFILE) in the directory of its target and only given the target's
// name when complete, so neither a failed write (a full disk, `ulimit -f`)
// nor a process killed at any moment leaves half a file or a stray
// temporary one behind, and the old file keeps its contents until then.
// Where the file system has no unnamed files, a temporary name beside the
// target stands in, removed on every path this process survives.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>

namespace pc {

class NewFile {
 public:
  NewFile() = default;
  ~NewFile();  // not published: the data is dropped
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // `target` names the file to be; its directory must exist.
  bool Create(const std::string& target, mode_t mode, std::string* error);
  int fd() const { return fd_; }
  // Closes the file and puts it in place of `target`; false (with the host's
  // reason) and nothing changed when the data did not all reach the file.
  bool Publish(std::string* error);
  // The same, but a file the target's name leads to at that moment is first
  // shown to `keep`: when it answers with a reason (a whole line), that file
  // stays as it is and the reason is the error. The file that is replaced is
  // the one shown: the two change places in one step and are checked after.
  using KeepCheck = std::function<std::string(const std::string& path)>;
  bool Publish(std::string* error, const KeepCheck& keep);
  void Discard();

 private:
  bool Name(std::string* error);
  bool Replace(std::string* error, const KeepCheck& keep);

  std::string target_;
  std::string temp_;  // the stand-in name, when the file has one
  int fd_ = -1;
};

}  // namespace pc
