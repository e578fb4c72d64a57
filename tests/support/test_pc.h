// An emulated PC for in-process tests: a machine with an optional fixed disk
// (a fresh image of a profile in a temporary folder), keys queued by their
// script names and delivered one per wait for input, a way to run one DOS
// procedure until it returns or the program ends, the speaker's tones as its
// listener hears them, and the trace of the disk requests.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

struct TestPcOptions {
  std::string profile = "at-mfm";  // empty: no fixed disk at all
  int interleave = 0;              // 0: the profile's factory interleave
  std::string dos_argument;
  bool mono = false;
  unsigned dos_memory_kb = 640;
  std::string help_dir;            // empty: the source tree's data folder
  std::string second_profile;      // a second fixed disk (drive 81h)
};

// UTF-8 text as code page 437 bytes (for comparing with screen cells).
std::string Cp437Text(std::string_view utf8);

class TestPc {
 public:
  explicit TestPc(TestPcOptions options = {});
  ~TestPc();

  pc::Machine& Machine();
  const std::string& ImagePath() const;  // drive 80h's image ("" without disk)
  const std::string& Folder() const;     // the temporary folder of this PC

  // Queue keys by their script names ("F1", "Alt-F6", "Esc", "a", ...), or
  // the characters of a text. Each is delivered when the program next waits
  // for input.
  void Keys(std::initializer_list<std::string_view> names);
  void Type(std::string_view text);
  // Put a key into the keyboard buffer at once (a key pressed during disk work).
  void Press(std::string_view name);
  // How often the program has waited for input so far.
  size_t WaitsForInput() const;

  // Runs `procedure` (default: the whole program) until it returns or the
  // program ends. Returns the exit code if the program ended, nothing if the
  // procedure returned. A wait for input with no key left to deliver ends the
  // run with exit code -4 (the screen is kept for inspection).
  std::optional<int> Run(std::function<void()> procedure);

  // The speaker's tones so far as "hz/ms hz/ms ..." (each tone's length
  // rounded to the millisecond, as the trace gives it), and their frequencies.
  std::string Tones() const;
  std::vector<unsigned> ToneFrequencies() const;

  // From now on the machine traces into a file of this PC's folder; every
  // line written since (each a JSON object).
  void Trace();
  std::vector<std::string> TraceLines();

  // The screen as the script dumps show it: row 1..25 as UTF-8 text (80
  // characters), and single cells.
  std::string Row(int row);
  std::string ScreenText();  // all 25 rows, '\n' after each
  uint8_t Char(int column, int row);
  uint8_t Attr(int column, int row);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
