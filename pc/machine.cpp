// The emulated PC/AT's core: memory, the one clock, timer ticks through
// vector 8, the BIOS keyboard buffer, the speaker log, the DOS heap, pacing
// against the wall clock and the trace. See machine.h for the rules of time.
#include "pc/machine.h"

#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "pc/bios.h"
#include "pc/bios_data_area.h"

namespace pc {

namespace {
Machine* g_current = nullptr;

// The BIOS's beep for a key that does not fit: long enough to be heard (and to
// ring the terminal bell), as the AT's keyboard handler sounds it. The host
// sounds it; the emulated clock does not wait for it.
constexpr unsigned kBufferFullHz = 880;
constexpr uint64_t kBufferFullNs = 80 * kNsPerMs;

void (*g_abrupt_end_hook)() = nullptr;

uint16_t NextSlot(uint16_t slot) { return uint16_t(slot + 2 == kBdaKeyboardBufferEnd ? kBdaKeyboardBuffer : slot + 2); }
}  // namespace

void SetAbruptEndHook(void (*hook)()) { g_abrupt_end_hook = hook; }

void RunAbruptEndHook() {
  if (g_abrupt_end_hook) g_abrupt_end_hook();
}

void EndAbruptly(int exit_code, const char* line) {
  RunAbruptEndHook();
  if (line) (void)!write(STDERR_FILENO, line, std::strlen(line));
  std::_Exit(exit_code);
}

uint64_t WallNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * kNsPerSecond + uint64_t(ts.tv_nsec);
}

namespace {

class MonotonicClock final : public WallClock {
 public:
  uint64_t Now() override { return WallNs(); }
  bool SleepUntil(uint64_t until, int fd) override {
    const uint64_t now = WallNs();
    const uint64_t ns = until > now ? until - now : 0;
    pollfd p{fd, POLLIN, 0};
    timespec ts{time_t(ns / kNsPerSecond), long(ns % kNsPerSecond)};
    return ppoll(&p, fd >= 0 ? 1 : 0, &ts, nullptr) > 0;
  }
};

}  // namespace

WallClock& HostClock() {
  static MonotonicClock clock;
  return clock;
}

void FrontEnd::Sleep(Machine& m, uint64_t ahead_ns) { m.Clock().SleepUntil(m.Wall() + ahead_ns, -1); }

Machine::Machine(const MachineConfig& config)
    : config_(config), memory_(kMemorySize, 0), clock_(config.clock ? config.clock : &HostClock()) {
  g_current = this;
  unsigned kb = config_.dos_memory_kb > 640 ? 640 : config_.dos_memory_kb;
  heap_end_ = kb * 1024u;
  if (heap_end_ < heap_start_) heap_end_ = heap_start_;
  // Start-up state of the BIOS: data area, vectors, equipment, screen.
  InstallBios(*this);
  // The tick count runs from the start tick; ticks fall due from time 0.
  SetBda32(kBdaTickCount, config_.start_ticks % kTicksPerDay);
  TiePacing();
}

Machine::~Machine() {
  FlushTrace();
  if (g_current == this) g_current = nullptr;
}

Machine& Machine::Current() {
  if (!g_current) throw std::logic_error("no emulated machine");
  return *g_current;
}

uint16_t Machine::Bda16(uint16_t o) const { return uint16_t(memory_[kBdaStart + o] | memory_[kBdaStart + o + 1] << 8); }
uint32_t Machine::Bda32(uint16_t o) const { return Bda16(o) | uint32_t(Bda16(o + 2)) << 16; }
void Machine::SetBda16(uint16_t o, uint16_t v) {
  memory_[kBdaStart + o] = uint8_t(v);
  memory_[kBdaStart + o + 1] = uint8_t(v >> 8);
}
void Machine::SetBda32(uint16_t o, uint32_t v) {
  SetBda16(o, uint16_t(v));
  SetBda16(o + 2, uint16_t(v >> 16));
}

// --- time ----------------------------------------------------------------------

void Machine::Touch() {
  now_ns_ += config_.call_cost_ns;
  if (stop_requests_.load(std::memory_order_relaxed) != 0) PassOnStop();
  DeliverTicks();
  if (frontend_) frontend_->Service(*this);
  if (config_.speed > 0 && (++pace_counter_ & 63) == 0) Pace();
}

void Machine::Elapse(uint64_t ns) {
  now_ns_ += ns;
  if (config_.speed > 0) Pace();
}

void Machine::IdleUntil(uint64_t t) {
  while (now_ns_ < t) {
    uint64_t next = NextTickDue();
    now_ns_ = next < t ? next : t;
    DeliverTicks();
  }
}

void Machine::DeliverTicks() {
  while (interrupts_enabled_ && now_ns_ >= NextTickDue()) {
    ++ticks_elapsed_;
    // The handler runs with interrupts disabled, as on the real machine, so a
    // tick never nests inside its own delivery.
    interrupts_enabled_ = false;
    RegisterBlock scratch;
    if (vectors_[8]) vectors_[8](scratch);
    interrupts_enabled_ = true;
  }
}

void Machine::EnableInterrupts() {
  interrupts_enabled_ = true;
}

void Machine::TiePacing() {
  pace_emulated_origin_ = now_ns_;
  pace_wall_origin_ = Wall();
}

uint64_t Machine::WallDue(uint64_t t) const {
  const double ahead = double(int64_t(t - pace_emulated_origin_)) / PaceRate();
  return pace_wall_origin_ + uint64_t(std::llround(ahead));
}

uint64_t Machine::EmulatedAt(uint64_t w) const {
  const double since = double(int64_t(w - pace_wall_origin_)) * PaceRate();
  return pace_emulated_origin_ + uint64_t(std::llround(since));
}

void Machine::Pace() {
  // From a stop request on, the safe point is reached as fast as the host
  // can, in every front-end.
  if (stop_requests_.load(std::memory_order_relaxed) != 0) return;
  const uint64_t wall = Wall();
  const uint64_t allowed = EmulatedAt(wall);
  if (allowed > now_ns_) {
    // Behind: the work catches up, unless the host could not run it at all.
    if (double(allowed - now_ns_) > double(kMostBehindNs) * config_.speed) TiePacing();
    return;
  }
  constexpr uint64_t kSlack = 3 * kNsPerMs;
  if (now_ns_ - allowed <= kSlack) return;
  // In slices, so that a stop request that comes meanwhile ends the wait.
  const uint64_t until = WallDue(now_ns_);
  constexpr uint64_t kSlice = 10 * kNsPerMs;
  for (uint64_t now = Wall(); now < until && stop_requests_.load(std::memory_order_relaxed) == 0; now = Wall()) {
    const uint64_t slice = until - now < kSlice ? until - now : kSlice;
    if (frontend_)
      frontend_->Sleep(*this, slice);
    else
      clock_->SleepUntil(now + slice, -1);
  }
}

// --- interrupts ----------------------------------------------------------------

void Machine::Interrupt(uint8_t n, RegisterBlock& r) {
  Touch();
  if (vectors_[n]) vectors_[n](r);
}

// --- keyboard --------------------------------------------------------------------

bool Machine::PushKey(uint16_t key_word) {
  uint16_t tail = Bda16(kBdaKeyboardTail);
  if (KeyBufferFull()) {
    // The BIOS beeps at a full buffer and drops the key.
    HostBeep(kBufferFullHz, kBufferFullNs);
    return false;
  }
  SetBda16(tail, key_word);
  SetBda16(kBdaKeyboardTail, NextSlot(tail));
  return true;
}

bool Machine::KeyInBuffer() const { return Bda16(kBdaKeyboardHead) != Bda16(kBdaKeyboardTail); }

bool Machine::KeyBufferFull() const { return NextSlot(Bda16(kBdaKeyboardTail)) == Bda16(kBdaKeyboardHead); }

uint16_t Machine::PopKey() {
  uint16_t head = Bda16(kBdaKeyboardHead);
  if (head == Bda16(kBdaKeyboardTail)) return 0;
  uint16_t word = Bda16(head);
  SetBda16(kBdaKeyboardHead, NextSlot(head));
  return word;
}

void Machine::Idle() {
  Touch();
  // The program waits for input again after the break reached it: its
  // operation has come to its safe point.
  if (stop_passed_on_ && !KeyInBuffer()) EndForStop(false);
  if (idle_watch_ && !StopRequested()) {
    idle_watch_(*this);
    // A stop it asked for is passed on at the next call, as any other.
    if (StopRequested()) return;
  }
  if (KeyInBuffer() || !frontend_) return;
  // As fast as the host goes, busy work leaves the clock far ahead of the
  // wall: the wait runs at the wall's rate from now.
  if (config_.speed <= 0) TiePacing();
  frontend_->Idle(*this);
}

// --- speaker ---------------------------------------------------------------------

void Machine::SpeakerOn(unsigned hz) {
  if (tone_on_) SpeakerOff();
  tone_on_ = true;
  tone_hz_ = hz;
  tone_start_ = now_ns_;
  if (speaker_listener_) speaker_listener_->SpeakerChanged(hz, now_ns_);
}

void Machine::SpeakerOff() {
  if (!tone_on_) return;
  tone_on_ = false;
  uint64_t duration = now_ns_ - tone_start_;
  TraceTone(tone_start_, tone_hz_, duration);
  if (speaker_listener_) speaker_listener_->SpeakerChanged(0, now_ns_);
  if (frontend_) frontend_->Tone(*this, tone_hz_, duration);
}

// Heard, traced at the moment it sounds, but outside emulated time: the
// speaker's own tone, if one is on, goes on undisturbed.
void Machine::HostBeep(unsigned hz, uint64_t duration_ns) {
  TraceTone(now_ns_, hz, duration_ns);
  if (speaker_listener_) speaker_listener_->HostBeep(hz, duration_ns);
  if (frontend_) frontend_->Tone(*this, hz, duration_ns);
}

void Machine::TraceTone(uint64_t start_ns, unsigned hz, uint64_t duration_ns) {
  if (!trace_) return;
  char line[128];
  std::snprintf(line, sizeof line, "{\"t_us\":%llu,\"tone_hz\":%u,\"duration_ms\":%llu}",
                (unsigned long long)(start_ns / 1000), hz,
                (unsigned long long)((duration_ns + kNsPerMs / 2) / kNsPerMs));
  TraceLine(line);
}

// --- DOS memory ------------------------------------------------------------------

static FarPtr ToFar(uint32_t linear) {
  return FarPtr{uint16_t(linear >> 4), uint16_t(linear & 15)};
}

FarPtr Machine::StaticAlloc(uint32_t bytes) {
  uint32_t start = (static_next_ + 15) & ~15u;
  if (start + bytes > static_end_) throw std::runtime_error("program data area exhausted");
  static_next_ = start + bytes;
  return ToFar(start);
}

FarPtr Machine::HeapAlloc(uint32_t bytes) {
  // First fit over the blocks in address order; paragraphs, as DOS hands them out.
  uint32_t size = (bytes + 15) & ~15u;
  uint32_t candidate = heap_start_;
  size_t i = 0;
  for (; i < heap_blocks_.size(); ++i) {
    if (candidate + size <= heap_blocks_[i].start) break;
    candidate = heap_blocks_[i].start + heap_blocks_[i].size;
  }
  if (candidate + size > heap_end_) return FarPtr{};
  heap_blocks_.insert(heap_blocks_.begin() + long(i), Block{candidate, size});
  std::fill(memory_.begin() + candidate, memory_.begin() + candidate + size, 0);
  return ToFar(candidate);
}

void Machine::HeapFree(FarPtr p) {
  uint32_t linear = p.Linear();
  for (size_t i = 0; i < heap_blocks_.size(); ++i)
    if (heap_blocks_[i].start == linear) {
      heap_blocks_.erase(heap_blocks_.begin() + long(i));
      return;
    }
}

// --- trace and faults ------------------------------------------------------------

void Machine::UseTrace(std::FILE* stream) {
  FlushTrace();
  trace_ = stream;
}

void Machine::TraceLine(const std::string& json) {
  if (!trace_) return;
  std::fputs(json.c_str(), trace_);
  std::fputc('\n', trace_);
}

void Machine::FlushTrace() {
  if (trace_) std::fflush(trace_);
}

// --- safe stop -------------------------------------------------------------------

void Machine::RequestStop(int signo) { AskToStop(signo, 128 + signo); }

void Machine::RequestStopFor(int exit_code) { AskToStop(0, exit_code); }

void Machine::AskToStop(int signo, int exit_code) {
  const uint64_t now = WallNs();
  int none = 0;
  if (stop_code_.compare_exchange_strong(none, exit_code)) {
    stop_signal_.store(signo);
    stop_wall_ns_.store(now);
    stop_requests_.fetch_add(1);
    return;
  }
  // Within the echo time it is the first stop again (its time may not be
  // stored yet when two come at once).
  const uint64_t first = stop_wall_ns_.load();
  if (first == 0 || now - first <= kStopEchoNs) return;
  stop_requests_.fetch_add(1);
}

void Machine::PassOnStop() {
  if (!stop_passed_on_) {
    stop_passed_on_ = true;
    // What the keyboard BIOS does on Ctrl-Break.
    SetBda8(kBdaBreakFlag, uint8_t(Bda8(kBdaBreakFlag) | kBdaBreakBit));
    SetBda16(kBdaKeyboardHead, kBdaKeyboardBuffer);
    SetBda16(kBdaKeyboardTail, kBdaKeyboardBuffer);
    PushKey(0x0000);
  }
  if (stop_requests_.load() > 1 || WallNs() - stop_wall_ns_.load() > kStopGraceNs) EndForStop(true);
}

void Machine::EndForStop(bool immediate) {
  stop_immediate_ = immediate;
  SpeakerOff();
  FlushTrace();
  throw ProgramExit{StopCode()};
}

void Machine::DiskRequestReturned() {
  ++disk_requests_;
  if (config_.power_fail_after > 0 && disk_requests_ >= config_.power_fail_after) {
    // The power is gone: nothing more happens, not even a screen dump; only
    // the host's record of the run (the report) is written.
    FlushTrace();
    if (power_fail_hook_) power_fail_hook_();
    std::fflush(nullptr);
    EndAbruptly(9);
  }
}

}  // namespace pc
