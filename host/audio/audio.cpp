// SDL's audio callback runs on a thread of its own; the synthesiser is shared
// with it under one mutex, held only to schedule a change or fill a buffer.
#include "host/audio/audio.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#include "host/window/sdl_start.h"

namespace host {

namespace {

constexpr int kRate = AudioOutput::kRate;
// Full scale is painful on a speaker cue; volume 100 is a third of it.
constexpr double kLoudest = 11000;
// The device is asked for 10 ms at a time.
constexpr int kBufferSamples = kRate / 100;
// How late the news of a tone's end may come (a host busy elsewhere for a
// moment) while the tone still ends on its own sample.
constexpr uint64_t kLateEnd = kRate / 50;
// What a tone that has to move to a later sample keeps beyond that, so that
// the ones after it need not move again at once.
constexpr uint64_t kHeadroom = kRate / 100;
// A tone that would start more than this ahead of the device is pulled in.
constexpr uint64_t kMostAhead = kRate / 4;
// A tone that would start with more than this much sound waiting before it,
// where tones pile up faster than they play, is left out.
constexpr uint64_t kMostWaiting = 3 * kRate;
// Above --speed 1 a pause keeps this much of its length.
constexpr double kShortPause = kRate / 20.0;
// No tone is kept on longer than this when its end maps far away.
constexpr uint64_t kLongestTone = 5 * kRate;

constexpr double kPi = 3.14159265358979323846;

// Where a tone that moves starts, ahead of the samples rendered so far: these
// run up to a buffer ahead of what the device plays, so a tone placed now
// may find them a buffer further on at its next change, and a tone must
// start a buffer and kLateEnd ahead of them to end in time.
uint64_t Latency(uint64_t buffer) { return 2 * buffer + kLateEnd + kHeadroom; }

// 1 / (2k + 1): the odd harmonics' amplitudes; a divisor of 65536 has the
// most below 22050 Hz, 606.
const std::array<double, 640>& OddReciprocals() {
  static const std::array<double, 640> table = [] {
    std::array<double, 640> t{};
    for (size_t k = 0; k < t.size(); ++k) t[k] = 1.0 / double(2 * k + 1);
    return t;
  }();
  return table;
}

}  // namespace

void SpeakerSynth::Wave::Start(unsigned hz, int rate) {
  // A period is divisor / 1193182 s: divisor x rate units, of which a sample
  // spans 1193182. Odd harmonic m lies below half the rate while
  // 2 x 1193182 x m < divisor x rate.
  period_ = uint64_t(pc::SpeakerDivisor(hz)) * uint64_t(rate);
  const uint64_t highest = (period_ - 1) / (2 * uint64_t(pc::kPitHz));
  harmonics_ = int(std::min<uint64_t>((highest + 1) / 2, OddReciprocals().size()));
  phase_ = (pc::kPitHz / 2) % period_;
}

double SpeakerSynth::Wave::Next() {
  if (harmonics_ == 0) return 0;
  const double x = 2 * kPi * double(phase_) / double(period_);
  phase_ = (phase_ + pc::kPitHz) % period_;
  // sin((2k+1)x) from the two before it: 2 cos 2x sin((2k-1)x) - sin((2k-3)x).
  const double s = std::sin(x), c2 = 2 * std::cos(2 * x);
  const double* inverse = OddReciprocals().data();
  double before = -s, now = s, sum = s;
  for (int k = 1; k < harmonics_; ++k) {
    const double next = c2 * now - before;
    before = now;
    now = next;
    sum += now * inverse[k];
  }
  return sum * (4 / kPi);
}

SpeakerSynth::SpeakerSynth(int rate, int volume) : rate_(rate), amplitude_(kLoudest * std::clamp(volume, 0, 100) / 100.0) {}

void SpeakerSynth::Schedule(uint64_t at, unsigned hz) {
  at = std::max({at, position_, last_change_});
  changes_.push_back({at, hz});
  last_change_ = at;
}

void SpeakerSynth::Beep(uint64_t at, unsigned hz, uint64_t samples) {
  at = std::max(at, position_);
  if (at < beep_to_) {
    beep_to_ = std::max(beep_to_, at + samples);
    return;
  }
  beep_from_ = at;
  beep_to_ = at + samples;
  beep_.Start(hz, rate_);
}

void SpeakerSynth::Render(int16_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i, ++position_) {
    while (!changes_.empty() && changes_.front().at <= position_) {
      // Each tone starts at the beginning of a high half-wave, as the
      // speaker's cone moves out when the timer's gate opens.
      const unsigned hz = changes_.front().hz;
      if (hz != 0 && hz != hz_) wave_.Start(hz, rate_);
      hz_ = hz;
      changes_.pop_front();
    }
    double v = hz_ == 0 ? 0 : wave_.Next();
    if (position_ >= beep_from_ && position_ < beep_to_) v = beep_.Next();
    out[i] = int16_t(std::lround(std::clamp(v * amplitude_, -32767.0, 32767.0)));
  }
}

std::unique_ptr<AudioOutput> AudioOutput::Open(int volume, double speed, std::string* error) {
  if (!StartSdl(SDL_INIT_AUDIO, error)) {
    *error = "no audio output: " + *error;
    return nullptr;
  }
  QuietStderr quiet;  // ALSA names every device it does not find
  auto out = std::make_unique<AudioOutput>(volume, speed, kBufferSamples);
  SDL_AudioSpec want{}, have{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kBufferSamples;
  want.callback = &AudioOutput::Callback;
  want.userdata = out.get();
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    *error = std::string("no audio output: ") + SDL_GetError();
    out.reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  out->device_ = id;
  out->buffer_ = std::max<uint64_t>(have.samples, 1);
  out->latency_ = Latency(out->buffer_);
  SDL_PauseAudioDevice(id, 0);
  return out;
}

AudioOutput::AudioOutput(int volume, double speed, int buffer_samples)
    : speed_(speed > 0 ? speed : 0),
      buffer_(uint64_t(std::max(buffer_samples, 1))),
      latency_(Latency(buffer_)),
      synth_(kRate, volume) {}

AudioOutput::~AudioOutput() {
  if (device_) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void AudioOutput::Callback(void* self, uint8_t* stream, int bytes) {
  static_cast<AudioOutput*>(self)->Render(reinterpret_cast<int16_t*>(stream), size_t(bytes) / sizeof(int16_t));
}

void AudioOutput::Render(int16_t* out, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  synth_.Render(out, count);
}

double AudioOutput::ToneSamples(uint64_t ns) const {
  const double samples = double(ns) * kRate / 1e9;
  // Up to --speed 1 in step with the wall clock; above it the emulated length.
  return speed_ > 0 && speed_ <= 1 ? samples / speed_ : samples;
}

double AudioOutput::PauseSamples(uint64_t ns) const {
  const double samples = double(ns) * kRate / 1e9;
  if (speed_ > 0 && speed_ <= 1) return samples / speed_;
  const double wall = speed_ > 0 ? samples / speed_ : 0;
  return std::max(wall, std::min(samples, kShortPause));
}

void AudioOutput::SpeakerChanged(unsigned hz, uint64_t at_ns) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t position = synth_.Position();
  const double earliest = double(position + latency_);
  if (!anchored_) {
    anchored_ = true;
    at_ = earliest;
  } else {
    at_ += sounding_ ? ToneSamples(at_ns - last_ns_) : PauseSamples(at_ns - last_ns_);
  }
  last_ns_ = at_ns;
  if (!sounding_ && hz != 0) {
    // A tone starts. Its end will be placed from here, so here must be far
    // enough ahead of the device for that end to come in time.
    if (at_ < double(position + buffer_ + kLateEnd))
      at_ = earliest;  // the device's clock ran ahead of the emulated one
    else if (at_ > earliest + kMostAhead && synth_.LastChange() <= position + latency_)
      at_ = earliest;  // the device's clock fell behind
    left_out_ = at_ > earliest + kMostWaiting;
    tone_from_ = uint64_t(std::llround(at_));
  } else if (sounding_) {
    at_ = std::min(at_, double(tone_from_ + kLongestTone));
  }
  sounding_ = hz != 0;
  if (!left_out_) synth_.Schedule(uint64_t(std::llround(at_)), hz);
  if (!sounding_) left_out_ = false;
}

void AudioOutput::HostBeep(unsigned hz, uint64_t duration_ns) {
  std::lock_guard<std::mutex> lock(mutex_);
  synth_.Beep(synth_.Position() + latency_, hz, duration_ns * kRate / 1'000'000'000);
}

void AudioOutput::Drain() {
  if (!device_) return;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A buffer beyond the last change, so that it has reached the device.
      if (synth_.Position() >= std::max(synth_.LastChange(), synth_.BeepEnd()) + latency_) return;
    }
    if (std::chrono::steady_clock::now() > give_up) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace host
