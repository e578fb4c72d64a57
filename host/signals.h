// The host signals that stop the program at a safe point: SIGHUP, SIGTERM,
// SIGINT and SIGQUIT. Each is passed to pc::Machine::RequestStop; the program
// then ends with exit code 128 + the signal's number (see pc/machine.h).
#pragma once
#include <string>

#include "pc/machine.h"

namespace host {

// From now on the four signals ask `m` to stop. Call once the machine exists.
void InstallStopSignals(pc::Machine& m);
// The default actions again (before the machine goes away).
void RemoveStopSignals();

// The closing lines of a run on standard error: one line per sector whose
// data was lost, and after a stop the line that says what was stopped.
void ReportRunEnd(const pc::Machine& m);
// The same lost sectors as trace lines ({"t_us":…,"lost":{…}}).
void TraceLostSectors(pc::Machine& m);

// "SIGTERM" for 15 and so on; "signal N" for any other number.
std::string SignalName(int signo);

}  // namespace host
