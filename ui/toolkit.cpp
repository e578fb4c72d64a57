// Toolkit start-up and settings. ToolkitStart answers an identification
// request, keeps what it finds (vectors, cursor, the DOS screen), gives every
// setting its start-up value and takes the toolkit's blocks from the heap.
#include <algorithm>

#include "pc/console.h"
#include "ui/attributes.h"
#include "ui/veska.h"

bool SoundEnabled = true;
bool ErrorBeepEnabled = true;
bool ErrorBoxEnabled = true;
bool HaltOnError = true;
uint8_t LastToolkitError = 0;
std::string HelpFileName = "NOT SPECIFID";
uint16_t HelpBufferSize = 10000;
uint8_t SpareValueA = 6;
uint8_t SpareValueB = 6;

namespace {

constexpr size_t kHelpNameLength = 40;
constexpr unsigned kMaxHelpBuffer = 10000;
constexpr uint32_t kKeyListBytes = 256;

bool IdentificationRequested() {
  std::string argument = FirstArgument();
  std::transform(argument.begin(), argument.end(), argument.begin(), UpperCase);
  return argument == "VESKA" || argument == "*FS*" || argument == "KEY";
}

}  // namespace

void ToolkitStart() {
  if (IdentificationRequested()) {
    NewLine();
    WriteText("VESKA text-mode toolkit, version ");
    WriteReal(2.1, 4, 2);
    NewLine();
    EndProgram(0);
  }

  KeptTimerVector = GetVector(8);
  SoundEnabled = true;
  GetCursorShape(StartupShape.Start, StartupShape.End);
  InputStartShape = StartupShape;
  StartupColumn = CursorColumn();
  StartupRow = CursorRow();

  RememberedColumn = 2;
  InputAttribute = kWhite;
  CursorAttribute = kWhite;
  ChooseVideoSegment();

  InsertMode = true;
  LastToolkitError = 0;
  ControlKeysEnd = true;
  KeyClickEnabled = true;
  CentreKey = 3;
  TabAcceptKey = 17;
  WordKeysEnabled = true;
  ErrorBoxEnabled = true;
  ErrorBeepEnabled = true;
  HaltOnError = true;

  // The key lists are held as the program's strings; their blocks are still
  // taken so that the heap left to the program is what it is on DOS.
  for (int list = 0; list < 3; ++list) GetMem(kKeyListBytes);
  BuildTaskTables();
  KeptTimerVector = GetVector(8);

  SaveAreaBlock = GetMem(kSaveAreaBytes * kSaveAreaCount);
  ScreenArea(1, 1, 1, 1, 1, 11, 2, true);

  SpareValueA = 6;
  SpareValueB = 6;
  KeptKeyboardVector = GetVector(9);
  ResetClockAndBlanking();
  ClearTimerTask(1);
  HelpBufferSize = kMaxHelpBuffer;
  HelpFileName = "NOT SPECIFID";
  EndKeyList.clear();
  KeyFromList.clear();
  KeyToList.clear();

  LastKey = KeyNone;
  TextAttribute = kWhite;
}

void SetHelpFile(std::string_view name) { HelpFileName = std::string(name.substr(0, kHelpNameLength)); }

void SetHelpBufferSize(unsigned n) {
  if (n > kMaxHelpBuffer) {
    RaiseToolkitError(10);
    return;
  }
  HelpBufferSize = uint16_t(n);
}

void SetSpareValues(unsigned a, unsigned b) {
  if (a > 49) {
    RaiseToolkitError(4);
    return;
  }
  if (b > 14) {
    RaiseToolkitError(5);
    return;
  }
  SpareValueA = uint8_t(a);
  SpareValueB = uint8_t(b);
}
