// The script front-end. A script is read whole before the program starts;
// then each wait for input runs the script up to its next key: expectations
// and dumps are taken from the screen as it stands, and one key is delivered.
// `interrupt` keys are timed from the delivery of the key before them and
// reach the keyboard buffer whether or not the program waits.
#include "host/script/script.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host/frontend/dump.h"
#include "host/frontend/keys.h"
#include "host/frontend/pacing.h"
#include "host/output/output_file.h"
#include "host/window/screenshot.h"
#include "pc/cp437.h"

namespace host {

namespace {

std::string RestAfterFirstBlank(const std::string& line) {
  size_t blank = line.find(' ');
  return blank == std::string::npos ? std::string() : line.substr(blank + 1);
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A decimal or 0x hex number that fits; a value that overflows is refused,
// never cut to the largest one or wrapped.
bool ParseNumber(const std::string& s, long* value) {
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  char* end = nullptr;
  int base = (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? 16 : 10;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, base);
  if (*end != '\0' || errno == ERANGE || v < 0) return false;
  *value = v;
  return true;
}

// The white space a line may hold between words and at its end: a CRLF
// line's \r, tabs, and \v and \f, which some editors leave.
bool IsWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The first control character in the line that is no white space (a NUL, an
// escape sequence), or -1.
int ControlCharacter(const std::string& line) {
  for (unsigned char c : line)
    if ((c < 0x20 && !IsWhite(c)) || c == 0x7f) return c;
  return -1;
}

// Commands whose argument is a text after the first blank; a tab there
// would leave the text empty or cut, so it must be a blank.
bool TakesText(const std::string& cmd) {
  return cmd == "type" || cmd == "expect" || cmd == "expect-not" || cmd == "dump" || cmd == "dump-attrs" ||
         cmd == "screenshot";
}

// However many sleeps follow each other, their sum stays a time the clock
// can hold (a thousand years).
constexpr uint64_t kMaxSleepsMs = 1000ull * 366 * 86'400'000;

}  // namespace

bool ParseScript(const std::string& text, std::vector<ScriptCommand>* commands, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    *error = "script line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (int control = ControlCharacter(line); control >= 0) {
      char code[8];
      std::snprintf(code, sizeof code, "%02Xh", unsigned(control));
      return fail(std::string("control character ") + code + " in the line");
    }
    // Trailing white space other than blanks is no part of a text; blanks
    // at the end of an expected text are.
    while (!line.empty() && IsWhite(uint8_t(line.back())) && line.back() != ' ') line.pop_back();
    size_t first = 0;
    while (first < line.size() && IsWhite(uint8_t(line[first]))) ++first;
    if (first == line.size() || line[first] == '#') continue;
    line = line.substr(first);
    std::vector<std::string> words = Words(line);
    if (words.empty()) continue;  // blanks only
    const std::string& cmd = words[0];
    if (TakesText(cmd) && line.size() > cmd.size() && line[cmd.size()] != ' ')
      return fail("a blank, not a tab, must follow " + cmd);
    ScriptCommand c;
    c.line = number;
    if (cmd == "key") {
      if (words.size() < 2) return fail("key needs at least one key name");
      for (size_t i = 1; i < words.size(); ++i) {
        auto k = KeyWordByName(words[i]);
        if (!k) return fail("unknown key name '" + words[i] + "'");
        c.keys.push_back(*k);
      }
    } else if (cmd == "type") {
      bool known = true;
      std::string cp = pc::Utf8ToCp437(RestAfterFirstBlank(line), &known);
      if (!known) return fail("type: a character that code page 437 does not have");
      for (char ch : cp) c.keys.push_back(KeyWordForChar(uint8_t(ch)));
      if (c.keys.empty()) continue;
    } else if (cmd == "sleep") {
      long ms;
      if (words.size() != 2 || !ParseNumber(words[1], &ms)) return fail("sleep needs milliseconds");
      if (ms > kMaxScriptDelayMs) return fail("sleep: more than 86400000 ms (24 hours)");
      c.kind = ScriptCommand::Sleep;
      c.ms = uint64_t(ms);
    } else if (cmd == "interrupt") {
      long ms;
      if (words.size() != 3 || !ParseNumber(words[1], &ms)) return fail("interrupt needs MS and a key name");
      if (ms > kMaxScriptDelayMs) return fail("interrupt: more than 86400000 ms (24 hours)");
      auto k = KeyWordByName(words[2]);
      if (!k) return fail("unknown key name '" + words[2] + "'");
      c.kind = ScriptCommand::Interrupt;
      c.ms = uint64_t(ms);
      c.keys.push_back(*k);
    } else if (cmd == "expect" || cmd == "expect-not") {
      c.kind = cmd == "expect" ? ScriptCommand::Expect : ScriptCommand::ExpectNot;
      c.text = RestAfterFirstBlank(line);
      if (c.text.empty()) return fail(cmd + " needs a text");
    } else if (cmd == "expect-attr") {
      long col, row, attr, count = 1;
      if (words.size() < 4 || words.size() > 5 || !ParseNumber(words[1], &col) ||
          !ParseNumber(words[2], &row) || !ParseNumber(words[3], &attr) ||
          (words.size() == 5 && !ParseNumber(words[4], &count)))
        return fail("expect-attr needs COL ROW ATTR [COUNT]");
      if (col < 1 || col > kScreenColumns || row < 1 || row > kScreenRows || attr > 255 || count < 1 ||
          (row - 1) * kScreenColumns + col - 1 + count > kScreenColumns * kScreenRows)
        return fail("expect-attr: cells outside the screen");
      c.kind = ScriptCommand::ExpectAttr;
      c.column = int(col);
      c.row = int(row);
      c.attribute = int(attr);
      c.count = int(count);
    } else if (cmd == "dump" || cmd == "dump-attrs" || cmd == "screenshot") {
      c.kind = cmd == "dump" ? ScriptCommand::Dump : cmd == "dump-attrs" ? ScriptCommand::DumpAttrs : ScriptCommand::Screenshot;
      c.text = RestAfterFirstBlank(line);
      if (c.text.empty()) return fail(cmd + " needs a file name");
    } else {
      return fail("unknown command '" + cmd + "'");
    }
    commands->push_back(std::move(c));
  }
  return true;
}

bool CheckScriptOutputs(const std::vector<ScriptCommand>& commands, std::string* error) {
  for (const ScriptCommand& c : commands) {
    if (c.kind != ScriptCommand::Dump && c.kind != ScriptCommand::DumpAttrs && c.kind != ScriptCommand::Screenshot)
      continue;
    std::string why;
    if (!CheckOutputPath(c.text, &why)) {
      *error = "script line " + std::to_string(c.line) + ": " + why;
      return false;
    }
  }
  return true;
}

bool TakesScreenshots(const std::vector<ScriptCommand>& commands) {
  for (const ScriptCommand& c : commands)
    if (c.kind == ScriptCommand::Screenshot) return true;
  return false;
}

ScriptFrontEnd::ScriptFrontEnd(std::vector<ScriptCommand> commands) : commands_(std::move(commands)) {}

void ScriptFrontEnd::ScheduleKey(uint16_t word, uint64_t at_ns) {
  scheduled_.push_back({at_ns, word});
  if (at_ns < next_scheduled_) next_scheduled_ = at_ns;
}

void ScriptFrontEnd::Service(pc::Machine& m) {
  if (m.Now() < next_scheduled_) return;
  next_scheduled_ = UINT64_MAX;
  for (auto it = scheduled_.begin(); it != scheduled_.end();) {
    if (it->at <= m.Now()) {
      m.PushKey(it->word);
      last_delivery_ = m.Now();
      it = scheduled_.erase(it);
    } else {
      if (it->at < next_scheduled_) next_scheduled_ = it->at;
      ++it;
    }
  }
}

// With --speed N a script's pauses take their wall-clock time too, so that a
// script can drive a recording in real time; a stop request ends a pause, and
// no key of the script follows it.
void ScriptFrontEnd::Deliver(pc::Machine& m, uint16_t word) {
  if (sleep_ms_) {
    uint64_t at = last_delivery_ + std::min<uint64_t>(sleep_ms_, kMaxSleepsMs) * pc::kNsPerMs;
    sleep_ms_ = 0;
    if (!PauseUntil(m, at, pause_)) return;
  }
  m.PushKey(word);
  last_delivery_ = m.Now();
  if (queue_.empty()) ScheduleInterrupts(m);
}

// The interrupt lines right after the keys just delivered start their clocks now.
void ScriptFrontEnd::ScheduleInterrupts(pc::Machine&) {
  uint64_t base = last_delivery_;
  while (next_ < commands_.size() && commands_[next_].kind == ScriptCommand::Interrupt) {
    const ScriptCommand& c = commands_[next_++];
    base += std::min<uint64_t>(c.ms, kMaxSleepsMs) * pc::kNsPerMs;
    ScheduleKey(c.keys[0], base);
  }
}

bool ScriptFrontEnd::CheckOne(pc::Machine& m, const ScriptCommand& c) {
  const ScreenSnapshot s = Snapshot(m);
  std::ostringstream why;
  switch (c.kind) {
    case ScriptCommand::Expect:
    case ScriptCommand::ExpectNot: {
      bool found = false;
      for (int row = 1; row <= kScreenRows && !found; ++row)
        found = ScreenRowText(s, row).find(c.text) != std::string::npos;
      if (found == (c.kind == ScriptCommand::Expect)) return false;
      why << "script line " << c.line << ": expected " << (found ? "no row with" : "a row with") << " \""
          << c.text << "\"";
      break;
    }
    case ScriptCommand::ExpectAttr: {
      int first = (c.row - 1) * kScreenColumns + c.column - 1;
      for (int i = 0; i < c.count; ++i) {
        int cell = first + i;
        int a = s.Attr(cell % kScreenColumns, cell / kScreenColumns);
        if (a != c.attribute) {
          why << "script line " << c.line << ": expected attribute " << c.attribute << " at column "
              << (cell % kScreenColumns + 1) << ", row " << (cell / kScreenColumns + 1) << ", found " << a;
          break;
        }
      }
      if (why.str().empty()) return false;
      break;
    }
    case ScriptCommand::Dump:
    case ScriptCommand::DumpAttrs: {
      std::string error;
      if (WriteOutputFile(c.text, c.kind == ScriptCommand::Dump ? DumpText(s) : DumpAttributes(s), &error)) return false;
      why << "script line " << c.line << ": " << error;
      break;
    }
    case ScriptCommand::Screenshot: {
      std::string error = "no VGA font loaded";
      if (font_ && WriteScreenshot(s, *font_, c.text, &error)) return false;
      why << "script line " << c.line << ": " << error;
      break;
    }
    default:
      return false;
  }
  failure_ = why.str() + "\n" + DumpText(s);
  return true;
}

void ScriptFrontEnd::Idle(pc::Machine& m) {
  ++waits_;
  // After a stop request the machine passes the stop on at its next call;
  // the script has nothing more to say.
  if (m.StopRequested()) return;
  for (;;) {
    if (!queue_.empty()) {
      uint16_t k = queue_.front();
      queue_.pop_front();
      Deliver(m, k);
      return;
    }
    if (next_ < commands_.size()) {
      const ScriptCommand& c = commands_[next_++];
      switch (c.kind) {
        case ScriptCommand::Keys:
          queue_.insert(queue_.end(), c.keys.begin(), c.keys.end());
          break;
        case ScriptCommand::Sleep:
          sleep_ms_ += c.ms;
          break;
        case ScriptCommand::Interrupt:
          // Not right behind a key: timed from the last key delivered.
          --next_;
          ScheduleInterrupts(m);
          break;
        default:
          if (CheckOne(m, c)) throw ScriptStop{3};
          break;
      }
      continue;
    }
    if (!scheduled_.empty()) {
      // Nothing to type, but a key is on its way: wait for it.
      if (PauseUntil(m, next_scheduled_, pause_)) Service(m);
      return;
    }
    failure_ = "script exhausted: the program waits for input\n" + DumpText(Snapshot(m));
    throw ScriptStop{4};
  }
}

int ScriptFrontEnd::Finish(pc::Machine& m, int exit_code) {
  for (; next_ < commands_.size(); ++next_) {
    const ScriptCommand& c = commands_[next_];
    if (CheckOne(m, c)) return 3;
  }
  return exit_code;
}

}  // namespace host
