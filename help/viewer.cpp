// LEAFMARK, the help viewer: the entry from the dialogs, the frame of one
// viewer run, opening the help file and finding a topic by its key.
//
// The help file is read front to back for every search; there is no index.
// A viewer run takes the whole screen and gives it back exactly as it found
// it (save area 13), with the cursor, the text attribute, the clock and the
// screen blanker as they were.
#include <string>

#include "help/help.h"
#include "help/help_viewer.h"
#include "pc/console.h"
#include "ui/attributes.h"
#include "ui/veska.h"

namespace {

constexpr int kViewerSaveArea = 13;

std::string Capped(std::string_view text) {
  return std::string(text.substr(0, kHelpTextMax));
}

void StartViewer(HelpState& h, std::string_view term) {
  h.Term = Capped(term);
  h.SavedAttribute = TextAttribute;
  TextAttribute = kWhite;
  h.SavedBlanking = BlankingAllowed();
  ForbidBlanking();
  h.SavedClock = ClockIsOn();
  ClockOff();
  GetCursorShape(h.SavedCursorStart, h.SavedCursorEnd);
  h.SavedCursorColumn = CursorColumn();
  h.SavedCursorRow = CursorRow();
  HideCursor();
  ScreenArea(1, 1, 1, 1, 1, kViewerSaveArea, 2, true);
  ClearScreen();
  AssignText(h.HelpFile, HelpFileName, HelpBufferSize);
}

// Every way out of the viewer ends here, so a dialog never sees the key that
// left the viewer.
void EndViewer(HelpState& h) {
  LastKey = 0;
  FlushKeys();
  if (h.SavedClock) ClockOn();
  if (h.SavedBlanking) AllowBlanking();
  TextAttribute = h.SavedAttribute;
  SetCursorShape(h.SavedCursorStart, h.SavedCursorEnd);
  MoveCursor(h.SavedCursorColumn, h.SavedCursorRow);
  CloseText(h.HelpFile);  // not open after a failed open: nothing to do
  ScreenArea(1, 1, 1, 1, 1, kViewerSaveArea, 3, true);
}

// The falling sweep that tells the user a search was stopped by a key.
void AbortSweep() {
  for (unsigned hz = 8000; hz >= 100; --hz) ToneOn(hz);
  ToneOff();
}

}  // namespace

bool IsMarkerLine(std::string_view line) { return !line.empty() && line[0] == '#'; }

char MarkerType(std::string_view line) { return line.size() > 1 ? line[1] : '\0'; }

std::string_view MarkerKey(std::string_view line) {
  return line.size() > 3 ? line.substr(3) : std::string_view();
}

void ShowHelp(std::string_view term) {
  const std::string copy = Capped(term);
  RestoreTimerVector();
  ResetInputColumn();
  HelpViewer(copy);
}

void HelpViewer(std::string_view term) {
  HelpState h;
  StartViewer(h, term);
  RunHelpLoop(h);
  EndViewer(h);
}

int OpenHelpFile(HelpState& h) {
  CloseText(h.HelpFile);
  NoteActivity();
  PutText(27, 25, kWhite, "Access to Disk for " + HelpFileName + ":", 40);
  const int error = ResetText(h.HelpFile);
  if (error != 0) ReportMissingHelpFile();
  return error;
}

void ReportMissingHelpFile() {
  // Drawn without saving: the viewer's own restore at its end removes it.
  ScreenArea(20, 10, 41, 7, kBlackOnGrey, kViewerSaveArea, 4, true);
  NoteActivity();
  PutText(21, 12, kBlackOnGrey, "Die Hilfedatei ist nicht gefunden worden!");
  PutText(21, 14, kBlackOnGrey, "Der Name = " + HelpFileName);
  PutText(21, 16, kBlackOnGrey, Cp437("Drücke eine Taste und versuche nochmals:"));
  ErrorTone();
  WaitKey();
}

TopicSearch FindTopic(HelpState& h) {
  NoteActivity();
  PutText(20, 1, kBlackOnGrey, "Begriff: " + h.Term, 61);
  if (OpenHelpFile(h) != 0) return TopicSearch::NoFile;
  ResetHelpPage(h);
  h.LineNo = 0;

  // The first line of the file is never a topic a search can find.
  ReadLine(h.HelpFile, h.Line);
  h.LineNo = 1;
  NoteActivity();
  PutText(27, 25, kBlinkingLightGreen, "searching.....", 40);

  for (;;) {
    ReadLine(h.HelpFile, h.Line);
    ++h.LineNo;
    if (EndOfText(h.HelpFile)) break;
    if (!IsMarkerLine(h.Line)) continue;

    const uint8_t attribute = TextAttribute;
    TextAttribute = kBlackOnGrey;
    MoveCursor(71, 1);
    WriteText("Line: ");
    WriteNumber(h.LineNo, 4);
    TextAttribute = attribute;

    if (KeyWaiting()) {
      FlushKeys();
      AbortSweep();
      NoteActivity();
      ClearHelpText();
      PutText(20, 1, kBlackOnGrey, "", 61);
      PutText(21, 25, kWhite, "", 60);
      return TopicSearch::Aborted;
    }
    if (MarkerKey(h.Line) == h.Term) return TopicSearch::Found;
  }

  NoteActivity();
  PutText(27, 25, kBlinkingLightGreen, "Nothing found!", 40);
  ErrorTone();
  return TopicSearch::NotFound;
}
