// The interleave selection dialog: the analysed best interleave on F1, a
// typed one on F2, the two error boxes, and the hand-over to the adjustment
// run. Its input line doubles as a help request, like every dialog's.
#include <climits>

#include "adjust/adjust.h"
#include "core/runstate.h"
#include "help/help.h"
#include "mainscreen/mainscreen.h"
#include "pc/console.h"
#include "ui/attributes.h"
#include "ui/veska.h"

static const HelpKey kSelectionKeys[] = {
    {KeyAltF1, "F4-1"}, {KeyAltF2, "F4-2"}, {KeyAltF9, "F4-9"}, {KeyF9, "HF4"}};
const HelpKeyTable SelectionHelp = {kSelectionKeys, 4};

void ShowKeyHelp(const HelpKeyTable& table) {
  for (int i = 0; i < table.Count; ++i) {
    if (LastKey == table.Keys[i].Key) {
      ShowHelp(table.Keys[i].Topic);
      return;
    }
  }
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ConvertWholeNumber(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return false;
  // The magnitude may reach 2^31 only for a negative number.
  const int64_t limit = negative ? -int64_t(INT32_MIN) : INT32_MAX;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = base == 16 ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return false;
  }
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

static int HighestInterleave() { return RunState.Geometry.SectorsPerTrack - 1; }

static bool TypedInterleaveValid() {
  return RunState.TypedInterleave >= 1 && RunState.TypedInterleave <= HighestInterleave();
}

static void DrawOptionLines(bool& left_by_esc) {
  left_by_esc = false;
  PutText(28, 17, kDarkGreyOnGrey, "F1: Change to optimal analysed Interleave (?" "?)");
  PutText(28, 18, kDarkGreyOnGrey, "F2: Adjust manual to own Interleave-Value (?" "?)");
  PutText(32, 20, kDarkGreyOnGrey, "F9: Help-Informations for these Options.");
  TextAttribute = kWhite;
  if (RunState.AnalysisDone) {
    MoveCursor(71, 17);
    WriteNumber(RunState.BestInterleave, 2);
  }
  if (TypedInterleaveValid()) {
    MoveCursor(71, 18);
    WriteNumber(RunState.TypedInterleave, 2);
  }
}

// Both error boxes share the window over the dialog and end the same way.
static void OpenErrorBox() {
  OpenWindow(25, 15, 49, 5, kDarkGreyOnGrey, 3);
  WriteAt(37, 16, kDarkGreyOnGrey, "* * *   E R R O R   * * *");
}

static void CloseErrorBox() {
  ErrorTone();
  WaitKey();
  RestoreScreen(3);
}

static void MissingAnalysisBox() {
  OpenErrorBox();
  WriteAt(29, 18, kDarkGreyOnGrey, "You need a ANALYSIS first, to get the best");
  WriteAt(29, 19, kDarkGreyOnGrey, "Interleave-Factor. Use F2 in the Main-Menu");
  WriteAt(29, 20, kDarkGreyOnGrey, "for Analysis. Now, please press a key....");
  CloseErrorBox();
}

static void BadValueBox() {
  OpenErrorBox();
  TextAttribute = kDarkGreyOnGrey;
  MoveCursor(31, 18);
  WriteText("Please Enter a Interleave-Value (1-");
  WriteNumber(HighestInterleave(), 0);
  WriteText(")");
  TextAttribute = kWhite;
  WriteAt(31, 19, kDarkGreyOnGrey, "first. Now press a key and retry it.");
  CloseErrorBox();
}

static void ValidateAndStart() {
  if (LastKey == KeyF1 && !RunState.AnalysisDone) {
    MissingAnalysisBox();
  } else if (LastKey == KeyF2 && !TypedInterleaveValid()) {
    BadValueBox();
  } else {
    RunState.WorkInterleave = LastKey == KeyF1 ? RunState.BestInterleave
                                               : static_cast<uint8_t>(RunState.TypedInterleave);
    StartAdjustment();
  }
  FlushKeys();
  RestoreDosScreen();
  LastKey = KeyEsc;
}

void SelectInterleave() {
  OpenWindow(25, 15, 49, 5, kDarkGreyOnGrey, 2);
  PutText(18, 22, kWhite, "", 40);
  PutText(35, 16, kDarkGreyOnGrey, " Interleave-Factor Selection: ");
  TextAttribute = kDarkGreyOnGrey;
  MoveCursor(33, 19);
  WriteChar('"');
  WriteText("For F2, please Enter Interleave (1-");
  WriteNumber(HighestInterleave(), 0);
  WriteText(")");
  WriteChar('"');
  TextAttribute = kWhite;

  bool left_by_esc = false;
  do {
    DrawOptionLines(left_by_esc);
    ResetInputColumn();
    if (!RunState.OptimiseChain) {
      InputLine(20, 24, 25, 10, RunState.EntryText);
    } else {
      // The chain reads no line, so nothing typed earlier may count as typed now.
      RunState.EntryText.clear();
      LastKey = KeyF1;
    }
    if (!RunState.EntryText.empty()) {
      int32_t value = 0;
      if (ConvertWholeNumber(RunState.EntryText, value) && value != 0) {
        RunState.TypedInterleave = value;
      } else {
        ShowHelp(RunState.EntryText);
      }
    }
    if (LastKey == KeyEsc) left_by_esc = true;
    ShowKeyHelp(SelectionHelp);
    if (LastKey == KeyF1 || LastKey == KeyF2) ValidateAndStart();
  } while (LastKey != KeyEsc);

  FlushKeys();
  if (left_by_esc) {
    RestoreScreen(2);
  } else {
    DrawMainScreen();
  }
  LastKey = KeyNone;
}
