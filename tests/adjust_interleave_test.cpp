// The interleave selection dialog and the whole-disk adjustment in process:
// the reading of typed numbers; the dialog's window, its help and its error
// boxes, run from F4 at the main prompt; the adjustment's screen, the break
// dialog between two steps, the confirmation of the optimise chain, the
// chain's F1 without input, and the refusal of a disk too small for the window.
#include <csignal>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adjust/adjust.h"
#include "core/runstate.h"
#include "disk/disk.h"
#include "mainscreen/mainscreen.h"
#include "pc/console.h"
#include "shell/shell.h"
#include "tests/support/test_pc.h"
#include "ui/veska.h"

namespace {

struct Conversion {
  const char* text;
  bool converts;
  int32_t value;
};

TEST(ConvertWholeNumber, ReadsDecimalAndHexadecimalWithinThirtyTwoBits) {
  const Conversion cases[] = {
      {"5", true, 5},
      {" 5", true, 5},
      {"   16", true, 16},
      {"+5", true, 5},
      {"-3", true, -3},
      {"0", true, 0},
      {"$10", true, 16},
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"-$10", true, -16},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"$7FFFFFFF", true, INT32_MAX},
      {"-$80000000", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$80000000", false, 0},
      {"99999999999", false, 0},
      {"5x", false, 0},
      {"5 ", false, 0},
      {"x5", false, 0},
      {"1.5", false, 0},
      {"+-5", false, 0},
      {"- 5", false, 0},
      {"$G", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"$", false, 0},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    int32_t value = 12345;
    EXPECT_EQ(ConvertWholeNumber(c.text, value), c.converts);
    if (c.converts) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// The characters of `n` cells from (column, row).
std::string Cells(TestPc& pc, int column, int row, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char(pc.Char(column + i, row));
  return s;
}

bool AllAttr(TestPc& pc, int column, int row, int n, uint8_t attribute) {
  for (int i = 0; i < n; ++i)
    if (pc.Attr(column + i, row) != attribute) return false;
  return true;
}

void ExpectText(TestPc& pc, int column, int row, const std::string& text, uint8_t attribute) {
  EXPECT_EQ(Cells(pc, column, row, int(text.size())), text) << "at column " << column << ", row " << row;
  EXPECT_TRUE(AllAttr(pc, column, row, int(text.size()), attribute))
      << "attribute at column " << column << ", row " << row;
}

// The help viewer names its search term on row 1.
bool HelpAskedFor(TestPc& pc, const std::string& term) {
  return pc.Row(1).find("Begriff: " + term) != std::string::npos;
}

// The program entry up to the main screen, without the main loop, so that a
// test can set the run state and call one procedure.
void StartUp() {
  ToolkitStart();
  AllocateTrackBuffers();
  HideCursor();
  Recolour(1, 1, 7, 2000);
  SaveScreen(10);
  InitialiseRunState();
  DrawMainScreen();
}

// Runs the whole program with the keys queued so far; it stops where it next
// waits for a key that is not there.
void RunToNextWait(TestPc& pc) { ASSERT_EQ(pc.Run(ProgramEntry), -4); }

TEST(SelectInterleave, DrawsItsWindowOverTheMainScreen) {
  TestPc pc;
  pc.Keys({"F4"});
  RunToNextWait(pc);
  EXPECT_EQ(pc.Char(25, 15), 201);  // the frame covers columns 25..75, rows 15..21
  EXPECT_EQ(pc.Char(75, 21), 188);
  ExpectText(pc, 35, 16, " Interleave-Factor Selection: ", 0x78);
  ExpectText(pc, 28, 17, "F1: Change to optimal analysed Interleave (?" "?)", 0x78);
  ExpectText(pc, 28, 18, "F2: Adjust manual to own Interleave-Value (?" "?)", 0x78);
  ExpectText(pc, 33, 19, "\"For F2, please Enter Interleave (1-16)\"", 0x78);
  ExpectText(pc, 32, 20, "F9: Help-Informations for these Options.", 0x78);
  ExpectText(pc, 18, 22, std::string(40, ' '), 15);
}

TEST(SelectInterleave, StoresATypedNumberAndShowsItOnlyWhenUsable) {
  struct Case {
    const char* typed;
    int32_t stored;
    const char* shown;
  } cases[] = {{"5", 5, " 5"}, {"$10", 16, "16"}, {" 7", 7, " 7"}, {"17", 17, "??"}, {"-3", -3, "??"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TestPc pc;
    pc.Keys({"F4"});
    pc.Type(c.typed);
    pc.Keys({"Enter"});
    RunToNextWait(pc);
    EXPECT_EQ(RunState.TypedInterleave, c.stored);
    EXPECT_EQ(Cells(pc, 71, 18, 2), c.shown);
    EXPECT_EQ(pc.Attr(71, 18), c.shown[0] == '?' ? 0x78 : 15);
    EXPECT_EQ(RunState.AdjustStatus, 0);
  }
}

TEST(SelectInterleave, EscClosesTheWindowAndTheValueStays) {
  std::string main_screen;
  {
    TestPc pc;
    RunToNextWait(pc);
    main_screen = pc.ScreenText();
  }
  TestPc pc;
  pc.Keys({"F4"});
  pc.Type("5");
  pc.Keys({"Esc"});
  RunToNextWait(pc);
  EXPECT_EQ(pc.ScreenText(), main_screen);

  TestPc again;
  again.Keys({"F4"});
  again.Type("5");
  again.Keys({"Esc", "F4"});
  RunToNextWait(again);
  EXPECT_EQ(Cells(again, 71, 18, 2), " 5");
}

TEST(SelectInterleave, BadValueWithF2EndsInTheErrorBox) {
  for (const char* typed : {"17", "-3", "2147483647", ""}) {
    SCOPED_TRACE(std::string("typed \"") + typed + "\"");
    TestPc pc;
    pc.Keys({"F4"});
    pc.Type(typed);
    pc.Keys({"F2"});
    RunToNextWait(pc);
    ExpectText(pc, 37, 16, "* * *   E R R O R   * * *", 0x78);
    ExpectText(pc, 31, 18, "Please Enter a Interleave-Value (1-16)", 0x78);
    ExpectText(pc, 31, 19, "first. Now press a key and retry it.", 0x78);
    EXPECT_EQ(RunState.FormatTestDone, 0);  // nothing touched the disk
    EXPECT_EQ(RunState.AdjustStatus, 0);
  }
}

TEST(SelectInterleave, F1WithoutAnalysisEndsInTheErrorBoxAndTheMainScreen) {
  TestPc pc;
  pc.Keys({"F4"});
  pc.Type("5");
  pc.Keys({"F1"});
  RunToNextWait(pc);
  ExpectText(pc, 37, 16, "* * *   E R R O R   * * *", 0x78);
  ExpectText(pc, 29, 18, "You need a ANALYSIS first, to get the best", 0x78);
  ExpectText(pc, 29, 19, "Interleave-Factor. Use F2 in the Main-Menu", 0x78);
  ExpectText(pc, 29, 20, "for Analysis. Now, please press a key....", 0x78);
  EXPECT_EQ(RunState.FormatTestDone, 0);

  TestPc after;
  after.Keys({"F4", "F1", "Space"});
  RunToNextWait(after);
  EXPECT_EQ(after.Row(16).find("Interleave-Factor Selection"), std::string::npos);
  EXPECT_NE(after.Row(20).find("F4 ........... Change Interleave"), std::string::npos);
  EXPECT_EQ(RunState.AdjustStatus, 0);
}

TEST(SelectInterleave, TextThatIsNoUsableNumberGoesToTheHelpInsteadOfF2) {
  for (const char* typed : {"0", "hello", "99999999999"}) {
    SCOPED_TRACE(typed);
    TestPc pc;
    pc.Keys({"F4"});
    pc.Type("4");
    pc.Keys({"Enter"});
    pc.Type(typed);
    pc.Keys({"F2"});
    RunToNextWait(pc);
    EXPECT_TRUE(HelpAskedFor(pc, typed)) << pc.Row(1);
    EXPECT_EQ(RunState.TypedInterleave, 4);
    EXPECT_EQ(RunState.FormatTestDone, 0);
  }
}

// For each {key, topic}: a fresh PC gets the key queued, `open` runs up to the
// dialog, and the key must bring up the help viewer for the topic.
using KeyTopics = std::initializer_list<std::pair<const char*, const char*>>;
void ExpectHelpTopics(KeyTopics keys, const std::function<std::optional<int>(TestPc&)>& open) {
  for (const auto& [key, topic] : keys) {
    SCOPED_TRACE(key);
    TestPc pc;
    pc.Keys({key});
    ASSERT_EQ(open(pc), -4);
    EXPECT_TRUE(HelpAskedFor(pc, topic)) << pc.Row(1);
  }
}

TEST(SelectInterleave, HelpKeysAskForTheirTopics) {
  ExpectHelpTopics({{"Alt-F1", "F4-1"}, {"Alt-F2", "F4-2"}, {"Alt-F9", "F4-9"}, {"F9", "HF4"}},
                   [](TestPc& pc) {
                     return pc.Run([] {
                       StartUp();
                       SelectInterleave();
                     });
                   });
}

// Start-up, then the adjustment to `interleave` as the selection dialog
// starts it on `key`, with a key already waiting when `break_key` is given.
std::optional<int> Adjust(TestPc& pc, uint8_t interleave, uint8_t key, const char* break_key) {
  return pc.Run([&] {
    StartUp();
    RunState.WorkInterleave = interleave;
    LastKey = key;
    if (break_key) pc.Press(break_key);
    StartAdjustment();
  });
}

// Disk requests of a traced run by function, whole-track transfers and
// formats only (not the one-sector recalibration reads).
struct Requests {
  int reads = 0, writes = 0, formats = 0;
};

// A test PC whose disk requests go to a trace in its folder.
struct TracedPc : TestPc {
  TracedPc() { Trace(); }

  Requests Traced() {
    Requests r;
    for (const std::string& line : TraceLines()) {
      const bool whole = line.find("\"al\":17,") != std::string::npos;
      if (line.find("\"ah\":2,") != std::string::npos && whole) ++r.reads;
      if (line.find("\"ah\":3,") != std::string::npos && whole) ++r.writes;
      if (line.find("\"ah\":5,") != std::string::npos) ++r.formats;
    }
    return r;
  }
};

TEST(AdjustRun, BreakAfterTheFirstStepLeavesItsScreenAndOneFormattedTrack) {
  TracedPc pc;
  pc.Keys({"F6"});
  ASSERT_FALSE(Adjust(pc, 5, KeyF2, "Space"));

  EXPECT_EQ(pc.Char(1, 14), 201);  // the frame covers columns 1..80, rows 14..21
  EXPECT_EQ(pc.Char(80, 21), 188);
  ExpectText(pc, 6, 15, "Z.E.B. is running for a new Interleave =>  5, the factor selected", 15);
  ExpectText(pc, 6, 16, "by \"YOURSELF\". You have reasons? A keytouch will break it.", 15);
  EXPECT_EQ(Cells(pc, 11, 18, 58), "Actions: (STORE)-(FLUSH)-(RECALIB)-(READ)-(WRITE)-(FORMAT)");
  ExpectText(pc, 7, 20, "Adjust from 0 to  614. Present:  0. Head,    1. Cylinder  Remain: 100%", 15);
  ExpectText(pc, 18, 22, std::string(40, ' '), 15);
  // WRITE, lit last in the step, stays lit; every other label is dark.
  EXPECT_TRUE(AllAttr(pc, 11, 18, 43, 15));
  EXPECT_TRUE(AllAttr(pc, 54, 18, 5, 0x78));
  EXPECT_TRUE(AllAttr(pc, 59, 18, 10, 15));

  EXPECT_EQ(RunState.AdjustStatus, 2);
  EXPECT_EQ(RunState.CurrentInterleave, 255);
  EXPECT_EQ(RunState.AnalysisDone, 0);
  EXPECT_EQ(RunState.WindowCentre, 4);
  const Requests r = pc.Traced();
  EXPECT_EQ(r.formats, 2);  // the format test's count track, then track 4
}

TEST(AdjustBanner, NamesTheOptimalResultForF1) {
  TestPc pc;
  pc.Keys({"F6"});
  ASSERT_FALSE(Adjust(pc, 2, KeyF1, "Space"));
  ExpectText(pc, 6, 15, "Z.E.B. is running for a new Interleave =>  2, the factor selected", 15);
  ExpectText(pc, 6, 16, "with the optimal result of Analysis-Researching. A keytouch will break it.", 15);
}

TEST(AdjustRun, BreakDialogDiscardsTheKeyThatOpenedIt) {
  TracedPc pc;
  ASSERT_EQ(Adjust(pc, 5, KeyF2, "x"), -4);
  ExpectText(pc, 39, 12, " A T T E N T I O N  !!! ", 0xF8);
  ExpectText(pc, 34, 14, "Illegal interrupt support, really?", 0x78);
  ExpectText(pc, 40, 16, "F5 : Sorry, continue", 0x78);
  ExpectText(pc, 40, 17, "F6 : YES, break it !", 0x78);
  ExpectText(pc, 40, 18, "F9 : Help - Explanation", 0x78);
  EXPECT_EQ(pc.Char(25, 9), 201);
  EXPECT_EQ(pc.Char(72, 21), 188);
  EXPECT_EQ(Cells(pc, 20, 24, 35), std::string(35, ' '));
  EXPECT_EQ(RunState.AdjustStatus, 1);
}

TEST(AdjustBreakDialog, TypedTextGoesToTheHelpAndTheDialogStays) {
  TestPc pc;
  pc.Type("abc");
  pc.Keys({"Enter"});
  ASSERT_EQ(Adjust(pc, 5, KeyF2, "Space"), -4);
  EXPECT_TRUE(HelpAskedFor(pc, "ABC")) << pc.Row(1);
  EXPECT_EQ(RunState.AdjustStatus, 1);  // the dialog has not answered
}

TEST(AdjustBreakDialog, HelpKeysAskForTheirTopics) {
  ExpectHelpTopics({{"F9", "ADB"}, {"Alt-F9", "HADB"}, {"Alt-F5", "EF5"}, {"Alt-F6", "EF6"}},
                   [](TestPc& pc) { return Adjust(pc, 5, KeyF2, "Space"); });
}

TEST(AdjustRun, F5ContinuesToTheThirdTrackFromTheEnd) {
  TracedPc pc;
  pc.Keys({"F5"});
  ASSERT_FALSE(Adjust(pc, 5, KeyF2, "Space"));
  EXPECT_EQ(RunState.AdjustStatus, 1);
  EXPECT_EQ(RunState.CurrentInterleave, 5);
  EXPECT_EQ(RunState.WindowCentre, 2457);
  EXPECT_EQ(Cells(pc, 73, 20, 3), "  0");
  EXPECT_EQ(Cells(pc, 48, 20, 5), "  614");
  const Requests r = pc.Traced();
  EXPECT_EQ(r.formats, 1 + 2454);
  // The format test stores and flushes its own five tracks.
  EXPECT_EQ(r.reads, 5 + 5 + 2454);
  EXPECT_EQ(r.writes, 5 + 2454 + 5);
}

// Looks at the screen at every call into the hardware and keeps each new
// text of the remaining share (columns 73..75 of row 20).
struct RemainWatch : pc::FrontEnd {
  RemainWatch(TestPc& pc) : pc_(pc), inner_(pc.Machine().GetFrontEnd()) { pc.Machine().SetFrontEnd(this); }
  ~RemainWatch() override { pc_.Machine().SetFrontEnd(inner_); }
  void Idle(pc::Machine& m) override { inner_->Idle(m); }
  void Sleep(pc::Machine& m, uint64_t ahead_ns) override { inner_->Sleep(m, ahead_ns); }
  void Service(pc::Machine& m) override {
    inner_->Service(m);
    const std::string now = Cells(pc_, 73, 20, 3);
    if (Cells(pc_, 65, 20, 7) == "Remain:" && now != "   " && (shown.empty() || shown.back() != now))
      shown.push_back(now);
  }
  TestPc& pc_;
  pc::FrontEnd* inner_;
  std::vector<std::string> shown;
};

TEST(AdjustRun, TheRemainingShareReadsAtEveryStepAsTheRuntimeWritesItsReal) {
  TestPc pc;
  RemainWatch watch(pc);
  ASSERT_FALSE(Adjust(pc, 5, KeyF2, nullptr));
  pc.Machine().SetFrontEnd(watch.inner_);
  std::vector<std::string> expected;
  for (int t = 4; t <= 2457; ++t) {
    MoveCursor(1, 1);
    WriteReal(100.0 - double(t * 100) / 2460, 3, 0);
    if (expected.empty() || expected.back() != Cells(pc, 1, 1, 3)) expected.push_back(Cells(pc, 1, 1, 3));
  }
  EXPECT_EQ(watch.shown, expected);
  EXPECT_EQ(expected.size(), 101u);  // 100 % down to 0 %
  EXPECT_TRUE(AllAttr(pc, 73, 20, 3, 15));
}

TEST(AdjustRun, OptimiseChainTakesTheAnalysedBestWithoutInput) {
  TracedPc pc;
  ASSERT_FALSE(pc.Run([&] {
    StartUp();
    RunState.AnalysisDone = 1;
    RunState.BestInterleave = 2;
    RunState.StartIndex = RunState.EndIndex = 3;
    RunState.TypedInterleave = 7;
    RunState.OptimiseChain = 1;
    SelectInterleave();
  }));
  EXPECT_EQ(pc.WaitsForInput(), 0u);
  EXPECT_EQ(LastKey, KeyNone);
  EXPECT_EQ(RunState.WorkInterleave, 2);
  EXPECT_EQ(RunState.AdjustStatus, 1);
  EXPECT_EQ(RunState.AnalysisDone, 0);
  ExpectText(pc, 29, 14, "Interleave just adjusted.", 143);
  EXPECT_EQ(Cells(pc, 59, 13, 2), " 2");
}

// The run state of a completed analysis that found the disk at its best.
void AlreadyAtBest() {
  RunState.AnalysisDone = 1;
  RunState.BestInterleave = RunState.StartIndex = RunState.EndIndex = 3;
  RunState.OptimiseChain = 1;
}

TEST(ConfirmAdjustment, AsksOnlyInTheChainWhenTheDiskRunsAtItsBest) {
  void (*const breaks[])() = {
      [] { RunState.AnalysisDone = 0; },   [] { RunState.EndIndex = 2; },
      [] { RunState.StartIndex = 4; },     [] { RunState.OptimiseChain = 0; },
  };
  for (auto spoil : breaks) {
    TestPc pc;
    bool refused = true;
    ASSERT_FALSE(pc.Run([&] {
      StartUp();
      AlreadyAtBest();
      spoil();
      refused = ConfirmAdjustment();
    }));
    EXPECT_FALSE(refused);
    EXPECT_EQ(pc.WaitsForInput(), 0u);
  }
}

TEST(ConfirmAdjustment, ShowsItsBoxAndAnswersByKey) {
  {
    TestPc pc;
    ASSERT_EQ(pc.Run([&] {
      StartUp();
      AlreadyAtBest();
      ConfirmAdjustment();
    }), -4);
    EXPECT_EQ(pc.Char(21, 17), 201);  // columns 21..60, rows 17..22
    EXPECT_EQ(pc.Char(60, 22), 188);
    ExpectText(pc, 23, 18, "ARE YOU SURE? Interleave already OK!", 0x78);
    ExpectText(pc, 30, 19, "F1: I AM SURE, OPTIMIZE", 0x78);
    ExpectText(pc, 30, 20, "F6: No, sorry! Nothing.", 0x78);
    ExpectText(pc, 30, 21, "F9: HELP - Informations", 0x78);
  }
  const std::pair<const char*, bool> answers[] = {{"F1", false}, {"F6", true}, {"Esc", true}};
  for (const auto& [key, refused] : answers) {
    SCOPED_TRACE(key);
    TestPc pc;
    pc.Type("why");
    pc.Keys({"Enter", "Esc", key});  // the term goes to the help, which Esc leaves
    bool answer = !refused;
    ASSERT_FALSE(pc.Run([&] {
      StartUp();
      AlreadyAtBest();
      answer = ConfirmAdjustment();
    }));
    EXPECT_EQ(answer, refused);
  }
}

TEST(ConfirmAdjustment, HelpKeysAskForTheirTopics) {
  ExpectHelpTopics({{"F9", "C9"}, {"Alt-F1", "C1"}, {"Alt-F6", "C6"}, {"Alt-F9", "C-9"}},
                   [](TestPc& pc) {
                     return pc.Run([] {
                       StartUp();
                       AlreadyAtBest();
                       ConfirmAdjustment();
                     });
                   });
}

TEST(AdjustRun, DeclinedConfirmationTouchesNoTrack) {
  TracedPc pc;
  pc.Keys({"F6"});
  ASSERT_FALSE(pc.Run([&] {
    StartUp();
    AlreadyAtBest();
    RunState.WorkInterleave = 3;
    LastKey = KeyF1;
    StartAdjustment();
  }));
  EXPECT_EQ(pc.Traced().formats, 1);  // only the format test's own
  EXPECT_EQ(RunState.AdjustStatus, 0);
  EXPECT_EQ(RunState.AnalysisDone, 1);
}

TEST(AdjustRun, ABreakDuringTheFormatTestFormatsNoTrackOfTheAdjustment) {
  TracedPc pc;
  // A signal's safe stop arrives as a Ctrl-Break while the test formats its count track.
  InterruptHandler disk = pc.Machine().Vector(0x13);
  pc.Machine().Vector(0x13) = [&](RegisterBlock& r) {
    if (r.AH() == 5) pc.Machine().RequestStop(SIGTERM);
    disk(r);
  };
  ASSERT_FALSE(Adjust(pc, 5, KeyF2, nullptr));
  EXPECT_EQ(RunState.FormatTestDone, 1);
  EXPECT_EQ(pc.Traced().formats, 1);  // only the format test's own
  EXPECT_EQ(RunState.AdjustStatus, 0);
}

// As if the format test had found a start track that leaves only two tracks
// behind it: the first step would read beyond the disk.
void TooSmallForTheWindow() {
  StartUp();
  RunState.FormatTestDone = 1;
  RunState.AdjustStartTrack = RunState.Geometry.TotalTracks - 2;
  RunState.WorkInterleave = 5;
  LastKey = KeyF2;
  StartAdjustment();
}

TEST(AdjustRun, TooFewTracksForTheWindowAreRefusedUntouched) {
  {
    TestPc shown;
    ASSERT_EQ(shown.Run(TooSmallForTheWindow), -4);
    ExpectText(shown, 37, 16, "* * *   E R R O R   * * *", 0x78);
  }
  TracedPc pc;
  pc.Keys({"Space"});
  ASSERT_FALSE(pc.Run(TooSmallForTheWindow));
  const Requests r = pc.Traced();
  EXPECT_EQ(r.reads + r.writes + r.formats, 0);
  EXPECT_EQ(RunState.AdjustStatus, 0);
}

}  // namespace
