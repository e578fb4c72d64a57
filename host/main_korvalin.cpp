// korvalin: the DOS program on the emulated PC/AT, in a terminal or headless
// from a script. This file chooses the machine, its disks and its front-end;
// nothing here changes what the DOS program itself does.
//
// The order matters to the user's disks: every argument, file and the
// terminal are checked first, and only then is drive 80h's image created (if
// it has to be) and are the images opened. An error found before that point
// leaves every disk as it was.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "host/audio.h"
#include "host/demo.h"
#include "host/dump.h"
#include "host/frontends.h"
#include "host/output_file.h"
#include "host/report.h"
#include "host/screenshot.h"
#include "host/script.h"
#include "host/signals.h"
#include "host/window.h"
#include "host/command_line.h"
#include "pc/harddisk/disk_image.h"
#include "pc/harddisk/fixed_disk.h"
#include "pc/harddisk/geometry.h"
#include "pc/harddisk/lost_tracks.h"
#include "pc/harddisk/profiles.h"
#include "pc/machine.h"
#include "shell/shell.h"
#include "ui/veska.h"

namespace fs = std::filesystem;

namespace {

constexpr off_t kLargestScript = 16 << 20;
constexpr double kSlowestSpeed = 0.01;

struct Options {
  std::string disk0, disk1, profile = "at-mfm", speed, script, screen_dump, trace, report, help_dir;
  std::string screenshot;
  bool window = false, aspect = false, sound = false;
  int scale = 0, volume = 50;
  std::string power_fail_after;
  bool mono = false, quiet = false, demo = false;
  unsigned dos_memory = 640;
  std::string dos_argument;
  pc::GeometryChoice geometry;  // for an image created now
};

// What the checks found, for the run.
struct Plan {
  std::string disk0;           // the image of drive 80h
  bool create_disk0 = false;   // it does not exist yet
  bool default_disk0 = false;  // it is the default image, created with its folders
  pc::Profile profile;          // for an image created now, with the geometry the options give
  double speed = 0;
  long power_fail_after = 0;
  std::vector<pc::ScriptCommand> commands;
};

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

// The emulated DOS current directory: the working directory when it holds
// the help file, else the installed data directory.
std::string DefaultHelpDir() {
  std::error_code ec;
  if (fs::exists("ZEB.HLP", ec)) return ".";
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (fs::path dir : {exe.parent_path() / "share/korvalin", exe.parent_path().parent_path() / "share/korvalin"})
      if (fs::exists(dir / "ZEB.HLP", ec)) return dir.string();
  }
  return KORVALIN_DATA_DIR;
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

// The toolkit answers these before anything else, without a disk.
bool IdentificationRequested(const std::string& argument) {
  const std::string a = Upper(argument);
  return a == "VESKA" || a == "*FS*" || a == "KEY";
}

bool SecondDiskSelected(const std::string& argument) { return argument == "D:" || argument == "d:"; }

std::string DirectoryOf(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file itself, after links: device and inode, or the absolute path for a
// file that does not exist yet.
std::string FileIdentity(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  std::error_code ec;
  return fs::weakly_canonical(fs::absolute(path, ec), ec).string();
}

// --- the checks -----------------------------------------------------------------

int CheckValues(const CLI::App& app, const Options& o, Plan* plan) {
  for (const CLI::Option* opt : app.get_options())
    for (const std::string& value : opt->results())
      if (value.empty() && opt->get_type_size() != 0 && opt->nonpositional())
        return Fail(opt->get_name() + " needs a value");
  if (!o.speed.empty() && o.speed != "max") {
    char* end = nullptr;
    errno = 0;
    plan->speed = std::strtod(o.speed.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(plan->speed) || !(plan->speed >= kSlowestSpeed))
      return Fail("--speed takes a number from 0.01 up, or max (not '" + o.speed + "')");
  }
  if (o.speed.empty()) plan->speed = o.script.empty() && !o.demo ? 1 : 0;
  if (!o.power_fail_after.empty()) {
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(o.power_fail_after.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || n < 1 || !std::isdigit(uint8_t(o.power_fail_after[0])))
      return Fail("--power-fail-after takes a whole number of disk requests from 1 to " + std::to_string(LONG_MAX) +
                  " (not '" + o.power_fail_after + "')");
    plan->power_fail_after = long(n);
  }
  const pc::Profile* named = pc::FindProfile(o.profile);
  if (!named) return Fail(pc::UnknownProfileMessage(o.profile));
  std::string why;
  if (!pc::ApplyGeometry(*named, o.geometry, &plan->profile, &why)) return Fail(why);
  const bool scripted = !o.script.empty();
  if (o.window && (scripted || o.demo)) return Fail("--window shows an interactive run: not with --script or --demo");
  if ((o.scale || o.aspect) && !o.window) return Fail("--scale and --aspect are for --window");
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

// The script is read and parsed whole now. It must be a regular file,
// /dev/null, or a file the process already has open: standard input ('-',
// /dev/stdin) or another descriptor (/dev/fd/N, /proc/self/fd/N), a pipe
// included. A named FIFO or a device would block or never end, and nothing
// may wait on them before the disks are safe.
int ReadScript(const std::string& name, Plan* plan) {
  int fd = -1;
  bool own = false;
  struct stat st;
  if (name == "-" || name == "/dev/stdin") {
    fd = STDIN_FILENO;
  } else if (name.rfind("/dev/fd/", 0) == 0 || name.rfind("/proc/self/fd/", 0) == 0) {
    char* end = nullptr;
    long n = std::strtol(name.c_str() + name.rfind('/') + 1, &end, 10);
    if (*end != '\0' || n < 0 || n > INT_MAX || fstat(int(n), &st) != 0)
      return Fail("--script " + name + " names no open file");
    fd = int(n);
  } else {
    if (stat(name.c_str(), &st) != 0) return Fail("cannot read the script " + name + ": " + std::strerror(errno));
    // /dev/null is the one device allowed: it is empty and never blocks.
    const bool null_device = S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
    if (!S_ISREG(st.st_mode) && !null_device)
      return Fail("--script " + name + " is " + (S_ISDIR(st.st_mode) ? "a directory" : S_ISFIFO(st.st_mode) ? "a named FIFO" : "a device or special file") +
                  "; it takes a regular file, '-' (/dev/stdin) or an open pipe (/dev/fd/N)");
    fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Fail("cannot read the script " + name + ": " + std::strerror(errno));
    own = true;
  }
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ||
                               (S_ISCHR(st.st_mode) && (fd == STDIN_FILENO || st.st_rdev == makedev(1, 3))))) {
    if (own) close(fd);
    return Fail("--script " + name + " is no regular file or pipe");
  }
  if (S_ISREG(st.st_mode) && st.st_size > kLargestScript) {
    if (own) close(fd);
    return Fail("the script " + name + " is larger than 16 MB");
  }
  if (own) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (own) close(fd);
      return Fail("cannot read the script " + name + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
    if (text.size() > size_t(kLargestScript)) {
      if (own) close(fd);
      return Fail("the script " + name + " is larger than 16 MB");
    }
  }
  if (own) close(fd);
  std::string error;
  if (!pc::ParseScript(text, &plan->commands, &error)) return Fail(error);
  return 0;
}

// The script's own outputs (dump, screenshot) are checked once the images are known.
int CheckScriptOutputs(const Plan& plan) {
  std::string error;
  if (!pc::CheckScriptOutputs(plan.commands, &error)) return Fail(error);
  return 0;
}

int CheckDisks(const Options& o, Plan* plan) {
  plan->default_disk0 = o.disk0.empty();
  plan->disk0 = plan->default_disk0 ? DefaultImagePath() : o.disk0;
  struct stat st;
  plan->create_disk0 = stat(plan->disk0.c_str(), &st) != 0;
  if (plan->create_disk0) {
    if (errno != ENOENT) return Fail("cannot use the image " + plan->disk0 + ": " + std::strerror(errno));
    // A mistyped path is no new disk: only the default image brings its folders.
    if (!plan->default_disk0 && !IsDirectory(DirectoryOf(plan->disk0)))
      return Fail("--disk0 " + plan->disk0 + " does not exist, and neither does the folder " +
                  DirectoryOf(plan->disk0) + " to create it in");
  } else if (S_ISDIR(st.st_mode)) {
    return Fail("the image " + plan->disk0 + " is a directory");
  }
  if (!o.disk1.empty()) {
    if (stat(o.disk1.c_str(), &st) != 0) return Fail("the second disk's image " + o.disk1 + " does not exist");
    if (S_ISDIR(st.st_mode)) return Fail("the image " + o.disk1 + " is a directory");
    if (FileIdentity(o.disk1) == FileIdentity(plan->disk0))
      return Fail("--disk0 and --disk1 are the same image " + o.disk1);
  }
  return 0;
}

// An output file goes into an existing folder and is never a disk image
// (open now or about to be created) nor another output of this run.
int CheckOutputs(const Options& o, const Plan& plan) {
  pc::ProtectImage(plan.disk0);
  if (!o.disk1.empty()) pc::ProtectImage(o.disk1);
  std::vector<std::pair<std::string, std::string>> outputs;
  for (auto [option, path] : {std::pair{"--screen-dump", o.screen_dump}, {"--trace", o.trace}, {"--report", o.report},
                              {"--screenshot", o.screenshot}}) {
    if (path.empty()) continue;
    std::string error;
    if (!pc::CheckOutputPath(path, &error)) return Fail(std::string(option) + ": " + error);
    const bool stream = path.rfind("/dev/", 0) == 0;
    for (const auto& [other, earlier] : outputs)
      if (!stream && FileIdentity(path) == FileIdentity(earlier))
        return Fail(std::string(option) + " " + path + " is the same file as " + other);
    outputs.push_back({option, path});
  }
  return 0;
}

// --- the run ----------------------------------------------------------------------

// Drive 80h's image, created now when the checks found none.
int CreateFirstImage(const Plan& plan) {
  if (!plan.create_disk0) return 0;
  std::error_code ec;
  if (plan.default_disk0) fs::create_directories(DirectoryOf(plan.disk0), ec);
  std::string error;
  if (!pc::DiskImage::Create(plan.disk0, plan.profile, 0, "pattern", false, &error)) return Fail(error);
  std::fprintf(stderr, "korvalin: %s\n", pc::CreatedImageText(plan.disk0, plan.profile).c_str());
  return 0;
}

// Tracks an earlier run left without their data: the program would take
// their filler for data, so the user hears of them before it starts.
void SayEarlierLosses(const pc::DiskImage& image) {
  const pc::LossRecord losses = image.Losses();
  if (losses.count == 0) return;
  std::fprintf(stderr, "korvalin: %s: %s in an earlier run (korvalin-disk lost %s lists them)\n",
               image.Path().c_str(), pc::LossSummary(image.GetProfile(), losses).c_str(), image.Path().c_str());
}

int OpenDisks(const Options& o, const Plan& plan, pc::FixedDiskBios& disks, uint64_t* call_cost,
              const pc::Profile** profile) {
  std::string error;
  auto first = pc::DiskImage::Open(plan.disk0, &error);
  if (!first) return Fail(error);
  SayEarlierLosses(*first);
  *call_cost = first->GetProfile().call_cost_ns;
  *profile = &first->GetProfile();
  disks.Attach(0, std::move(first));
  if (!o.disk1.empty()) {
    auto second = pc::DiskImage::Open(o.disk1, &error);
    if (!second) return Fail(error);
    SayEarlierLosses(*second);
    disks.Attach(1, std::move(second));
  }
  return 0;
}

uint32_t TicksOfLocalTime() {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  return uint32_t(seconds * 1193182.0 / 65536.0);
}

int RunProgram() {
  try {
    ProgramEntry();
  } catch (const pc::ProgramExit& e) {
    return e.code;
  }
  return 0;
}

// Runs the script to its end: the program's code, or the script's own
// outcome (3, 4) with its message on standard error.
int RunScripted(pc::Machine& machine, pc::ScriptFrontEnd& script) {
  machine.SetFrontEnd(&script);
  int code;
  try {
    code = script.Finish(machine, RunProgram());
  } catch (const pc::ScriptStop& stop) {
    code = stop.code;
  }
  // A stop leaves the script's remaining checks unchecked.
  if (machine.StopSignal() != 0) code = 128 + machine.StopSignal();
  if (code == 3 || code == 4) std::fputs(script.Failure().c_str(), stderr);
  return code;
}

// The identification request: the toolkit's line on standard output, on a
// machine without disks, with or without a terminal.
int Identify(const Options& o) {
  pc::MachineConfig config;
  config.mono = o.mono;
  config.dos_argument = o.dos_argument;
  pc::Machine machine(config);
  pc::ScriptFrontEnd quiet({});
  int code = RunScripted(machine, quiet);
  // Row 1 holds the DOS prompt that started the program; its lines follow.
  const int cursor_row = machine.Bda8(0x51) + 1;
  for (int row = 2; row < cursor_row && row <= 25; ++row) {
    std::string text = pc::ScreenRowText(machine, row);
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
  }
  std::fflush(stdout);
  std::string error;
  if (!o.screen_dump.empty() && !pc::WriteFile(o.screen_dump, pc::DumpText(machine), &error))
    std::fprintf(stderr, "korvalin: %s\n", error.c_str());
  return code;
}

// The text of the DOS program's refusal (exit code 2): the row above the cursor.
std::string RefusalText(pc::Machine& machine) {
  int row = machine.Bda8(0x51);
  std::string text = row >= 1 ? pc::ScreenRowText(machine, row) : "";
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Exit code 203: the toolkit takes its own blocks from the heap first, the
// track buffers come after; the save areas' block tells which of them failed.
std::string HeapShortage(const Options& o) {
  const char* what = SaveAreaBlock.IsNil() ? "the toolkit's own blocks" : "the track buffers";
  return std::string("the emulated heap of --dos-memory ") + std::to_string(o.dos_memory) + " KB cannot supply " + what +
         " (see --dos-memory)";
}

}  // namespace

int main(int argc, char** argv) {
  // A write beyond `ulimit -f` fails with its reason instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  Options o;
  CLI::App app{"KORVALIN 1.5: measures and changes the sector interleave of a hard disk on an emulated PC/AT"};
  pc::UsePlainHelp(app);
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
  app.add_option("--speed", o.speed, "N times wall-clock speed (0.01 up), or max (default: 1 with a terminal, max with --script)")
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
  app.add_flag("--sound", o.sound, "play the speaker through the audio output (the window does by default)");
  app.add_option("--volume", o.volume, "loudness of the speaker's sound, 0 to 100 (default 50)")
      ->type_name("0..100")
      ->check(CLI::Range(0, 100));
  app.add_flag("--demo", o.demo, "run the whole optimise chain (F1) headless on a scratch copy of the default disk");
  app.add_option("DOS-ARGUMENT", o.dos_argument,
                 "first argument of the DOS program: D: selects the second disk, VESKA asks for the toolkit's line");
  if (std::optional<int> end = pc::ParseCommandLine(app, argc, argv, "korvalin")) return *end;

  // The identification request comes before anything else.
  if (IdentificationRequested(o.dos_argument)) return Identify(o);

  Plan plan;
  const bool scripted = !o.script.empty();
  if (int rc = CheckValues(app, o, &plan)) return rc;
  if (scripted && !o.demo)
    if (int rc = ReadScript(o.script, &plan)) return rc;
  if (int rc = CheckDisks(o, &plan)) return rc;
  if (int rc = CheckOutputs(o, plan)) return rc;
  if (int rc = CheckScriptOutputs(plan)) return rc;
  pc::VgaFont font;
  std::string error;
  if ((!o.screenshot.empty() || o.window || pc::TakesScreenshots(plan.commands)) &&
      !pc::LoadVgaFont(pc::VgaFontPath(), &font, &error))
    return Fail(error + " (Debian package console-data; or set KORVALIN_FONT)");
  std::unique_ptr<pc::TerminalFrontEnd> terminal;
  std::unique_ptr<pc::WindowFrontEnd> window;
  if (!scripted && !o.demo && !o.window) {
    std::string why;
    if (!pc::CheckTerminal(&why))
      return Fail(why + "; use --script FILE for a headless run or --demo for a demonstration");
  }
  if (o.window) {
    window = pc::WindowFrontEnd::Create(font, {o.scale, o.aspect}, &error);
    if (!window) return Fail(error);
  }
  // The speaker through the audio output: in the window and with --sound,
  // and in the terminal wherever a device is there; else the terminal's bell.
  std::unique_ptr<pc::AudioOutput> audio;
  if (!o.quiet && (o.sound || !scripted) && !o.demo) {
    audio = pc::AudioOutput::Open(o.volume, plan.speed, &error);
    if (!audio && o.sound) std::fprintf(stderr, "korvalin: %s\n", error.c_str());
  }
  if (!scripted && !o.demo && !o.window) {
    terminal = pc::TerminalFrontEnd::Create(o.quiet || audio, &error);
    if (!terminal) return Fail(error);
  }

  // Every argument is sound: from here on disks are created and opened.
  if (int rc = CreateFirstImage(plan)) return rc;
  const std::string help_dir = o.help_dir.empty() ? DefaultHelpDir() : o.help_dir;
  if (o.demo) return pc::RunDemo(plan.disk0, help_dir, plan.speed);

  pc::FixedDiskBios disks;
  pc::MachineConfig config;
  const pc::Profile* profile = nullptr;
  if (int rc = OpenDisks(o, plan, disks, &config.call_cost_ns, &profile)) return rc;
  config.mono = o.mono;
  config.dos_memory_kb = o.dos_memory;
  config.speed = plan.speed;
  config.start_ticks = scripted ? 0 : TicksOfLocalTime();
  config.dos_argument = o.dos_argument;
  config.current_directory = help_dir;
  config.power_fail_after = plan.power_fail_after;

  // The trace appears whole when the run ends (also by a power failure or
  // a signal's safe stop); it outlives the machine that writes to it.
  pc::OutputFile trace;
  if (!o.trace.empty() && !trace.Open(o.trace, &error)) return Fail("--trace: " + error);
  pc::Machine machine(config);
  if (trace.IsOpen()) machine.UseTrace(trace.Stream());
  disks.Install(machine);
  pc::InstallStopSignals(machine);
  machine.SetSpeakerListener(audio.get());
  const uint64_t wall_start = pc::WallNs();
  auto write_report = [&](int code) {
    if (o.report.empty()) return;
    pc::RunFacts facts{profile, uint8_t(SecondDiskSelected(o.dos_argument) ? 0x81 : 0x80), code, machine.Now(),
                       pc::WallNs() - wall_start, {disks.Image(0), disks.Image(1)}};
    std::string why;
    if (!pc::WriteFile(o.report, pc::RunReportJson(facts), &why)) std::fprintf(stderr, "korvalin: %s\n", why.c_str());
  };
  // The host's reasons for failed image writes, once each, on every way out.
  auto name_host_errors = [&] {
    for (const std::string& why : disks.HostErrors()) std::fprintf(stderr, "korvalin: %s\n", why.c_str());
  };
  machine.SetPowerFailHook([&] {
    name_host_errors();
    write_report(9);
    pc::CommitOpenOutputs();
  });

  int code;
  if (scripted) {
    pc::ScriptFrontEnd script(std::move(plan.commands));
    script.SetFont(&font);
    code = RunScripted(machine, script);
  } else if (window) {
    machine.SetFrontEnd(window.get());
    code = RunProgram();
    window->Stop(machine);
  } else {
    machine.SetFrontEnd(terminal.get());
    if (!terminal->Start(&error)) return Fail(error);
    code = RunProgram();
    terminal->Stop(machine);
  }
  if (audio) audio->Drain();
  pc::RemoveStopSignals();
  name_host_errors();
  pc::TraceLostSectors(machine);
  machine.UseTrace(nullptr);
  if (trace.IsOpen() && !trace.Commit(&error)) std::fprintf(stderr, "korvalin: %s\n", error.c_str());
  pc::ReportRunEnd(machine);
  // The Linux side's errors reach standard error, after the terminal is back.
  if (code == 2) {
    const std::string text = RefusalText(machine);
    if (!text.empty()) std::fprintf(stderr, "korvalin: %s\n", text.c_str());
  }
  if (code == 203) std::fprintf(stderr, "korvalin: %s\n", HeapShortage(o).c_str());
  if (!o.screen_dump.empty() && !pc::WriteFile(o.screen_dump, pc::DumpText(machine), &error))
    std::fprintf(stderr, "korvalin: %s\n", error.c_str());
  if (!o.screenshot.empty() && !pc::WriteScreenshot(machine, font, o.screenshot, &error))
    std::fprintf(stderr, "korvalin: %s\n", error.c_str());
  write_report(code);
  return code;
}
