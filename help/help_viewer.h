// The inside of the help viewer: its working state and the steps of one
// viewer run. ShowHelp (help/help.h) is the only entry the program uses; the
// steps are declared here so that tests can drive single ones.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/console.h"
#include "ui/attributes.h"

// The viewer's working state. It lives on the stack of one HelpViewer call and
// is gone when the viewer closes; nothing is remembered between two runs.
struct HelpState {
  std::string Term;        // topic key or search term, up to 255 characters
  std::string Line;        // the help file line read last
  std::string PromptText;  // what was typed at the viewer's own prompt
  char TopicType = 0;      // type letter of the topic being shown
  uint8_t Row = 3;         // screen row of the next text line
  uint8_t Col = 1;         // screen column of the next overview entry
  uint8_t Page = 0;        // prompts shown since the last search or overview began
  uint16_t LineNo = 0;     // lines read since the file was opened for this search
  TextFile HelpFile;

  // What the viewer found and gives back when it closes.
  uint8_t SavedAttribute = kWhite;
  bool SavedBlanking = false;
  bool SavedClock = false;
  uint8_t SavedCursorStart = 0, SavedCursorEnd = 0;
  int SavedCursorColumn = 1, SavedCursorRow = 1;
};

// Where the viewer loop goes after a step.
enum class HelpNext {
  Close,          // leave the loop; the end of HelpViewer runs
  LoopHead,       // the head of the loop: frame, then search or overview
  SearchAndShow,  // FindTopic with Term, then the topic or the search prompt
  Overview,       // OverviewMode from its start
};

enum class TopicSearch { Found, NotFound, Aborted, NoFile };

constexpr size_t kHelpTextMax = 255;

// The marker lines of the help file: "#", the type letter, a separator that is
// never looked at, then the key.
bool IsMarkerLine(std::string_view line);
char MarkerType(std::string_view line);
std::string_view MarkerKey(std::string_view line);

// Frame of one run and topic lookup.
int OpenHelpFile(HelpState& h);
void ReportMissingHelpFile();
TopicSearch FindTopic(HelpState& h);

// Pages, prompts and the overview.
void RunHelpLoop(HelpState& h);
void DrawHelpFrame();
void ClearHelpText();
void ResetHelpPage(HelpState& h);
void NextHelpPage(HelpState& h);
void EndOfTopicPrompt(HelpState& h);
HelpNext SearchPrompt(HelpState& h);
HelpNext ShowTopic(HelpState& h);
HelpNext OverviewMode(HelpState& h);
void ListOverviewEntry(HelpState& h);
