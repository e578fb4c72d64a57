#include "host/cli/korvalin_options.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/cli/command_line.h"
#include "pc/harddisk/catalogue.h"

namespace host {

namespace {

constexpr double kSlowestSpeed = 0.01;

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void DefineOptions(CLI::App& app, Options& o) {
  UsePlainHelp(app);
  app.set_version_flag("--version", "korvalin 1.5");
  app.add_option("--disk0", o.disk0,
                 "image of the first hard disk (BIOS drive 80h), default " + DefaultImagePath() +
                     "; an image that does not exist is created in its existing folder")
      ->type_name("IMAGE");
  app.add_option("--disk1", o.disk1, "image of the second hard disk (BIOS drive 81h); must exist")->type_name("IMAGE");
  app.add_option("--profile", o.profile, "profile for an image created now, default at-mfm (korvalin-disk profiles)")
      ->type_name("NAME");
  app.add_option("--geometry", o.geometry.geometry, "BIOS geometry for an image created now, instead of the profile's")
      ->type_name("C/H/S");
  app.add_option("--drive-type", o.geometry.drive_type, "the geometry of an AT BIOS drive type (1-14, 16-23)")
      ->type_name("N");
  app.add_option("--physical", o.geometry.physical, "physical geometry of a translating profile")->type_name("C/H/P");
  app.add_option("--machine", o.geometry.machine, "compose an image created now: a machine (korvalin-disk machines)")
      ->type_name("M");
  app.add_option("--controller", o.geometry.controller, "its disk controller (default: the one it shipped with)")
      ->type_name("C");
  app.add_option("--drive", o.geometry.drive, "its drive (default: the one it shipped with)")->type_name("D");
  app.add_option("--speed", o.speed,
                 "N times wall-clock speed (0.01 up), or max (default: 1 in a terminal or window, max headless)")
      ->type_name("N|max");
  app.add_option("--script", o.script, "headless run: keys from FILE ('-' for standard input)")->type_name("FILE");
  app.add_option("--screen-dump", o.screen_dump, "write the last screen to FILE at the end")->type_name("FILE");
  app.add_option("--screenshot", o.screenshot, "write the last screen to FILE as a PNG picture, as the window draws it")
      ->type_name("FILE.png");
  app.add_option("--trace", o.trace, "write every disk request and speaker tone to FILE (JSON lines)")->type_name("FILE");
  app.add_option("--report", o.report, "write what the run found and did to FILE as one JSON document at the end")
      ->type_name("FILE");
  app.add_flag("--mono", o.mono, "emulate a monochrome adapter");
  app.add_option("--help-dir", o.help_dir, "the DOS current directory in which ZEB.HLP is looked for")->type_name("DIR");
  app.add_option("--dos-memory", o.dos_memory, "conventional memory in KB, 64 to 640 (default 640)")
      ->type_name("KB")
      ->check(CLI::Range(64u, 640u));
  app.add_option("--power-fail-after", o.power_fail_after, "cut the power right after the N-th disk request (exit 9)")
      ->type_name("N");
  app.add_flag("--quiet", o.quiet, "the speaker silent: no audio, no terminal bell");
  app.add_flag("--window", o.window, "show the screen in a window of its own (VGA text mode, the speaker through audio)");
  app.add_option("--scale", o.scale, "window: whole factor of the 720 x 400 picture (default: the largest that fits)")
      ->type_name("N")
      ->check(CLI::Range(1, 16));
  app.add_flag("--aspect", o.aspect, "window: stretch the picture to 4:3");
  app.add_flag("--sound", o.sound, "play the speaker through the audio output in a script or demo run too (the terminal and window do wherever a device is)");
  app.add_option("--volume", o.volume, "loudness of the speaker's sound, 0 to 100 (default 50)")
      ->type_name("0..100")
      ->check(CLI::Range(0, 100));
  app.add_flag("--demo", o.demo, "run the whole optimise chain (F1) headless on a scratch copy of the default disk");
  app.add_option("DOS-ARGUMENT", o.dos_argument,
                 "first argument of the DOS program: D: selects the second disk, VESKA asks for the toolkit's line");
}

// The values as typed, each checked on its own.
int CheckValues(const CLI::App& app, Options& o) {
  for (const CLI::Option* opt : app.get_options())
    for (const std::string& value : opt->results())
      if (value.empty() && opt->get_type_size() != 0 && opt->nonpositional())
        return Fail(opt->get_name() + " needs a value");
  if (o.speed == "max") {
    o.speed_factor = 0;
  } else if (!o.speed.empty()) {
    char* end = nullptr;
    errno = 0;
    const double speed = std::strtod(o.speed.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(speed) || !(speed >= kSlowestSpeed))
      return Fail("--speed takes a number from 0.01 up, or max (not '" + o.speed + "')");
    o.speed_factor = speed;
  }
  if (!o.power_fail_after.empty()) {
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(o.power_fail_after.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || n < 1 || !std::isdigit(uint8_t(o.power_fail_after[0])))
      return Fail("--power-fail-after takes a whole number of disk requests from 1 to " + std::to_string(LONG_MAX) +
                  " (not '" + o.power_fail_after + "')");
    o.power_fail_requests = long(n);
  }
  std::string why;
  bool unknown_profile = false;
  if (!pc::ChooseProfile(o.profile, o.geometry, &o.new_image_profile, &why, &unknown_profile))
    return Fail(unknown_profile ? UnknownProfileMessage(o.profile) : why);
  if (o.sound && o.quiet) return Fail("--sound and --quiet contradict each other");
  if (SecondDiskSelected(o.dos_argument) && o.disk1.empty())
    return Fail(o.dos_argument + " selects the second hard disk, but no --disk1 IMAGE is given");
  if (!o.help_dir.empty() && !IsDirectory(o.help_dir)) return Fail("--help-dir " + o.help_dir + " is not a directory");
  // A help file here that cannot even be looked at (a link loop) is no
  // missing one.
  struct stat help;
  if (o.help_dir.empty() && stat("ZEB.HLP", &help) != 0 && errno != ENOENT)
    return Fail(std::string("ZEB.HLP: ") + std::strerror(errno));
  return 0;
}

}  // namespace

int Fail(const std::string& message) {
  std::fprintf(stderr, "korvalin: %s\n", message.c_str());
  return 2;
}

std::string DefaultImagePath() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/share";
  }
  return base + "/korvalin/c.img";
}

bool IdentificationRequested(const std::string& dos_argument) {
  const std::string a = Upper(dos_argument);
  return a == "VESKA" || a == "*FS*" || a == "KEY";
}

bool SecondDiskSelected(const std::string& dos_argument) { return dos_argument == "D:" || dos_argument == "d:"; }

std::optional<int> ParseKorvalinCommandLine(int argc, char** argv, Options* options) {
  CLI::App app{"KORVALIN 1.5: measures and changes the sector interleave of a hard disk on an emulated PC/AT"};
  DefineOptions(app, *options);
  if (std::optional<int> end = ParseCommandLine(app, argc, argv, "korvalin")) return end;
  // The identification request comes before anything else: the DOS program
  // answers it before it looks at anything.
  if (IdentificationRequested(options->dos_argument)) return std::nullopt;
  if (int rc = CheckValues(app, *options)) return rc;
  return std::nullopt;
}

}  // namespace host
