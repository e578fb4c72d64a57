// The headless front-end: keys come from a script, and what the program
// shows is checked against it whenever the program waits for input.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/frontend/pacing.h"
#include "pc/machine.h"

namespace host {

struct VgaFont;

struct ScriptCommand {
  enum Kind { Keys, Sleep, Interrupt, Expect, ExpectNot, ExpectAttr, Dump, DumpAttrs, Screenshot } kind = Keys;
  int line = 0;
  std::vector<uint16_t> keys;  // Keys, Interrupt
  uint64_t ms = 0;             // Sleep, Interrupt
  std::string text;            // Expect, ExpectNot (UTF-8); Dump, DumpAttrs, Screenshot (file name)
  int column = 0, row = 0, attribute = 0, count = 1;  // ExpectAttr
};

// The longest `sleep` or `interrupt`: 24 hours of emulated time. A script
// line asking for more is refused rather than run for days.
constexpr long kMaxScriptDelayMs = 86'400'000;

// Parses a script; on a bad line returns false with "line N: ..." in *error.
bool ParseScript(const std::string& text, std::vector<ScriptCommand>* commands, std::string* error);
// Reads and parses the --script file `name` (a regular file, '-' or
// /dev/stdin for standard input, an open pipe /dev/fd/N, or /dev/null; at
// most 16 MB) whole, before the program starts. False with one line in
// *error.
bool ReadScriptFile(const std::string& name, std::vector<ScriptCommand>* commands, std::string* error);
// Whether every file the script dumps to may take an output (not a disk
// image of the run, not a directory); asked before the program starts.
bool CheckScriptOutputs(const std::vector<ScriptCommand>& commands, std::string* error);
// Whether a script takes screenshots (and so needs the VGA font).
bool TakesScreenshots(const std::vector<ScriptCommand>& commands);

// The run ends early: an expectation failed (3) or the script ran dry (4).
struct ScriptStop {
  int code;
};

class ScriptFrontEnd : public pc::FrontEnd {
 public:
  explicit ScriptFrontEnd(std::vector<ScriptCommand> commands);
  // The font for the `screenshot` commands; must outlive the run.
  void SetFont(const VgaFont* font) { font_ = font; }

  void Idle(pc::Machine& m) override;
  void Service(pc::Machine& m) override;
  void Sleep(pc::Machine& m, uint64_t ahead_ns) override { CatchUp(m, ahead_ns, pause_); }

  // The program has ended with `exit_code`: checks and writes what is left of
  // the script against the last screen. Returns the run's exit code.
  int Finish(pc::Machine& m, int exit_code);
  // The message for stderr after a ScriptStop, with the screen.
  const std::string& Failure() const { return failure_; }
  size_t Waits() const { return waits_; }

  // Keys queued from outside (the test fixture).
  void QueueKey(uint16_t word) { queue_.push_back(word); }
  void ScheduleKey(uint16_t word, uint64_t at_ns);

 private:
  // Runs the checks and dumps up to the next key command; true when one
  // failed (failure_ set).
  bool CheckOne(pc::Machine& m, const ScriptCommand& c);
  void Deliver(pc::Machine& m, uint16_t word);
  void ScheduleInterrupts(pc::Machine& m);

  std::vector<ScriptCommand> commands_;
  size_t next_ = 0;
  std::deque<uint16_t> queue_;
  uint64_t sleep_ms_ = 0;
  uint64_t last_delivery_ = 0;
  struct Scheduled { uint64_t at; uint16_t word; };
  std::deque<Scheduled> scheduled_;
  uint64_t next_scheduled_ = UINT64_MAX;
  std::string failure_;
  size_t waits_ = 0;
  const VgaFont* font_ = nullptr;
  NoInput pause_;  // how a paced script lets wall time pass
};

}  // namespace host
