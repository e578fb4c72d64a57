#include "tests/support/test_trace.h"

#include <fstream>
#include <stdexcept>

TestTrace::TestTrace(pc::Machine& m, const std::string& path)
    : machine_(m), path_(path), file_(std::fopen(path.c_str(), "w")) {
  if (!file_) throw std::runtime_error("cannot write the trace file " + path);
  machine_.UseTrace(file_);
}

TestTrace::~TestTrace() {
  machine_.UseTrace(nullptr);
  std::fclose(file_);
}

std::vector<std::string> TestTrace::Lines() {
  machine_.FlushTrace();
  std::ifstream in(path_);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
