#include "host/frontends.h"

#include <cstdio>

#include "host/frontend/dump.h"
#include "shell/shell.h"

namespace host {

namespace {

int RunDosProgram() {
  try {
    ProgramEntry();
  } catch (const pc::ProgramExit& e) {
    return e.code;
  }
  return 0;
}

}  // namespace

int ReadScript(const std::string& name, std::vector<ScriptCommand>* commands) {
  std::string error;
  return ReadScriptFile(name, commands, &error) ? 0 : Fail(error);
}

FrontEnds::FrontEnds() = default;
FrontEnds::~FrontEnds() = default;

int FrontEnds::Open(Mode mode, const Options& o, std::vector<ScriptCommand> script) {
  mode_ = mode;
  std::string error;
  if (!o.screenshot.empty() || mode == Mode::Window || TakesScreenshots(script)) {
    font_ = std::make_unique<VgaFont>();
    if (!LoadVgaFont(VgaFontPath(), font_.get(), &error))
      return Fail(error + " (Debian package console-data; or set KORVALIN_FONT)");
  }
  if (mode == Mode::Terminal && !CheckTerminal(&error))
    return Fail(error + "; use --script FILE for a headless run or --demo for a demonstration");
  if (mode == Mode::Window) {
    window_ = WindowFrontEnd::Create(*font_, {o.scale, o.aspect}, &error);
    if (!window_) return Fail(error);
  }
  // The speaker through the audio output: in the window and the terminal
  // wherever a device is there, headless only with --sound; else the
  // terminal's bell.
  const bool interactive = mode == Mode::Terminal || mode == Mode::Window;
  if (!o.quiet && (o.sound || interactive) && mode != Mode::Identify) {
    audio_ = AudioOutput::Open(o.volume, SpeedOf(mode, o), &error);
    if (!audio_ && o.sound) std::fprintf(stderr, "korvalin: %s\n", error.c_str());
  }
  if (mode == Mode::Terminal) {
    terminal_ = TerminalFrontEnd::Create(o.quiet || audio_, &error);
    if (!terminal_) return Fail(error);
  }
  if (mode == Mode::Script || mode == Mode::Identify) {
    script_ = std::make_unique<ScriptFrontEnd>(std::move(script));
    script_->SetFont(font_.get());
  }
  return 0;
}

const VgaFont* FrontEnds::Font() const { return font_.get(); }

ProgramEnd FrontEnds::RunProgram(pc::Machine& m) {
  ProgramEnd end;
  switch (mode_) {
    case Mode::Terminal: {
      m.SetFrontEnd(terminal_.get());
      std::string error;
      if (!terminal_->Start(&error)) {
        end = {2, "korvalin: " + error + "\n"};
        break;
      }
      end.code = RunDosProgram();
      terminal_->Stop(m);
      break;
    }
    case Mode::Window:
      m.SetFrontEnd(window_.get());
      end.code = RunDosProgram();
      window_->Stop(m);
      if (window_->DisplayLost())
        end.notes = "korvalin: the window's display went away; the program stopped as on a hang-up\n";
      break;
    case Mode::Demo:
      m.SetFrontEnd(demo_user_);
      end.code = RunDosProgram();
      break;
    case Mode::Script:
    case Mode::Identify:
      // The script to its end: the program's code, or the script's own
      // outcome (3, 4) with its message.
      m.SetFrontEnd(script_.get());
      try {
        end.code = script_->Finish(m, RunDosProgram());
      } catch (const ScriptStop& stop) {
        end.code = stop.code;
      }
      // A stop leaves the script's remaining checks unchecked.
      if (m.StopRequested()) end.code = m.StopCode();
      if (end.code == 3 || end.code == 4) end.notes = script_->Failure();
      if (mode_ == Mode::Identify) {
        // The toolkit's line, on standard output, with or without a terminal.
        for (const std::string& line : LastWords(Snapshot(m))) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
      }
      break;
  }
  m.SetFrontEnd(nullptr);
  return end;
}

void FrontEnds::Drain() {
  if (audio_) audio_->Drain();
}

}  // namespace host
