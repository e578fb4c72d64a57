// Fuzz target: a help file, through the help viewer that reads it line by
// line, with a few keys at its prompts.
//
// Input: one byte, the number of keys (low four bits) and the file buffer
// size (high four bits); one byte per key, picking from the keys the viewer
// answers to; the term to look up, up to a newline (empty: the overview);
// then the file.
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "help/help.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pc.h"
#include "ui/veska.h"

namespace {

// The help file, for as long as the process runs.
const TempFolder scratch("korvalin-fuzz");

constexpr std::string_view kKeys[] = {"Enter", "Esc", "F1", "PgDn", "Backspace", "Home", "a", "#"};
constexpr unsigned kBufferSizes[] = {128, 1, 2, 3, 7, 64, 255, 256, 512, 1000, 4096, 13, 80, 127, 129, 300};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t keys = std::min<size_t>(input[0] & 15, input.size() - 1);
  const unsigned buffer = kBufferSizes[uint8_t(input[0]) >> 4];
  const std::string_view picks = input.substr(1, keys);
  input.remove_prefix(1 + keys);
  const size_t newline = input.find('\n');
  std::string term(input.substr(0, newline));
  input.remove_prefix(newline == std::string_view::npos ? input.size() : newline + 1);
  if (term.empty()) term.push_back('?');

  {
    std::ofstream out(scratch.File("ZEB.HLP"), std::ios::binary | std::ios::trunc);
    out.write(input.data(), std::streamsize(input.size()));
  }
  TestPc pc(TestPcOptions{.profile = "", .help_dir = scratch.Path()});
  pc.Run([buffer] {
    ToolkitStart();
    SetHelpFile("ZEB.HLP");
    SetHelpBufferSize(buffer);
  });
  for (char pick : picks) pc.Keys({kKeys[uint8_t(pick) % std::size(kKeys)]});
  pc.Run([&] { ShowHelp(term); });
  return 0;
}
