// The toolkit's test PC: an emulated PC without a disk on which ToolkitStart
// has run, with a few ways to look at the screen.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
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
  // The speaker's tones from now on, as "hz/ms hz/ms ..." once Tones() is read.
  void TraceTones() { Machine().OpenTrace(Folder() + "/trace.jsonl"); }
  std::string Tones() {
    Machine().FlushTrace();
    std::ifstream in(Folder() + "/trace.jsonl");
    std::string tones;
    for (std::string line; std::getline(in, line);) {
      unsigned hz = 0, ms = 0;
      size_t at = line.find("\"tone_hz\":");
      if (at == std::string::npos) continue;
      if (std::sscanf(line.c_str() + at, "\"tone_hz\":%u,\"duration_ms\":%u", &hz, &ms) == 2)
        tones += (tones.empty() ? "" : " ") + std::to_string(hz) + "/" + std::to_string(ms);
    }
    return tones;
  }
};
