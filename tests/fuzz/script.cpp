// Fuzz target: the text of a --script file, through the script parser. A
// script that parses must give commands that make sense to the front-end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/script/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<host::ScriptCommand> commands;
  std::string error;
  if (!host::ParseScript(text, &commands, &error)) {
    if (error.rfind("script line ", 0) != 0) {
      std::fprintf(stderr, "a refusal that names no line: %s\n", error.c_str());
      std::abort();
    }
    return 0;
  }
  int line = 0;
  for (const host::ScriptCommand& c : commands) {
    const bool keyed = c.kind == host::ScriptCommand::Keys || c.kind == host::ScriptCommand::Interrupt;
    if (c.line <= line || (keyed && c.keys.empty()) ||
        (c.kind == host::ScriptCommand::ExpectAttr &&
         (c.column < 1 || c.column > 80 || c.row < 1 || c.row > 25 || c.count < 1 ||
          (c.row - 1) * 80 + c.column - 1 + c.count > 2000))) {
      std::fprintf(stderr, "script line %d parsed into a command the front-end cannot run\n", c.line);
      std::abort();
    }
    line = c.line;
  }
  return 0;
}
