// The F6 help menu: the program's table of contents for its help. Six entries
// on F1 to F6, six more topics on Alt-F1 to Alt-F6, and a typed term is looked
// up like at every other prompt. It stays open until Esc.
#include <iterator>

#include "core/runstate.h"
#include "help/help.h"
#include "ui/attributes.h"
#include "ui/veska.h"

namespace {

const HelpKey kMenuKeys[] = {
    {KeyF1, "F6F1"},    {KeyF2, "F6F2"},    {KeyF3, "F6F3"},    {KeyF4, "F6F4"},
    {KeyF5, "?"},       {KeyF6, "F6F6"},    {KeyAltF1, "HE1"},  {KeyAltF2, "HE2"},
    {KeyAltF3, "HE3"},  {KeyAltF4, "HE4"},  {KeyAltF5, "HE5"},  {KeyAltF6, "HE6"},
};

const char* const kMenuLines[] = {
    "F1 : How get ever Help.",   "F2 : WELCOME!",         "F3 : FORUM & Questions",
    "F4 : Zum Tode von ORMUND:", "F5 : OVERVIEW - INDEX", "F6 : HELP: This menu",
};

const char* TopicForKey(uint8_t key) {
  for (int i = 0; i < HelpMenuHelp.Count; ++i)
    if (HelpMenuHelp.Keys[i].Key == key) return HelpMenuHelp.Keys[i].Topic;
  return nullptr;
}

}  // namespace

const HelpKeyTable HelpMenuHelp = {kMenuKeys, static_cast<int>(std::size(kMenuKeys))};

void HelpMenu() {
  OpenWindow(25, 9, 46, 11, kDarkGreyOnGrey, 2);
  WriteAt(35, 11, kDarkGreyOnGrey, " HELP-MENU & FIRST INFOS: ");
  WriteAt(35, 12, kDarkGreyOnGrey, "==========================");
  int row = 14;
  for (const char* line : kMenuLines) WriteAt(34, row++, kDarkGreyOnGrey, line);
  PutText(18, 22, kWhite, "", 40);
  ResetInputColumn();

  do {
    InputLine(20, 24, 35, 30, RunState.EntryText);
    if (!RunState.EntryText.empty()) ShowHelp(RunState.EntryText);
    if (const char* topic = TopicForKey(LastKey)) ShowHelp(topic);
  } while (LastKey != KeyEsc);

  FlushKeys();
  RestoreScreen(2);
  LastKey = KeyNone;
}
