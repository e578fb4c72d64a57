// Toolkit start-up, its settings and the toolkit error box.
#include <gtest/gtest.h>

#include <string>

#include "pc/console.h"
#include "tests/ui_fixture.h"

namespace {

TEST(Identification, KeywordsInAnyCaseEndWithCode0) {
  for (const char* argument : {"VESKA", "veska", "*fs*", "*FS*", "Key"}) {
    TestPc pc({.profile = "", .dos_argument = argument});
    EXPECT_EQ(pc.Run(ToolkitStart), 0) << argument;
    EXPECT_EQ(pc.Row(3).substr(0, 37), "VESKA text-mode toolkit, version 2.10");
    EXPECT_EQ(pc.Row(2).substr(0, 10), std::string(10, ' '));  // the empty line
  }
  for (const char* argument : {"D:", "VESKAX", ""}) {
    TestPc pc({.profile = "", .dos_argument = argument});
    EXPECT_EQ(pc.Run(ToolkitStart), std::nullopt) << argument;
  }
}

// A start gives every setting its start-up value, whatever an earlier run
// changed: the input line inserts, centres on Ctrl-C, ends only on its own
// keys, clicks and shows the field bright white, as the console writes; an
// error shows its box and halts.
TEST(ToolkitStart, StartsWithTheSameSettingsWhateverAnEarlierRunChanged) {
  ToolkitPc pc;
  pc.Run([] {
    TextAttribute = 0x4F;
    InsertMode = false;
    CentreKey = 1;
    SetEndKeys("a");
    KeyClickEnabled = false;
    SetInputAttribute(0x1E);
    ErrorBoxEnabled = false;
    HaltOnError = false;
    ToolkitStart();
  });
  std::string text = "BC";
  pc.Press({"a", "Ctrl-C", "Enter"});
  pc.Run([&] {
    EditLine(10, 5, 10, 10, text);
    MoveCursor(1, 7);
    WriteText("x");
  });
  EXPECT_EQ(text, "   aBC");
  EXPECT_EQ(LastKey, KeyEnter);
  EXPECT_EQ(pc.Tones(), "100/5 100/5 100/5");
  for (int column = 10; column < 20; ++column) EXPECT_EQ(pc.Attr(column, 5), 15) << column;
  EXPECT_EQ(pc.Char(1, 7), 'x');
  EXPECT_EQ(pc.Attr(1, 7), 15);
  EXPECT_EQ(pc.Run([] { RaiseToolkitError(3); }), 1);
  EXPECT_NE(pc.Row(16).find("VeskaError #  3"), std::string::npos);
}

TEST(ToolkitStart, TakesItsBlocksFromTheHeap) {
  // 96 KB go to the program itself; the toolkit needs about 54 KB of the rest.
  TestPc pc({.profile = "", .dos_memory_kb = 96 + 50});
  EXPECT_EQ(pc.Run(ToolkitStart), 203);
}

TEST(Settings, HelpFileAndBufferSize) {
  ToolkitPc pc;
  pc.Run([] {
    SetHelpFile(std::string(45, 'N'));
    SetHelpBufferSize(10000);
  });
  EXPECT_EQ(HelpFileName, std::string(40, 'N'));
  EXPECT_EQ(HelpBufferSize, 10000);
  EXPECT_EQ(pc.Run([] { SetHelpBufferSize(10001); }), 1);
  EXPECT_EQ(LastToolkitError, 10);
  EXPECT_NE(pc.Row(16).find("VeskaError # 10"), std::string::npos);
}

TEST(Settings, SpareValues) {
  struct Case {
    unsigned a, b;
    int error;  // 0: accepted
  } cases[] = {{49, 14, 0}, {50, 0, 4}, {0, 15, 5}, {50, 15, 4}};
  for (const Case& c : cases) {
    ToolkitPc pc;
    auto run = pc.Run([&] { SetSpareValues(c.a, c.b); });
    if (c.error == 0) {
      EXPECT_EQ(run, std::nullopt);
      EXPECT_EQ(SpareValueA, c.a);
      EXPECT_EQ(SpareValueB, c.b);
    } else {
      EXPECT_EQ(run, 1);
      EXPECT_EQ(LastToolkitError, c.error);
    }
  }
}

TEST(ErrorBox, TextAttributeCursorAndHalt) {
  for (uint8_t n : {3, 10}) {
    ToolkitPc pc;
    auto run = pc.Run([n] {
      ClockOn();
      SetVector(9, [](RegisterBlock&) {});
      PutText(1, 16, 7, std::string(80, '#'));
      TextAttribute = 0x4E;
      MoveCursor(7, 3);
      RaiseToolkitError(n);
    });
    EXPECT_EQ(run, 1);
    EXPECT_EQ(LastToolkitError, n);
    std::string number = n == 3 ? " 3" : "10";
    EXPECT_EQ(pc.Cells(30, 15, 23), Cp437Text("╔═════════════════════╗"));
    EXPECT_EQ(pc.Cells(30, 16, 23), Cp437Text("║   VeskaError # " + number + "   ║"));
    EXPECT_EQ(pc.Cells(30, 17, 23), Cp437Text("╚═════════════════════╝"));
    EXPECT_EQ(pc.Cells(1, 16, 29), std::string(29, '#'));
    EXPECT_EQ(pc.Char(53, 16), '#');
    for (int c = 30; c <= 52; ++c) EXPECT_EQ(pc.Attr(c, 16), 0x4E);
    EXPECT_EQ(pc.Machine().Bda8(kBdaCursorColumn), 7 - 1);  // the cursor is back
    EXPECT_EQ(pc.Machine().Bda8(kBdaCursorRow), 3 - 1);

    // Interrupt 8 runs the BIOS handler alone again, interrupt 9 is the one
    // found at start-up, and the error tone came first, the halt tone last.
    uint32_t ticks = pc.Machine().Bda32(kBdaTickCount);
    pc.Run([] { PutText(1, 1, 7, "--------"); });
    RegisterBlock r;
    for (int i = 0; i < 20; ++i) pc.Machine().Vector(8)(r);
    EXPECT_EQ(pc.Machine().Bda32(kBdaTickCount), ticks + 20);
    EXPECT_EQ(pc.Cells(1, 1, 8), "--------");
    EXPECT_EQ(pc.Machine().Vector(9).target_type(), KeptKeyboardVector.target_type());
    EXPECT_EQ(pc.Tones(), "40/800 3000/50");
  }
}

TEST(SoundCues, FrequenciesDurationsAndTheSoundSwitch) {
  ToolkitPc pc;
  pc.Run([] {
    CompletionTone();
    HaltTone();
    ErrorTone();
    KeyClick();
    SoundEnabled = false;
    CompletionTone();
    HaltTone();
    ErrorTone();
    KeyClick();
  });
  EXPECT_EQ(pc.Tones(), "440/50 3000/50 40/800 100/5 100/5");
}

}  // namespace
