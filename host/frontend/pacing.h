// The one pacing loop of the front-ends. Wall time passes in two places: while
// the program waits for a key (the DOS idle call), and while emulated time
// runs ahead of what --speed allows. Every front-end lets it pass the same
// way: in its own wait for input, woken by a key, by the deadline, or at once
// by a stop request. From a stop request on, nothing holds the machine back
// any more (the machine's own pacing stops too), so the program reaches its
// safe point at once, whatever the front-end.
#pragma once
#include <cstdint>

namespace pc {
class Machine;
}  // namespace pc

namespace host {

// A front-end's way to wait for its input.
class InputWait {
 public:
  virtual ~InputWait() = default;
  // Waits for input until wall time `until` (WallNs) at the latest, or until
  // `wake_fd` is readable (a stop was requested; a front-end that waits on
  // descriptors waits on it too, one that cannot returns often), and hands on
  // what came. May return earlier for the front-end's own business (a frame
  // to draw). True when a key went into the keyboard buffer.
  virtual bool WaitForInput(pc::Machine& m, uint64_t until, int wake_fd) = 0;
};

// A front-end without input of its own (a script, the demo): it only sleeps.
class NoInput : public InputWait {
 public:
  bool WaitForInput(pc::Machine& m, uint64_t until, int wake_fd) override;
};

enum class Woken { Deadline, Key, Stop };

// Lets wall time pass until `until`, a stop request, or (with `until_key`) a
// key in the keyboard buffer.
Woken PaceUntil(pc::Machine& m, uint64_t until, InputWait& input, bool until_key);

// The program waits for input with the keyboard buffer empty: sleep until a
// key, the next timer tick or a stop. Emulated time reaches the moment the
// key came at (the part of a tick before a key is never lost), or the tick,
// or, when the wall clock has left it behind, the wall's time.
void IdleToNextTick(pc::Machine& m, InputWait& input);

// The machine is `ahead_ns` of wall time ahead of --speed: let that pass.
void CatchUp(pc::Machine& m, uint64_t ahead_ns, InputWait& input);

// A pause of the program's user (a script's sleep) up to emulated time `t`:
// with --speed N it ends at the wall time `t` is due at. False when a stop
// request ended it early; then emulated time stays where it is.
bool PauseUntil(pc::Machine& m, uint64_t t, InputWait& input);

// What a pacing loop waits on besides its input: readable after WakePacing.
int WakeFd();
// Wakes every pacing loop; async-signal-safe (a signal handler calls it after
// it has asked the machine to stop, and when the terminal's size changed).
void WakePacing();
// Empties the wake descriptor once its wake has been seen.
void DrainWake();

}  // namespace host
