// VESKA, the text-mode toolkit: direct screen output and cursor shapes,
// numbered screen save areas and framed boxes, key reading and the input
// line, sound cues, idle and timer task tables with the clock, start-up and
// settings, and the toolkit error box. The interface of the unit; each part
// lives in its own file of this folder.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/registers.h"

// --- direct screen output (screen.cpp) --------------------------------------
extern uint16_t VideoSegment;  // B800h colour, B000h monochrome
extern bool ColourScreen;

void PutText(int x, int y, uint8_t attribute, std::string_view text, int width = 0);
void Recolour(int x, int y, uint8_t attribute, int count);
void WriteAt(int x, int y, uint8_t attribute, std::string_view text);
void GetCursorShape(uint8_t& start, uint8_t& end);
void SetCursorShape(uint8_t start, uint8_t end);
void HideCursor();
void UnderlineCursor();
void BlockCursor();

// --- save areas and framed windows (windows.cpp) ----------------------------
void ScreenArea(int x, int y, int w, int h, uint8_t attribute, int area, int operation, bool internal);
void SaveScreen(int area);
void RestoreScreen(int area);
void DrawBox(int x, int y, int w, int h, uint8_t attribute);
void OpenWindow(int x, int y, int w, int h, uint8_t attribute, int area);
void RestoreDosScreen();
void LeaveScreen(std::string_view message);

// --- key reading and the input line (input.cpp) -----------------------------
extern uint8_t LastKey;
extern bool InsertMode;
extern int RememberedColumn;
extern uint8_t CentreKey;
extern uint8_t TabAcceptKey;
extern uint8_t InputAttribute;
extern uint8_t CursorAttribute;
extern bool KeyClickEnabled;
extern bool ControlKeysEnd;
extern bool WordKeysEnabled;
extern std::string EndKeyList;
extern std::string KeyFromList;
extern std::string KeyToList;

void InputLine(int x, int y, int width, int options, std::string& text);
void EditLine(int x, int y, int width, int options, std::string& text);
void FlushKeys();
// Whether a Ctrl-Break was pressed (the BIOS break flag, 0040:0071 bit 7).
// Flushing keys does not clear it: an operation that sees it stops at its
// next safe point, and a dialog inside an operation answers "stop" at once.
bool BreakPressed();
// Where an operation looks for a key that stops it: a waiting key or a Ctrl-Break.
bool KeyOrBreakWaiting();
void WaitKey();
void ResetInputColumn();
int ReentryOption();
void SetInputAttribute(uint8_t a);
void SetCursorAttribute(uint8_t a);
void SetEndKeys(std::string_view list);
void SetKeyTranslation(std::string_view from, std::string_view to);

// --- sound cues (sound.cpp) -------------------------------------------------
void KeyClick();
void CompletionTone();
void HaltTone();
void ErrorTone();

// --- idle and timer task tables, clock (tasks.cpp) --------------------------
using TaskProc = void (*)();
void NoTask();
void SetIdleTask(TaskProc task, int slot, uint16_t count);
void SetTimerTask(TaskProc task, int slot, uint16_t count);
void ClearTimerTask(int slot);
void SetIdleSlots(int n);
void SetTimerSlots(int n);
void IdleRunner();
void InstallTimerRunner();
void RestoreTimerVector();
void ClockOn();
void ClockOff();
bool ClockIsOn();
void ClockTask();
void SetClockPlace(int column, int row, uint8_t attribute);
void NoteActivity();
bool ScreenBlanked();
void AllowBlanking();
void ForbidBlanking();
bool BlankingAllowed();
void SetBlankDelay(unsigned seconds);
void SetBlankPlace(int column, int row, uint8_t attribute);

// --- start-up and settings (toolkit.cpp) ------------------------------------
extern bool SoundEnabled;
extern bool ErrorBeepEnabled;
extern bool ErrorBoxEnabled;
extern bool HaltOnError;
extern uint8_t LastToolkitError;
extern std::string HelpFileName;
extern uint16_t HelpBufferSize;

void ToolkitStart();
void SetHelpFile(std::string_view name);
void SetHelpBufferSize(unsigned n);
void SetSpareValues(unsigned a, unsigned b);

// --- the toolkit error box (errors.cpp) -------------------------------------
extern InterruptHandler KeptKeyboardVector;
void RaiseToolkitError(uint8_t n);

// --- toolkit state shared between its parts ----------------------------------
struct CursorShape {
  uint8_t Start = 0;
  uint8_t End = 0;
};
// Found by ToolkitStart; LeaveScreen puts them back.
extern CursorShape StartupShape;
extern int StartupColumn;
extern int StartupRow;
// The shape in force when the latest input line began; the task wrapper sets
// it while a task runs. Before the first input line it is the start-up shape.
extern CursorShape InputStartShape;
// Set while the toolkit itself is inside the BIOS video service, so that a
// timer task arriving then leaves the cursor shape alone.
extern bool InVideoService;
void ChooseVideoSegment();

// 13 areas of 4000 bytes in emulated memory, taken from the heap at start-up.
extern FarPtr SaveAreaBlock;
constexpr int kSaveAreaBytes = 4000;
constexpr int kSaveAreaCount = 13;

// The input reader's idle procedure (IdleRunner once the toolkit has started).
extern TaskProc IdleProcedure;
// The interrupt 8 handler found at start-up: chained to and put back.
extern InterruptHandler KeptTimerVector;
constexpr int kTaskSlots = 112;
void BuildTaskTables();
void TimerRunner(RegisterBlock& registers);
void ResetClockAndBlanking();
// Blanking settings; nothing in the system blanks the screen, they are kept.
extern uint16_t BlankDelayTicks;
extern uint8_t BlankDelayDigits;

// Two bytes that nothing reads; SetSpareValues checks and keeps them.
extern uint8_t SpareValueA;
extern uint8_t SpareValueB;

// --- key codes as LastKey holds them ------------------------------------------
enum KeyCode : uint8_t {
  KeyNone = 255,
  KeyEnter = 13,
  KeyEsc = 27,
  KeyLeft = 75,
  KeyF1 = 59, KeyF2 = 60, KeyF3 = 61, KeyF4 = 62, KeyF5 = 63,
  KeyF6 = 64, KeyF7 = 65, KeyF8 = 66, KeyF9 = 67, KeyF10 = 68,
  KeyAltF1 = 104, KeyAltF2 = 105, KeyAltF3 = 106, KeyAltF4 = 107, KeyAltF5 = 108,
  KeyAltF6 = 109, KeyAltF7 = 110, KeyAltF8 = 111, KeyAltF9 = 112, KeyAltF10 = 113,
};
