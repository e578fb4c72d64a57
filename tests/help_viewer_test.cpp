// The help viewer over small help files: topic lookup, topic display with its
// marker lines, paging, the prompts, the overview, and what a viewer run
// leaves behind.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "help/help.h"
#include "pc/console.h"
#include "tests/help_fixture.h"
#include "ui/veska.h"

namespace {

std::vector<std::string> Numbered(const std::string& prefix, int count) {
  std::vector<std::string> lines;
  char buffer[32];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(buffer, sizeof buffer, "%s%02d", prefix.c_str(), i);
    lines.push_back(buffer);
  }
  return lines;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::string Blank(int n) { return std::string(n, ' '); }

TEST(HelpPaging, FortyFiveLinesGivePagesOfTwentyTwentyAndFive) {
  HelpFolder folder;
  folder.Write(Join({{"first line", "#H LONG"}, Numbered("L", 45), {"#!", "last line"}}));
  struct Step {
    int presses;
    int first_line;
    int lines;
    std::string page;   // at column 60 of row 1
    std::string label;  // at column 70 of row 25
  };
  const Step steps[] = {
      {0, 1, 20, "Page  1", "weiter =>"},
      {1, 21, 20, "Page  2", "weiter =>"},
      {2, 41, 5, "Page:  3", "*ENDE*"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.presses);
    HelpPc pc(folder.Path());
    std::vector<std::string> keys(s.presses, "Enter");
    ASSERT_EQ(pc.Show("LONG", keys), -4);
    for (int row = 3; row <= 22; ++row) {
      const int n = s.first_line + row - 3;
      const std::string want = row - 3 < s.lines ? "L" + std::string(n < 10 ? "0" : "") + std::to_string(n) : "";
      EXPECT_EQ(pc.Row(row), want + Blank(80 - int(want.size()))) << row;
    }
    EXPECT_EQ(pc.Cells(60, 1, int(s.page.size())), s.page);
    EXPECT_EQ(pc.Cells(70, 25, int(s.label.size())), s.label);
    EXPECT_EQ(pc.Attr(70, 25), 0x81);
    EXPECT_EQ(pc.Row(1).substr(0, 27), "LEAFMARK: V 1.7    Begriff:");
    EXPECT_EQ(pc.Cells(27, 25, 4), "LONG");
    EXPECT_EQ(pc.Attr(27, 25), 0x70);
  }
  HelpPc pc(folder.Path());
  EXPECT_EQ(pc.Show("LONG", {"Enter", "Enter", "Enter"}), std::nullopt);
}

TEST(HelpPaging, FrameAndSearchCounters) {
  HelpFolder folder;
  folder.Write({"first", "#B OTHER", "x", "#E", "", "#H FOUND", "found text", "#!", "last"});
  HelpPc pc(folder.Path());
  ASSERT_EQ(pc.Show("FOUND"), -4);
  EXPECT_EQ(pc.Row(1), "LEAFMARK: V 1.7" + Blank(4) + "Begriff: FOUND" + Blank(26) + "Page:  1" + Blank(3) +
                           "Line:    6");
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(pc.Attr(c, 1), 0x70) << c;
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "─";
  EXPECT_EQ(pc.Row(2), rule);
  EXPECT_EQ(pc.Row(24), rule);
  EXPECT_EQ(pc.Row(23).substr(0, 2), "=>");
  EXPECT_EQ(pc.Row(25), "ENDE=<Esc>  F1=VIEW!      FOUND" + Blank(38) + "*ENDE*" + Blank(5));
  EXPECT_EQ(pc.Row(3), "found text" + Blank(70));
}

// Which marker lines end a topic, which are shown, which are skipped.
TEST(HelpTopics, MarkerLinesByTopicType) {
  HelpFolder folder;
  folder.Write({"first", "#B BOOK", "b1", "#Z zline shown", "#! skipped in a book", "b2", "#E", "after the end",
                "#!", "#H HELP", "h1", "#Z z skipped", "#E", "h2", "#S", "h3", "#!", "#M MAG", "#L ALIAS", "m1",
                "#X unknown marker", "m2", "#E", "last"});
  struct Case {
    std::string term;
    std::vector<std::string> keys;
    std::vector<std::string> rows;  // rows 3 onwards at the prompt
    std::string label;
  };
  const Case cases[] = {
      {"BOOK", {}, {"b1", "zline shown", "b2", ""}, "*ENDE*"},
      {"HELP", {}, {"h1", "h2", ""}, "weiter =>"},  // the S line breaks the page
      {"HELP", {"Enter"}, {"h3", ""}, "*ENDE*"},
      {"MAG", {}, {"m1", "m2", ""}, "*ENDE*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term + " after " + std::to_string(c.keys.size()) + " keys");
    HelpPc pc(folder.Path());
    ASSERT_EQ(pc.Show(c.term, c.keys), -4);
    for (size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(pc.Row(int(3 + i)), c.rows[i] + Blank(80 - int(c.rows[i].size())));
    EXPECT_EQ(pc.Cells(70, 25, int(c.label.size())), c.label);
  }
}

TEST(HelpSearch, KeysMatchExactlyAndTheFirstAndLastLinesAreNeverSearched) {
  HelpFolder folder;
  folder.Write({"#H FIRST", "first-topic", "#!", "#H Case", "case-topic", "#!", "#H TRAIL ", "trail-topic", "#!",
                "#E EMARK", "after-e", "#!", "#H F4-1", "f4-topic", "#!", "#H LAST"});
  struct Case {
    std::string term;
    std::string row3;  // empty: "Nothing found!"
  };
  const Case cases[] = {
      {"FIRST", ""},         {"Case", "case-topic"},   {"CASE", ""},     {"TRAIL", ""},
      {"TRAIL ", "trail-topic"}, {"f4-1", ""},         {"F4-1", "f4-topic"}, {"LAST", ""},
      // A key on any marker line is found; that topic then runs to the end of the file.
      {"EMARK", "after-e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.term + "'");
    HelpPc pc(folder.Path());
    ASSERT_EQ(pc.Show(c.term), -4);
    if (c.row3.empty()) {
      EXPECT_EQ(pc.Cells(27, 25, 14), "Nothing found!");
      EXPECT_EQ(pc.Attr(27, 25), 0x8A);
      EXPECT_EQ(pc.Row(3), Blank(80));
    } else {
      EXPECT_EQ(pc.Row(3).substr(0, c.row3.size()), c.row3);
    }
  }
  HelpPc pc(folder.Path());
  ASSERT_EQ(pc.Show("EMARK"), -4);
  EXPECT_EQ(pc.Row(4).substr(0, 8), "f4-topic");  // it ran on through the next topic
}

TEST(HelpFile, LineEndsAndOverlongLines) {
  for (std::string_view end : {"\r\n", "\r"}) {
    SCOPED_TRACE(end.size());
    HelpFolder folder;
    folder.Write({"first", "#H LONGLINE", std::string(255, 'a') + std::string(45, 'b'), "NEXT", "#!", "last"}, end);
    HelpPc pc(folder.Path());
    ASSERT_EQ(pc.Show("LONGLINE"), -4);
    std::string text;
    for (int row = 3; row <= 22; ++row) text += pc.Row(row);
    // The line runs on over the next rows; the following line goes one row down.
    EXPECT_EQ(std::count(text.begin(), text.end(), 'a'), 255 - 4);
    EXPECT_EQ(pc.ScreenText().find('b'), std::string::npos);
    EXPECT_EQ(pc.Row(3), std::string(80, 'a'));
    EXPECT_EQ(pc.Row(4).substr(0, 5), "NEXTa");
    EXPECT_EQ(pc.Row(6), std::string(15, 'a') + Blank(65));
  }
}

// The keys at the viewer's prompts, one row per prompt and answer.
TEST(HelpPrompts, AnswersAtEveryPrompt) {
  HelpFolder folder;
  folder.Write(Join({{"first", "#H LONG"}, Numbered("L", 25),
                     {"#!", "#H OTHER", "other-text", "#!", "#H SHORT", "short-text", "#!", "#B ?",
                      "question-topic", "#E", "#H NOEND", "noend-text", "last"}}));
  enum Outcome { Closed, Overview, Shows };
  struct Case {
    std::string term;
    std::vector<std::string> inputs;
    Outcome outcome;
    std::string row3;  // for Shows
  };
  const Case cases[] = {
      // "weiter =>" in a topic
      {"LONG", {"type:OTHER", "Enter"}, Shows, "other-text"},
      {"LONG", {"type:OTHER", "F1"}, Shows, "other-text"},
      {"LONG", {"F1"}, Overview, ""},
      {"LONG", {"Esc"}, Closed, ""},
      {"LONG", {"Enter"}, Shows, "L21"},
      {"LONG", {"F2"}, Shows, "L21"},
      // "*ENDE*" at a topic's end marker
      {"SHORT", {"type:OTHER", "Enter"}, Shows, "other-text"},
      {"SHORT", {"F1"}, Overview, ""},
      {"SHORT", {"Esc"}, Closed, ""},
      {"SHORT", {"F2"}, Closed, ""},
      // "*ENDE*" at the end of the file inside a topic
      {"NOEND", {"type:OTHER", "Enter"}, Closed, ""},
      {"NOEND", {"F1"}, Closed, ""},
      // the search prompt after "Nothing found!"
      {"NOPE", {"type:OTHER", "Enter"}, Shows, "other-text"},
      {"NOPE", {"type:OTHER", "F1"}, Overview, ""},
      {"NOPE", {"type:?", "Enter"}, Shows, "question-topic"},
      {"NOPE", {"Esc"}, Closed, ""},
      {"NOPE", {"F2"}, Closed, ""},
      // "*ENDE*" at the end of the overview
      {"?", {"type:SHORT", "Enter"}, Shows, "short-text"},
      {"?", {"type:?", "Enter"}, Overview, ""},
      {"?", {"type:SHORT", "Esc"}, Closed, ""},
      {"?", {"F1"}, Overview, ""},
      {"?", {"Esc"}, Closed, ""},
      {"?", {"F2"}, Closed, ""},
  };
  for (const Case& c : cases) {
    std::string inputs;
    for (const auto& in : c.inputs) inputs += in + " ";
    SCOPED_TRACE(c.term + " then " + inputs);
    HelpPc pc(folder.Path());
    const auto result = pc.Show(c.term, c.inputs);
    switch (c.outcome) {
      case Closed:
        EXPECT_EQ(result, std::nullopt);
        break;
      case Overview:
        ASSERT_EQ(result, -4);
        EXPECT_EQ(pc.Row(1).find("Übersichts-Modus"), 19u);
        EXPECT_EQ(pc.Row(3).substr(0, 25), "LONG/OTHER/SHORT/?/NOEND/");
        break;
      case Shows:
        ASSERT_EQ(result, -4);
        EXPECT_EQ(pc.Row(3).substr(0, c.row3.size()), c.row3);
        break;
    }
  }
}

TEST(HelpOverview, EntriesAndTheirColours) {
  HelpFolder folder;
  folder.Write({"first", "#H HF4", "x", "#!", "#B ADB", "y", "#E", "#S", "#Z z", "#E", "#!", "#L TBR", "z", "#!",
                "last"});
  HelpPc pc(folder.Path());
  ASSERT_EQ(pc.Show("?"), -4);
  EXPECT_EQ(pc.Row(3), "HF4/ADB/TBR/" + Blank(68));
  const std::string attrs = "999" "0" "0000" "0000";
  for (int c = 1; c <= 12; ++c) EXPECT_EQ(pc.Attr(c, 3), attrs[c - 1] == '9' ? 9 : 0x10) << c;
  EXPECT_EQ(pc.Row(1), "LEAFMARK: V 1.7    Übersichts-Modus" + Blank(24) + "Page:  1" + Blank(13));
  EXPECT_EQ(pc.Cells(27, 25, 13), "Overview-Mode");
  EXPECT_EQ(pc.Cells(70, 25, 6), "*ENDE*");
}

TEST(HelpOverview, ListsAHeaderOnTheFirstLineButNotOnTheLast) {
  HelpFolder folder;
  folder.Write({"#M ONFIRST", "first", "#E", "#L MID", "#M LAST"});
  HelpPc pc(folder.Path());
  ASSERT_EQ(pc.Show("?"), -4);
  EXPECT_EQ(pc.Row(3), "ONFIRST/MID/" + Blank(68));
  EXPECT_EQ(pc.Attr(7, 3), 9);
  EXPECT_EQ(pc.Attr(9, 3), 0x10);
}

TEST(HelpOverview, EntriesWrapAtColumnEightyAndPageAtRowTwentyTwo) {
  HelpFolder folder;
  std::vector<std::string> lines = {"first"};
  char key[16];
  for (int i = 1; i <= 153; ++i) {
    std::snprintf(key, sizeof key, "KEY%06d", i);  // 9 characters and a slash: 8 entries a row
    lines.push_back(std::string("#B ") + key);
  }
  lines.push_back("last");
  folder.Write(lines);

  HelpPc pc(folder.Path());
  ASSERT_EQ(pc.Show("?"), -4);
  EXPECT_EQ(pc.Row(3), "KEY000001/KEY000002/KEY000003/KEY000004/KEY000005/KEY000006/KEY000007/KEY000008/");
  EXPECT_EQ(pc.Row(4).substr(0, 10), "KEY000009/");
  EXPECT_EQ(pc.Row(21).substr(70), "KEY000152/");
  EXPECT_EQ(pc.Row(22), Blank(80));
  EXPECT_EQ(pc.Cells(70, 25, 9), "weiter =>");

  HelpPc next(folder.Path());
  ASSERT_EQ(next.Show("?", {"Enter"}), -4);
  EXPECT_EQ(next.Row(3), "KEY000153/" + Blank(70));
  EXPECT_EQ(next.Cells(60, 1, 8), "Page:  2");

  // A term typed at the page prompt is looked up, after the waiting entry has been placed.
  HelpPc typed(folder.Path());
  ASSERT_EQ(typed.Show("?", {"type:KEY000153", "Enter"}), -4);
  EXPECT_EQ(typed.Row(1).substr(19, 18), "Begriff: KEY000153");
}

TEST(HelpViewerRun, GivesBackScreenCursorAttributeClockAndBlanking) {
  HelpFolder folder;
  folder.Write({"first", "#H SHORT", "short-text", "#!", "last"});
  HelpPc pc(folder.Path());
  pc.Keys({"F9"});
  std::string before, after;
  uint8_t start = 0, end = 0;
  pc.Run([&] {
    PutText(1, 1, 0x1E, "the dialog's screen", 80);
    PutText(30, 12, 0x4F, "middle");
    TextAttribute = 0x1E;
    MoveCursor(10, 5);
    SetCursorShape(3, 6);
    AllowBlanking();
    ClockOn();
    RestoreTimerVector();  // the clock stays on, but must not draw during the test
    before.assign(reinterpret_cast<char*>(MemPointer({VideoSegment, 0})), 4000);
    ShowHelp("SHORT");
    after.assign(reinterpret_cast<char*>(MemPointer({VideoSegment, 0})), 4000);
    EXPECT_EQ(LastKey, 0);
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ(TextAttribute, 0x1E);
    EXPECT_EQ(CursorColumn(), 10);
    EXPECT_EQ(CursorRow(), 5);
    GetCursorShape(start, end);
    EXPECT_TRUE(ClockIsOn());
    EXPECT_TRUE(BlankingAllowed());
    RestoreTimerVector();
  });
  EXPECT_EQ(after, before);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, 6);
}

TEST(HelpViewerRun, ClockOffAndBlankingForbiddenWhileOpen) {
  HelpFolder folder;
  folder.Write({"first", "#H SHORT", "short-text", "#!", "last"});
  HelpPc pc(folder.Path());
  ASSERT_EQ(pc.Run([] {
    AllowBlanking();
    ClockOn();
    ShowHelp("SHORT");
  }),
            -4);
  pc.Run([] {
    EXPECT_FALSE(ClockIsOn());
    EXPECT_FALSE(BlankingAllowed());
    EXPECT_EQ(TextAttribute, 0x70);  // the prompt's page number is being shown
    RestoreTimerVector();
  });
}

TEST(HelpSearch, NotFoundSoundsTheErrorTone) {
  HelpFolder folder;
  folder.Write({"first", "#H ONE", "x", "#!", "last"});
  HelpPc pc(folder.Path());
  ASSERT_EQ(pc.Show("NOPE"), -4);
  EXPECT_EQ(pc.ToneFrequencies(), std::vector<unsigned>{40});
  EXPECT_EQ(pc.Cells(71, 1, 10), "Line:    4");
}

TEST(HelpSearch, AKeyDuringTheSearchStopsItWithAFallingSweep) {
  HelpFolder folder;
  folder.Write({"first", "#H ONE", "x", "#!", "#H TWO", "y", "#!", "last"});
  HelpPc pc(folder.Path());
  ASSERT_EQ(pc.Run([&] {
    pc.Press("a");
    ShowHelp("TWO");
  }),
            -4);
  const std::vector<unsigned> tones = pc.ToneFrequencies();
  ASSERT_EQ(tones.size(), 7901u);
  for (size_t i = 0; i < tones.size(); ++i) ASSERT_EQ(tones[i], 8000 - i) << i;
  // The title field and the status are blank, the key is gone and the prompt waits.
  EXPECT_EQ(pc.Row(1), "LEAFMARK: V 1.7" + Blank(65));
  EXPECT_EQ(pc.Attr(80, 1), 0x70);
  EXPECT_EQ(pc.Row(25), "ENDE=<Esc>  F1=VIEW!" + Blank(60));
  EXPECT_EQ(pc.Row(23), "=>" + Blank(78));
}

TEST(HelpFile, MissingFileShowsTheBoxAndWaitsForAKey) {
  HelpFolder empty;
  HelpPc pc(empty.Path());
  ASSERT_EQ(pc.Show("M1"), -4);
  EXPECT_EQ(pc.ToneFrequencies(), std::vector<unsigned>{40});
  EXPECT_EQ(pc.Char(20, 10), 201);
  EXPECT_EQ(pc.Char(62, 18), 188);
  EXPECT_EQ(pc.Attr(40, 15), 0x70);
  EXPECT_EQ(pc.Cells(21, 12, 41), "Die Hilfedatei ist nicht gefunden worden!");
  EXPECT_EQ(pc.Cells(21, 14, 18), "Der Name = ZEB.HLP");
  EXPECT_EQ(pc.Cells(21, 16, 40), Cp437Text("Drücke eine Taste und versuche nochmals:"));
  EXPECT_EQ(pc.Cells(27, 25, 27), "Access to Disk for ZEB.HLP:");

  for (const std::string term : {"M1", "?"}) {
    HelpPc again(empty.Path());
    std::string before;
    again.Keys({"x"});
    EXPECT_EQ(again.Run([&] {
      before = again.ScreenText();
      ShowHelp(term);
      EXPECT_EQ(LastKey, 0);
    }),
              std::nullopt);
    EXPECT_EQ(again.ScreenText(), before) << term;
  }
}

// Linux opens a directory or a FIFO where DOS would refuse it: either is a
// help file that cannot be opened, not one in which nothing is found.
TEST(HelpFile, ADirectoryOrFifoNamedLikeTheFileShowsTheMissingFileBox) {
  for (const std::string kind : {"directory", "fifo"}) {
    HelpFolder folder;
    const std::string path = folder.Path() + "/ZEB.HLP";
    ASSERT_EQ(kind == "directory" ? mkdir(path.c_str(), 0755) : mkfifo(path.c_str(), 0644), 0);
    HelpPc pc(folder.Path());
    ASSERT_EQ(pc.Show("M1"), -4) << kind;
    EXPECT_EQ(pc.Cells(21, 12, 41), "Die Hilfedatei ist nicht gefunden worden!") << kind;
  }
}

}  // namespace

// The shipped help file: every key the overview lists (every topic header of
// the file, the last line's aside) leads to a page of text, "?" to the
// overview itself, and each small-letter key, as the F4 field passes it on,
// to the same page as its word in capitals.
TEST(ShippedHelp, EveryKeyOfTheOverviewLeadsToAPage) {
  const std::string dir = std::string(KORVALIN_SOURCE_DIR) + "/data";
  std::ifstream in(dir + "/ZEB.HLP", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line, '\n');) lines.push_back(line.substr(0, line.find('\r')));
  ASSERT_GT(lines.size(), 2u);
  std::vector<std::string> keys, main_topics;
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].size() > 3 && lines[i][0] == '#' && std::string("BHLM").find(lines[i][1]) != std::string::npos) {
      keys.push_back(lines[i].substr(3));
      if (lines[i][1] == 'H' || lines[i][1] == 'M') main_topics.push_back(keys.back());
    }
  ASSERT_GT(keys.size(), 100u);
  std::map<std::string, std::string> pages;
  for (const std::string& key : keys) {
    SCOPED_TRACE("'" + key + "'");
    HelpPc pc(dir);
    ASSERT_EQ(pc.Show(key), -4);
    if (key == "?") {
      EXPECT_EQ(pc.Row(1).find("Übersichts-Modus"), 19u);
      continue;
    }
    EXPECT_NE(pc.Cells(27, 25, 14), "Nothing found!");
    std::string page;
    for (int row = 3; row <= 22; ++row) page += pc.Row(row) + "\n";
    EXPECT_NE(page.find_first_not_of(" \n"), std::string::npos) << "an empty page";
    pages[key] = page;
  }
  for (const auto& [key, page] : pages) {
    std::string capitals = key;
    for (char& c : capitals) c = char(std::toupper(uint8_t(c)));
    if (capitals != key && pages.count(capitals)) {
      EXPECT_EQ(page, pages[capitals]) << key << " and " << capitals << " show different pages";
    }
  }
  // Every main topic can be typed in small letters.
  for (std::string key : main_topics) {
    for (char& c : key) c = char(std::tolower(uint8_t(c)));
    EXPECT_TRUE(pages.count(key)) << key;
  }
}
