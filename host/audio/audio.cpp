// SDL's audio callback runs on a thread of its own; the synthesiser is shared
// with it under one mutex, held only to schedule a change or fill a buffer.
#include "host/audio/audio.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "host/window/sdl_start.h"

namespace host {

namespace {
// Full scale is painful on a speaker cue; volume 100 is a third of it.
constexpr double kLoudest = 11000;
constexpr int kRate = 44100;
constexpr int kBufferSamples = 512;
// A tone that starts more than this ahead of the device is pulled in.
constexpr uint64_t kMostAhead = kRate / 4;
constexpr uint64_t kLongestPause = kRate / 20;
// No tone is kept on longer than this when its end maps far away.
constexpr uint64_t kLongestTone = 5 * kRate;
}  // namespace

SpeakerSynth::SpeakerSynth(int rate, int volume)
    : rate_(rate), amplitude_(int16_t(kLoudest * std::clamp(volume, 0, 100) / 100.0)) {}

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
  beep_hz_ = hz;
  beep_phase_ = 0;
}

void SpeakerSynth::Render(int16_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i, ++position_) {
    while (!changes_.empty() && changes_.front().at <= position_) {
      // Each tone starts at the beginning of a high half-wave, as the
      // speaker's cone moves out when the timer's gate opens.
      if (changes_.front().hz != hz_) phase_ = 0;
      hz_ = changes_.front().hz;
      changes_.pop_front();
    }
    out[i] = hz_ == 0 ? 0 : phase_ < 0.5 ? amplitude_ : int16_t(-amplitude_);
    phase_ += double(hz_) / rate_;
    if (phase_ >= 1) phase_ -= 1;
    if (position_ >= beep_from_ && position_ < beep_to_) {
      out[i] = beep_phase_ < 0.5 ? amplitude_ : int16_t(-amplitude_);
      beep_phase_ += double(beep_hz_) / rate_;
      if (beep_phase_ >= 1) beep_phase_ -= 1;
    }
  }
}

std::unique_ptr<AudioOutput> AudioOutput::Open(int volume, double speed, std::string* error) {
  if (!StartSdl(SDL_INIT_AUDIO, error)) {
    *error = "no audio output: " + *error;
    return nullptr;
  }
  QuietStderr quiet;  // ALSA names every device it does not find
  std::unique_ptr<AudioOutput> out(new AudioOutput(0, kRate, volume, speed));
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
    return nullptr;
  }
  out->device_ = id;
  out->latency_ = uint64_t(2 * have.samples);
  SDL_PauseAudioDevice(id, 0);
  return out;
}

AudioOutput::AudioOutput(uint32_t device, int rate, int volume, double speed)
    : device_(device),
      samples_per_ns_(double(rate) / 1e9 / (speed > 0 ? speed : 1.0)),
      latency_(2 * kBufferSamples),
      synth_(rate, volume) {}

AudioOutput::~AudioOutput() {
  if (device_) SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::Callback(void* self, uint8_t* stream, int bytes) {
  auto* out = static_cast<AudioOutput*>(self);
  std::lock_guard<std::mutex> lock(out->mutex_);
  out->synth_.Render(reinterpret_cast<int16_t*>(stream), size_t(bytes) / sizeof(int16_t));
}

void AudioOutput::SpeakerChanged(unsigned hz, uint64_t at_ns) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t last = synth_.LastChange();
  // A tone pulled in keeps the pause before it, up to a twentieth of a
  // second, so that two clicks stay two.
  const uint64_t pause = anchored_ ? std::min(uint64_t(double(at_ns - last_ns_) * samples_per_ns_), kLongestPause) : 0;
  const bool starts = hz != 0;
  const uint64_t earliest = std::max(synth_.Position() + latency_, last + (starts ? pause : 0));
  uint64_t at = anchor_sample_ + uint64_t(double(at_ns - anchor_ns_) * samples_per_ns_);
  if (!anchored_ || at < earliest || (starts && at > earliest + kMostAhead)) {
    anchored_ = true;
    anchor_ns_ = at_ns;
    anchor_sample_ = at = earliest;
  }
  if (!starts) at = std::min(at, last + kLongestTone);
  last_ns_ = at_ns;
  synth_.Schedule(at, hz);
}

void AudioOutput::HostBeep(unsigned hz, uint64_t duration_ns) {
  std::lock_guard<std::mutex> lock(mutex_);
  synth_.Beep(synth_.Position() + latency_, hz, duration_ns * kRate / 1'000'000'000);
}

void AudioOutput::Drain() {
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
