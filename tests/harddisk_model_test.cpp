// The disk model on its own: sector orders, translation, the timing of
// transfers worked out by hand, and what the profiles make of the program's
// fifteen-rewrite measurement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/harddisk/disk_model.h"
#include "pc/harddisk/profiles.h"

namespace {

using pc::DiskModel;
using pc::Profile;
using pc::TrackLayout;

const Profile& P(const char* name) {
  const Profile* p = pc::FindProfile(name);
  if (!p) throw std::runtime_error(std::string("no profile ") + name);
  return *p;
}

std::vector<int> Order(const TrackLayout& l) { return std::vector<int>(l.id.begin(), l.id.begin() + l.positions); }

class SameLayoutEverywhere : public pc::TrackSource {
 public:
  explicit SameLayoutEverywhere(TrackLayout l) : layout_(l) {}
  const TrackLayout& Layout(uint32_t) override { return layout_; }

 private:
  TrackLayout layout_;
};

// The order itself is checked against the DOS program's interleave map, for
// every factor and sector count, in disk_interleave_map_test.cpp.
TEST(InterleavedLayout, EveryFactorBelowTheSectorCountIsRecognisedAgainWithGoodSectors) {
  for (int n = 1; n <= 40; ++n)
    for (int factor = 1; factor < n; ++factor) {
      const TrackLayout l = pc::InterleavedLayout(n, factor);
      ASSERT_EQ(l.positions, n);
      for (int p = 0; p < n; ++p) ASSERT_EQ(l.flag[size_t(p)], 0) << n << "/" << factor;
      ASSERT_EQ(pc::RegularInterleave(l), factor) << n << " sectors, factor " << factor;
    }
}

TEST(RegularInterleave, RecognisesRotatedOrdersAndRejectsBrokenOnes) {
  TrackLayout l = pc::InterleavedLayout(17, 2);
  std::rotate(l.id.begin(), l.id.begin() + 3, l.id.begin() + 17);
  EXPECT_EQ(pc::RegularInterleave(l), 2);
  l.id[4] = l.id[5];  // a duplicate, so one sector is missing
  EXPECT_EQ(pc::RegularInterleave(l), 0);
  TrackLayout odd = pc::InterleavedLayout(17, 1);
  std::swap(odd.id[3], odd.id[9]);
  EXPECT_EQ(pc::RegularInterleave(odd), 0);
}

TEST(Translate, PlainTracksMapOneToOneAndTranslatedOnesAcrossPhysicalTracks) {
  struct Case {
    const char* profile;
    int c, h, s;
    uint32_t track;
    int id;
  } cases[] = {
      {"at-mfm", 0, 0, 1, 0, 1},
      {"at-mfm", 614, 3, 17, 2459, 17},
      {"at-mfm", 12, 2, 5, 50, 5},
      {"xt-rll-adapted", 0, 0, 17, 0, 17},
      {"xt-rll-adapted", 0, 1, 9, 0, 26},    // logical 25: the last position of physical track 0
      {"xt-rll-adapted", 0, 1, 10, 1, 1},    // logical 26 begins physical track 1
      {"xt-rll-adapted", 1, 2, 3, 4, 1},     // logical 104: physical cylinder 1, head 0
      {"xt-rll-adapted", 939, 3, 17, 2458, 12},
      {"esdi-adapted", 559, 15, 17, 4913, 17},
      {"odd-18", 0, 1, 2, 1, 1},
  };
  for (const Case& c : cases) {
    pc::PhysicalSector ps = pc::Translate(P(c.profile), c.c, c.h, c.s);
    EXPECT_EQ(ps.track, c.track) << c.profile << " " << c.c << "/" << c.h << "/" << c.s;
    EXPECT_EQ(ps.id, c.id) << c.profile << " " << c.c << "/" << c.h << "/" << c.s;
  }
  uint32_t first = 0, last = 0;
  ASSERT_TRUE(pc::LogicalTracksOn(P("xt-rll-adapted"), 1, &first, &last));
  // Logical sectors 26..51: the end of logical track 1, all of 2, the first sector of 3.
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(last, 3u);
  EXPECT_FALSE(pc::LogicalTracksOn(P("xt-rll-adapted"), 2459, &first, &last));  // beyond the BIOS geometry
}

// Timing worked out by hand. The drive is on the track's cylinder and the
// request arrives so that the controller is ready exactly at an index; `base`
// is that slot. A sector occupies 85 % of its slot.
struct Timed {
  explicit Timed(const Profile& p, int factor) : model(p), tracks(pc::InterleavedLayout(p.physical_sectors, factor)) {
    base = 10 * uint64_t(p.physical_sectors);
    start = model.SlotStart(base) - p.request_overhead_ns;
  }
  uint64_t Write(int c, int h, uint64_t at) {
    model.SetCylinder(int(pc::Translate(model.GetProfile(), c, h, 1).track / unsigned(model.GetProfile().physical_heads)));
    model.Transfer(at, true, c, h, 1, model.GetProfile().sectors, tracks, &result);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.done, model.GetProfile().sectors);
    return result.end_ns;
  }
  DiskModel model;
  SameLayoutEverywhere tracks;
  DiskModel::TransferResult result;
  uint64_t base = 0, start = 0;
};

// The platter's clock against its definitions: slot k starts at
// ceil(k * T_rev / P) ns, a sector ends 85 % into its slot, and the next slot
// at a position is the first of them that starts at t or later, also at
// rotation speeds whose slot length is no short fraction and at times far
// beyond any run.
TEST(Platter, SlotsAndTheNextSlotAtAPositionFollowTheirDefinitions) {
  Profile odd = P("at-mfm");
  odd.rpm = 3599;
  for (const Profile& p : {P("at-mfm"), P("big"), P("odd-18"), odd}) {
    DiskModel m(p);
    const unsigned __int128 num = 60'000'000'000ull, den = unsigned(p.rpm) * unsigned(p.physical_sectors);
    auto start = [&](uint64_t k) { return uint64_t((k * num + den - 1) / den); };
    for (uint64_t k : {0ull, 1ull, 16ull, 17ull, 12345ull, 987654321ull, 1ull << 40, 1ull << 50}) {
      ASSERT_EQ(m.SlotStart(k), start(k)) << p.name << " slot " << k;
      ASSERT_EQ(m.SectorEnd(k), uint64_t(((100 * k + 85) * num + 100 * den - 1) / (100 * den))) << p.name << " " << k;
    }
    for (uint64_t base : {0ull, 1ull, 999'999'999ull, 3'600'000'000'000ull, 1ull << 60}) {
      for (int64_t d = -2; d <= 2 * int64_t(p.physical_sectors); ++d) {
        const uint64_t k0 = uint64_t((unsigned __int128)base * den / num);
        const uint64_t t = d < 0 && uint64_t(-d) > start(k0) ? 0 : start(k0) + uint64_t(d);
        for (int position : {0, 1, p.physical_sectors - 1}) {
          uint64_t k = t == 0 ? 0 : k0 > 3 ? k0 - 3 : 0;
          while (start(k) < t || k % unsigned(p.physical_sectors) != unsigned(position)) ++k;
          uint64_t slot = 0;
          ASSERT_EQ(m.NextSlot(t, position, &slot), start(k)) << p.name << " t " << t << " position " << position;
          ASSERT_EQ(slot, k);
        }
      }
    }
  }
}

TEST(TransferTiming, AtMfmWholeTrackWrites) {
  const Profile& p = P("at-mfm");
  // Interleave 2: each sector two slots after the one before, the last
  // (sector 17 at position 15) in the second revolution: 32 slots and a sector.
  Timed two(p, 2);
  uint64_t end = two.Write(0, 0, two.start);
  EXPECT_EQ(end, two.model.SectorEnd(two.base + 32));
  // Back to back: the next request finds sector 1 two revolutions after the first.
  uint64_t next = two.Write(0, 0, end + p.call_cost_ns);
  EXPECT_EQ(next, two.model.SectorEnd(two.base + 34 + 32));
  // Interleave 3: three slots apart, sector 17 at position 14 of the third revolution.
  Timed three(p, 3);
  end = three.Write(0, 0, three.start);
  EXPECT_EQ(end, three.model.SectorEnd(three.base + 48));
  EXPECT_EQ(three.Write(0, 0, end + p.call_cost_ns), three.model.SectorEnd(three.base + 51 + 48));
  // Interleave 1: the turnaround (600 us) outlasts the gap (147 us), so every
  // sector after the first misses its slot and waits a revolution and a slot.
  Timed one(p, 1);
  EXPECT_EQ(one.Write(0, 0, one.start), one.model.SectorEnd(one.base + 16 * 18));
}

TEST(TransferTiming, TranslatingXtRllWrites) {
  const Profile& p = P("xt-rll-adapted");
  // Logical track 0 is IDs 1..17 of physical track 0. Interleave 4 (next
  // free position, 4 divides 26): IDs 1..7 at 0,4,..24, 8..13 at 2,..22,
  // 14..17 at 1,5,9,13 of the next revolution: every slot is made.
  Timed four(p, 4);
  EXPECT_EQ(four.Write(0, 0, four.start), four.model.SectorEnd(four.base + 26 + 26 + 13));
  // Interleave 3: 0.85 slot + 1400 us of XT turnaround is 3.03 slots, so
  // every sector misses and takes a revolution and three slots.
  Timed three(p, 3);
  EXPECT_EQ(three.Write(0, 0, three.start), three.model.SectorEnd(three.base + 16 * 29));
}

TEST(TransferTiming, ATransferGoesOnToTheNextCylinderWithASeek) {
  const Profile& p = P("xt-rll-adapted");
  Timed t(p, 4);
  // Logical track 6 (cylinder 1, head 2) holds IDs 25, 26 of physical track 3
  // (cylinder 0, head 3) and IDs 1..15 of physical track 4 (cylinder 1, head 0).
  t.model.SetCylinder(0);
  t.model.Transfer(t.start, false, 1, 2, 1, 17, t.tracks, &t.result);
  ASSERT_EQ(t.result.done, 17);
  EXPECT_EQ(t.result.places[0].track, 3u);
  EXPECT_EQ(t.result.places[1].track, 3u);
  EXPECT_EQ(t.result.places[2].track, 4u);
  EXPECT_EQ(t.result.places[2].position, 0);
  EXPECT_EQ(t.model.Cylinder(), 1);
  // IDs 25 and 26 sit at positions 19 and 23 (interleave 4 on 26 positions).
  // After ID 26: turnaround and a one-cylinder seek (1.4 + 20.21 ms, 34.7
  // slots), so ID 1 of track 4 comes round at slot 78; IDs 1..7 follow at
  // 78..102, 8..13 at 106..126, 14 and 15 at positions 1 and 5 (131, 135).
  EXPECT_EQ(t.result.places[0].position, 19);
  EXPECT_EQ(t.result.places[1].position, 23);
  EXPECT_EQ(t.result.end_ns, t.model.SectorEnd(t.base + 135));
}

TEST(Format, TakesOverheadSeekTheWaitForTheIndexAndOneRevolution) {
  const Profile& p = P("at-mfm");
  DiskModel m(p);
  std::vector<uint8_t> table(512, 0);
  for (int i = 0; i < 17; ++i) table[size_t(2 * i + 1)] = uint8_t(i + 1);
  const uint64_t start = m.SlotStart(17 * 5 + 3);  // mid-revolution, heads on cylinder 0
  DiskModel::FormatResult f = m.Format(start, 10, 1, 3, table.data());
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.track, 41u);
  uint64_t ready = start + p.request_overhead_ns + p.seek_settle_ns + 10 * p.seek_per_cylinder_ns;
  EXPECT_EQ(f.end_ns, m.NextIndex(ready) + m.RevolutionNs());
  EXPECT_EQ(Order(f.layout), std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
}

// --- the profiles ----------------------------------------------------------------

TEST(Profiles, CarryTheirDrivesAndHosts) {
  struct Row {
    const char* name;
    int c, h, s, p, pc, ph;
    const char* controller;
    const char* host;
    long call_us, turn_us, settle_us, per_cyl_us;
    int factory, format_class;
  } rows[] = {
      {"xt-mfm", 615, 4, 17, 17, 615, 4, "interleave-driven", "XT", 20, 1400, 20000, 210, 6, 1},
      {"at-mfm", 615, 4, 17, 17, 615, 4, "table-driven", "AT", 5, 600, 20000, 210, 3, 1},
      {"at-mfm-40", 820, 6, 17, 17, 820, 6, "table-driven", "AT", 5, 600, 8000, 76, 3, 1},
      {"at386-mfm", 615, 4, 17, 17, 615, 4, "track-buffered", "386", 1, 0, 20000, 210, 3, 1},
      {"at-rll", 615, 4, 26, 26, 615, 4, "table-driven", "AT", 5, 600, 20000, 210, 4, 3},
      {"xt-rll-adapted", 940, 4, 17, 26, 615, 4, "translating", "XT", 20, 1400, 20000, 210, 3, 2},
      {"esdi", 1024, 9, 34, 34, 1024, 9, "track-buffered", "386", 1, 0, 4000, 35, 1, 4},
      {"esdi-adapted", 560, 16, 17, 31, 615, 8, "translating, track-buffered", "386", 1, 0, 4000, 35, 2, 5},
      {"big", 1024, 16, 40, 40, 1024, 16, "track-buffered", "386", 1, 0, 4000, 35, 2, 4},
      {"odd-18", 615, 4, 17, 18, 581, 4, "translating", "AT", 5, 600, 20000, 210, 3, 0},
  };
  ASSERT_EQ(pc::AllProfiles().size(), std::size(rows));
  for (const Row& r : rows) {
    const Profile& p = P(r.name);
    EXPECT_EQ(std::vector<int>({p.cylinders, p.heads, p.sectors, p.physical_sectors, p.physical_cylinders,
                                p.physical_heads}),
              std::vector<int>({r.c, r.h, r.s, r.p, r.pc, r.ph}))
        << r.name;
    EXPECT_EQ(p.ControllerName(), r.controller) << r.name;
    EXPECT_EQ(p.host, r.host) << r.name;
    EXPECT_EQ(std::vector<long>({long(p.call_cost_ns / 1000), long(p.turnaround_ns / 1000),
                                 long(p.seek_settle_ns / 1000), long(p.seek_per_cylinder_ns / 1000)}),
              std::vector<long>({r.call_us, r.turn_us, r.settle_us, r.per_cyl_us}))
        << r.name;
    EXPECT_EQ(p.factory_interleave, r.factory) << r.name;
    EXPECT_EQ(p.format_class, r.format_class) << r.name;
    EXPECT_EQ(p.rpm, 3600) << r.name;
    EXPECT_TRUE(pc::ProfileIsSound(p, nullptr)) << r.name;
  }
  EXPECT_EQ(pc::FindProfile("AT-MFM"), nullptr);
}

TEST(RewriteMeasurement, AtMfmFromATickEdge) {
  const Profile& p = P("at-mfm");
  const uint32_t track = pc::TestTrackOf(p);
  // Interleave 2: fifteen writes of two revolutions (500 ms) plus the first
  // wait for sector 1: 9 ticks whatever the platter's angle at the edge.
  EXPECT_EQ(pc::MeasureRewrites(p, 2, track).fewest, 9);
  EXPECT_EQ(pc::MeasureRewrites(p, 2, track).most, 9);
  EXPECT_EQ(pc::MeasureRewrites(p, 3, track).most, 13);  // 45 revolutions
  EXPECT_EQ(pc::MeasureRewrites(p, 1, track).most, 81);  // 270 revolutions
}

// The fastest factor each profile is built to give, and how clearly the
// factory interleave stands out from the others on the tracks the program's
// analysis measures (tracks 50 and TotalTracks - 20 carry the factory
// interleave; the series times the test track).
TEST(RewriteMeasurement, EveryProfileYieldsItsOptimumAndShowsItsFactoryInterleave) {
  struct Row {
    const char* name;
    int optimum;
    bool factory_stands_apart;
  } rows[] = {
      {"xt-mfm", 3, true}, {"at-mfm", 2, true}, {"at-mfm-40", 2, true}, {"at386-mfm", 1, true},
      {"at-rll", 2, true}, {"xt-rll-adapted", 4, true}, {"esdi", 1, true},
      // 17 logical sectors on 31 positions: factors 2 and 3 both need two revolutions.
      {"esdi-adapted", 1, false},
      {"big", 1, true}, {"odd-18", 0, false},
  };
  for (const Row& r : rows) {
    const Profile& p = P(r.name);
    pc::InterleaveSurvey s = pc::SurveyInterleaves(p);
    EXPECT_EQ(s.optimum, r.optimum) << r.name;
    if (r.optimum) {
      // Whatever the angle: never beaten, and a lower factor is never as fast.
      const pc::RewriteTicks& best = s.ticks[size_t(r.optimum - 1)];
      for (int f = 1; f <= 16; ++f) {
        if (f == r.optimum) continue;
        if (f < r.optimum)
          EXPECT_GT(s.ticks[size_t(f - 1)].fewest, best.most) << r.name << " factor " << f;
        else
          EXPECT_GE(s.ticks[size_t(f - 1)].fewest, best.most) << r.name << " factor " << f;
      }
    }
    if (!r.factory_stands_apart) continue;
    const int f = p.factory_interleave;
    const pc::RewriteTicks own = s.ticks[size_t(f - 1)];
    EXPECT_EQ(own.fewest, own.most) << r.name;
    for (uint32_t track : {50u, p.LogicalTracks() - 20}) {
      pc::RewriteTicks index = pc::MeasureRewrites(p, f, track);
      EXPECT_EQ(index.fewest, own.most) << r.name << " track " << track;
      EXPECT_EQ(index.most, own.most) << r.name << " track " << track;
    }
    for (int g = 1; g <= 16; ++g) {
      if (g == f) continue;
      EXPECT_TRUE(s.ticks[size_t(g - 1)].most < own.fewest - 1 || s.ticks[size_t(g - 1)].fewest > own.most + 1)
          << r.name << ": factor " << g << " within a tick of the factory interleave " << f;
    }
  }
  // RLL on an AT: 3 is as fast as 2, and the lower factor wins.
  pc::InterleaveSurvey rll = pc::SurveyInterleaves(P("at-rll"));
  EXPECT_EQ(rll.ticks[1].most, rll.ticks[2].most);
  EXPECT_EQ(rll.ticks[1].fewest, rll.ticks[2].fewest);
}

}  // namespace
