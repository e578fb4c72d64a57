// A test PC for the help viewer: a help file written from lines into a
// folder of its own, which is the emulated current directory, and the toolkit
// started with "ZEB.HLP" as the help file name.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "help/help.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pc.h"
#include "ui/veska.h"

// A folder for a help file of the test's own.
class HelpFolder : public TempFolder {
 public:
  HelpFolder() : TempFolder("korvalin-help") {}
  // Lines are UTF-8 and go into the file as code page 437.
  void Write(const std::vector<std::string>& lines, std::string_view line_end = "\r\n") {
    std::ofstream out(File("ZEB.HLP"), std::ios::binary);
    for (const std::string& line : lines) out << Cp437Text(line) << line_end;
  }
};

struct HelpPc : TestPc {
  explicit HelpPc(const std::string& help_dir) : TestPc(TestPcOptions{.profile = "", .help_dir = help_dir}) {
    EXPECT_EQ(Run([] {
                ToolkitStart();
                SetHelpFile("ZEB.HLP");
              }),
              std::nullopt);
  }
  // Queues a mix of key names and, written as "type:TEXT", typed text.
  void Queue(const std::vector<std::string>& inputs) {
    for (const std::string& in : inputs) {
      if (in.rfind("type:", 0) == 0)
        Type(in.substr(5));
      else
        Keys({in});
    }
  }
  // Opens the viewer with `term` after queuing `inputs`. -4: the viewer is
  // still waiting at a prompt (its screen is kept); nullopt: it has closed.
  std::optional<int> Show(const std::string& term, const std::vector<std::string>& inputs = {}) {
    Queue(inputs);
    return Run([&] { ShowHelp(term); });
  }
  std::string Cells(int from, int row, int count) {
    std::string s;
    for (int c = from; c < from + count; ++c) s += char(Char(c, row));
    return s;
  }
};
