// The speaker's square wave from scheduled changes: lengths kept to the
// sample, every tone starting on its high half-wave, late changes not lost.
#include <gtest/gtest.h>

#include <vector>

#include "host/audio/audio.h"

namespace {

std::vector<int16_t> Render(host::SpeakerSynth& s, size_t n) {
  std::vector<int16_t> out(n);
  s.Render(out.data(), n);
  return out;
}

TEST(SpeakerSynth, ATonesLengthAndFrequencyAreKeptToTheSample) {
  host::SpeakerSynth s(44100, 50);
  s.Schedule(100, 440);
  s.Schedule(100 + 2205, 0);
  auto out = Render(s, 3000);
  size_t first = 0, last = 0, crossings = 0;
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] != 0) {
      if (!first) first = i;
      last = i;
      if (i > first && (out[i] > 0) != (out[i - 1] > 0)) ++crossings;
    }
  EXPECT_EQ(first, 100u);
  EXPECT_EQ(last - first + 1, 2205u);
  EXPECT_GT(out[100], 0);
  EXPECT_EQ(crossings, 43u);  // 22 periods of 440 Hz in 50 ms
}

TEST(SpeakerSynth, ChangesBehindThePlayedSamplesSoundAtTheNext) {
  host::SpeakerSynth s(44100, 100);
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
  host::SpeakerSynth plain(44100, 50), beeped(44100, 50);
  for (host::SpeakerSynth* s : {&plain, &beeped}) {
    s->Schedule(0, 440);
    s->Schedule(6000, 0);
  }
  beeped.Beep(1000, 880, 2000);
  beeped.Beep(2500, 880, 2000);  // a second beep while the first sounds: one beep, longer
  const auto a = Render(plain, 8000), b = Render(beeped, 8000);
  size_t crossings = 0;
  for (size_t i = 0; i < 8000; ++i) {
    if (i < 1000 || i >= 4500)
      ASSERT_EQ(b[i], a[i]) << i;  // the speaker's wave, in its own phase, ends where it ended
    else if (i > 1000 && (b[i] > 0) != (b[i - 1] > 0))
      ++crossings;
  }
  EXPECT_GT(b[1000], 0);
  EXPECT_EQ(crossings, 139u);  // 880 Hz for 3500 samples: 69.8 periods
  EXPECT_EQ(beeped.BeepEnd(), 4500u);
}

TEST(SpeakerSynth, VolumeScalesTheWave) {
  for (int volume : {0, 30, 100, 250}) {
    host::SpeakerSynth s(44100, volume);
    s.Schedule(0, 100);
    auto out = Render(s, 10);
    const int expected = int(11000 * std::min(volume, 100) / 100.0);
    EXPECT_EQ(out[0], expected) << volume;
  }
}

}  // namespace
