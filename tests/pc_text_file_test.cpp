// The DOS runtime's text files, as the help viewer reads its file: line ends,
// the end of the file, DOS names in any case, and handles given back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/machine.h"
#include "tests/support/temp_folder.h"

namespace {

// A machine whose DOS current directory is a folder of the test's own.
struct TextFilePc {
  TempFolder folder{"korvalin-text-file"};
  pc::Machine m{Config()};

  pc::MachineConfig Config() const {
    pc::MachineConfig config;
    config.current_directory = folder.Path();
    return config;
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder.File(name), std::ios::binary) << bytes;
  }
};

TEST(TextFiles, LinesEndAtCrAndTheFileAtCtrlZOrItsEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;  // lines read before the end is reported
  } cases[] = {
      {"crlf.txt", "one\r\ntwo\r\nlast\r\n", {"one", "two"}},
      {"cr.txt", "one\rtwo\rlast", {"one", "two"}},
      {"ctrlz.txt", "one\r\ntwo\r\n\x1A" "after\r\n", {"one"}},
      {"long.txt", std::string(300, 'x') + "\r\nnext\r\nend", {std::string(255, 'x'), "next"}},
      {"lf.txt", "a\nb\r\nc\r\n", {"a\nb"}},
  };
  TextFilePc pc;
  for (const Case& c : cases) {
    pc.Write(c.name, c.bytes);
    TextFile f;
    AssignText(f, c.name, 16);  // a small buffer: lines cross refills
    ASSERT_EQ(ResetText(f), 0) << c.name;
    std::vector<std::string> got;
    std::string line;
    for (;;) {
      ReadLine(f, line);
      if (EndOfText(f)) break;
      got.push_back(line);
    }
    EXPECT_EQ(got, c.lines) << c.name;
    EXPECT_EQ(CloseText(f), 0);
  }
  TextFile missing;
  AssignText(missing, "NOPE.HLP", 128);
  EXPECT_EQ(ResetText(missing), 2);
  EXPECT_NE(CloseText(missing), 0);
}

// The help viewer is left by an exception when the program ends at one of
// its prompts (a script used up, a signal): its open file must not stay open.
TEST(TextFiles, AFileWhoseProcedureEndsByAnExceptionGivesItsHandleBack) {
  TextFilePc pc;
  pc.Write("ZEB.HLP", "x\r\n");
  auto open_files = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto before = open_files();
  for (int i = 0; i < 20; ++i) {
    try {
      TextFile f;
      AssignText(f, "ZEB.HLP", 128);
      ASSERT_EQ(ResetText(f), 0);
      EndProgram(4);
    } catch (const pc::ProgramExit&) {
    }
  }
  EXPECT_EQ(open_files(), before);
}

TEST(TextFiles, DosNamesFindFilesInAnyCase) {
  TextFilePc pc;
  pc.Write("zeb.hlp", "x\r\ny\r\n");
  TextFile f;
  AssignText(f, "ZEB.HLP", 128);
  EXPECT_EQ(ResetText(f), 0);
  CloseText(f);
}

}  // namespace
