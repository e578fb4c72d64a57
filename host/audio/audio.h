// The PC speaker through the host's audio output (SDL audio): the square wave
// that PIT channel 2 makes of the frequency the program set, from the
// emulated time of ToneOn to that of ToneOff, key clicks included. Used by the
// window and, with --sound, by the terminal.
//
// The wave is the timer's: 1193182/divisor Hz, the divisor the count a PC's
// program loads for its frequency (pc::SpeakerDivisor). It is band-limited,
// the sum of the square wave's odd harmonics below half the sample rate, so
// that no partial above it folds back into the audible band.
//
// Emulated time is laid onto the audio device's sample clock. A tone lasts
// its emulated length to the sample, however the device buffers: its end is
// placed from its start, never from where the device stands when the news of
// it comes, so the device's latency delays every tone alike and lengthens
// none. At --speed 1 (and slower) the pauses between tones keep their lengths
// too; a tone that starts after a pause moves to where the device can still
// play it whole when the two clocks have drifted apart. Above --speed 1 and at
// max each tone still sounds its emulated length, so that a cue stays a cue
// (a key click 5 ms, not 0.25 ms at --speed 20): the pauses between tones take
// their wall time (at max none), but a short one keeps its length, up to a
// twentieth of a second, so that two clicks stay two; a tone that would wait
// behind more than three seconds of sound piled up before it is left out.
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
  // From sample `at` on, the wave for `hz` (0: silence). Changes come in
  // order; one at a sample already rendered takes effect at the next.
  void Schedule(uint64_t at, unsigned hz);
  // From sample `at` for `samples` samples the wave for `hz` sounds in
  // place of the speaker's, whose changes keep their samples (the host's
  // beep). A beep while one is due lengthens that one to end with it.
  void Beep(uint64_t at, unsigned hz, uint64_t samples);
  // The next `count` samples.
  void Render(int16_t* out, size_t count);
  uint64_t Position() const { return position_; }
  // The sample of the last change scheduled.
  uint64_t LastChange() const { return last_change_; }
  uint64_t BeepEnd() const { return beep_to_; }

  // One band-limited square wave of the timer: where it stands in its
  // period, kept exactly in whole units (1193182 of them a sample).
  class Wave {
   public:
    // From the beginning of a high half-wave; sampled in the middle of
    // each sample's span.
    void Start(unsigned hz, int rate);
    // The next sample, between about -1.18 and 1.18 (the harmonics' overshoot).
    double Next();
    // Odd harmonics below half the sample rate (0: inaudible, silent).
    int Harmonics() const { return harmonics_; }

   private:
    uint64_t period_ = 1;  // divisor x rate: units a period
    uint64_t phase_ = 0;   // 0 .. period_ - 1
    int harmonics_ = 0;
  };

 private:
  struct Change {
    uint64_t at;
    unsigned hz;
  };
  int rate_;
  double amplitude_;
  std::deque<Change> changes_;
  uint64_t position_ = 0;
  uint64_t last_change_ = 0;
  unsigned hz_ = 0;
  Wave wave_;
  uint64_t beep_from_ = 0, beep_to_ = 0;
  Wave beep_;
};

class AudioOutput : public pc::SpeakerListener {
 public:
  static constexpr int kRate = 44100;
  // Opens the host's default audio device; nullptr with the reason in
  // *error when there is none. `speed` is the emulation's (0: as fast as the
  // host goes), by which emulated time is laid onto the device's time.
  static std::unique_ptr<AudioOutput> Open(int volume, double speed, std::string* error);
  // Without a device: Render stands for the device's calls for
  // `buffer_samples` samples at a time (a test's).
  AudioOutput(int volume, double speed, int buffer_samples);
  ~AudioOutput() override;

  void SpeakerChanged(unsigned hz, uint64_t at_ns) override;
  void HostBeep(unsigned hz, uint64_t duration_ns) override;
  // Lets every tone scheduled so far play out (at most a few seconds).
  void Drain();
  // What the device plays next: `count` samples.
  void Render(int16_t* out, size_t count);

 private:
  static void Callback(void* self, uint8_t* stream, int bytes);
  // Samples of emulated time: a tone's, a pause's.
  double ToneSamples(uint64_t ns) const;
  double PauseSamples(uint64_t ns) const;

  uint32_t device_ = 0;
  double speed_;     // 0: max
  uint64_t buffer_;  // samples the device asks for at a time
  uint64_t latency_;  // samples between now and the earliest a tone starts
  std::mutex mutex_;
  SpeakerSynth synth_;
  bool anchored_ = false;  // a change has been placed
  bool sounding_ = false;  // the speaker is on
  bool left_out_ = false;  // the sounding tone is not played
  double at_ = 0;          // the sample of the last change, unrounded
  uint64_t last_ns_ = 0;   // its emulated time
  uint64_t tone_from_ = 0;  // the sample the sounding tone started at
};

}  // namespace host
