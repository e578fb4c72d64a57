// The help topics of every dialog: each key a dialog asks for is found in the
// shipped help file, and the help menu hands its keys and typed terms to the
// viewer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adjust/adjust.h"
#include "analysis/interleave_analysis.h"
#include "core/runstate.h"
#include "help/help.h"
#include "help/help_viewer.h"
#include "shell/shell.h"
#include "tests/help_fixture.h"
#include "ui/veska.h"

namespace {

struct Table {
  const char* dialog;
  const HelpKeyTable* table;
};
const Table kTables[] = {
    {"main loop", &MainLoopHelp},           {"analysis break dialog", &BreakDialogHelp},
    {"interleave selection", &SelectionHelp}, {"adjustment confirmation", &ConfirmationHelp},
    {"adjustment break dialog", &AdjustBreakHelp}, {"help menu", &HelpMenuHelp},
};

TEST(HelpKeys, EveryTopicADialogAsksForIsInTheHelpFile) {
  TestPc pc{TestPcOptions{.profile = ""}};  // the source tree's data/ZEB.HLP
  ASSERT_EQ(pc.Run([] {
    ToolkitStart();
    SetHelpFile("ZEB.HLP");
    for (const Table& t : kTables) {
      EXPECT_GT(t.table->Count, 0) << t.dialog;
      for (int i = 0; i < t.table->Count; ++i) {
        const std::string topic = t.table->Keys[i].Topic;
        if (topic == "?") continue;  // the overview, no topic
        SCOPED_TRACE(std::string(t.dialog) + ": " + topic);
        HelpState h;
        AssignText(h.HelpFile, HelpFileName, HelpBufferSize);
        h.Term = topic;
        EXPECT_EQ(FindTopic(h), TopicSearch::Found);
        // A code is an alias of its topic (B or L): the overview marks only
        // the words users type as main topics.
        EXPECT_NE(std::string("BL").find(MarkerType(h.Line)), std::string::npos)
            << "not an alias header: " << h.Line;
        CloseText(h.HelpFile);
      }
    }
  }),
            std::nullopt);
}

// A help file with one small topic per key of the menu.
class HelpMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> lines = {"first"};
    for (const char* key : {"F6F1", "F6F2", "F6F3", "F6F4", "F6F6", "HE1", "HE2", "HE3", "HE4", "HE5", "HE6"}) {
      lines.push_back(std::string("#B ") + key);
      lines.push_back(std::string("topic ") + key);
      lines.push_back("#E");
    }
    lines.push_back("last");
    folder.Write(lines);
  }
  // The main screen's place for the menu, filled with something to give back.
  static void Backdrop() {
    ToolkitStart();
    SetHelpFile("ZEB.HLP");
    for (int row = 1; row <= 25; ++row) PutText(1, row, 7, std::string(80, char('a' + row % 26)));
  }
  HelpFolder folder;
};

TEST_F(HelpMenuTest, EachKeyAsksForItsTopic) {
  const std::pair<const char*, const char*> cases[] = {
      {"F1", "F6F1"},    {"F2", "F6F2"},    {"F3", "F6F3"},    {"F4", "F6F4"},    {"F6", "F6F6"},
      {"Alt-F1", "HE1"}, {"Alt-F2", "HE2"}, {"Alt-F3", "HE3"}, {"Alt-F4", "HE4"}, {"Alt-F5", "HE5"},
      {"Alt-F6", "HE6"}, {"F5", nullptr},  // the overview
  };
  for (const auto& [key, topic] : cases) {
    SCOPED_TRACE(key);
    HelpPc pc(folder.Path());
    pc.Keys({key});
    ASSERT_EQ(pc.Run([] {
      Backdrop();
      HelpMenu();
    }),
              -4);
    if (topic)
      EXPECT_EQ(pc.Row(3).substr(0, 6 + std::string(topic).size()), std::string("topic ") + topic);
    else
      EXPECT_EQ(pc.Row(1).find("Übersichts-Modus"), 19u);
  }
}

TEST_F(HelpMenuTest, DrawsItsWindowAndClosesOnEscOnly) {
  HelpPc pc(folder.Path());
  std::string before;
  // Enter on an empty line and a key without a topic only ask again.
  pc.Keys({"Enter", "F9"});
  ASSERT_EQ(pc.Run([&] {
    Backdrop();
    before = pc.ScreenText();
    HelpMenu();
  }),
            -4);
  EXPECT_EQ(pc.WaitsForInput(), 3u);
  EXPECT_EQ(pc.Cells(35, 11, 26), " HELP-MENU & FIRST INFOS: ");
  EXPECT_EQ(pc.Cells(35, 12, 26), "==========================");
  const char* const menu[] = {"F1 : How get ever Help.",   "F2 : WELCOME!",         "F3 : FORUM & Questions",
                              "F4 : Zum Tode von ORMUND:", "F5 : OVERVIEW - INDEX", "F6 : HELP: This menu"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(pc.Cells(34, 14 + i, int(std::string(menu[i]).size())), menu[i]);
    EXPECT_EQ(pc.Attr(34, 14 + i), 0x78);
  }
  EXPECT_EQ(pc.Char(25, 9), 201);
  EXPECT_EQ(pc.Char(72, 21), 188);
  EXPECT_EQ(pc.Cells(18, 22, 40), std::string(40, ' '));

  HelpPc closing(folder.Path());
  closing.Keys({"Esc"});
  ASSERT_EQ(closing.Run([&] {
    Backdrop();
    before = closing.ScreenText();
    HelpMenu();
    EXPECT_EQ(LastKey, KeyNone);
  }),
            std::nullopt);
  EXPECT_EQ(closing.ScreenText(), before);
}

TEST_F(HelpMenuTest, ATypedTermIsLookedUpAndEscAfterItKeepsTheMenuOpen) {
  HelpPc pc(folder.Path());
  pc.Type("he3");
  pc.Keys({"Esc"});
  ASSERT_EQ(pc.Run([] {
    Backdrop();
    HelpMenu();
  }),
            -4);
  EXPECT_EQ(pc.Row(3).substr(0, 9), "topic HE3");  // typed in lower case, looked up in capitals

  HelpPc back(folder.Path());
  back.Type("he3");
  back.Keys({"Esc", "Esc"});  // the second Esc leaves the viewer at its end prompt
  ASSERT_EQ(back.Run([] {
    Backdrop();
    HelpMenu();
  }),
            -4);
  EXPECT_EQ(back.Cells(35, 11, 26), " HELP-MENU & FIRST INFOS: ");
}

}  // namespace
