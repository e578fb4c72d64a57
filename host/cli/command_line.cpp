// Help pages and nearest names for both commands.
#include "host/cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

#include "pc/harddisk/profiles.h"

namespace host {

namespace {

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      size_t change = diagonal + (std::tolower(a[i - 1]) == std::tolower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({change, above + 1, row[j - 1] + 1});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

class PlainFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* opt) const override {
    if (!opt->nonpositional() || opt->get_type_size() == 0) return "";
    // The value name as given, without the checks the parser appends to it.
    std::string name = opt->get_type_name();
    name = name.substr(0, name.find(':'));
    return name.empty() ? "" : " " + name;
  }
};

std::vector<std::string> LongNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* opt : app.get_options())
    for (const std::string& n : opt->get_lnames()) names.push_back("--" + n);
  return names;
}

bool Knows(const CLI::App& app, const std::string& option) {
  for (const CLI::Option* opt : app.get_options()) {
    if (option.size() > 2 && option[1] == '-' && opt->check_lname(option.substr(2))) return true;
    if (option.size() == 2 && opt->check_sname(option.substr(1))) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> NearestNames(const std::string& word, std::vector<std::string> names, size_t count) {
  // A name that begins with the word (a name typed short) comes first.
  auto key = [&](const std::string& name) { return std::pair(name.rfind(word, 0) != 0, EditDistance(word, name)); };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    return key(a) != key(b) ? key(a) < key(b) : a < b;
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.size() > count) names.resize(count);
  return names;
}

std::string UnknownProfileMessage(const std::string& name) {
  std::vector<std::string> names;
  for (const pc::Profile& p : pc::AllProfiles()) names.push_back(p.name);
  return "unknown profile '" + name + "'; nearest: " + Joined(NearestNames(name, names)) +
         " (korvalin-disk profiles lists them)";
}

void UsePlainHelp(CLI::App& app) { app.formatter(std::make_shared<PlainFormatter>()); }

std::string UnknownNameMessage(const CLI::App& app, int argc, const char* const* argv) {
  const CLI::App* current = &app;
  std::vector<std::string> known = LongNames(app);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() > 1 && arg[0] == '-' && !std::isdigit(uint8_t(arg[1]))) {
      const std::string name = arg.substr(0, arg.find('='));
      if (Knows(*current, name) || (current != &app && Knows(app, name))) continue;
      return "unknown option " + name + "; nearest: " + Joined(NearestNames(name, known));
    }
    // A word at the top of a command with subcommands names the subcommand;
    // anything else is a value or a positional, which the parser checks.
    if (current != &app || app.get_subcommands(nullptr).empty()) continue;
    std::vector<std::string> commands;
    for (const CLI::App* sub : app.get_subcommands(nullptr)) {
      commands.push_back(sub->get_name());
      if (sub->check_name(arg)) current = sub;
    }
    if (current == &app) return "unknown command '" + arg + "'; nearest: " + Joined(NearestNames(arg, commands));
    for (const std::string& n : LongNames(*current)) known.push_back(n);
  }
  return "";
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv, const std::string& command) {
  std::string error = UnknownNameMessage(app, argc, argv);
  if (error.empty()) {
    try {
      app.parse(argc, argv);
      return std::nullopt;
    } catch (const CLI::Success& e) {  // --help, --help-all, --version
      return app.exit(e);
    } catch (const CLI::ParseError& e) {
      error = e.what();
    }
  }
  std::fprintf(stderr, "%s: %s (%s --help)\n", command.c_str(), error.c_str(), command.c_str());
  return 2;
}

}  // namespace host
