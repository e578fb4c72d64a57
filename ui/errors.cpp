// The toolkit error box: a misuse of the toolkit is shown in a small frame
// over whatever the screen holds, and the program ends with exit code 1.
#include "pc/console.h"
#include "ui/veska.h"

InterruptHandler KeptKeyboardVector;

void RaiseToolkitError(uint8_t n) {
  if (ErrorBeepEnabled) ErrorTone();
  LastToolkitError = n;
  if (ErrorBoxEnabled) {
    int column = CursorColumn();
    int row = CursorRow();
    MoveCursor(30, 15);
    WriteText(Cp437("╔═════════════════════╗"));
    MoveCursor(30, 16);
    WriteText(Cp437("║   VeskaError # "));
    WriteNumber(n, 2);
    WriteText(Cp437("   ║"));
    MoveCursor(30, 17);
    WriteText(Cp437("╚═════════════════════╝"));
    MoveCursor(column, row);
  }
  if (!HaltOnError) return;
  RestoreTimerVector();
  HaltTone();
  if (KeptKeyboardVector) SetVector(9, KeptKeyboardVector);
  EndProgram(1);
}
