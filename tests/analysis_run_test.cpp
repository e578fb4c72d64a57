// The interleave analysis on an emulated PC with a fresh disk: a complete
// run, breaks at every kind of checkpoint with their resumption, and the
// break dialog's answers. Keys that break the analysis are put into the
// keyboard buffer when the status strip shows the disk action they are meant
// to interrupt, so each break lands on the checkpoint it is aimed at.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "adjust/adjust.h"
#include "analysis/format_analysis.h"
#include "analysis/interleave_analysis.h"
#include "core/runlog.h"
#include "core/runstate.h"
#include "disk/disk.h"
#include "pc/harddisk/disk_image.h"
#include "pc/machine.h"
#include "shell/shell.h"
#include "tests/support/test_pc.h"
#include "ui/attributes.h"
#include "ui/veska.h"

namespace {

// Stands between the machine and the test PC's script front-end: runs a
// hook the first time its condition holds at a call into the hardware, and
// lets the test look at the screen whenever the program waits for input.
class Hooks : public pc::FrontEnd {
 public:
  explicit Hooks(TestPc& pc) : pc_(pc), inner_(pc.Machine().GetFrontEnd()) {
    pc.Machine().SetFrontEnd(this);
  }
  ~Hooks() override { pc_.Machine().SetFrontEnd(inner_); }

  void Once(std::function<bool()> when, std::function<void()> then) {
    once_.push_back({std::move(when), std::move(then)});
  }
  void AtWait(std::function<void()> f) { at_wait_.push_back(std::move(f)); }

  void Idle(pc::Machine& m) override {
    for (auto& f : at_wait_) f();
    inner_->Idle(m);
  }
  void Service(pc::Machine& m) override {
    inner_->Service(m);
    for (auto& hook : once_) {
      if (!hook.done && hook.when()) {
        hook.done = true;
        hook.then();
      }
    }
  }
  void Sleep(pc::Machine& m, uint64_t ahead_ns) override { inner_->Sleep(m, ahead_ns); }

 private:
  struct Hook {
    std::function<bool()> when;
    std::function<void()> then;
    bool done = false;
  };
  TestPc& pc_;
  pc::FrontEnd* inner_;
  std::vector<Hook> once_;
  std::vector<std::function<void()>> at_wait_;
};

struct Request {
  int ah = 0, al = 0, track = 0;
};

int JsonInt(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\":");
  return at == std::string::npos ? -1 : std::stoi(line.substr(at + key.size() + 3));
}

class AnalysisRun : public ::testing::Test {
 protected:
  AnalysisRun() : hooks_(pc_) {
    pc_.Trace();
    pc_.Run([] {
      ToolkitStart();
      AllocateTrackBuffers();
      HideCursor();
      InitialiseRunState();
    });
  }

  // One F2: the analysis call as the main loop makes it.
  void Analyse() {
    const auto ended = pc_.Run(RunInterleaveAnalysis);
    ASSERT_FALSE(ended.has_value()) << "the run ended with " << *ended << "\n" << pc_.ScreenText();
  }

  // The interrupt 13h requests since the last call.
  std::vector<Request> Requests() {
    std::vector<Request> all;
    for (const std::string& line : pc_.TraceLines()) {
      if (line.find("\"13h\"") == std::string::npos) continue;
      all.push_back({JsonInt(line, "ah"), JsonInt(line, "al"),
                     JsonInt(line, "cylinder") * RunState.Geometry.Heads + JsonInt(line, "head")});
    }
    std::vector<Request> fresh(all.begin() + std::min(seen_, all.size()), all.end());
    seen_ = all.size();
    return fresh;
  }

  static int Count(const std::vector<Request>& rs, int ah, int track, int al = -1) {
    int n = 0;
    for (const Request& r : rs) n += r.ah == ah && r.track == track && (al < 0 || r.al == al);
    return n;
  }

  int InterleaveOf(uint32_t track) {
    std::string error;
    pc::ImageFailure failure;
    auto image = pc::DiskImage::Open(pc_.ImagePath(), &error, &failure, false);
    EXPECT_TRUE(image) << error;
    return image ? pc::RegularInterleave(image->Layout(track)) : -1;
  }

  // The data of logical tracks first..last, read from the image file.
  std::string TrackData(int first, int last) {
    std::string error;
    pc::ImageFailure failure;
    auto image = pc::DiskImage::Open(pc_.ImagePath(), &error, &failure, false);
    EXPECT_TRUE(image) << error;
    std::string data;
    const DiskGeometry& g = RunState.Geometry;
    uint8_t sector[512];
    for (int t = first; t <= last; ++t) {
      for (int s = 1; s <= g.SectorsPerTrack; ++s) {
        EXPECT_TRUE(image->ReadLogicalSector(t / g.Heads, t % g.Heads, s, sector)) << t << "/" << s;
        data.append(reinterpret_cast<char*>(sector), sizeof sector);
      }
    }
    return data;
  }
  std::string AreaData() { return TrackData(RunState.TestTrack - 4, RunState.TestTrack + 4); }

  bool StripLit(StripField f, uint8_t attribute = kDarkGreyOnGrey) {
    return pc_.Char(1, 25) == '(' && pc_.Attr(f.Column, 25) == attribute;
  }
  // A key goes into the buffer when `field` lights up.
  void PressWhenLit(StripField f, uint8_t attribute = kDarkGreyOnGrey) {
    hooks_.Once([this, f, attribute] { return StripLit(f, attribute); }, [this] { pc_.Press("Space"); });
  }
  // A key goes into the buffer while the test area is formatted with `factor`.
  void PressDuringFormat(int factor, int letter) {
    hooks_.Once([this, factor, letter] {
      return RunState.WorkInterleave == factor && StripLit(StripLetter(letter)) && StripLit(StripFormater);
    }, [this] { pc_.Press("Space"); });
  }

  // From now on the BIOS answers every request that `matches` (function,
  // logical track) with `status` and carry, without touching the disk; a
  // status of 0 answers at once with success.
  void InterceptRequests(std::function<bool(int ah, int track)> matches, uint8_t status) {
    InterruptHandler& vector = pc_.Machine().Vector(0x13);
    if (!bios_) bios_ = vector;
    vector = [real = bios_, matches, status](RegisterBlock& r) {
      const int track = (r.CH() + (r.CL() >> 6) * 256) * RunState.Geometry.Heads + r.DH();
      if (!matches(r.AH(), track)) return real(r);
      r.AH() = status;
      r.AL() = 0;
      r.SetCarry(status != 0);
    };
  }

  void StopIntercepting() { pc_.Machine().Vector(0x13) = bios_; }

  TestPc pc_;
  Hooks hooks_;
  size_t seen_ = 0;
  InterruptHandler bios_;
};

TEST_F(AnalysisRun, CompleteAnalysisFindsTheBestAndTheCurrentInterleave) {
  const std::string before = AreaData();
  const std::string count_before = TrackData(RunState.CountTrack - 2, RunState.CountTrack + 2);
  std::string final_screen;
  hooks_.AtWait([&] { final_screen = pc_.ScreenText(); });
  pc_.Keys({"Space"});
  Analyse();

  EXPECT_EQ(RunState.BestInterleave, 2);
  EXPECT_EQ(RunState.CurrentInterleave, 3);
  EXPECT_EQ(RunState.StartIndex, 3);
  EXPECT_EQ(RunState.EndIndex, 3);
  for (int k = 1; k <= 16; ++k) {
    EXPECT_NE(RunState.TimingTable[k], kNotMeasured) << k;
    EXPECT_NE(RunState.TimingTable[k], 0) << k;
  }
  const uint16_t* t = RunState.TimingTable;
  EXPECT_EQ(RunState.SpeedPercent, static_cast<uint16_t>(std::trunc(t[2] * 100.0 / t[3])));
  EXPECT_LT(RunState.SpeedPercent, 100);
  EXPECT_TRUE(RunState.AnalysisDone && RunState.SeriesDone);
  EXPECT_EQ(RunState.AdjustStatus, 0);
  EXPECT_EQ(RunState.NextSeriesInterleave, 16);

  // The final wait shows the report.
  EXPECT_NE(final_screen.find("Analysis is completed successfully. You can ever view by F2 from main."),
            std::string::npos);
  EXPECT_EQ(pc_.Row(3).substr(0, 76),
            "Interleave-Start:  3 Interleave-Finished:  3, it called \"Current Interleave\"");
  EXPECT_EQ(pc_.Row(4).substr(0, 69), "OK, interleaveactions not breaked, so the begin is equal with ending.");
  EXPECT_EQ(pc_.Row(5).substr(0, 45), "Now check the report for the best interleave.");
  std::string result =
      "The best Interleavelevel is  2 !!!  Your Disk runs with " + std::to_string(RunState.SpeedPercent) + "% Speed.";
  result.resize(80, ' ');
  EXPECT_EQ(pc_.Row(24), result);
  EXPECT_EQ(pc_.Row(25).substr(0, 35), "Analysis ready. Now press a key ...");
  EXPECT_EQ(pc_.Attr(80, 25), 120);
  EXPECT_EQ(pc_.Attr(73, 1), 120);
  EXPECT_EQ(pc_.Char(37, 8), 175);
  EXPECT_EQ(pc_.Attr(37, 8), 143);
  for (int k = 1; k <= 16; ++k) {
    EXPECT_EQ(pc_.Char(39, k + 6), kBarFinal) << k;
    EXPECT_EQ(pc_.Attr(1, k + 6), k == 2 ? 15 : 7) << k;
  }
  // The test index field shows the best rate.
  EXPECT_EQ(pc_.Row(2).substr(30, 15), "Test-Index: " + std::string(pc_.Row(8).substr(32, 3)));

  // The area and the count track carry the best factor; the tracks around
  // them keep theirs, and every byte is where it was.
  const int tt = RunState.TestTrack, ct = RunState.CountTrack;
  for (int d = -4; d <= 4; ++d) EXPECT_EQ(InterleaveOf(tt + d), std::abs(d) <= 2 ? 2 : 3) << d;
  EXPECT_EQ(InterleaveOf(ct), 2);
  EXPECT_EQ(InterleaveOf(ct + 1), 3);
  EXPECT_EQ(AreaData(), before);
  EXPECT_EQ(TrackData(ct - 2, ct + 2), count_before);

  // Every request is accounted for: 3 index measurements, 16 series steps
  // of a five-track pass and a timing each, the final pass and the count track.
  const auto rs = Requests();
  EXPECT_EQ(Count(rs, 3, 50), 15);
  EXPECT_EQ(Count(rs, 3, RunState.Geometry.TotalTracks - 20), 15);
  // Factor 2 twice: its series step and the final pass.
  for (int k = 1; k <= 16; ++k) EXPECT_EQ(Count(rs, 5, tt, k), k == 2 ? 2 : 1) << k;
  EXPECT_EQ(Count(rs, 5, tt - 2, 2), 2);
  EXPECT_EQ(Count(rs, 5, ct, 2), 1);
  EXPECT_EQ(Count(rs, 5, tt + 3), 0);
}

TEST_F(AnalysisRun, SecondCallShowsTheEarlierResultAndMeasuresNothing) {
  pc_.Keys({"Space"});
  Analyse();
  Requests();
  std::string screen;
  hooks_.AtWait([&] { screen = pc_.ScreenText(); });
  pc_.Keys({"Esc"});
  Analyse();
  EXPECT_NE(screen.find("The Analysis just done, touch a key or <Esc> for Exit"), std::string::npos);
  EXPECT_NE(screen.find("The best Interleavelevel is  2 !!!"), std::string::npos);
  EXPECT_EQ(pc_.Attr(75, 1), 120);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(AnalysisRun, BreaksDuringTheIndicesResumeWithoutMeasuringAgain) {
  const size_t waits = pc_.WaitsForInput();
  RunState.OptimiseChain = 1;
  PressWhenLit(StripW1);
  Analyse();
  EXPECT_EQ(RunState.BreakStage, 1);
  EXPECT_EQ(RunState.OptimiseChain, 0);
  EXPECT_EQ(pc_.Row(2).substr(0, 16), "Starting Index: ");
  EXPECT_EQ(pc_.Row(2).substr(30, 12), std::string(12, ' '));

  PressWhenLit(StripW2);
  Analyse();
  EXPECT_EQ(RunState.BreakStage, 2);
  EXPECT_EQ(pc_.Row(2).substr(0, 16), "Starting Index: ");  // kept from the first call
  EXPECT_EQ(pc_.Row(2).substr(30, 12), "Test-Index: ");

  PressWhenLit(StripW3);
  Analyse();
  EXPECT_EQ(RunState.BreakStage, 3);
  EXPECT_EQ(RunState.NextSeriesInterleave, 1);
  EXPECT_EQ(pc_.Row(2).substr(60, 14), "Ending Index: ");
  EXPECT_EQ(pc_.WaitsForInput(), waits) << "no dialog at stages 1 to 3";
  EXPECT_FALSE(RunState.AnalysisDone);
  // Nothing was formatted yet.
  EXPECT_EQ(Count(Requests(), 5, RunState.TestTrack), 0);

  pc_.Keys({"Space"});
  Analyse();
  EXPECT_TRUE(RunState.AnalysisDone);
  EXPECT_EQ(RunState.BreakStage, 3);  // only the adjustment resets it
  const auto rs = Requests();
  EXPECT_EQ(Count(rs, 2, 50), 0);
  EXPECT_EQ(Count(rs, 2, RunState.Geometry.TotalTracks - 20), 0);
  EXPECT_EQ(Count(rs, 5, RunState.TestTrack, 1), 1);
  EXPECT_EQ(RunState.BestInterleave, 2);
  EXPECT_EQ(RunState.CurrentInterleave, 3);
}

TEST_F(AnalysisRun, BreakBeforeAnyTimeRestoresTheDefaultInterleave) {
  const std::string before = AreaData();
  RunState.OptimiseChain = 1;
  PressDuringFormat(1, 2);
  std::string dialog, restore_box;
  hooks_.AtWait([&] { if (dialog.empty()) dialog = pc_.ScreenText(); });
  hooks_.Once([&] { return !dialog.empty() && StripLit(StripFormater); },
              [&] { restore_box = pc_.Row(20); });
  pc_.Keys({"F6"});
  Analyse();

  EXPECT_NE(dialog.find(" A T T E N T I O N  !!! "), std::string::npos);
  EXPECT_NE(dialog.find("Illegal interrupt support, really?"), std::string::npos);
  EXPECT_NE(dialog.find("F6 : YES, break it !"), std::string::npos);
  EXPECT_NE(restore_box.find("RESTORE TO DEFAULT-INTERLEAVE #7"), std::string::npos) << restore_box;
  EXPECT_EQ(pc_.Row(2).substr(42, 3), "???");
  EXPECT_EQ(RunState.BreakStage, 4);
  EXPECT_EQ(RunState.NextSeriesInterleave, 1);
  EXPECT_EQ(RunState.OptimiseChain, 0);
  EXPECT_EQ(LastKey, KeyNone);

  // The pass with 1 stopped after the track the key came in; the restore
  // formatted all five tracks with 7 and every track got its data back.
  const auto rs = Requests();
  const int tt = RunState.TestTrack;
  EXPECT_EQ(Count(rs, 5, tt - 2, 1) + Count(rs, 5, tt - 1, 1), 2);
  EXPECT_EQ(Count(rs, 5, tt, 1), 0);
  for (int d = -2; d <= 2; ++d) {
    EXPECT_EQ(Count(rs, 5, tt + d, 7), 1) << d;
    EXPECT_EQ(InterleaveOf(tt + d), 7) << d;
  }
  EXPECT_EQ(AreaData(), before);
}

TEST_F(AnalysisRun, BreakAfterFiveTimesRestoresTheFastestAndResumesThere) {
  const std::string before = AreaData();
  // Factor 5's rate field is written: the checkpoint after its bar follows.
  hooks_.Once([this] { return RunState.WorkInterleave == 5 && pc_.Char(35, 11) != '?'; },
              [this] { pc_.Press("Space"); });
  std::string restore_box;
  hooks_.Once([&] { return RunState.BreakStage == 4 && StripLit(StripTrack) && StripLit(StripFormater); },
              [&] { restore_box = pc_.Row(20); });
  pc_.Keys({"F6"});
  Analyse();

  EXPECT_NE(restore_box.find("  Restore Track to Interleave 2."), std::string::npos) << restore_box;
  EXPECT_EQ(pc_.Row(2).substr(42, 3), pc_.Row(8).substr(32, 3));
  EXPECT_EQ(RunState.NextSeriesInterleave, 5);
  for (int d = -2; d <= 2; ++d) EXPECT_EQ(InterleaveOf(RunState.TestTrack + d), 2) << d;
  EXPECT_EQ(AreaData(), before);
  Requests();

  // The next call goes on with 5, showing the earlier bars in light shade.
  std::vector<int> bars;
  hooks_.Once([this] { return RunState.WorkInterleave == 5 && StripLit(StripFormater); }, [&] {
    for (int k = 1; k <= 6; ++k) bars.push_back(pc_.Char(39, k + 6));
  });
  pc_.Keys({"Space"});
  Analyse();
  EXPECT_EQ(bars, (std::vector<int>{177, 177, 177, 177, 177, ' '}));
  EXPECT_EQ(pc_.Char(39, 7), kBarFinal);
  const auto rs = Requests();
  EXPECT_EQ(Count(rs, 5, RunState.TestTrack, 4), 0);
  EXPECT_EQ(Count(rs, 5, RunState.TestTrack, 5), 1);
  EXPECT_EQ(Count(rs, 2, 50), 0);
  EXPECT_TRUE(RunState.AnalysisDone);
  EXPECT_EQ(AreaData(), before);
}

TEST_F(AnalysisRun, ContinueFormatsTheAreaAgainBeforeTimingIt) {
  PressDuringFormat(3, 3);
  int dialogs = 0;
  hooks_.AtWait([&] { dialogs += pc_.ScreenText().find("Illegal interrupt") != std::string::npos; });
  pc_.Keys({"Esc", "Space"});
  Analyse();
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(RunState.AnalysisDone);
  EXPECT_EQ(RunState.BreakStage, 4);  // kept after a continue
  const auto rs = Requests();
  const int tt = RunState.TestTrack;
  // The cut pass formatted tt - 2 .. tt; the new pass all five again.
  EXPECT_EQ(Count(rs, 5, tt - 2, 3), 2);
  EXPECT_EQ(Count(rs, 5, tt, 3), 2);
  EXPECT_EQ(Count(rs, 5, tt + 1, 3), 1);
  EXPECT_EQ(Count(rs, 5, tt, 7), 1) << "7 only in its own series step: nothing was restored";
}

TEST_F(AnalysisRun, ContinuedChainGoesOnWithoutWaiting) {
  RunState.OptimiseChain = 1;
  PressDuringFormat(2, 1);
  pc_.Keys({"F5"});  // and no key for the end: the chain must not wait
  Analyse();
  EXPECT_EQ(RunState.OptimiseChain, 1);
  EXPECT_TRUE(RunState.AnalysisDone);
}

// --- disk failures -----------------------------------------------------------

TEST_F(AnalysisRun, FailedIndexReadIsNeverFollowedByTheWrites) {
  InterceptRequests([](int ah, int track) { return ah == 2 && track == 50; }, 0x10);
  std::string box;
  hooks_.AtWait([&] { box = pc_.Row(11); });
  RunState.OptimiseChain = 1;
  pc_.Keys({"Esc"});
  Analyse();
  EXPECT_NE(box.find("Read failed: Cylinder 12, Head 2"), std::string::npos) << box;
  EXPECT_EQ(Count(Requests(), 3, 50), 0);
  EXPECT_EQ(RunState.OptimiseChain, 0);
  EXPECT_FALSE(RunState.AnalysisDone);
  EXPECT_EQ(RunState.BreakStage, 0);  // the next F2 measures the starting index again
  EXPECT_EQ(LastKey, KeyNone) << "the Esc that took the box away must not end the program";
  EXPECT_EQ(pc_.Row(2).substr(0, 16), std::string(16, ' '));
}

TEST_F(AnalysisRun, FailedReadAheadStopsThePassWithTheHeldTracksWrittenBack) {
  const std::string before = AreaData();
  const int tt = RunState.TestTrack;
  InterceptRequests([tt](int ah, int track) { return ah == 2 && track == tt + 2 && RunState.WorkInterleave == 1; },
                    0x10);
  pc_.Keys({"Space"});
  Analyse();
  const auto rs = Requests();
  // tt - 2 and tt - 1 were formatted before the read of tt + 2 failed; tt
  // was not, and tt + 2, whose data never came in, is not written at all.
  EXPECT_EQ(Count(rs, 5, tt - 2, 1) + Count(rs, 5, tt - 1, 1), 2);
  EXPECT_EQ(Count(rs, 5, tt, 1), 0);
  EXPECT_EQ(Count(rs, 3, tt + 2), 0);
  EXPECT_EQ(AreaData(), before);
  EXPECT_EQ(RunState.BreakStage, 3);
  EXPECT_EQ(RunState.NextSeriesInterleave, 1);
  EXPECT_FALSE(RunState.AnalysisDone);

  // With the disk well again the next call resumes the series at 1.
  StopIntercepting();
  pc_.Keys({"Space"});
  Analyse();
  const auto resumed = Requests();
  EXPECT_EQ(Count(resumed, 2, 50), 0);
  EXPECT_EQ(Count(resumed, 5, tt, 1), 1);
  EXPECT_TRUE(RunState.AnalysisDone);
  EXPECT_EQ(AreaData(), before);
}

TEST_F(AnalysisRun, FailedWriteBackIsShownAfterTheFailureThatStoppedThePass) {
  const int tt = RunState.TestTrack;
  // The write-back of tt - 1 fails; so does every later attempt at it.
  InterceptRequests([tt](int ah, int track) { return ah == 3 && track == tt - 1 && RunState.WorkInterleave == 1; },
                    0xCC);
  std::vector<std::string> boxes;
  hooks_.AtWait([&] { boxes.push_back(pc_.Row(11)); });
  pc_.Keys({"Space", "Space"});
  Analyse();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find("Write failed"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[1].find("Write failed"), std::string::npos) << boxes[1];
  EXPECT_EQ(RunState.OptimiseChain, 0);
  // The pass stopped at the failure: tt + 1 was the last track formatted.
  const auto rs = Requests();
  EXPECT_EQ(Count(rs, 5, tt + 1, 1), 1);
  EXPECT_EQ(Count(rs, 5, tt + 2, 1), 0);
}

TEST_F(AnalysisRun, ZeroTickTimingShowsNoRateAndCannotWin) {
  const int tt = RunState.TestTrack;
  // Factor 1's fifteen timed writes come back at once.
  InterceptRequests([this, tt](int ah, int track) {
    return ah == 3 && track == tt && RunState.WorkInterleave == 1 && pc_.Attr(74, 25) == kBlinkingDarkGreyOnGrey;
  }, 0);
  pc_.Keys({"Space"});
  Analyse();
  EXPECT_EQ(RunState.TimingTable[1], 0);
  EXPECT_EQ(pc_.Row(7).substr(32, 3), "???");
  EXPECT_EQ(pc_.Char(39, 7), ' ');
  EXPECT_EQ(RunState.BestInterleave, 2);
  EXPECT_TRUE(RunState.AnalysisDone);
  EXPECT_LE(RunState.SpeedPercent, 100);
}

// An adjustment that stops before its first format changes nothing, but the
// analysis it followed no longer counts as done: the next F2 measures the
// indices again (they hold matched factors by now, no times) and finds the
// disk as it is.
TEST_F(AnalysisRun, AnAdjustmentStoppedBeforeItsFirstFormatLeavesTheNextAnalysisRight) {
  PressWhenLit(StripW1);  // a resumed analysis: the starting index is kept from the first call
  Analyse();
  pc_.Keys({"Space"});
  Analyse();
  ASSERT_EQ(RunState.CurrentInterleave, 3);
  ASSERT_EQ(RunState.StartIndex, 3);
  pc_.Run(RunFormatAnalysis);
  ASSERT_TRUE(RunState.FormatTestDone);
  const int first_read_ahead = RunState.AdjustStartTrack + 2;
  InterceptRequests([first_read_ahead](int ah, int track) { return ah == 2 && track == first_read_ahead; },
                    pc::disk_status::kUncorrectable);
  RunState.WorkInterleave = 5;
  pc_.Keys({"Space"});  // takes the DISK ERROR box away
  ASSERT_FALSE(pc_.Run(StartAdjustment).has_value()) << pc_.ScreenText();
  ASSERT_EQ(AdjustRuns.size(), 1u);
  EXPECT_EQ(AdjustRuns.back().TracksDone, 0);
  StopIntercepting();
  EXPECT_EQ(InterleaveOf(RunState.AdjustStartTrack), 3);

  Requests();
  pc_.Keys({"Space"});
  Analyse();
  EXPECT_TRUE(RunState.AnalysisDone);
  EXPECT_EQ(Count(Requests(), 3, 50), 15) << "the starting index is measured again";
  EXPECT_EQ(RunState.StartIndex, 3);
  EXPECT_EQ(RunState.EndIndex, 3);
  EXPECT_EQ(RunState.CurrentInterleave, 3);
  EXPECT_EQ(RunState.BestInterleave, 2);
}

// What an analysis measured, from the first F2 to its result.
struct Timings {
  std::array<uint16_t, 17> table{};
  uint16_t start = 0, test = 0, end = 0;  // ticks
  uint16_t start_factor = 0, end_factor = 0;
  bool operator==(const Timings&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Timings& t) {
  out << "ticks 1..16:";
  for (int k = 1; k <= 16; ++k) out << ' ' << t.table[size_t(k)];
  return out << "; indices " << t.start << ' ' << t.test << ' ' << t.end << " matched " << t.start_factor << ' '
             << t.end_factor;
}

// An F2 with `keys` keys pressed during the starting index's fifteen timed
// writes, four a tick from the second tick on (15 fit in the buffer, the
// rest are dropped with the BIOS's beep), and one more right after it. The
// key ends the call at its checkpoint; the user waits, and the next F2
// resumes and finishes the analysis at the same moment however many keys
// were pressed.
Timings TimingsWithKeysPressed(int keys) {
  TestPc pc;
  Hooks hooks(pc);
  pc.Run([] {
    ToolkitStart();
    AllocateTrackBuffers();
    HideCursor();
    InitialiseRunState();
  });
  pc::Machine& m = pc.Machine();
  auto timing = [&] { return pc.Char(1, 25) == '(' && pc.Attr(StripW1.Column, 25) == kDarkGreyOnGrey &&
                             pc.Attr(StripWrite.Column, 25) == kDarkGreyOnGrey; };
  int64_t lit_at = -1;
  hooks.Once(timing, [&] { lit_at = m.Bda32(0x6C); });
  for (int i = 0; i < keys; ++i)
    hooks.Once([&, i] { return lit_at >= 0 && timing() && m.Bda32(0x6C) >= lit_at + 2 + i / 4; },
               [&] { pc.Press("Space"); });
  hooks.Once([&] { return pc.Row(2).substr(0, 16) == "Starting Index: "; }, [&] { pc.Press("Space"); });

  EXPECT_FALSE(pc.Run(RunInterleaveAnalysis).has_value());
  EXPECT_EQ(RunState.BreakStage, 1) << keys << " keys";
  EXPECT_LT(m.Now(), pc::TickTimeNs(uint64_t(lit_at) + 200));
  m.IdleUntil(pc::TickTimeNs(uint64_t(lit_at) + 200));
  pc.Keys({"Space"});
  EXPECT_FALSE(pc.Run(RunInterleaveAnalysis).has_value());
  EXPECT_TRUE(RunState.AnalysisDone) << keys << " keys";

  Timings t;
  std::copy(std::begin(RunState.TimingTable), std::end(RunState.TimingTable), t.table.begin());
  t.start = AnalysisIndexTicks.Start;
  t.test = AnalysisIndexTicks.Test;
  t.end = AnalysisIndexTicks.End;
  t.start_factor = RunState.StartIndex;
  t.end_factor = RunState.EndIndex;
  return t;
}

TEST(AnalysisTimings, KeysPressedDuringATimingChangeNothingItMeasures) {
  const Timings none = TimingsWithKeysPressed(0);
  EXPECT_EQ(none.start_factor, 3);
  EXPECT_EQ(none.end_factor, 3);
  EXPECT_EQ(TimingsWithKeysPressed(14), none);
  EXPECT_EQ(TimingsWithKeysPressed(40), none);
}

}  // namespace

// On a track-buffered disk the tick count makes 1:1 look faster than the
// platter (1188 KB/s on esdi, 1397 on big): four digits stay in their fields,
// the unit after each keeps its blank, and the ending index, with no room
// after it, keeps to three digits.
TEST(AnalysisScreen, FourDigitRatesKeepToTheirFields) {
  struct Case {
    const char* profile;
    const char* row2;  // columns 1..80
  } cases[] = {
      {"esdi", "Starting Index: 1188 KB       Test-Index: 1188 KB           Ending Index: 999 KB"},
      {"big", "Starting Index: 621 KB        Test-Index: 1397 KB           Ending Index: 621 KB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    TestPcOptions options;
    options.profile = c.profile;
    TestPc pc(options);
    pc.Run([] {
      ToolkitStart();
      AllocateTrackBuffers();
      HideCursor();
      InitialiseRunState();
    });
    pc.Keys({"Space"});
    ASSERT_FALSE(pc.Run(RunInterleaveAnalysis).has_value()) << pc.ScreenText();
    EXPECT_EQ(pc.Row(2), c.row2);
    // Nothing was pushed onto the next row.
    EXPECT_EQ(pc.Row(3).substr(0, 18), "Interleave-Start: ");
    // The series rows: four digits, then the marker and the divider.
    EXPECT_EQ(pc.Row(7).substr(32, 4), std::string(c.profile) == "esdi" ? "1188" : "1397");
    EXPECT_EQ(pc.Char(37, 7), 175);
    EXPECT_EQ(pc.Char(38, 7), 179);
  }
}
