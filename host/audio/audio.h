// The PC speaker through the host's audio output (SDL audio): the square wave
// of the frequency the program set, from the emulated time of ToneOn to that
// of ToneOff, key clicks included. Used by the window and, with --sound, by
// the terminal.
//
// Emulated time is laid onto the audio device's sample clock: a change is
// played at the sample that its emulated time maps to, so the distance
// between two changes (a tone's length) is kept exactly. When emulated time
// runs ahead of the device (a fast --speed) or falls behind it, the next tone
// starts as soon as the device can play it, after every tone before it.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "pc/machine.h"

namespace host {

// The square wave from a list of changes at absolute sample numbers; no
// device, so that it can be tested as it stands.
class SpeakerSynth {
 public:
  SpeakerSynth(int rate, int volume);  // volume 0..100
  // From sample `at` on, a square wave of `hz` (0: silence). Changes come in
  // order; one at a sample already rendered takes effect at the next.
  void Schedule(uint64_t at, unsigned hz);
  // From sample `at` for `samples` samples a square wave of `hz` sounds in
  // place of the speaker's, whose changes keep their samples (the host's
  // beep). A beep while one is due lengthens that one to end with it.
  void Beep(uint64_t at, unsigned hz, uint64_t samples);
  // The next `count` samples.
  void Render(int16_t* out, size_t count);
  uint64_t Position() const { return position_; }
  // The sample of the last change scheduled.
  uint64_t LastChange() const { return last_change_; }
  uint64_t BeepEnd() const { return beep_to_; }

 private:
  struct Change {
    uint64_t at;
    unsigned hz;
  };
  int rate_;
  int16_t amplitude_;
  std::deque<Change> changes_;
  uint64_t position_ = 0;
  uint64_t last_change_ = 0;
  unsigned hz_ = 0;
  double phase_ = 0;  // in periods, 0 <= phase_ < 1
  uint64_t beep_from_ = 0, beep_to_ = 0;
  unsigned beep_hz_ = 0;
  double beep_phase_ = 0;
};

class AudioOutput : public pc::SpeakerListener {
 public:
  // Opens the host's default audio device; nullptr with the reason in
  // *error when there is none. `speed` is the emulation's (0: as fast as the
  // host goes), by which emulated time is laid onto the device's time.
  static std::unique_ptr<AudioOutput> Open(int volume, double speed, std::string* error);
  ~AudioOutput() override;

  void SpeakerChanged(unsigned hz, uint64_t at_ns) override;
  void HostBeep(unsigned hz, uint64_t duration_ns) override;
  // Lets every tone scheduled so far play out (at most a few seconds).
  void Drain();

 private:
  AudioOutput(uint32_t device, int rate, int volume, double speed);
  static void Callback(void* self, uint8_t* stream, int bytes);

  uint32_t device_;
  double samples_per_ns_;
  uint64_t latency_;  // samples between now and the earliest a change can sound
  std::mutex mutex_;
  SpeakerSynth synth_;
  bool anchored_ = false;
  uint64_t anchor_ns_ = 0, anchor_sample_ = 0;
  uint64_t last_ns_ = 0;  // emulated time of the last change
};

}  // namespace host
