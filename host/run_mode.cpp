#include "host/run_mode.h"

#include <functional>

namespace host {

namespace {

// One row of the table: an option given on the command line, whether each
// mode takes it, and what a refusal says about it.
struct OptionRow {
  const char* option;
  std::function<bool(const Options&)> given;
  bool terminal, window, script, demo;
  const char* why;  // "--X ... WHY"
};

const OptionRow kOptionTable[] = {
    {"--disk1", [](const Options& o) { return !o.disk1.empty(); }, true, true, true, false,
     "the demonstration works on a scratch copy of the first disk only"},
    {"--script", [](const Options& o) { return !o.script.empty(); }, true, false, true, false,
     "the demonstration plays its own keys"},
    {"--window", [](const Options& o) { return o.window; }, true, true, false, false,
     "the window shows an interactive run"},
    {"--scale", [](const Options& o) { return o.scale != 0; }, false, true, false, false, "it is for --window"},
    {"--aspect", [](const Options& o) { return o.aspect; }, false, true, false, false, "it is for --window"},
    {"--power-fail-after", [](const Options& o) { return o.power_fail_requests != 0; }, true, true, true, false,
     "the demonstration runs the whole chain to compare every sector; a power cut would end it"},
};

bool Takes(const OptionRow& row, Mode mode) {
  switch (mode) {
    case Mode::Terminal: return row.terminal;
    case Mode::Window: return row.window;
    case Mode::Script: return row.script;
    case Mode::Demo: return row.demo;
    case Mode::Identify: return true;
  }
  return true;
}

}  // namespace

Mode ChooseMode(const Options& o) {
  if (IdentificationRequested(o.dos_argument)) return Mode::Identify;
  if (o.demo) return Mode::Demo;
  if (!o.script.empty()) return Mode::Script;
  if (o.window) return Mode::Window;
  return Mode::Terminal;
}

const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::Identify: return "the identification request";
    case Mode::Terminal: return "the terminal";
    case Mode::Window: return "--window";
    case Mode::Script: return "--script";
    case Mode::Demo: return "--demo";
  }
  return "";
}

int CheckModeOptions(Mode mode, const Options& o) {
  for (const OptionRow& row : kOptionTable)
    if (row.given(o) && !Takes(row, mode))
      return Fail(std::string(row.option) + " is not for " + ModeName(mode) + ": " + row.why);
  return 0;
}

double SpeedOf(Mode mode, const Options& o) {
  if (o.speed_factor) return *o.speed_factor;
  return mode == Mode::Terminal || mode == Mode::Window ? 1 : 0;
}

}  // namespace host
