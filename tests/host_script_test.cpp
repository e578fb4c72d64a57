// The script language: parsing, key delivery at waits for input, checks
// against the screen, interrupts in emulated time, and the outcomes.
#include <gtest/gtest.h>

#include "host/frontend/dump.h"
#include "host/script/script.h"
#include "pc/console.h"
#include "pc/machine.h"

namespace {

// A stand-in DOS program: asks for keys at a prompt until Esc, echoing them.
void EchoProgram() {
  ClearScreen();
  WriteText("Type keys, Esc ends:");
  MoveCursor(1, 2);
  for (;;) {
    while (!KeyWaiting()) DosIdle();
    uint8_t c = ReadKeyCode();
    if (c == 27) break;
    if (c == 0) {
      WriteText("[");
      WriteNumber(ReadKeyCode(), 0);
      WriteText("]");
    } else {
      WriteChar(char(c));
    }
  }
  MoveCursor(1, 3);
  WriteText("bye");
  EndProgram(7);
}

struct Outcome {
  int code;
  std::string failure;
  std::string screen;
};

Outcome RunScript(const std::string& text, void (*program)() = EchoProgram) {
  std::vector<host::ScriptCommand> commands;
  std::string error;
  if (!host::ParseScript(text, &commands, &error)) return {2, error, ""};
  pc::Machine m{pc::MachineConfig{}};
  host::ScriptFrontEnd script(std::move(commands));
  m.SetFrontEnd(&script);
  int code = 0;
  try {
    try {
      program();
    } catch (const pc::ProgramExit& e) {
      code = e.code;
    }
    code = script.Finish(m, code);
  } catch (const host::ScriptStop& s) {
    code = s.code;
  }
  return {code, script.Failure(), host::DumpText(host::Snapshot(m))};
}

TEST(Script, KeysReachTheProgramOnePerWaitAndChecksSeeTheScreen) {
  Outcome o = RunScript(
      "# a comment\n"
      "expect Type keys\n"
      "key a F1 Alt-F1\n"
      "type xy\n"
      "expect a[59][104]xy\n"
      "expect-attr 1 2 15 3\n"
      "expect-not nothing like this\n"
      "key Esc\n"
      "expect bye\n");
  EXPECT_EQ(o.code, 7) << o.failure;
}

TEST(Script, OutcomesOfAFailedCheckAnExhaustedScriptAndABadLine) {
  struct Case {
    const char* script;
    int code;
    const char* message;
  } cases[] = {
      {"key a\nexpect zzz\nkey Esc\n", 3, "script line 2: expected a row with \"zzz\""},
      {"key a\nexpect-attr 1 2 0x70\n", 3, "script line 2: expected attribute 112 at column 1, row 2, found 15"},
      {"key a\n", 4, "script exhausted"},
      {"key a Bogus\n", 2, "script line 1: unknown key name 'Bogus'"},
      {"press a\n", 2, "script line 1: unknown command 'press'"},
      {"key Esc\nexpect-not bye\n", 3, "script line 2: expected no row with \"bye\""},
  };
  for (const Case& c : cases) {
    Outcome o = RunScript(c.script);
    EXPECT_EQ(o.code, c.code) << c.script;
    EXPECT_NE(o.failure.find(c.message), std::string::npos) << c.script << "\n" << o.failure;
  }
}

// A program that works for five seconds of emulated time, polling the
// keyboard, then reports when it saw a key.
void BusyProgram() {
  while (!KeyWaiting()) DosIdle();
  ReadKeyCode();
  uint16_t start = MemWord(kBdaSegment, kBdaTickCount);
  for (int i = 0; i < 100 && !KeyWaiting(); ++i) WaitMs(50);
  ClearScreen();
  WriteText("ticks ");
  WriteNumber(uint16_t(MemWord(kBdaSegment, kBdaTickCount) - start), 0);
  while (KeyWaiting()) ReadKeyCode();
  EndProgram(0);
}

TEST(Script, AnInterruptKeyArrivesInEmulatedTimeWhileTheProgramIsBusy) {
  Outcome o = RunScript("key Enter\ninterrupt 1000 Esc\n", BusyProgram);
  EXPECT_EQ(o.code, 0) << o.failure;
  EXPECT_NE(o.screen.find("ticks 18 "), std::string::npos) << o.screen;
}

TEST(Script, SleepHoldsTheNextKeyBackInEmulatedTime) {
  auto program = [] {
    while (!KeyWaiting()) DosIdle();
    ReadKeyCode();
    uint16_t start = MemWord(kBdaSegment, kBdaTickCount);
    while (!KeyWaiting()) DosIdle();
    ReadKeyCode();
    ClearScreen();
    WriteNumber(uint16_t(MemWord(kBdaSegment, kBdaTickCount) - start), 0);
    EndProgram(0);
  };
  Outcome o = RunScript("key a\nsleep 2000\nkey b\nexpect-not x\n", program);
  EXPECT_EQ(o.code, 0) << o.failure;
  EXPECT_EQ(o.screen.substr(0, 3), "36 ");
}

// Lines an editor, a generator or an attacker may produce: white space is
// white space wherever it stands, everything else that is no text is refused
// by its line, and no number runs for days or wraps to a short one.
TEST(Script, HostileLinesAreBlankOrRefusedByTheirNumber) {
  using namespace std::string_literals;
  struct Case {
    std::string script;
    int code;
    const char* message;
  } cases[] = {
      {"\v\n\f\n\r\n \t\v\f\r\nkey a\r\nexpect a\r\nkey Esc\r\n", 7, ""},
      {"key a\nexpect a\t\r\nkey Esc \v\n", 7, ""},
      {"key a\n"s + "type b\0c\n"s, 2, "script line 2: control character 00h"},
      {"key a\nexpect \x1b[0m\n", 2, "script line 2: control character 1Bh"},
      {"# \x7f\n", 2, "script line 1: control character 7Fh"},
      {"type\tab\n", 2, "script line 1: a blank, not a tab, must follow type"},
      {"key a\nexpect\tx y\n", 2, "script line 2: a blank, not a tab, must follow expect"},
      {"sleep 86400000\nkey Esc\n", 7, ""},
      {"sleep 86400001\n", 2, "script line 1: sleep: more than 86400000 ms"},
      {"sleep 99999999999999999999\n", 2, "script line 1: sleep needs milliseconds"},
      {"sleep 0x7fffffffffffffff\n", 2, "script line 1: sleep: more than 86400000 ms"},
      {"sleep 18446744073710\n", 2, "script line 1: sleep: more than 86400000 ms"},
      {"sleep -5\n", 2, "script line 1: sleep needs milliseconds"},
      {"interrupt 86400001 Esc\n", 2, "script line 1: interrupt: more than 86400000 ms"},
      {"interrupt 99999999999999999999 Esc\n", 2, "script line 1: interrupt needs MS"},
      {"expect-attr 1 1 7 99999999999999999999\n", 2, "script line 1: expect-attr needs COL ROW ATTR"},
      {"expect-attr 1 1 7 9223372036854775807\n", 2, "script line 1: expect-attr: cells outside the screen"},
  };
  for (const Case& c : cases) {
    Outcome o = RunScript(c.script);
    EXPECT_EQ(o.code, c.code) << c.script << "\n" << o.failure;
    EXPECT_NE(o.failure.find(c.message), std::string::npos) << c.script << "\n" << o.failure;
  }
}

}  // namespace
