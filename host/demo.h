// --demo: the whole optimise chain (F1) on a scratch copy of drive 80h's
// disk, played by a front-end that stands in for the user; afterwards the
// screens before, during and after, the time taken, and whether every sector
// of the disk still holds its data. The run itself (its speed, outputs,
// report) is any run's.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "host/disk_plan.h"
#include "host/frontends.h"
#include "pc/machine.h"

namespace host {

class Demo {
 public:
  Demo();
  ~Demo();  // the scratch folder goes with everything in it

  // Copies drive 80h's image into a scratch folder of its own, as an export
  // reads it (refused while another process writes the image), keeps the
  // copy's data as it is now, and points the plan at the copy. One line and
  // exit code 2 when that cannot be done.
  int Prepare(DiskPlan* plan);
  // Plays the user: F1 at the main prompt, F1 at a confirmation, a key for
  // any box that waits, and Esc once the chain is back at the main screen.
  pc::FrontEnd& User();

  // After the run: the screens and times on standard output, and the
  // sector-by-sector comparison; exit code 0 when every sector was kept and
  // the chain ended normally, 1 when not (128 + N after signal N's stop), 2
  // when the comparison failed.
  ProgramEnd Verdict(const ProgramEnd& end, const pc::Profile& profile, uint64_t emulated_ns, uint64_t wall_ns);

 private:
  class Player;
  std::string folder_, original_, scratch_;
  std::unique_ptr<Player> user_;
};

}  // namespace host
