// A folder of the fuzz process's own under TMPDIR for the files a target
// hands to the code under test; it goes when the process ends.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::string& ScratchFolder() {
  static std::string folder;
  if (folder.empty()) {
    folder = (std::filesystem::temp_directory_path() / "korvalin-fuzz-XXXXXX").string();
    if (!mkdtemp(folder.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
  }
  return folder;
}

inline std::string ScratchPath(const std::string& name) { return ScratchFolder() + "/" + name; }
