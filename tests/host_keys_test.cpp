// Key names and terminal byte sequences as PC keyboard BIOS key words.
#include <gtest/gtest.h>

#include "host/frontend/keys.h"
#include "host/terminal/key_decoder.h"

namespace {

TEST(KeyNames, ProduceTheKeyboardBiosWords) {
  struct Case {
    const char* name;
    uint16_t word;
  } cases[] = {
      {"F1", 0x3B00},        {"f10", 0x4400},       {"Shift-F1", 0x5400},  {"Ctrl-F1", 0x5E00},
      {"Alt-F1", 0x6800},    {"Alt-F10", 0x7100},   {"Esc", 0x011B},       {"Enter", 0x1C0D},
      {"Tab", 0x0F09},       {"Backspace", 0x0E08}, {"Space", 0x3920},     {"Left", 0x4B00},
      {"Ctrl-Left", 0x7300}, {"Ctrl-PgUp", 0x8400}, {"Del", 0x5300},       {"Ctrl-A", 0x1E01},
      {"Ctrl-Z", 0x2C1A},    {"Alt-A", 0x1E00},     {"Alt-1", 0x7800},     {"Alt-0", 0x8100},
      {"a", 0x1E61},         {"A", 0x1E41},         {"5", 0x0635},         {"$", 0x0524},
      {"ä", 0x0084},
  };
  for (const Case& c : cases) {
    auto w = host::KeyWordByName(c.name);
    ASSERT_TRUE(w) << c.name;
    EXPECT_EQ(*w, c.word) << c.name;
  }
  for (const char* bad : {"F11", "Alt-F0", "Foo", "Ctrl-1", "ab", "Shift-X"}) EXPECT_FALSE(host::KeyWordByName(bad)) << bad;
}

TEST(TerminalKeys, DecodeAsXtermVteTmuxAndTheLinuxConsoleSendThem) {
  struct Case {
    const char* bytes;
    std::vector<uint16_t> keys;
  } cases[] = {
      {"\x1bOP", {0x3B00}},                 // F1 (xterm, VTE, tmux)
      {"\x1bOS", {0x3E00}},                 // F4
      {"\x1b[15~", {0x3F00}},               // F5
      {"\x1b[21~", {0x4400}},               // F10
      {"\x1b[1;3P", {0x6800}},              // Alt-F1
      {"\x1b[1;2Q", {0x5500}},              // Shift-F2
      {"\x1b[1;5R", {0x6000}},              // Ctrl-F3
      {"\x1b[17;3~", {0x6D00}},             // Alt-F6
      {"\x1bO1;3P", {0x6800}},              // Alt-F1, SS3 with a parameter
      {"\x1bO3P", {0x6800}},                // Alt-F1, old xterm
      {"\x1b\x1bOP", {0x6800}},             // Alt-F1 as a meta prefix
      {"\x1b[[A", {0x3B00}},                // F1 on the Linux console
      {"\x1b[[E", {0x3F00}},                // F5 on the Linux console
      {"\x1b[11~", {0x3B00}},               // F1 (rxvt)
      {"\x1b[D", {0x4B00}},                 // Left
      {"\x1bOC", {0x4D00}},                 // Right (application mode)
      {"\x1b[1;5D", {0x7300}},              // Ctrl-Left
      {"\x1b[1;5C", {0x7400}},              // Ctrl-Right
      {"\x1bOd", {0x7300}},                 // Ctrl-Left (rxvt)
      {"\x1bOc", {0x7400}},                 // Ctrl-Right (rxvt)
      {"\x1b[13^", {0x6000}},               // Ctrl-F3 (rxvt)
      {"\x1b[H", {0x4700}},                 // Home
      {"\x1b[4~", {0x4F00}},                // End
      {"\x1b[2~", {0x5200}},                // Ins
      {"\x1b[3~", {0x5300}},                // Del
      {"\x1b[5~\x1b[6~", {0x4900, 0x5100}}, // PgUp, PgDn
      {"\x1b", {0x011B}},                   // a lone Esc, once the input pauses
      {"\x1bx", {0x2D00}},                  // Alt-X
      {"\x1b" "3", {0x7A00}},               // Alt-3
      {"ab\r", {0x1E61, 0x3062, 0x1C0D}},
      {"\x7f\t", {0x0E08, 0x0F09}},         // Backspace, Tab
      {"\x01\x06", {0x1E01, 0x2106}},       // Ctrl-A, Ctrl-F
      {"\xc3\xa4", {0x0084}},               // ä in UTF-8
      {"\x1d" "1\x1d" "0", {0x3B00, 0x4400}},       // the second way: F1, F10
      {"\x1d" "a6\x1d" "s2\x1d" "c3", {0x6D00, 0x5500, 0x6000}},
      {"\x1d" "e\x1d" "i\x1d" "d", {0x011B, 0x5200, 0x5300}},
  };
  for (const Case& c : cases) EXPECT_EQ(host::DecodeTerminalKeys(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

TEST(TerminalKeys, ASequenceSplitAcrossReadsIsHeldUntilComplete) {
  host::KeyDecoder d;
  d.Feed("\x1b[1");
  EXPECT_FALSE(d.Next());
  d.Feed("7;3~");
  EXPECT_EQ(d.Next(), uint16_t(0x6D00));
  d.Feed("\x1b");
  EXPECT_FALSE(d.Next());
  d.Flush();
  EXPECT_EQ(d.Next(), uint16_t(0x011B));
}

TEST(TerminalKeys, APauseAfterCtrlRightBracketDoesNotLoseTheSecondKey) {
  host::KeyDecoder d;
  d.Feed("\x1d");
  EXPECT_FALSE(d.AwaitsPause());  // no escape delay runs out on it
  d.Flush();                      // the typist pauses
  d.Feed("6");
  EXPECT_EQ(d.Next(), uint16_t(0x4000));  // F6
  d.Feed("\x1d" "a");
  d.Flush();
  d.Feed("3");
  EXPECT_EQ(d.Next(), uint16_t(0x6A00));  // Alt-F3
  EXPECT_FALSE(d.Next());
}

}  // namespace
