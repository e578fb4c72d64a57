// The interactive side of LEAFMARK: the full-screen layout, the loop that
// moves between searching, showing a topic, the prompts and the overview, and
// the display of a topic as its marker lines direct it.
//
// Screen of the viewer: row 1 title and counters, rows 2 and 24 rules, rows
// 3 to 22 the text (20 lines a page), row 23 the "=>" prompt, row 25 the key
// line with the status field at columns 27 to 66.
#include <optional>
#include <string>

#include "help/help_viewer.h"
#include "pc/console.h"
#include "ui/attributes.h"
#include "ui/veska.h"

namespace {

constexpr int kPromptOptions = 30;  // upper case, Left stays at the first position

bool IsBookTopic(char type) { return type == 'B' || type == 'M'; }
bool IsHelpTopic(char type) { return type == 'H' || type == 'L'; }

// Every prompt of the viewer starts at its first position: a term ended with
// a key other than Enter would otherwise leave the next prompt's cursor
// behind the term's last letter, and the next term would begin with blanks.
void ReadPrompt(HelpState& h) {
  ResetInputColumn();
  InputLine(4, 23, 40, kPromptOptions, h.PromptText);
}

// Both page prompts: the page number on row 1, the blinking label on row 25
// while the input line waits.
void PagePrompt(HelpState& h, std::string_view page_label, std::string_view waiting_label) {
  ++h.Page;
  NoteActivity();
  const uint8_t attribute = TextAttribute;
  TextAttribute = kBlackOnGrey;
  MoveCursor(60, 1);
  WriteText(page_label);
  WriteNumber(h.Page, 2);
  PutText(70, 25, kBlinkingBlue, waiting_label);
  ReadPrompt(h);
  PutText(70, 25, kWhite, "", 10);
  TextAttribute = attribute;
}

// What the latest answer inside a topic asks for: typed text is a new search,
// F1 the overview; nothing means the topic goes on.
std::optional<HelpNext> AnswerInTopic(HelpState& h) {
  if (!h.PromptText.empty()) {
    h.Term = h.PromptText;
    return HelpNext::SearchAndShow;
  }
  if (LastKey == KeyF1) return HelpNext::Overview;
  return std::nullopt;
}

}  // namespace

void RunHelpLoop(HelpState& h) {
  HelpNext next = HelpNext::LoopHead;
  for (;;) {
    // A Ctrl-Break closes the help, so that the operation that opened it
    // (a break dialog) can stop.
    if (BreakPressed()) return;
    switch (next) {
      case HelpNext::Close:
        return;
      case HelpNext::LoopHead:
        if (h.Term.empty()) return;
        DrawHelpFrame();
        next = h.Term == "?" ? HelpNext::Overview : HelpNext::SearchAndShow;
        break;
      case HelpNext::SearchAndShow:
        switch (FindTopic(h)) {
          case TopicSearch::Found: next = ShowTopic(h); break;
          case TopicSearch::NotFound:
          case TopicSearch::Aborted: next = SearchPrompt(h); break;
          case TopicSearch::NoFile: next = HelpNext::Close; break;
        }
        break;
      case HelpNext::Overview:
        next = OverviewMode(h);
        break;
    }
  }
}

void DrawHelpFrame() {
  NoteActivity();
  ClearHelpText();
  PutText(1, 1, kBlackOnGrey, "LEAFMARK: V 1.7", 20);
  const std::string rule = Cp437("─");
  for (int column = 1; column <= 80; ++column) {
    PutText(column, 24, kWhite, rule);
    PutText(column, 2, kWhite, rule);
  }
  PutText(1, 23, kWhite, "=>");
  PutText(1, 25, kWhite, "ENDE=<Esc>  F1=VIEW!", 80);
}

void ClearHelpText() {
  for (int row = 3; row <= 22; ++row) {
    MoveCursor(1, row);
    ClearLineEnd();
  }
}

void ResetHelpPage(HelpState& h) {
  h.Row = 3;
  h.Col = 1;
  h.PromptText.clear();
  LastKey = 0;
  h.LineNo = 0;
  h.Page = 0;
}

void NextHelpPage(HelpState& h) {
  PagePrompt(h, "Page ", "weiter =>");
  h.Row = 3;
  ClearHelpText();
}

// Row stays: nothing is shown after an end prompt.
void EndOfTopicPrompt(HelpState& h) {
  PagePrompt(h, "Page: ", "*ENDE*");
  ClearHelpText();
}

HelpNext SearchPrompt(HelpState& h) {
  ReadPrompt(h);
  if (LastKey == KeyF1) return HelpNext::Overview;
  if (!h.PromptText.empty()) {
    h.Term = h.PromptText;
    return HelpNext::SearchAndShow;
  }
  return HelpNext::Close;
}

HelpNext ShowTopic(HelpState& h) {
  h.TopicType = MarkerType(h.Line);
  NoteActivity();
  PutText(27, 25, kBlackOnGrey, h.Term, 40);

  for (;;) {
    ReadLine(h.HelpFile, h.Line);
    if (EndOfText(h.HelpFile)) {
      // A topic without its end marker runs to the end of the file.
      EndOfTopicPrompt(h);
      return HelpNext::Close;
    }
    if (IsMarkerLine(h.Line)) {
      const char type = MarkerType(h.Line);
      if (type == 'Z' && IsBookTopic(h.TopicType)) {
        h.Line.erase(0, 3);
      } else if ((type == '!' && IsHelpTopic(h.TopicType)) ||
                 (type == 'E' && IsBookTopic(h.TopicType))) {
        EndOfTopicPrompt(h);
        return AnswerInTopic(h).value_or(HelpNext::Close);
      } else if (type == 'S') {
        NextHelpPage(h);
        if (const auto next = AnswerInTopic(h)) return *next;
        continue;
      } else {
        continue;  // another topic's header, or a marker this type ignores
      }
    } else if (LastKey == KeyEsc) {
      // Esc at a page prompt takes effect when the next text line comes up.
      return HelpNext::Close;
    }

    NoteActivity();
    PutText(1, h.Row, kWhite, h.Line);
    ++h.Row;
    if (h.Row == 23) NextHelpPage(h);
    if (const auto next = AnswerInTopic(h)) return *next;
  }
}

HelpNext OverviewMode(HelpState& h) {
  NoteActivity();
  PutText(20, 1, kBlackOnGrey, Cp437("Übersichts-Modus"), 61);
  h.Term.clear();
  LastKey = 0;
  h.PromptText.clear();
  ResetHelpPage(h);
  ClearHelpText();
  if (OpenHelpFile(h) != 0) return HelpNext::Close;
  NoteActivity();
  PutText(27, 25, kBlackOnGrey, "Overview-Mode", 40);

  // Unlike a search, the overview looks at the first line of the file too.
  for (;;) {
    ReadLine(h.HelpFile, h.Line);
    if (EndOfText(h.HelpFile)) {
      EndOfTopicPrompt(h);
      if (LastKey == KeyF1) return HelpNext::Overview;
      if (LastKey == KeyEsc) return HelpNext::Close;
      if (h.PromptText.empty()) return HelpNext::Close;
      h.Term = h.PromptText;
      return HelpNext::LoopHead;
    }
    if (!IsMarkerLine(h.Line)) continue;
    if (KeyWaiting()) return HelpNext::Close;
    if (LastKey == KeyF1) return HelpNext::Overview;
    const char type = MarkerType(h.Line);
    if (h.PromptText.empty() && (IsBookTopic(type) || IsHelpTopic(type))) ListOverviewEntry(h);
    if (LastKey == KeyEsc || !h.PromptText.empty()) {
      if (h.PromptText.empty()) return HelpNext::Close;
      h.Term = h.PromptText;
      return HelpNext::LoopHead;
    }
  }
}

void ListOverviewEntry(HelpState& h) {
  const std::string_view key = MarkerKey(h.Line);
  // The entry is the key and a slash; it must end by column 80.
  if (h.Col + h.Line.size() > 83) {
    h.Col = 1;
    ++h.Row;
  }
  if (h.Row > 21) NextHelpPage(h);
  NoteActivity();
  PutText(h.Col, h.Row, kBlackOnBlue, std::string(key) + "/");
  const char type = MarkerType(h.Line);
  if (type == 'H' || type == 'M') Recolour(h.Col, h.Row, kLightBlue, static_cast<int>(key.size()));
  h.Col = static_cast<uint8_t>(h.Col + key.size() + 1);
}
