#include "tests/support/temp_folder.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

TempFolder::TempFolder(const std::string& prefix) {
  std::string name = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a temporary folder for " + prefix);
  path_ = name;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
