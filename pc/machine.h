// The emulated PC/AT: one megabyte of memory with the BIOS data area and the
// text screen at their real addresses, the interrupt vector table, the timer,
// the keyboard buffer, the speaker and the DOS heap, all driven by one
// nanosecond clock that only the model advances.
//
// Time. Nothing here looks at the host's clock except the pacing: every call
// into the hardware (a console service, a BIOS call, a read of the BIOS data
// area, a key poll) costs the host class's `call_cost`, a disk request costs
// what the disk model says, WaitMs costs its milliseconds, and waiting for a
// key costs whatever the front-end lets pass. The timer chip falls due every
// 65536/1193182 s; a tick that has fallen due is delivered at the next call
// into the hardware while interrupts are enabled, by calling whatever vector 8
// holds then, one call per tick. So a script run sees exactly the same ticks,
// screens and trace every time.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pc/bios_data_area.h"
#include "pc/registers.h"

namespace pc {

class Machine;

constexpr uint64_t kNsPerMs = 1'000'000;
constexpr uint64_t kNsPerSecond = 1'000'000'000;

// Emulated time of the n-th timer tick after the clock's start.
inline uint64_t TickTimeNs(uint64_t n) {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(n) * 65536u * kNsPerSecond) / 1193182u);
}

// The host's monotonic clock as the pacing reads it. A test gives the machine
// a clock of its own, on which ten minutes of typing pass in an instant.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual uint64_t Now() = 0;  // ns
  // Sleeps until Now() reaches `until` or descriptor `fd` (-1: none) is
  // readable, whichever comes first; true when it was the descriptor.
  virtual bool SleepUntil(uint64_t until, int fd) = 0;
};

// CLOCK_MONOTONIC, slept on with ppoll.
WallClock& HostClock();

// The side of the emulator that stands for the user: the terminal or a script.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // The program waits for input and the keyboard buffer is empty (the DOS idle
  // call). Deliver a key, or let emulated time pass, then return.
  virtual void Idle(Machine& m) = 0;
  // Called at every call into the emulated hardware; must be cheap.
  virtual void Service(Machine&) {}
  // Pacing: emulated time is `ahead_ns` ahead of where the wall clock allows.
  // The default sleeps; a host front-end also reads its input meanwhile. Not
  // called once a stop has been requested: from then on nothing holds the
  // machine back.
  virtual void Sleep(Machine& m, uint64_t ahead_ns);
  // A tone was heard (for the terminal bell): a speaker tone that ended, or
  // the host's beep for a dropped key.
  virtual void Tone(Machine&, unsigned /*hz*/, uint64_t /*duration_ns*/) {}
};

// The speaker is PIT channel 2 in square-wave mode: it sounds kPitHz/divisor
// Hz, and a program sets a frequency by loading the count nearest to it
// (1 .. 65536, a count of 0 standing for 65536).
constexpr uint32_t kPitHz = 1193182;
inline uint32_t SpeakerDivisor(unsigned hz) {
  if (hz == 0) return 65536;
  const uint64_t d = (uint64_t(kPitHz) + hz / 2) / hz;
  return d < 1 ? 1 : d > 65536 ? 65536 : uint32_t(d);
}

// Hears the speaker: every change with its emulated time (an audio output).
class SpeakerListener {
 public:
  virtual ~SpeakerListener() = default;
  // From `at_ns` on the speaker sounds `hz` (as SpeakerDivisor(hz) makes
  // it); 0: it is silent.
  virtual void SpeakerChanged(unsigned hz, uint64_t at_ns) = 0;
  // The host's own beep, heard now for `duration_ns` of wall time beside
  // whatever the speaker does; it takes no emulated time.
  virtual void HostBeep(unsigned /*hz*/, uint64_t /*duration_ns*/) {}
};

struct MachineConfig {
  uint64_t call_cost_ns = 5'000;     // AT
  bool mono = false;
  unsigned dos_memory_kb = 640;
  double speed = 0;                  // 0: as fast as the host can go
  uint32_t start_ticks = 0;          // tick count at power-on
  std::string dos_argument;          // the program's first command-line argument
  std::string current_directory = "."; // where DOS looks for files
  long power_fail_after = 0;         // 0: off
  WallClock* clock = nullptr;        // the pacing's wall clock; nullptr: the host's
};

// The program ended (EndProgram); carries the exit code up to the front-end.
struct ProgramExit {
  int code;
};

class Machine {
 public:
  explicit Machine(const MachineConfig& config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine the console services talk to.
  static Machine& Current();

  const MachineConfig& Config() const { return config_; }
  // The console library's state: the second code of an extended key.
  int pending_scan = -1;
  void SetFrontEnd(FrontEnd* f) { frontend_ = f; }
  FrontEnd* GetFrontEnd() const { return frontend_; }

  // --- memory ---------------------------------------------------------------
  static constexpr uint32_t kMemorySize = 0x100000;
  uint8_t* Linear(uint32_t address) { return &memory_[address & (kMemorySize - 1)]; }
  uint8_t* At(uint16_t segment, uint16_t offset) { return Linear((uint32_t(segment) << 4) + offset); }
  uint8_t* At(FarPtr p) { return At(p.Segment, p.Offset); }
  // Whether [p, p + bytes) lies inside the megabyte.
  bool Fits(FarPtr p, uint32_t bytes) const { return p.Linear() + uint64_t(bytes) <= kMemorySize; }
  uint16_t VideoSegment() const { return config_.mono ? 0xB000 : 0xB800; }
  uint8_t* Screen() { return At(VideoSegment(), 0); }
  // The BIOS data area's fields by their offsets (pc/bios_data_area.h).
  uint8_t Bda8(uint16_t offset) const { return memory_[kBdaStart + offset]; }
  uint16_t Bda16(uint16_t offset) const;
  uint32_t Bda32(uint16_t offset) const;
  void SetBda8(uint16_t offset, uint8_t v) { memory_[kBdaStart + offset] = v; }
  void SetBda16(uint16_t offset, uint16_t v);
  void SetBda32(uint16_t offset, uint32_t v);

  // --- time -----------------------------------------------------------------
  uint64_t Now() const { return now_ns_; }
  // One call into the emulated hardware: its cost, then due ticks and the front-end.
  void Touch();
  // Time passes inside the hardware (disk request, busy wait). Ticks that fall
  // due are delivered at the next Touch.
  void Elapse(uint64_t ns);
  // Let time pass up to `t` (idle), delivering ticks on the way.
  void IdleUntil(uint64_t t);
  uint64_t NextTickDue() const { return TickTimeNs(ticks_elapsed_ + 1); }

  // --- pacing -----------------------------------------------------------------
  // Emulated time is tied to the wall clock at one moment, and from there
  // runs --speed times as fast: busy work is held back to it (a few ms
  // ahead at most), and idle time runs to the wall time a key comes at, so
  // at --speed 1 the BIOS time of day keeps step with the wall clock however
  // the user types. Busy work that falls more than kMostBehindNs of wall
  // time behind (a stopped process, a --speed the host cannot reach) lets
  // that lag go rather than race to make it up; idle time catches up at
  // once. At max busy work is not held back, and idle time runs at the
  // wall's rate from the moment the program began to wait.
  WallClock& Clock() const { return *clock_; }
  uint64_t Wall() const { return clock_->Now(); }
  // The wall time at which emulated time `t` falls due.
  uint64_t WallDue(uint64_t t) const;
  // The emulated time that wall time `w` stands for.
  uint64_t EmulatedAt(uint64_t w) const;
  static constexpr uint64_t kMostBehindNs = kNsPerSecond;

  // --- interrupts -------------------------------------------------------------
  void DisableInterrupts() { interrupts_enabled_ = false; }
  void EnableInterrupts();
  InterruptHandler& Vector(uint8_t n) { return vectors_[n]; }
  void Interrupt(uint8_t n, RegisterBlock& r);

  // --- keyboard (BIOS buffer at 0040:001E, head 0040:001A, tail 0040:001C) ---
  // A key word is scan code << 8 | character code. False when the buffer is
  // full: the key is dropped with the BIOS's beep, which the host plays and
  // which costs the emulated clock nothing (a key pressed during a timing
  // never changes what it measures).
  bool PushKey(uint16_t key_word);
  bool KeyInBuffer() const;
  // Whether a PushKey now would be dropped (a front-end holding typed-ahead
  // keys waits for room instead).
  bool KeyBufferFull() const;
  uint16_t PopKey();
  // The program is waiting for input (the DOS idle call).
  void Idle();
  // Called at every such wait, before the front-end is: the host looks at
  // what it watches (whether its images' paths still lead to them) and may
  // ask for a stop. Must be cheap; it keeps its own pace.
  void SetIdleWatch(std::function<void(Machine&)> watch) { idle_watch_ = std::move(watch); }

  // --- speaker ----------------------------------------------------------------
  void SpeakerOn(unsigned hz);
  void SpeakerOff();
  void SetSpeakerListener(SpeakerListener* l) { speaker_listener_ = l; }

  // --- DOS memory -------------------------------------------------------------
  // The program's own data (buffers that BIOS calls address): never fails.
  FarPtr StaticAlloc(uint32_t bytes);
  // The heap: conventional memory less 96 KB for the program. Nil when it is short.
  FarPtr HeapAlloc(uint32_t bytes);
  void HeapFree(FarPtr p);

  // --- trace and faults -------------------------------------------------------
  // A trace stream the caller owns and closes (nullptr: no trace); the host
  // writes it through its output files, which appear whole or not at all.
  void UseTrace(std::FILE* stream);
  void TraceLine(const std::string& json);   // one JSON object, no newline
  bool Tracing() const { return trace_ != nullptr; }
  // A BIOS disk request has returned; counts for --power-fail-after.
  void DiskRequestReturned();
  // Called when --power-fail-after cuts the power, right before the process ends.
  void SetPowerFailHook(std::function<void()> hook) { power_fail_hook_ = std::move(hook); }
  void FlushTrace();

  // --- safe stop ----------------------------------------------------------------
  // A host signal (or the window's close button) asks the program to stop.
  // Async-signal-safe: only atomics and the monotonic clock. The machine
  // passes the request on as a Ctrl-Break would reach a DOS program (break
  // flag 0040:0071 bit 7 set, the keyboard buffer cleared and word 0000h put
  // in it) at the next call into the hardware; the program brings its
  // operation to its next safe point and waits for input, and that wait ends
  // the program with ProgramExit{128 + signo}. A request within kStopEchoNs
  // of the first belongs to the first stop (a closed terminal's hang-up comes
  // twice, from the kernel and from the shell). A later one, or no wait for
  // input within kStopGraceNs of wall time after the first, ends it at once,
  // at the next call into the hardware, the same way: no further disk
  // request is made (StopWasImmediate() tells which).
  void RequestStop(int signo);
  // The same stop for a reason of the host's own, no signal (an image whose
  // path no longer leads to it): the program ends with `exit_code`.
  void RequestStopFor(int exit_code);
  bool StopRequested() const { return stop_code_.load(std::memory_order_relaxed) != 0; }
  // The exit code the stop ends with; 0 when none was asked for.
  int StopCode() const { return stop_code_.load(std::memory_order_relaxed); }
  // The signal that asked first; 0 when none did.
  int StopSignal() const { return stop_signal_.load(std::memory_order_relaxed); }
  bool StopWasImmediate() const { return stop_immediate_; }
  static constexpr uint64_t kStopEchoNs = kNsPerSecond;
  static constexpr uint64_t kStopGraceNs = 10 * kNsPerSecond;

 private:
  void DeliverTicks();
  void Pace();
  void TiePacing();  // emulated now to wall now
  double PaceRate() const { return config_.speed > 0 ? config_.speed : 1.0; }
  void HostBeep(unsigned hz, uint64_t duration_ns);
  void TraceTone(uint64_t start_ns, unsigned hz, uint64_t duration_ns);
  void PassOnStop();
  void AskToStop(int signo, int exit_code);
  [[noreturn]] void EndForStop(bool immediate);

  MachineConfig config_;
  std::vector<uint8_t> memory_;
  std::array<InterruptHandler, 256> vectors_;
  FrontEnd* frontend_ = nullptr;
  SpeakerListener* speaker_listener_ = nullptr;

  uint64_t now_ns_ = 0;
  uint64_t ticks_elapsed_ = 0;
  bool interrupts_enabled_ = true;

  // pacing: emulated time pace_emulated_origin_ is wall time pace_wall_origin_
  WallClock* clock_;
  uint64_t pace_emulated_origin_ = 0;
  uint64_t pace_wall_origin_ = 0;
  uint32_t pace_counter_ = 0;

  // speaker
  bool tone_on_ = false;
  unsigned tone_hz_ = 0;
  uint64_t tone_start_ = 0;

  // DOS memory: a bump area for the program's data, a first-fit heap
  uint32_t static_next_ = 0x0600;
  uint32_t static_end_ = 0x18000;
  struct Block { uint32_t start, size; };
  std::vector<Block> heap_blocks_;
  uint32_t heap_start_ = 0x18000;
  uint32_t heap_end_ = 0;

  std::FILE* trace_ = nullptr;
  long disk_requests_ = 0;

  // safe stop: written by RequestStop, read by the machine
  std::atomic<int> stop_code_{0};
  std::atomic<int> stop_signal_{0};
  std::atomic<int> stop_requests_{0};
  std::atomic<uint64_t> stop_wall_ns_{0};
  bool stop_passed_on_ = false;
  bool stop_immediate_ = false;
  std::function<void()> power_fail_hook_;
  std::function<void(Machine&)> idle_watch_;
};

uint64_t WallNs();  // the host's monotonic clock (HostClock().Now())

// Ending the process at once, without a safe point (a power failure, a host
// signal that could not wait): nothing of the DOS program runs any more, but
// the front-end's hook puts the host's terminal back first. The hook must be
// async-signal-safe, since a signal handler may be the one ending. The line,
// if any, goes to standard error after the hook, on the given-back terminal.
void SetAbruptEndHook(void (*hook)());
[[noreturn]] void EndAbruptly(int exit_code, const char* line = nullptr);
// Only the hook, for a signal handler that then ends the process itself.
void RunAbruptEndHook();

}  // namespace pc
