// What the two Linux commands (korvalin and korvalin-disk) share of their
// command lines and outputs: help pages that show only what a user types,
// the nearest known names for a mistyped option, command or profile, and
// JSON strings.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace host {

// The names closest to `word` by edit distance (the alphabetically first on
// a tie), at most `count`.
std::vector<std::string> NearestNames(const std::string& word, std::vector<std::string> names, size_t count = 3);

// "unknown profile 'x'; nearest: a, b, c (korvalin-disk profiles lists them)".
std::string UnknownProfileMessage(const std::string& name);

// Help pages without the parser's own annotations (value types, checks,
// defaults, REQUIRED): an option shows its value name, a positional only its
// name. Set before any subcommand is added; subcommands inherit it.
void UsePlainHelp(CLI::App& app);

// The first option or subcommand on the command line that `app` does not
// know, named with the nearest ones it knows; empty when every one is known.
std::string UnknownNameMessage(const CLI::App& app, int argc, const char* const* argv);

// Parses the command line of `command` ("korvalin", "korvalin-disk"). A
// mistyped name or a bad value ends the command here with one line on
// standard error and exit code 2, --help and --version with their pages;
// nothing when the command goes on.
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv, const std::string& command);

// `s` as a JSON string, quotes included.
std::string JsonString(const std::string& s);

}  // namespace host
