// The interleave analysis's pure rules: the transfer rate, the choice of the
// best factor, the matching of an index time, the speed percentage, and the
// bar graph's self-scaling divisor.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "analysis/interleave_analysis.h"
#include "core/runstate.h"
#include "pc/machine.h"
#include "tests/support/test_pc.h"
#include "ui/veska.h"

namespace {

void SetTimes(std::initializer_list<std::pair<int, uint16_t>> times) {
  for (int k = 1; k <= 16; ++k) RunState.TimingTable[k] = kNotMeasured;
  for (auto [k, ticks] : times) RunState.TimingTable[k] = ticks;
}

TEST(TransferRate, TruncatedKilobytesPerSecond) {
  struct Case {
    uint8_t sectors;
    uint16_t ticks;
    uint16_t rate;
  } cases[] = {
      {17, 30, 79},    // 79.2064
      {17, 21, 113},   // 113.15
      {26, 40, 90},    // 90.85
      {17, 9999, 0},   // never measured
      {40, 9999, 0},
      {40, 1, 5591},   // the fastest a 16-bit rate ever gets
      {17, 0, 0},      // no time at all: no rate, and no division by it
  };
  for (const Case& c : cases) {
    RunState.Geometry.SectorsPerTrack = c.sectors;
    EXPECT_EQ(TransferRate(c.ticks), c.rate) << int(c.sectors) << " sectors, " << c.ticks << " ticks";
  }
}

TEST(ElapsedTicks, AcrossTheWordWrapAndAcrossMidnight) {
  struct Case {
    uint32_t start, end;
    uint16_t ticks;
  } cases[] = {
      {100, 130, 30},
      {0xFFFA, 0x10004, 10},   // the low word wraps, the count goes on
      {0x1800AA, 4, 10},       // midnight: the count goes back to 0 after 1800B0h
      {0x1800AF, 0, 1},
      {7, 7, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ElapsedTicks(c.start, c.end), c.ticks) << c.start << " to " << c.end;
}

TEST(ChooseBest, FewestTicksAndLowestFactorOnTies) {
  SetTimes({{1, 80}, {2, 40}, {3, 40}, {4, 55}});
  EXPECT_EQ(ChooseBest(), 2);
  SetTimes({{5, 30}, {16, 30}});
  EXPECT_EQ(ChooseBest(), 5);
  SetTimes({});
  EXPECT_EQ(ChooseBest(), 1);  // nothing measured
}

TEST(ChooseBest, ZeroTicksNeverWin) {
  SetTimes({{1, 0}, {2, 60}, {3, 0}, {4, 45}});
  EXPECT_EQ(ChooseBest(), 4);
  EXPECT_EQ(ComparableTicks(0), kNotMeasured);
}

TEST(MatchIndex, ClosestTimeAndLowestFactorOnTies) {
  SetTimes({{1, 80}, {2, 40}, {3, 50}, {4, 60}, {5, 70}});
  EXPECT_EQ(MatchIndex(52), 3);
  EXPECT_EQ(MatchIndex(45), 2);  // 40 and 50 are both 5 away
  EXPECT_EQ(MatchIndex(75), 1);  // 80 and 70 are both 5 away
  EXPECT_EQ(MatchIndex(10), 2);
  EXPECT_EQ(MatchIndex(200), 1);    // closer to 80 than to the unmeasured 9999
}

TEST(MatchIndex, ZeroTicksAreNoMatch) {
  SetTimes({{1, 50}, {2, 0}, {3, 40}});
  EXPECT_EQ(MatchIndex(3), 3);
}

struct SpeedCase {
  const char* name;
  std::initializer_list<std::pair<int, uint16_t>> times;
  uint8_t best, start, end;
  uint16_t percent;
};

TEST(SpeedPercent, CurrentInterleaveAgainstTheBest) {
  const SpeedCase cases[] = {
      {"best, start and end equal", {{3, 20}}, 3, 3, 3, 100},
      {"end slower", {{3, 20}, {7, 35}}, 3, 7, 7, 57},
      {"end slower, start differs", {{3, 20}, {7, 35}, {5, 30}}, 3, 5, 7, 57},
      {"end at the best, start slower", {{2, 30}, {6, 45}}, 2, 6, 2, 66},
      {"zero-tick entries", {{1, 0}, {2, 0}}, 1, 2, 2, 100},
      {"zero-tick current entry", {{2, 40}, {5, 0}}, 2, 5, 5, 0},
  };
  for (const SpeedCase& c : cases) {
    SetTimes(c.times);
    RunState.BestInterleave = c.best;
    RunState.StartIndex = c.start;
    RunState.EndIndex = c.end;
    EXPECT_EQ(ComputeSpeedPercent(), c.percent) << c.name;
  }
}

TEST(AnalysisStatusStrip, FieldsSitOnTheirLabels) {
  const std::string strip = AnalysisStatusStrip();
  ASSERT_EQ(strip.size(), 80u);
  auto text = [&](StripField f) { return strip.substr(f.Column - 1, f.Length); };
  EXPECT_EQ(text(StripRecalib), "RECALIB");
  EXPECT_EQ(text(StripWrite), "WRITE");
  EXPECT_EQ(text(StripRead), "READ");
  EXPECT_EQ(text(StripFormater), "FORMATER");
  EXPECT_EQ(text(StripTrack), "*TRACK*");
  EXPECT_EQ(text(StripW1), "W1");
  EXPECT_EQ(text(StripW2), "W2");
  EXPECT_EQ(text(StripW3), "W3");
  EXPECT_EQ(text(StripTime), "\xFATIME\xFA");
  EXPECT_EQ(text(StripLetter(1)) + text(StripLetter(3)) + text(StripLetter(5)), "ACE");
}

// --- the bar graph on a screen ---------------------------------------------

class BarGraph : public ::testing::Test {
 protected:
  BarGraph() : pc_(NoDisk()) {}

  static TestPcOptions NoDisk() {
    TestPcOptions options;
    options.profile = "";
    return options;
  }

  void SetUp() override {
    pc_.Run([] {
      ToolkitStart();
      RunState.GraphDivisor = 4;
      RunState.GraphScreenBuilt = 0;
      RunState.Geometry.SectorsPerTrack = 17;
      SetTimes({});
      ShowAnalysisScreen();
    });
  }

  int BarLength(int factor) {
    int n = 0;
    while (n < 42 && pc_.Char(39 + n, factor + 6) != ' ') ++n;
    return n;
  }

  TestPc pc_;
};

// Ticks whose rate (S = 17) is the given value.
uint16_t TicksForRate(uint16_t rate) {
  for (uint16_t t = 1; t < 9999; ++t)
    if (TransferRate(t) <= rate) return t;
  return 9999;
}

TEST_F(BarGraph, DivisorGrowsUntilTheBarFits) {
  struct Case {
    uint16_t rate;
    uint16_t divisor;
  } cases[] = {{171, 4}, {172, 5}, {300, 7}, {301, 8}};
  for (const Case& c : cases) {
    pc_.Run([&] {
      RunState.GraphDivisor = 4;
      DrawBar(1, c.rate, kBarSeries);
    });
    EXPECT_EQ(RunState.GraphDivisor, c.divisor) << "rate " << c.rate;
    EXPECT_EQ(BarLength(1), c.rate / c.divisor) << "rate " << c.rate;
  }
}

TEST_F(BarGraph, RescaleRedrawsTheRowsAboveAtTheNewScale) {
  pc_.Run([] {
    SetTimes({{1, 30}, {2, 21}, {3, 30}});  // 79, 113, 79 KB/s
    DrawBar(1, TransferRate(30), kBarSeries);
    DrawBar(2, TransferRate(21), kBarSeries);
    ASSERT_EQ(RunState.GraphDivisor, 4);
    RunState.TimingTable[3] = TicksForRate(300);
    DrawBar(3, TransferRate(RunState.TimingTable[3]), kBarSeries);
  });
  const uint16_t rate3 = TransferRate(RunState.TimingTable[3]);
  ASSERT_GE(rate3, 294);
  EXPECT_EQ(RunState.GraphDivisor, 7);
  EXPECT_EQ(BarLength(1), 79 / 7);   // was 19 cells at divisor 4
  EXPECT_EQ(BarLength(2), 113 / 7);  // was 28
  EXPECT_EQ(BarLength(3), rate3 / 7);
  EXPECT_EQ(pc_.Char(39, 7), kBarSeries);
  EXPECT_EQ(pc_.Char(39 + 79 / 7, 7), ' ');  // the old tail is blanked
  EXPECT_EQ(pc_.Char(39, 10), ' ');          // rows below are left alone
}

// Notes every bar row whose blanking starts (the cursor put to column 39 of
// rows 7..22) together with the divisor in force at that moment.
class RescaleRecorder : public pc::FrontEnd {
 public:
  explicit RescaleRecorder(pc::Machine& m) : m_(m), inner_(m.GetFrontEnd()) { m.SetFrontEnd(this); }
  ~RescaleRecorder() override { m_.SetFrontEnd(inner_); }
  void Idle(pc::Machine& m) override { inner_->Idle(m); }
  void Service(pc::Machine& m) override {
    inner_->Service(m);
    const int column = m.Bda8(kBdaCursorColumn) + 1, row = m.Bda8(kBdaCursorRow) + 1;
    if (column == 39 && row >= 7 && row <= 22) redrawn.insert({RunState.GraphDivisor, row - 6});
  }
  std::set<std::pair<int, int>> redrawn;  // (divisor, factor)

 private:
  pc::Machine& m_;
  pc::FrontEnd* inner_;
};

TEST_F(BarGraph, EveryStepOfTheDivisorRedrawsTheRowsAbove) {
  RescaleRecorder recorder(pc_.Machine());
  pc_.Run([] {
    SetTimes({{1, 30}, {2, 21}});
    DrawBar(1, TransferRate(30), kBarSeries);
    DrawBar(2, TransferRate(21), kBarSeries);
    RunState.TimingTable[3] = TicksForRate(300);
    DrawBar(3, TransferRate(RunState.TimingTable[3]), kBarSeries);
  });
  const std::set<std::pair<int, int>> expected = {{5, 1}, {5, 2}, {5, 3}, {6, 1}, {6, 2},
                                                  {6, 3}, {7, 1}, {7, 2}, {7, 3}};
  EXPECT_EQ(recorder.redrawn, expected);
}

TEST_F(BarGraph, LengthZeroLeavesTheRowAsItWas) {
  pc_.Run([] {
    DrawBar(5, 100, kBarEarlier);
    DrawBar(5, 3, kBarSeries);  // 3 div 4 = 0 cells
  });
  EXPECT_EQ(BarLength(5), 25);
  EXPECT_EQ(pc_.Char(39, 11), kBarEarlier);
}

TEST_F(BarGraph, ScreenLayout) {
  EXPECT_EQ(pc_.Row(7).substr(0, 37), "INTERLEAVE:  1 Tranfer-Rate KB:   ?  ");
  EXPECT_EQ(pc_.Row(22).substr(0, 37), "INTERLEAVE: 16 Tranfer-Rate KB:   ?  ");
  EXPECT_EQ(pc_.Char(38, 7), 179);
  EXPECT_EQ(pc_.Char(38, 22), 179);
  EXPECT_EQ(pc_.Char(39, 22), ' ');
  EXPECT_EQ(pc_.Char(38, 6), 194);
  EXPECT_EQ(pc_.Char(38, 23), 193);
  EXPECT_EQ(pc_.Char(1, 23), 196);
  EXPECT_EQ(pc_.Row(4).substr(14, 51), "INTERLEAVE-TESTSERIE'S FROM 1 TO 16 IS RUNNING.....");
  EXPECT_EQ(pc_.Attr(15, 4), 143);
  EXPECT_EQ(pc_.Attr(65, 4), 143);
  EXPECT_EQ(pc_.Attr(66, 4), 15);
  EXPECT_EQ(pc_.Row(25), "(RECALIB)-(WRITE)-(READ)-(FORMATER)(A-B-C-D-E)-(*TRACK*)-(W1)-(W2)-(W3)-(·TIME·)");
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(pc_.Attr(x, 25), 15) << x;
  EXPECT_EQ(RunState.GraphScreenBuilt, 1);
}

TEST_F(BarGraph, MarkingTheBestDimsTheOtherRows) {
  pc_.Run([] {
    SetTimes({{1, 30}, {2, 21}, {3, 0}});
    MarkBest(ChooseBest());
  });
  EXPECT_EQ(pc_.Row(7).substr(32, 3), " 79");
  EXPECT_EQ(pc_.Row(8).substr(32, 3), "113");
  EXPECT_EQ(pc_.Char(37, 8), 175);
  EXPECT_EQ(pc_.Char(37, 7), ' ');
  EXPECT_EQ(pc_.Row(9).substr(32, 3), "???");
  EXPECT_EQ(pc_.Row(10).substr(32, 3), "  0");
  EXPECT_EQ(pc_.Attr(1, 7), 7);
  EXPECT_EQ(pc_.Attr(37, 9), 7);
  EXPECT_EQ(pc_.Attr(1, 8), 15);
  EXPECT_EQ(pc_.Attr(37, 8), 15);
  EXPECT_EQ(pc_.Attr(38, 7), 15);  // the divider keeps its colour
  EXPECT_EQ(RunState.WorkInterleave, 2);
}

}  // namespace
