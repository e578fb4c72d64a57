// The input line on an emulated PC: editing, end keys, options, the
// remembered column, and the key reader's idle and click behaviour.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pc/console.h"
#include "tests/ui_fixture.h"

namespace {

constexpr int kX = 20, kY = 24;

struct Case {
  const char* name;
  std::optional<std::string> initial;  // EditLine with this text; else InputLine
  int width, options;
  std::vector<std::string> keys;
  std::string text;
  uint8_t last_key;
  int position = 0;  // when not 0: the cursor's position at the end (left with a key but Enter)
};

std::string Ae() { return Cp437Text("ä"); }

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"typed text is upper-cased", {}, 35, 30, {"h", "e", "l", "p", "Enter"}, "HELP", 13},
      {"F9 with nothing typed", {}, 35, 30, {"F9"}, "", 67},
      {"Alt-F1", {}, 35, 30, {"Alt-F1"}, "", 104},
      {"Esc keeps the typed text", {}, 35, 30, {"a", "b", "Esc"}, "AB", 27},
      {"Del blanks from the cursor", "ABCDEF", 35, 10, {"Right", "Right", "Del", "Enter"}, "AB", 13},
      {"Backspace at position 1", "ABC", 35, 10, {"Backspace", "Enter"}, "BC", 13},
      {"Backspace at position 3", "ABC", 35, 10, {"Right", "Right", "Backspace", "F1"}, "AC", 59, 2},
      {"Ctrl-Left from the first character of a word", "LOAD FILE", 35, 10,
       {"Right", "Right", "Right", "Right", "Right", "Ctrl-Left", "F1"}, "LOAD FILE", 59, 4},
      {"Ctrl-Left inside a word", "LOAD FILE", 35, 10,
       {"Right", "Right", "Right", "Right", "Right", "Ctrl-Left", "Ctrl-Left", "F1"}, "LOAD FILE", 59, 1},
      {"Tab to the next word", "LOAD FILE", 35, 10, {"Tab", "F1"}, "LOAD FILE", 59, 6},
      {"Tab at the last position ends", "AB", 3, 10, {"End", "Tab"}, "AB", 13},
      {"Ctrl-A and Ctrl-F move by words", "AB CD EF", 35, 10, {"Ctrl-F", "Ctrl-F", "Ctrl-A", "F1"}, "AB CD EF", 59, 5},
      {"Ctrl-Right at the last position goes on", "AB", 2, 10, {"End", "Ctrl-Right", "F2"}, "AB", 60, 2},
      {"insert mode shifts right", "ABC", 35, 10, {"Right", "X", "Enter"}, "AXBC", 13},
      {"overwrite mode replaces", "ABC", 35, 10, {"Ins", "Right", "X", "Enter"}, "AXC", 13},
      {"insert at the last position loses the last character", "ABC", 3, 10, {"Right", "X", "F1"}, "AXB", 59, 3},
      {"centre", "AB", 10, 10, {"Ctrl-C", "Enter"}, "    AB", 13},
      {"centre drops what lay behind the old text", "      AB", 8, 10, {"Ctrl-C", "Enter"}, "   AB", 13},
      {"Left at position 1 stays with option 10", "AB", 35, 30, {"Left", "x", "Enter"}, "XAB", 13},
      {"Left at position 1 ends without option 10", "AB", 35, 20, {"Left"}, "AB", 75},
      {"typed a-umlaut is upper-cased", {}, 35, 30, {"ä", "Enter"}, Cp437Text("Ä"), 13},
      {"a-umlaut in the text stays", Ae(), 35, 20, {"End", "b", "Enter"}, Ae() + "B", 13},
      {"the 35th character ends a 35-wide field", {}, 35, 30, std::vector<std::string>(35, "z"), std::string(35, 'Z'), 13},
      {"Right past the end", "AB", 2, 10, {"Right", "Right"}, "AB", 13},
      {"a width-1 field ends on its character", {}, 1, 0, {"q"}, "q", 13},
      {"one-key field", {}, 10, 320, {"q"}, "q", 0},
      {"control keys end", {}, 10, 0, {"a", "Ctrl-B"}, "a", 2},
      {"Ctrl-Z ends", {}, 10, 0, {"a", "Ctrl-Z"}, "a", 26},
      {"leading blanks removed", {}, 10, 80, {"Space", "Space", "a", "Enter"}, "a", 13},
      {"number is rounded", {}, 10, 5, {"1", "2", ".", "6", "Enter"}, "13", 13},
      {"not a number gives 0", {}, 10, 5, {"x", "Enter"}, "0", 13},
      {"negative number with exponent", {}, 10, 5, {"-", "2", ".", "5", "e", "1", "Enter"}, "-25", 13},
      {"half rounds away from zero", {}, 10, 5, {"-", "0", ".", "5", "Enter"}, "-1", 13},
      {"EditLine without typing keeps text beyond width", "ABCDEFGH", 4, 10, {"Enter"}, "ABCDEFGH", 13},
      {"typing drops text beyond width", "ABCDEFGH", 4, 10, {"Ins", "x", "Enter"}, "xBCD", 13},
      {"Home and End", "AB  ", 35, 10, {"End", "c", "Home", "d", "Enter"}, "dABc", 13},
      {"PgUp ends", {}, 35, 10, {"PgUp"}, "", 73},
      {"scrolling field keeps going at the end", {}, 3, 640, {"a", "b", "c", "d", "Enter"}, "cd", 13},
  };
  return cases;
}

TEST(InputLine, EditingAndEndKeys) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ToolkitPc pc;
    pc.Press(c.keys);
    std::string text = "junk";
    int remembered = 0;
    auto run = pc.Run([&] {
      if (c.initial) {
        text = *c.initial;
        EditLine(kX, kY, c.width, c.options, text);
      } else {
        InputLine(kX, kY, c.width, c.options, text);
      }
      remembered = RememberedColumn;
    });
    EXPECT_EQ(run, std::nullopt);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(LastKey, c.last_key);
    if (c.position) {
      EXPECT_EQ(remembered - kX, c.position);
    }
    // The field shows the final text.
    std::string shown;
    for (int i = 0; i < int(c.text.size()); ++i) shown += char(pc.Char(kX + i, kY));
    EXPECT_EQ(shown, c.text);
  }
}

TEST(InputLine, RememberedColumnAndReentry) {
  ToolkitPc pc;
  std::string text;
  pc.Press({"Right", "Right", "Right", "Right", "F1", "x", "Enter", "y", "F2"});
  pc.Run([&] { InputLine(kX, kY, 35, 30, text); });
  EXPECT_EQ(RememberedColumn, kX + 5);
  pc.Run([&] { InputLine(kX, kY, 35, 30, text); });
  EXPECT_EQ(text, "    X");
  EXPECT_EQ(RememberedColumn, 1);
  pc.Run([&] { InputLine(kX, kY, 35, 30, text); });
  EXPECT_EQ(text, "Y");

  pc.Press({"Right", "Right", "F1", "z", "Enter"});
  pc.Run([&] { InputLine(kX, kY, 35, 30, text); });
  pc.Run([&] {
    ResetInputColumn();
    InputLine(kX, kY, 35, 30, text);
  });
  EXPECT_EQ(text, "Z");

  // Left out of a field and back into it: the cursor goes behind the text.
  pc.Press({"Left", "q", "Enter"});
  pc.Run([&] {
    text = "AB";
    EditLine(kX, kY, 35, 20, text);
    EXPECT_EQ(ReentryOption(), 40);
    EditLine(kX, kY, 35, 20 + ReentryOption(), text);
  });
  EXPECT_EQ(text, "ABQ");
  EXPECT_EQ(ReentryOption(), 0);
}

TEST(InputLine, InsertModeIsKeptAcrossInputs) {
  ToolkitPc pc;
  std::string text;
  pc.Press({"Ins", "Enter", "x", "Enter"});
  pc.Run([&] { InputLine(kX, kY, 10, 0, text); });
  EXPECT_FALSE(InsertMode);
  pc.Run([&] {
    text = "AB";
    ResetInputColumn();
    EditLine(kX, kY, 10, 0, text);
  });
  EXPECT_EQ(text, "xB");
}

TEST(InputLine, CursorCellShapeAndRestore) {
  ToolkitPc pc;
  std::string text = "ABC";
  uint8_t start = 0, end = 0;
  int column = 0;
  pc.Keys({"Right"});
  pc.Run([&] {
    SetCursorAttribute(0x70);
    SetInputAttribute(0x1F);
    HideCursor();
    MoveCursor(5, 5);
    EditLine(kX, kY, 10, 0, text);
  });
  // The run stopped in the wait after Right: the cursor cell is position 2.
  EXPECT_EQ(pc.Attr(kX + 1, kY), 0x70);
  EXPECT_EQ(pc.Attr(kX, kY), 0x1F);
  EXPECT_EQ(pc.Attr(kX + 9, kY), 0x1F);
  pc.Keys({"Enter"});
  pc.Run([&] {
    ResetInputColumn();
    MoveCursor(5, 5);
    HideCursor();
    EditLine(kX, kY, 10, 0, text);
    GetCursorShape(start, end);
    column = CursorColumn();
  });
  EXPECT_EQ(start, 8);  // hidden again
  EXPECT_EQ(end, 0);
  EXPECT_EQ(column, 5);
}

TEST(InputLine, MarkersAndDisplayOnly) {
  ToolkitPc pc;
  std::string text = "AB";
  EXPECT_EQ(pc.Run([&] { EditLine(10, 3, 5, 160 + 1, text); }), std::nullopt);
  EXPECT_EQ(pc.Char(9, 3), '>');
  EXPECT_EQ(pc.Char(15, 3), '<');
  EXPECT_EQ(pc.Char(10, 3), 'A');
  EXPECT_EQ(pc.WaitsForInput(), 0u);

  EXPECT_EQ(pc.Run([&] { EditLine(1, 3, 5, 160, text); }), 1);
  EXPECT_EQ(LastToolkitError, 1);
}

TEST(InputLine, CentreKeyEqualToTabAcceptKeyIsError2) {
  ToolkitPc pc;
  std::string text = "keep";
  EXPECT_EQ(pc.Run([&] {
    TabAcceptKey = CentreKey;
    InputLine(kX, kY, 10, 0, text);
  }), 1);
  EXPECT_EQ(LastToolkitError, 2);
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(LastKey, KeyNone);
}

TEST(InputLine, EndKeysAndTranslation) {
  ToolkitPc pc;
  std::string text;
  pc.Press({"a", "+", "b", "-"});
  pc.Run([&] {
    SetKeyTranslation("ab", "xy");
    SetEndKeys("+");
    InputLine(kX, kY, 10, 0, text);
    EXPECT_EQ(text, "x");
    EXPECT_EQ(LastKey, 13);
    SetKeyTranslation("-", "+");
    ResetInputColumn();
    InputLine(kX, kY, 10, 0, text);
  });
  EXPECT_EQ(text, "b");
  EXPECT_EQ(LastKey, 13);
}

TEST(KeyReader, ClicksOncePerKeyPressAndRunsIdleTasks) {
  static int idle_runs;
  idle_runs = 0;
  ToolkitPc pc;
  std::string text;
  pc.Press({"a", "F1"});
  size_t waits = pc.WaitsForInput();
  pc.Run([&] {
    SetIdleTask([] { ++idle_runs; }, 3, 1);
    InputLine(kX, kY, 10, 0, text);
  });
  EXPECT_EQ(pc.WaitsForInput() - waits, 2u);
  EXPECT_EQ(idle_runs, 2);
  EXPECT_EQ(pc.Tones(), "100/5 100/5");
}

TEST(KeyReader, FlushAndWaitKeyDiscardEverything) {
  ToolkitPc pc;
  bool waiting = true;
  uint8_t last = 0;
  pc.Keys({"x"});
  pc.Run([&] {
    pc.Machine().PushKey(0x3B00);  // F1 already in the buffer
    pc.Machine().PushKey(0x1E61);
    LastKey = 77;
    WaitKey();
    waiting = KeyWaiting();
    last = LastKey;
  });
  EXPECT_FALSE(waiting);
  EXPECT_EQ(last, 77);
  EXPECT_EQ(pc.WaitsForInput(), 1u);
}

}  // namespace
