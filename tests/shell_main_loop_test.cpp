// The main loop: the normal end, typed text before function keys, the keys
// that do nothing, the help keys, and how a key pressed during the format
// analysis stops the F1 and F2 chains.
#include <gtest/gtest.h>

#include <cstring>

#include "core/runstate.h"
#include "mainscreen/mainscreen.h"
#include "shell/shell.h"
#include "tests/disk_fixtures.h"
#include "tests/support/test_pc.h"
#include "ui/veska.h"

namespace {

bool ScreenHas(TestPc& pc, std::string_view text) { return pc.ScreenText().find(text) != std::string::npos; }

// A PC with a BIOS that knows only function 08h (615/4/17): any other disk
// request shows in the log.
struct FakePc {
  TestPc pc{TestPcOptions{.profile = ""}};
  std::unique_ptr<RequestLog> log;
  FakePc() {
    FakeDriveParameters(pc.Machine(), 0x66, 0x91, 3);
    log = std::make_unique<RequestLog>(pc.Machine());
  }
  size_t DiskWork() const { return log->requests.size() - log->Of(0x08).size(); }
};

TEST(MainLoop, EscOnAnEmptyLineEndsWithZebFinish) {
  FakePc f;
  f.pc.Keys({"Esc"});
  EXPECT_EQ(f.pc.Run(ProgramEntry), 0);
  // The DOS screen is back: the prompt line, then the message on a line of its own.
  EXPECT_NE(f.pc.Row(1).find("C:\\>KORVALIN"), std::string::npos);
  EXPECT_EQ(f.pc.Row(3).substr(0, 11), "ZEB finish.");
  EXPECT_EQ(f.pc.Attr(15, 7), 7);  // no frame of the panel is left
  EXPECT_EQ(f.DiskWork(), 0u);
}

TEST(MainLoop, FatalExitEndsLikeTheNormalEndWithItsMessage) {
  FakePc f;
  EXPECT_EQ(f.pc.Run(ProgramEntry), -4);
  EXPECT_EQ(f.pc.Run([] { FatalExit("Incompatible Sektorformat"); }), 0);
  EXPECT_EQ(f.pc.Row(3).substr(0, 25), "Incompatible Sektorformat");
  EXPECT_FALSE(ScreenHas(f.pc, "KORVALIN Version"));
}

TEST(MainLoop, TypedTextGoesToTheHelpBeforeTheKeyThatEndedIt) {
  for (const char* key : {"F3", "Esc", "F2", "F1"}) {
    FakePc f;
    f.pc.Type("interleave");
    f.pc.Keys({key});
    // The help viewer opens and waits; the key's action has not run.
    EXPECT_EQ(f.pc.Run(ProgramEntry), -4) << key;
    EXPECT_EQ(f.DiskWork(), 0u) << key;
    EXPECT_EQ(RunState.FormatTestDone, 0) << key;
    EXPECT_TRUE(ScreenHas(f.pc, "LEAFMARK")) << key;
  }
}

TEST(MainLoop, KeysWithoutAnActionLeaveTheScreenAsItWas) {
  FakePc f;
  ASSERT_EQ(f.pc.Run(ProgramEntry), -4);
  const std::string main_screen = f.pc.ScreenText();
  f.pc.Keys({"F5", "F7", "Enter", "F10", "Alt-F7"});
  EXPECT_EQ(f.pc.Run(MainLoop), -4);
  EXPECT_EQ(f.pc.ScreenText(), main_screen);
  EXPECT_EQ(f.DiskWork(), 0u);
}

TEST(MainLoop, AltF1ToAltF6AskForTopicsM1ToM6) {
  ASSERT_EQ(MainLoopHelp.Count, 6);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(MainLoopHelp.Keys[k].Key, KeyAltF1 + k);
    EXPECT_EQ(std::string(MainLoopHelp.Keys[k].Topic), "M" + std::to_string(k + 1));
  }
  FakePc f;
  f.pc.Keys({"Alt-F3"});
  EXPECT_EQ(f.pc.Run(ProgramEntry), -4);
  EXPECT_TRUE(ScreenHas(f.pc, "LEAFMARK"));
}

}  // namespace
