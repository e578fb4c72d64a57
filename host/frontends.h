// The front-end of each run mode, opened before any disk is touched (the
// font, the terminal's check, the window, the audio output), and the program
// run through it: from taking the screen over to giving it back.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/audio/audio.h"
#include "host/run_mode.h"
#include "host/script/script.h"
#include "host/terminal/terminal.h"
#include "host/window/vga_font.h"
#include "host/window/window.h"

namespace host {

// How the program ended, as the end-of-run routine needs it.
struct ProgramEnd {
  int code = 0;
  // Lines for standard error that the front-end has to say (a script's
  // failed expectation with its screen, a window whose display went away).
  std::string notes;
};

// Reads the --script file (host/script/script.h); one line and exit code 2
// when it cannot be read or parsed.
int ReadScript(const std::string& name, std::vector<ScriptCommand>* commands);

class FrontEnds {
 public:
  FrontEnds();
  ~FrontEnds();
  // Everything the mode needs of the host. One line and exit code 2 when the
  // host cannot give it (no font, no terminal, no display).
  int Open(Mode mode, const Options& options, std::vector<ScriptCommand> script);
  // The font, when the run draws VGA pictures (the window, screenshots).
  const VgaFont* Font() const;
  // Who hears the speaker: the audio output, when there is one.
  pc::SpeakerListener* Speaker() const { return audio_.get(); }
  // The demonstration's user stands in for the keyboard.
  void UseDemoUser(pc::FrontEnd* user) { demo_user_ = user; }

  // The DOS program on `m` through the mode's front-end, to its end.
  ProgramEnd RunProgram(pc::Machine& m);
  // Lets the tones still scheduled play out.
  void Drain();

 private:
  Mode mode_ = Mode::Terminal;
  std::unique_ptr<VgaFont> font_;
  std::unique_ptr<AudioOutput> audio_;
  std::unique_ptr<TerminalFrontEnd> terminal_;
  std::unique_ptr<WindowFrontEnd> window_;
  std::unique_ptr<ScriptFrontEnd> script_;
  pc::FrontEnd* demo_user_ = nullptr;
};

}  // namespace host
