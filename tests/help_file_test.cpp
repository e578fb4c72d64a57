// The shipped help file, data/ZEB.HLP, checked against what the viewer makes
// of it: line format, topics that end where they should, pages that fit the
// text area, and the words users type.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct HelpFileLines : ::testing::Test {
  void SetUp() override {
    bytes = ReadFileBytes(std::string(KORVALIN_SOURCE_DIR) + "/data/ZEB.HLP");
    ASSERT_FALSE(bytes.empty());
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(bytes.substr(start, end - start));
    ASSERT_EQ(start, bytes.size()) << "the file must end with CR LF";
  }
  static bool IsMarker(const std::string& l) { return !l.empty() && l[0] == '#'; }
  static char Type(const std::string& l) { return l.size() > 1 ? l[1] : '\0'; }
  static bool IsHeader(const std::string& l) { return IsMarker(l) && std::string("BMHL").find(Type(l)) != std::string::npos; }
  static std::string Key(const std::string& l) { return l.size() > 3 ? l.substr(3) : ""; }

  std::string bytes;
  std::vector<std::string> lines;
};

TEST_F(HelpFileLines, AreShortPlainCodePage437) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    EXPECT_LE(l.size(), 80u) << "line " << i + 1;
    for (char c : l) EXPECT_TRUE(uint8_t(c) >= 32) << "line " << i + 1 << " has control code " << int(c);
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_FALSE(IsMarker(lines.front()));
  EXPECT_FALSE(IsMarker(lines.back()));
}

// Each topic (with the headers stacked right under it as further keys) ends at
// its own end marker before anything else begins, so no topic runs on into the
// next one, and every page between breaks fits the 20 rows with room to spare
// (a full page right before a break would leave an empty page behind it).
TEST_F(HelpFileLines, TopicsEndCleanlyAndPagesFit) {
  std::map<std::string, size_t> keys;
  size_t i = 1;  // the first line is never part of a topic
  while (i + 1 < lines.size()) {
    const std::string& header = lines[i];
    ASSERT_TRUE(IsHeader(header)) << "line " << i + 1 << " stands outside any topic: " << header;
    const bool book = Type(header) == 'B' || Type(header) == 'M';
    while (i + 1 < lines.size() && IsHeader(lines[i])) {
      EXPECT_TRUE(keys.emplace(Key(lines[i]), i + 1).second) << "key again: " << Key(lines[i]);
      EXPECT_EQ(Type(lines[i]) == 'B' || Type(lines[i]) == 'M', book) << "line " << i + 1;
      ++i;
    }
    int page = 0;
    for (;; ++i) {
      ASSERT_LT(i + 1, lines.size()) << "topic " << header << " has no end marker";
      const std::string& l = lines[i];
      if (!IsMarker(l)) {
        ++page;
        continue;
      }
      const char t = Type(l);
      if (t == 'Z' && book) {
        // Typed terms are capitals: a Z line's text must never equal one.
        EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](char c) { return (c >= 'a' && c <= 'z') || uint8_t(c) >= 0x80; }))
            << "line " << i + 1;
        ++page;
      } else if (t == 'S' || (t == 'E' && book) || (t == '!' && !book)) {
        EXPECT_GE(page, 1) << "empty page before line " << i + 1;
        EXPECT_LE(page, 19) << "page of " << page << " lines before line " << i + 1;
        page = 0;
        if (t != 'S') break;
      } else {
        ADD_FAILURE() << "line " << i + 1 << " is a marker that topic " << header << " skips: " << l;
      }
    }
    ++i;
  }
  for (const char* typed : {"INTERLEAVE", "ANALYSIS", "FORMAT", "ADJUST", "HELP", "KEYS", "ERROR", "RLL", "MFM",
                            "ESDI", "EXIT", "TRACK", "CLASS", "WINDOW", "MEASURE", "BARS", "STATUS", "VIEWER",
                            "FAQ", "OPTIMIZE", "INTERRUPT", "CHOOSE", "BACKUP", "POWER", "SEKTORFORMAT",
                            "CONTROLLER", "DISK", "F9", "SURE", "CANCEL", "TIME", "SPEED",
                            // the F4 field keeps small letters
                            "help", "interleave", "analysis", "adjust", "choose", "selection", "backup", "power",
                            "sektorformat", "controller", "disk", "error", "f9", "sure", "cancel", "time", "speed"})
    EXPECT_TRUE(keys.count(typed)) << typed;
}

// The overview marks H and M headers as main topics: each is a word a user
// types, in capitals and hyphens, never a code.
TEST_F(HelpFileLines, MainTopicsAreWords) {
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (!IsMarker(l) || (Type(l) != 'H' && Type(l) != 'M')) continue;
    const std::string key = Key(l);
    EXPECT_TRUE(key.size() >= 3 && std::all_of(key.begin(), key.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '-'; }))
        << "line " << i + 1 << ": main topic " << key;
  }
}

}  // namespace
