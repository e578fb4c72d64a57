// The console services of the DOS compiler's runtime library: cursor, text
// attribute, writes, keyboard, speaker, software interrupts, vectors, memory
// and the program's end. The DOS program reaches the hardware only through
// these and CallInterrupt. Strings are code page 437 bytes; screen positions
// are 1-based, column first, on the 80 x 25 text screen.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/registers.h"

// Colours every console write and clear; callers assign it directly.
extern uint8_t TextAttribute;

void MoveCursor(int column, int row);  // off the screen: ignored
int CursorColumn();
int CursorRow();
void WriteText(std::string_view text);  // wraps after column 80, scrolls after row 25
void WriteChar(char c);
void WriteNumber(long value, int width);  // right-aligned, never cut
void WriteReal(double value, int width, int decimals);
void NewLine();
void ClearScreen();
void ClearLineEnd();

bool KeyWaiting();
uint8_t ReadKeyCode();  // extended keys: 0, then the scan code; Ctrl-Break: 3

void ToneOn(unsigned hz);  // 18 Hz and less is ignored
void ToneOff();
void WaitMs(unsigned ms);

void CallInterrupt(uint8_t number, RegisterBlock& registers);
InterruptHandler GetVector(uint8_t number);
void SetVector(uint8_t number, InterruptHandler handler);
void DisableInterrupts();
void EnableInterrupts();

[[noreturn]] void EndProgram(int exit_code);
std::string FirstArgument();
char UpperCase(char c);  // a to z only

// --- the language's memory access -------------------------------------------
// Mem[segment:offset]. Reads of the BIOS data area (segment 40h) are calls
// into the hardware and let due timer ticks in.
uint8_t MemByte(uint16_t segment, uint16_t offset);
uint16_t MemWord(uint16_t segment, uint16_t offset);
uint32_t MemLong(uint16_t segment, uint16_t offset);
void SetMemByte(uint16_t segment, uint16_t offset, uint8_t value);
// A block of memory for Move(): bulk copies of screen pages and buffers.
uint8_t* MemPointer(FarPtr p);
// The program's own data that BIOS calls address (never fails).
FarPtr DataBlock(uint32_t bytes);
// GetMem/FreeMem: a heap that cannot supply `bytes` ends the program with
// run-time error 203 (heap overflow).
FarPtr GetMem(uint32_t bytes);
void FreeMem(FarPtr p);

// The DOS idle call (interrupt 28h): the program waits for a key.
void DosIdle();

// --- sequential text files (Assign, SetTextBuf, Reset, ReadLn, Eof, Close) ---
// (text_file.cpp) A line ends with CR, and a LF right after it is skipped; Ctrl-Z or the
// physical end ends the file; a line over 255 characters is cut and the rest
// of it skipped.
struct TextFile {
  std::string Name;
  int Handle = -1;
  uint32_t BufferSize = 128;
  std::string Buffer;
  size_t Pos = 0;
  bool AtEnd = false;  // Ctrl-Z met or physical end reached

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  // DOS closes a program's files when it ends; here the program may end (or
  // a test leave a procedure) by an exception past the Close, so the variable
  // gives its handle back as it goes.
  ~TextFile();
};
void AssignText(TextFile& f, std::string_view name, uint32_t buffer_size);
// 0, or the DOS error: 2 file not found, 5 access denied (also for what is
// no regular file, or one over kMaxTextFileBytes).
int ResetText(TextFile& f);
constexpr long long kMaxTextFileBytes = 16ll << 20;
void ReadLine(TextFile& f, std::string& line);
bool EndOfText(TextFile& f);
int CloseText(TextFile& f);  // 0, or 6 (invalid handle) when not open

// UTF-8 source text to code page 437 bytes, for the program's literals.
std::string Cp437(std::string_view utf8);
