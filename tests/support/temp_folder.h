// A folder of a test's own under TMPDIR, so that tests running in parallel
// never share a file; it goes, with everything in it, when its owner goes.
#pragma once
#include <string>

class TempFolder {
 public:
  // The folder's name begins with `prefix` (so a leftover names its test).
  explicit TempFolder(const std::string& prefix = "korvalin-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  // The path of `name` inside the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
