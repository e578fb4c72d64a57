// The interleave map and the format table built from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "core/runstate.h"
#include "disk/disk.h"
#include "pc/console.h"
#include "pc/harddisk/disk_model.h"
#include "tests/support/test_pc.h"

namespace {

class InterleaveMapTest : public ::testing::Test {
 protected:
  TestPc pc{TestPcOptions{.profile = ""}};
  void SetUp() override {
    pc.Run([] { ResetFormatBuffer(); });
  }

  // The sector numbers of the table's entries 1..n after a build for (n, i).
  std::vector<int> Build(int n, int i) {
    std::vector<int> sectors;
    pc.Run([&] {
      RunState.Geometry.SectorsPerTrack = static_cast<uint8_t>(n);
      BuildInterleaveMap(static_cast<uint8_t>(i));
      const uint8_t* table = MemPointer(FormatBuffer);
      for (int p = 1; p <= n; ++p) {
        EXPECT_EQ(table[2 * (p - 1)], 0) << "flag of position " << p;
        EXPECT_EQ(table[2 * (p - 1) + 1], InterleaveMap[p]);
        sectors.push_back(table[2 * (p - 1) + 1]);
      }
    });
    return sectors;
  }
};

TEST_F(InterleaveMapTest, CoprimeFactorsStepThroughTheTrack) {
  struct Case {
    int n, i;
    std::vector<int> map;
  } cases[] = {
      {17, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
      {17, 2, {1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 16, 8, 17, 9}},
      {17, 3, {1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17, 6, 12}},
      {17, 7, {1, 6, 11, 16, 4, 9, 14, 2, 7, 12, 17, 5, 10, 15, 3, 8, 13}},
      {17, 16, {1, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}},
      {26, 3, {1, 10, 19, 2, 11, 20, 3, 12, 21, 4, 13, 22, 5, 14, 23, 6, 15, 24, 7, 16, 25, 8, 17, 26, 9, 18}},
  };
  for (const auto& c : cases) EXPECT_EQ(Build(c.n, c.i), c.map) << "N " << c.n << " i " << c.i;
}

TEST_F(InterleaveMapTest, ATakenPositionMovesOnToTheNextFreeOne) {
  struct Case {
    int n, i;
    std::vector<int> map;
  } cases[] = {
      // 2 on 26: the odd positions first, then the even ones.
      {26, 2, {1, 14, 2, 15, 3, 16, 4, 17, 5, 18, 6, 19, 7, 20, 8, 21, 9, 22, 10, 23, 11, 24, 12, 25, 13, 26}},
      // N itself comes back to the same place every time: the sectors follow in order.
      {17, 17, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
      // Beyond N the factor counts modulo N: 20 lays as 3 does.
      {17, 20, {1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17, 6, 12}},
      {6, 4, {1, 4, 3, 6, 2, 5}},
      {5, 5, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(Build(c.n, c.i), c.map) << "N " << c.n << " i " << c.i;
}

TEST_F(InterleaveMapTest, EveryFactorTheProgramPassesGivesEachSectorOnce) {
  for (int n = 1; n <= 40; ++n)
    for (int i = 0; i <= 40; ++i) {
      std::vector<int> sorted = Build(n, i);
      std::sort(sorted.begin(), sorted.end());
      std::vector<int> expected(n);
      std::iota(expected.begin(), expected.end(), 1);
      ASSERT_EQ(sorted, expected) << "N " << n << " i " << i;
    }
}

// An interleave-driven controller lays its own order by the same rule, so the
// disk looks the same whichever kind of controller formatted it: this is the
// one test of that order against the map, for every factor and sector count.
TEST_F(InterleaveMapTest, MatchesTheOrderAnInterleaveDrivenControllerLays) {
  for (int n = 1; n <= 40; ++n)
    for (int i = 1; i <= 40; ++i) {
      const pc::TrackLayout laid = pc::InterleavedLayout(n, i);
      std::vector<int> ids(laid.id.begin(), laid.id.begin() + n);
      ASSERT_EQ(Build(n, i), ids) << "N " << n << " i " << i;
    }
}

TEST_F(InterleaveMapTest, EntriesBeyondTheTrackKeepTheirStartUpValue) {
  Build(17, 3);
  pc.Run([] {
    const uint8_t* table = MemPointer(FormatBuffer);
    for (int offset = 2 * 17; offset < 512; ++offset) ASSERT_EQ(table[offset], 1) << offset;
  });
}

}  // namespace
