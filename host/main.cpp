// korvalin: the DOS program on the emulated PC/AT, in a terminal, in a window
// of its own or headless. This is the table of contents of a run; nothing on
// the Linux side changes what the DOS program itself does.
//
// The order matters to the user's disks: every argument, file, output and
// the front-end are checked first, and only then is drive 80h's image created
// (if it has to be) and are the images opened. An error found before that
// point leaves every disk as it was.
#include <optional>
#include <vector>

#include "host/cli/korvalin_options.h"
#include "host/demo.h"
#include "host/disk_plan.h"
#include "host/frontends.h"
#include "host/run.h"
#include "host/run_end.h"
#include "host/run_mode.h"
#include "host/script/script.h"
#include "host/signals.h"

int main(int argc, char** argv) {
  host::HandleSignals();
  host::Options options;
  if (std::optional<int> end = host::ParseKorvalinCommandLine(argc, argv, &options)) return *end;
  const host::Mode mode = host::ChooseMode(options);
  if (int rc = host::CheckModeOptions(mode, options)) return rc;

  // Every check, before any disk is created or opened.
  host::DiskPlan disks;
  if (int rc = host::PlanDisks(mode, options, &disks)) return rc;
  std::vector<host::ScriptCommand> script;
  if (mode == host::Mode::Script)
    if (int rc = host::ReadScript(options.script, &script)) return rc;
  if (int rc = host::CheckOutputs(options, script)) return rc;
  host::FrontEnds frontends;
  if (int rc = frontends.Open(mode, options, std::move(script))) return rc;

  // Every argument is sound: from here on disks are created and opened.
  if (int rc = host::CreateFirstImage(disks)) return rc;
  host::Demo demo;
  if (mode == host::Mode::Demo) {
    if (int rc = demo.Prepare(&disks)) return rc;  // it runs on a scratch copy
    frontends.UseDemoUser(&demo.User());
  }
  host::Run run(mode, options, disks);
  if (int rc = run.Open(frontends)) return rc;
  host::ProgramEnd end = frontends.RunProgram(run.Machine());
  if (mode == host::Mode::Demo)
    end = demo.Verdict(end, *run.FirstDiskProfile(), run.Machine().Now(), run.WallNs());
  return host::EndRun(run.Record(), end, frontends);
}
