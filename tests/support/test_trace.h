// The machine's trace for a test: written into a file of the test's own and
// read back line by line. (The korvalin command writes its trace through an
// output file of the Linux side; a test only needs the lines.)
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "pc/machine.h"

class TestTrace {
 public:
  // From now on `m` traces into `path`; throws when the file cannot be made.
  TestTrace(pc::Machine& m, const std::string& path);
  ~TestTrace();  // the machine stops tracing
  TestTrace(const TestTrace&) = delete;
  TestTrace& operator=(const TestTrace&) = delete;

  // Every line written so far.
  std::vector<std::string> Lines();

 private:
  pc::Machine& machine_;
  std::string path_;
  std::FILE* file_;
};
