// The speaker through the audio output. The wave: PIT channel 2's square
// wave at exactly 1193182/divisor Hz, band-limited (nothing but its odd
// harmonics below half the sample rate, every other component 60 dB and more
// below the fundamental), starting on its high half-wave, the host's beep
// over it. The schedule: every tone its emulated length to the sample however
// the device buffers and drifts at --speed 1, and still its emulated length
// above --speed 1, where the pauses shrink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "host/audio/audio.h"
#include "pc/machine.h"

namespace {

constexpr int kRate = host::AudioOutput::kRate;
constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Render(host::SpeakerSynth& s, size_t n) {
  std::vector<int16_t> out(n);
  s.Render(out.data(), n);
  return out;
}

std::vector<int16_t> Tone(unsigned hz, size_t samples, int volume = 50) {
  host::SpeakerSynth s(kRate, volume);
  s.Schedule(0, hz);
  return Render(s, samples);
}

double PitHz(unsigned hz) { return double(pc::kPitHz) / pc::SpeakerDivisor(hz); }

// The frequency from the upward zero crossings (interpolated between
// samples): the line through their times, crossing after crossing.
double MeasuredHz(const std::vector<int16_t>& v) {
  std::vector<double> t;
  for (size_t i = 1; i < v.size(); ++i)
    if (v[i - 1] < 0 && v[i] >= 0) t.push_back(double(i - 1) + double(-v[i - 1]) / double(v[i] - v[i - 1]));
  const double n = double(t.size()), mean_k = (n - 1) / 2;
  double mean_t = 0;
  for (double x : t) mean_t += x / n;
  double sxy = 0, sxx = 0;
  for (size_t k = 0; k < t.size(); ++k) {
    sxy += (double(k) - mean_k) * (t[k] - mean_t);
    sxx += (double(k) - mean_k) * (double(k) - mean_k);
  }
  return kRate / (sxy / sxx);
}

// The sounding stretches of a recording: (first sample, length), a stretch
// ending at two silent samples (a wave may round to 0 once at a crossing).
std::vector<std::pair<size_t, size_t>> Stretches(const std::vector<int16_t>& v) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < v.size();) {
    if (v[i] == 0) {
      ++i;
      continue;
    }
    size_t last = i, j = i;
    for (; j < v.size() && j - last <= 2; ++j)
      if (v[j] != 0) last = j;
    out.push_back({i, last + 1 - i});
    i = last + 1;
  }
  return out;
}

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * kPi / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (size_t k = 0; k < len / 2; ++k, wk *= w) {
        const std::complex<double> u = a[i + k], t = a[i + k + len / 2] * wk;
        a[i + k] = u + t;
        a[i + k + len / 2] = u - t;
      }
    }
  }
}

TEST(SpeakerSynth, ATonesLengthIsKeptToTheSampleAndItStartsOnItsHighHalfWave) {
  host::SpeakerSynth s(kRate, 50);
  s.Schedule(100, 440);
  s.Schedule(100 + 2205, 0);
  const auto out = Render(s, 3000);
  const auto heard = Stretches(out);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, 100u);
  EXPECT_EQ(heard[0].second, 2205u);
  EXPECT_GT(out[100], 0);
  EXPECT_GT(out[110], 5000) << "high for the first half-wave";
}

TEST(SpeakerSynth, TheWaveIsTheTimersOneOverTheDivisor) {
  // 440 Hz is divisor 2712: 439.9639 Hz; 40 Hz is 29830: 39.99940 Hz.
  EXPECT_EQ(pc::SpeakerDivisor(440), 2712u);
  EXPECT_EQ(pc::SpeakerDivisor(40), 29830u);
  EXPECT_EQ(pc::SpeakerDivisor(18), 65536u);
  EXPECT_EQ(pc::SpeakerDivisor(1'000'000), 1u);
  for (unsigned hz : {40u, 100u, 440u, 880u, 1000u, 3000u, 8000u}) {
    const double heard = MeasuredHz(Tone(hz, 5 * kRate));
    EXPECT_NEAR(heard, PitHz(hz), 2e-4) << hz << " Hz";
    if (std::fabs(PitHz(hz) - hz) > 2e-3) {
      EXPECT_GT(std::fabs(heard - hz), 1e-3) << hz << " Hz: not the nominal";
    }
  }
}

TEST(SpeakerSynth, NoComponentButTheOddHarmonicsBelowHalfTheRate) {
  // A second of each tone through a Blackman-Harris window: every bin away
  // from an odd harmonic below 22050 Hz lies 60 dB or more below the
  // fundamental (a square wave of all harmonics folds those above 22050 Hz
  // back: 27 dB below it at 13-21 kHz).
  constexpr size_t kN = 32768;
  double floor_db = -1000;
  for (unsigned hz : {40u, 100u, 440u, 1000u, 3000u, 5000u, 7000u, 9000u}) {
    const auto v = Tone(hz, kN + 4410);
    std::vector<std::complex<double>> a(kN);
    for (size_t i = 0; i < kN; ++i) {
      const double x = 2 * kPi * double(i) / double(kN - 1);
      const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
      a[i] = double(v[i + 4410]) * w;  // past the start
    }
    Fft(a);
    const double bin = double(kRate) / kN, f = PitHz(hz);
    const double fundamental = std::abs(a[size_t(std::lround(f / bin))]);
    double worst = 0, worst_hz = 0;
    for (size_t k = 1; k < kN / 2; ++k) {
      const double at = double(k) * bin;
      const double m = std::round((at / f - 1) / 2) * 2 + 1;  // the nearest odd harmonic
      if (m >= 1 && m * f < kRate / 2.0 && std::fabs(at - m * f) <= 6 * bin) continue;
      if (std::abs(a[k]) > worst) worst = std::abs(a[k]), worst_hz = at;
    }
    const double db = 20 * std::log10(worst / fundamental);
    EXPECT_LT(db, -60) << hz << " Hz: a component at " << worst_hz << " Hz";
    floor_db = std::max(floor_db, db);
  }
  std::printf("highest component besides the harmonics: %.1f dB below the fundamental\n", -floor_db);
}

TEST(SpeakerSynth, ChangesBehindThePlayedSamplesSoundAtTheNext) {
  host::SpeakerSynth s(kRate, 100);
  Render(s, 1000);
  s.Schedule(10, 1000);   // long past: from sample 1000 on
  s.Schedule(20, 0);      // behind the change before it: right after it
  s.Schedule(1500, 2000);
  auto out = Render(s, 1000);
  EXPECT_EQ(s.LastChange(), 1500u);
  for (size_t i = 0; i < 500; ++i) ASSERT_EQ(out[i], 0) << i;  // on and off at the same sample
  EXPECT_GT(out[500], 0);
}

TEST(SpeakerSynth, TheHostsBeepSoundsOverTheSpeakerWithoutMovingItsChanges) {
  host::SpeakerSynth plain(kRate, 50), beeped(kRate, 50);
  for (host::SpeakerSynth* s : {&plain, &beeped}) {
    s->Schedule(0, 440);
    s->Schedule(6000, 0);
  }
  beeped.Beep(1000, 880, 2000);
  beeped.Beep(2500, 880, 2000);  // a second beep while the first sounds: one beep, longer
  const auto a = Render(plain, 8000), b = Render(beeped, 8000);
  for (size_t i = 0; i < 8000; ++i) {
    // The speaker's wave, in its own phase, ends where it ended.
    if (i < 1000 || i >= 4500) {
      ASSERT_EQ(b[i], a[i]) << i;
    }
  }
  EXPECT_GT(b[1000], 0);
  EXPECT_NEAR(MeasuredHz(std::vector<int16_t>(b.begin() + 1000, b.begin() + 4500)), PitHz(880), 0.5);
  EXPECT_EQ(beeped.BeepEnd(), 4500u);
}

TEST(SpeakerSynth, VolumeScalesTheWave) {
  const auto loudest = Tone(1000, 2000, 100);
  const int16_t peak = *std::max_element(loudest.begin(), loudest.end());
  EXPECT_NEAR(peak, 11000 * 1.18, 11000 * 0.02) << "volume 100 is a third of full scale (and the overshoot)";
  for (int volume : {0, 30, 250}) {
    const auto v = Tone(1000, 2000, volume);
    for (size_t i = 0; i < v.size(); ++i)
      ASSERT_NEAR(v[i], loudest[i] * std::min(volume, 100) / 100.0, 1.0) << volume << " at " << i;
  }
}

// A run at --speed `speed` on a device of the test's own: it asks for
// `buffer` samples whenever its own clock (`device_rate` times the wall's)
// has played the ones before, and the program's changes come at the wall
// time their emulated time is due at when emulated time runs `wall_speed`
// times as fast as the wall clock (the speed, or what a host reaches at
// max), some of them late by `late_ns`.
struct Change {
  uint64_t at_ns;
  unsigned hz;
  uint64_t late_ns = 0;  // the host was busy: the change is told this much later
};

std::vector<int16_t> Play(const std::vector<Change>& changes, double speed, double wall_speed, int buffer,
                          double device_rate = 1.0) {
  host::AudioOutput out(50, speed, buffer);
  std::vector<int16_t> heard;
  double device_next = 0;  // wall ns of the device's next call
  auto device_until = [&](double wall) {
    while (device_next <= wall) {
      const size_t at = heard.size();
      heard.resize(at + size_t(buffer));
      out.Render(heard.data() + at, size_t(buffer));
      device_next += double(buffer) * 1e9 / kRate / device_rate;
    }
  };
  device_until(123e6);  // the device has been playing for a while
  const double start = device_next - 3e6;
  for (const Change& c : changes) {
    device_until(start + double(c.at_ns) / wall_speed + double(c.late_ns));
    out.SpeakerChanged(c.hz, c.at_ns);
  }
  device_until(device_next + 2e9);
  return heard;
}

// The program's cues with the pauses between them: clicks typed 90 us
// apart, the 800 ms error tone, the completion and halt tones, a 1000 Hz
// flash, clicks seconds apart.
std::vector<Change> Cues() {
  const uint64_t ms = pc::kNsPerMs;
  std::vector<Change> c;
  uint64_t t = 0;
  auto tone = [&](unsigned hz, uint64_t length, uint64_t pause_after, uint64_t late = 0) {
    c.push_back({t, hz});
    c.push_back({t + length, 0, late});
    t += length + pause_after;
  };
  for (int i = 0; i < 4; ++i) tone(100, 5 * ms, 90'000);
  tone(40, 800 * ms, 100'000);
  tone(100, 5 * ms, 1300 * ms);
  tone(440, 50 * ms, 2 * ms, 15 * ms);  // its end told 15 ms late
  tone(3000, 50 * ms, 3000 * ms);
  tone(1000, 500 * ms, 500 * ms);
  tone(1000, 500 * ms, 7 * ms);
  for (int i = 0; i < 20; ++i) tone(100, 5 * ms, 700 * ms + uint64_t(i) * 13 * ms);
  return c;
}

TEST(AudioOutput, AtSpeedOneEveryToneIsItsEmulatedLengthHoweverTheDeviceBuffersAndDrifts) {
  const std::vector<Change> cues = Cues();
  for (int buffer : {441, 512, 1024, 2048})
    for (double device_rate : {1.0, 1.0002, 0.98}) {
      SCOPED_TRACE(::testing::Message() << buffer << " samples a call, device at " << device_rate);
      const auto heard = Stretches(Play(cues, 1, 1, buffer, device_rate));
      ASSERT_EQ(heard.size(), cues.size() / 2);
      for (size_t i = 0; i < heard.size(); ++i) {
        const double length = double(cues[2 * i + 1].at_ns - cues[2 * i].at_ns) * kRate / 1e9;
        EXPECT_NEAR(double(heard[i].second), length, 1.0) << "tone " << i;
        if (i > 0 && device_rate == 1.0 && cues[2 * i - 1].late_ns == 0) {
          // The pause before it too, unless the tone before ended late (then
          // this one may move on, to have time in hand again).
          const double pause = double(cues[2 * i].at_ns - cues[2 * i - 1].at_ns) * kRate / 1e9;
          const double gap = double(heard[i].first - heard[i - 1].first - heard[i - 1].second);
          EXPECT_NEAR(gap, pause, 2.0) << "the pause before tone " << i;
        }
      }
    }
}

TEST(AudioOutput, AboveSpeedOneACueKeepsItsLengthAndAShortPauseItsOwn) {
  // The same cues with the user's pauses between them, tens of seconds at
  // --speed 20 (a few seconds of wall time), in which the sound catches up.
  const uint64_t ms = pc::kNsPerMs;
  std::vector<Change> cues;
  uint64_t t = 0;
  for (const Change& c : Cues()) {
    if (c.hz != 0 && !cues.empty() && c.at_ns - cues.back().at_ns >= 500 * ms) t += 40'000 * ms;
    cues.push_back({c.at_ns + t, c.hz});
  }
  for (double speed : {20.0, 0.0}) {
    SCOPED_TRACE(speed > 0 ? "--speed 20" : "--speed max");
    const auto heard = Stretches(Play(cues, speed, 20, 441));
    ASSERT_EQ(heard.size(), cues.size() / 2) << "every cue";
    for (size_t i = 0; i < heard.size(); ++i) {
      const double length = double(cues[2 * i + 1].at_ns - cues[2 * i].at_ns) * kRate / 1e9;
      EXPECT_NEAR(double(heard[i].second), length, 1.0) << "tone " << i;
      const double pause = i == 0 ? 1e9 : double(cues[2 * i].at_ns - cues[2 * i - 1].at_ns) * kRate / 1e9;
      if (pause < kRate / 20.0) {
        EXPECT_NEAR(double(heard[i].first - heard[i - 1].first - heard[i - 1].second), pause, 1.0)
            << "the short pause before tone " << i;
      }
    }
  }
}

TEST(AudioOutput, TonesThatPileUpBeyondThreeSecondsAreLeftOut) {
  // At max, twenty error tones told within 16 ms: the four that start within
  // three seconds sound whole, a tone told once they have played sounds too.
  const uint64_t ms = pc::kNsPerMs;
  std::vector<Change> cues;
  for (uint64_t i = 0; i < 20; ++i) {
    cues.push_back({i * 801 * ms, 40});
    cues.push_back({i * 801 * ms + 800 * ms, 0});
  }
  cues.push_back({20'000'000 * ms, 440});  // 20 s of wall time on
  cues.push_back({20'000'050 * ms, 0});
  const auto heard = Stretches(Play(cues, 0, 1000, 441));
  ASSERT_EQ(heard.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(double(heard[i].second), 0.8 * kRate, 1.0);
  EXPECT_NEAR(double(heard[4].second), 0.05 * kRate, 1.0);
}

}  // namespace
