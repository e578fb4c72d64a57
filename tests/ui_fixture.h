// The toolkit's test PC: an emulated PC without a disk on which ToolkitStart
// has run, with a few ways to look at the screen.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_pc.h"
#include "ui/veska.h"

struct ToolkitPc : TestPc {
  explicit ToolkitPc(TestPcOptions options = {.profile = ""}) : TestPc(options) {
    EXPECT_EQ(Run(ToolkitStart), std::nullopt);
  }
  // Code page 437 characters of `count` cells from (from, row).
  std::string Cells(int from, int row, int count) {
    std::string s;
    for (int c = from; c < from + count; ++c) s += char(Char(c, row));
    return s;
  }
  void Press(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) Keys({k});
  }
};
