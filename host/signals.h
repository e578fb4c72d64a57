// The host's signals, all in one place.
//
// A stop signal (SIGHUP, SIGTERM, SIGINT, SIGQUIT) is no power failure: it
// asks the running machine to stop at its next safe point
// (pc::Machine::RequestStop) and wakes the pacing loop, so that no front-end
// holds the machine back any more; the program then ends with exit code 128 +
// the signal's number. A second hang-up is the first one's echo (a closed
// terminal sends one from the kernel and one from the shell), and any signal
// within a second of the first belongs to the first stop too; one that comes
// later ends the program at once. A machine that has not ended 2 s after its
// own grace time (it cannot: it is stuck outside the emulated hardware) is
// ended by the alarm with the same exit code.
//
// Once the run's end has begun, stop signals are held: the end writes every
// output and the process ends with the run's own code (128 + the first
// signal's number after a stop). Only an end that has not finished 12 s after
// a signal is ended by the alarm.
//
// A crash (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL), and a stop signal before
// any machine runs, give the host's screen back first (the front-end's
// abrupt-end hook, see pc/machine.h) and then end the process as the signal
// always does, with its status and core dump. A change of the terminal's size
// wakes the pacing loop; a file size limit (SIGXFSZ) fails the write instead
// of ending the process.
#pragma once
#include <string>

#include "pc/machine.h"

namespace host {

// Once, first thing in main.
void HandleSignals();
// From now on the stop signals ask `m` to stop; nullptr: no machine runs,
// and a stop signal ends the process.
void StopSignalsReach(pc::Machine* m);
// The run's end has begun: from now on until the process ends, a stop signal
// changes nothing.
void HoldStopSignals();
// What the alarm's line adds when it ends the run at once ("; --report r.json
// not written"): set before the machine starts.
void NoteUnwrittenAtAbruptEnd(const std::string& note);

// "SIGTERM" for 15 and so on; "signal N" for any other number.
std::string SignalName(int signo);

}  // namespace host
