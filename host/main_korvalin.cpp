// korvalin: the DOS program on the emulated PC/AT, in a terminal or headless
// from a script. This file chooses the machine, its disks and its front-end;
// nothing here changes what the DOS program itself does.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/audio.h"
#include "host/demo.h"
#include "host/dump.h"
#include "host/frontends.h"
#include "host/output_file.h"
#include "host/screenshot.h"
#include "host/script.h"
#include "host/signals.h"
#include "host/window.h"
#include "pc/harddisk/disk_image.h"
#include "pc/harddisk/fixed_disk.h"
#include "pc/harddisk/geometry.h"
#include "pc/harddisk/profiles.h"
#include "pc/machine.h"
#include "shell/shell.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string disk0, disk1, profile = "at-mfm", speed, script, screen_dump, trace, help_dir;
  std::string screenshot;
  bool window = false, aspect = false, sound = false;
  int scale = 0, volume = 50;
  bool mono = false, quiet = false, demo = false;
  unsigned dos_memory = 640;
  long power_fail_after = 0;
  std::string dos_argument;
  pc::GeometryChoice geometry;  // for an image created now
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
  if (fs::exists("ZEB.HLP")) return ".";
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (fs::path dir : {exe.parent_path() / "share/korvalin", exe.parent_path().parent_path() / "share/korvalin"})
      if (fs::exists(dir / "ZEB.HLP")) return dir.string();
  }
  return KORVALIN_DATA_DIR;
}

// The profile of an image created now, with the geometry the options give.
int NewImageProfile(const Options& o, pc::Profile* profile) {
  const pc::Profile* named = pc::FindProfile(o.profile);
  if (!named) return Fail("unknown profile '" + o.profile + "' (see korvalin-disk profiles)");
  std::string why;
  if (!pc::ApplyGeometry(*named, o.geometry, profile, &why)) return Fail(why);
  return 0;
}

// Drive 80h's image, created with the profile when it does not exist yet.
int EnsureFirstImage(const Options& o, std::string* path) {
  *path = o.disk0.empty() ? DefaultImagePath() : o.disk0;
  if (fs::exists(*path)) return 0;
  pc::Profile profile;
  if (int rc = NewImageProfile(o, &profile)) return rc;
  std::error_code ec;
  if (fs::path(*path).has_parent_path()) fs::create_directories(fs::path(*path).parent_path(), ec);
  std::string error;
  if (!pc::DiskImage::Create(*path, profile, 0, "pattern", false, &error)) return Fail(error);
  return 0;
}

// Opens (and for drive 80h first creates) the images.
int OpenDisks(const Options& o, pc::FixedDiskBios& disks, uint64_t* call_cost) {
  std::string path, error;
  if (int rc = EnsureFirstImage(o, &path)) return rc;
  auto first = pc::DiskImage::Open(path, &error);
  if (!first) return Fail(error);
  *call_cost = first->GetProfile().call_cost_ns;
  disks.Attach(0, std::move(first));
  if (!o.disk1.empty()) {
    if (!fs::exists(o.disk1)) return Fail("the second disk's image " + o.disk1 + " does not exist");
    auto second = pc::DiskImage::Open(o.disk1, &error);
    if (!second) return Fail(error);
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

}  // namespace

int main(int argc, char** argv) {
  // A write beyond `ulimit -f` fails with its reason instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  Options o;
  CLI::App app{"KORVALIN 1.5: measures and changes the sector interleave of a hard disk on an emulated PC/AT"};
  app.set_version_flag("--version", "korvalin 1.5");
  app.add_option("--disk0", o.disk0, "image of the first hard disk (BIOS drive 80h); created if missing")
      ->type_name("IMAGE")
      ->default_str(DefaultImagePath());
  app.add_option("--disk1", o.disk1, "image of the second hard disk (BIOS drive 81h); must exist")->type_name("IMAGE");
  app.add_option("--profile", o.profile, "profile for an image created now (korvalin-disk profiles)")
      ->type_name("NAME")
      ->capture_default_str();
  app.add_option("--geometry", o.geometry.geometry, "BIOS geometry for an image created now, instead of the profile's")
      ->type_name("C/H/S");
  app.add_option("--drive-type", o.geometry.drive_type, "the geometry of an AT BIOS drive type (1-14, 16-23)")
      ->type_name("N");
  app.add_option("--physical", o.geometry.physical, "physical geometry of a translating profile")->type_name("C/H/P");
  app.add_option("--speed", o.speed, "N times wall-clock speed, or max (default: 1 with a terminal, max with --script)")
      ->type_name("N|max");
  app.add_option("--script", o.script, "headless run: keys from FILE ('-' for standard input)")->type_name("FILE");
  app.add_option("--screen-dump", o.screen_dump, "write the last screen to FILE at the end")->type_name("FILE");
  app.add_option("--screenshot", o.screenshot, "write the last screen to FILE as a PNG picture, as the window draws it")
      ->type_name("FILE.png");
  app.add_option("--trace", o.trace, "write every disk request and speaker tone to FILE (JSON lines)")->type_name("FILE");
  app.add_flag("--mono", o.mono, "emulate a monochrome adapter");
  app.add_option("--help-dir", o.help_dir, "the DOS current directory in which ZEB.HLP is looked for")->type_name("DIR");
  app.add_option("--dos-memory", o.dos_memory, "conventional memory in KB (64 to 640)")
      ->type_name("KB")
      ->capture_default_str()
      ->check(CLI::Range(64u, 640u));
  app.add_option("--power-fail-after", o.power_fail_after, "cut the power right after the N-th disk request (exit 9)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  app.add_flag("--quiet", o.quiet, "the speaker silent: no audio, no terminal bell");
  app.add_flag("--window", o.window, "show the screen in a window of its own (VGA text mode, the speaker through audio)");
  app.add_option("--scale", o.scale, "window: whole factor of the 720 x 400 picture (default: the largest that fits)")
      ->type_name("N")
      ->check(CLI::Range(1, 16));
  app.add_flag("--aspect", o.aspect, "window: stretch the picture to 4:3");
  app.add_flag("--sound", o.sound, "play the speaker through the audio output (the window does by default)");
  app.add_option("--volume", o.volume, "loudness of the speaker's sound, 0 to 100")
      ->type_name("0..100")
      ->capture_default_str()
      ->check(CLI::Range(0, 100));
  app.add_flag("--demo", o.demo, "run the whole optimise chain (F1) headless on a scratch copy of the default disk");
  app.add_option("DOS-ARGUMENT", o.dos_argument, "first argument of the DOS program (D: selects the second disk)")
      ->type_name("DOS-ARGUMENT");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Fail(e.what());
  }

  double speed = 0;
  if (!o.speed.empty() && o.speed != "max") {
    char* end = nullptr;
    speed = std::strtod(o.speed.c_str(), &end);
    if (*end != '\0' || !(speed > 0)) return Fail("--speed takes a positive number or max");
  }
  if (pc::Profile checked; int rc = NewImageProfile(o, &checked)) return rc;
  const bool scripted = !o.script.empty();
  if (o.window && (scripted || o.demo)) return Fail("--window shows an interactive run: not with --script or --demo");
  if ((o.scale || o.aspect) && !o.window) return Fail("--scale and --aspect are for --window");
  if (o.sound && o.quiet) return Fail("--sound and --quiet contradict each other");
  // No output may land on a disk of this run, by any name.
  pc::ProtectImage(o.disk0.empty() ? DefaultImagePath() : o.disk0);
  if (!o.disk1.empty()) pc::ProtectImage(o.disk1);
  if (o.speed.empty()) speed = scripted || o.demo ? 0 : 1;

  if (o.demo) {
    std::string disk0;
    if (int rc = EnsureFirstImage(o, &disk0)) return rc;
    return pc::RunDemo(disk0, o.help_dir.empty() ? DefaultHelpDir() : o.help_dir, speed);
  }

  // The keys: a script, parsed whole before anything starts, or the terminal.
  std::vector<pc::ScriptCommand> commands;
  std::unique_ptr<pc::ScriptFrontEnd> script;
  std::unique_ptr<pc::TerminalFrontEnd> terminal;
  std::unique_ptr<pc::WindowFrontEnd> window;
  std::string error;
  pc::VgaFont font;
  bool needs_font = !o.screenshot.empty() || o.window;
  if (scripted) {
    std::stringstream text;
    if (o.script == "-") {
      text << std::cin.rdbuf();
    } else {
      std::ifstream in(o.script, std::ios::binary);
      if (!in) return Fail("cannot read the script " + o.script);
      text << in.rdbuf();
    }
    if (!pc::ParseScript(text.str(), &commands, &error) || !pc::CheckScriptOutputs(commands, &error))
      return Fail(error);
    needs_font = needs_font || pc::TakesScreenshots(commands);
    script = std::make_unique<pc::ScriptFrontEnd>(std::move(commands));
    script->SetFont(&font);
  } else if (!o.window) {
    std::string why;
    if (!pc::CheckTerminal(&why))
      return Fail(why + "; use --script FILE for a headless run or --demo for a demonstration");
  }

  if (!o.screenshot.empty() && !pc::CheckOutputPath(o.screenshot, &error)) return Fail(error);
  if (needs_font && !pc::LoadVgaFont(pc::VgaFontPath(), &font, &error))
    return Fail(error + " (Debian package console-data; or set KORVALIN_FONT)");
  if (o.window) {
    window = pc::WindowFrontEnd::Create(font, {o.scale, o.aspect}, &error);
    if (!window) return Fail(error);
  }
  // The speaker through the audio output: in the window and with --sound,
  // and in the terminal wherever a device is there; else the terminal's bell.
  std::unique_ptr<pc::AudioOutput> audio;
  if (!o.quiet && (o.sound || !scripted)) {
    audio = pc::AudioOutput::Open(o.volume, speed, &error);
    if (!audio && o.sound) std::fprintf(stderr, "korvalin: %s\n", error.c_str());
  }
  if (!scripted && !o.window) {
    terminal = pc::TerminalFrontEnd::Create(o.quiet || audio, &error);
    if (!terminal) return Fail(error);
  }

  pc::FixedDiskBios disks;
  pc::MachineConfig config;
  if (int rc = OpenDisks(o, disks, &config.call_cost_ns)) return rc;
  config.mono = o.mono;
  config.dos_memory_kb = o.dos_memory;
  config.speed = speed;
  config.start_ticks = scripted ? 0 : TicksOfLocalTime();
  config.dos_argument = o.dos_argument;
  config.current_directory = o.help_dir.empty() ? DefaultHelpDir() : o.help_dir;
  config.power_fail_after = o.power_fail_after;
  if (!o.help_dir.empty() && !fs::is_directory(o.help_dir))
    return Fail("--help-dir " + o.help_dir + " is not a directory");

  pc::Machine machine(config);
  if (!o.trace.empty()) {
    try {
      machine.OpenTrace(o.trace);
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
  }
  disks.Install(machine);
  pc::InstallStopSignals(machine);
  machine.SetSpeakerListener(audio.get());

  int code;
  if (script) {
    machine.SetFrontEnd(script.get());
    try {
      code = script->Finish(machine, RunProgram());
    } catch (const pc::ScriptStop& stop) {
      code = stop.code;
    }
    // A stop leaves the script's remaining checks unchecked.
    if (machine.StopSignal() != 0) code = 128 + machine.StopSignal();
    if (code == 3 || code == 4) std::fputs(script->Failure().c_str(), stderr);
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
  pc::TraceLostSectors(machine);
  machine.FlushTrace();
  pc::ReportRunEnd(machine);
  if (code == 2 && script) {
    // The program refused the disk or its geometry: its message, on one line.
    int row = machine.Bda8(0x51);  // the message stands on the row above the cursor
    std::string text = row >= 1 ? pc::ScreenRowText(machine, row) : "";
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) std::fprintf(stderr, "korvalin: %s\n", text.c_str());
  }
  if (code == 203)
    std::fprintf(stderr, "korvalin: the emulated heap cannot supply the track buffers (see --dos-memory)\n");
  if (!o.screen_dump.empty() && !pc::WriteFile(o.screen_dump, pc::DumpText(machine)))
    std::fprintf(stderr, "korvalin: cannot write the screen dump %s\n", o.screen_dump.c_str());
  if (!o.screenshot.empty() && !pc::WriteScreenshot(machine, font, o.screenshot, &error))
    std::fprintf(stderr, "korvalin: %s\n", error.c_str());
  return code;
}
