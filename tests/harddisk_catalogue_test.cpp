// The catalogue's cost model and what a composed profile adds to the disk
// model: each derived figure worked out by hand from the parts' facts, the
// seek curve through the data sheet's points, the controller that looks for
// the next ID while the host's sector still streams in, the tightest order a
// controller lays, and the header page that carries it all while an image of
// a built-in profile keeps every byte it always had.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <string>

#include "pc/harddisk/catalogue.h"
#include "pc/harddisk/disk_image.h"
#include "pc/harddisk/disk_model.h"
#include "tests/harddisk_fixture.h"

namespace {

using pc::Profile;

Profile Composed(const std::string& machine, const std::string& controller = "", const std::string& drive = "") {
  pc::GeometryChoice choice;
  choice.machine = machine;
  choice.controller = controller;
  choice.drive = drive;
  Profile p;
  std::string why;
  EXPECT_TRUE(pc::Compose(choice, &p, &why)) << why;
  return p;
}

class Uniform : public pc::TrackSource {
 public:
  explicit Uniform(const pc::TrackLayout& l) : layout_(l) {}
  const pc::TrackLayout& Layout(uint32_t) override { return layout_; }

 private:
  pc::TrackLayout layout_;
};

TEST(Catalogue, EveryPartHasItsSourceAndTheListsAskedFor) {
  std::set<std::string> names;
  for (const auto& m : pc::Machines()) {
    EXPECT_FALSE(m.source.empty()) << m.name;
    EXPECT_TRUE(pc::FindController(m.controller) && pc::FindDrive(m.drive)) << m.name << " ships with parts it lacks";
    names.insert(std::string(m.name));
  }
  for (const char* n : {"ibm-5150", "ibm-5160", "compaq-portable", "compaq-deskpro", "tandy-1000", "ibm-5170-6",
                        "ibm-5170-8", "compaq-deskpro-286", "386-25", "386-33"})
    EXPECT_TRUE(names.count(n)) << n;
  for (const char* n : {"xebec-1210", "wd1002-wx2", "compaq-xt", "st11m", "st11r", "dtc-5150", "acb-2070a",
                        "wd1003-wa2", "wd1006v-mm2", "acb-2372", "wd1007v-se2"})
    EXPECT_TRUE(pc::FindController(n)) << n;
  for (const char* n : {"st-412", "st-225", "st-251", "st-238r", "st-250r", "st-4096", "miniscribe-3650",
                        "cdc-wren-iii", "type-1", "type-14", "type-16", "type-23"})
    EXPECT_TRUE(pc::FindDrive(n)) << n;
  EXPECT_FALSE(pc::FindDrive("type-15"));
  // Every machine's own combination composes.
  for (const auto& m : pc::Machines()) Composed(std::string(m.name));
}

// The figures of a composition, by hand from the parts.
TEST(CostModel, TimesComeFromTheHostPathTheFirmwareAndTheBios) {
  // IBM PC/XT, Xebec adapter: a byte of DMA is five clocks of 4.77 MHz, the
  // refresh takes five clocks of every 18 ticks of 1.19 MHz: 576 us a sector.
  Profile xt = Composed("ibm-5160");
  const double dma = 512 * 5 / 4.772727 / (1 - (5 / 4.772727) / (18 / 1.193182));
  EXPECT_EQ(xt.host_sector_ns, uint64_t(std::llround(dma * 1000)));
  EXPECT_NEAR(dma, 576, 1);
  // No CPU between the sectors: the turnaround is the DMA and the firmware.
  EXPECT_EQ(xt.turnaround_ns, uint64_t(std::llround((dma + 4000) * 1000)));
  // The BIOS path: 170 instructions of 15 cycles and 20 I/O cycles of five
  // clocks (four and the wait state), and the adapter's command phase.
  const double bios = 170 * 15 / 4.772727 + 20 * 5 / 4.772727;
  EXPECT_EQ(xt.request_overhead_ns, uint64_t(std::llround((bios + 400) * 1000)));
  EXPECT_EQ(xt.call_cost_ns, uint64_t(std::llround(7 * 15 / 4.772727 * 1000)));
  EXPECT_EQ(xt.factory_interleave, 6);
  EXPECT_FALSE(xt.table_driven);

  // The 8 MHz AT: 256 words of REP OUTSW at four clocks and a wait state on
  // each of the two cycles; the BIOS's interrupt and loop between sectors.
  Profile at = Composed("ibm-5170-8", "wd1003-wa2", "st-225");
  EXPECT_EQ(at.host_sector_ns, 192'000u);
  const double per_sector = 35 * 6 / 8.0 + 6 * 3 / 8.0;
  EXPECT_EQ(at.turnaround_ns, uint64_t(std::llround((192 + per_sector + 150) * 1000)));
  EXPECT_TRUE(at.table_driven);

  // A 386 on ISA slots: the I/O cycle at 8.33 MHz (two clocks, the wait
  // state and one to cross over) outlasts the CPU's six clocks a word; the
  // track cache leaves nothing between two sectors.
  Profile fast = Composed("386-25");
  EXPECT_EQ(fast.host_sector_ns, uint64_t(std::llround(256 * 4 / 8.33 * 1000)));
  EXPECT_EQ(fast.turnaround_ns, 0u);
  EXPECT_TRUE(fast.track_buffered);
  EXPECT_EQ(fast.host, "386");

  // The drive's figures and geometry; the data field 40 bytes into its slot.
  EXPECT_EQ(std::vector<uint64_t>({at.seek_track_ns, at.seek_average_ns, at.seek_full_ns}),
            std::vector<uint64_t>({20'000'000, 65'000'000, 150'000'000}));
  EXPECT_EQ(at.cylinders * 100 + at.heads * 10 + at.sectors / 17, 61500 + 40 + 1);
  EXPECT_EQ(at.data_lead_ns, uint64_t(60e9 / 3600 / 17 * 40 / 612));
  Profile rll = Composed("ibm-5160", "st11r", "st-238r");
  EXPECT_EQ(rll.physical_sectors, 26);
  EXPECT_EQ(rll.format_class, 3);
}

// Compaq's own board in its two XT-class machines: the Portable's BIOS hands
// a sector to the DMA controller, the Deskpro's moves it with the 8086 a
// byte at a time; so the same board meets 3:1 in one and 5:1 in the other.
// An XT card with a ROM of its own brings IBM's path into a Compaq.
TEST(CostModel, WhoseBiosDrivesTheControllerAndHowItMovesASector) {
  Profile portable = Composed("compaq-portable");
  Profile deskpro = Composed("compaq-deskpro");
  ASSERT_EQ(std::vector<std::string>({portable.controller, deskpro.controller}),
            std::vector<std::string>({"compaq-xt", "compaq-xt"}));
  const double dma = 512 * 5 / 4.772727 / (1 - (5 / 4.772727) / (18 / 1.193182));
  EXPECT_EQ(portable.host_sector_ns, uint64_t(std::llround(dma * 1000)));
  EXPECT_EQ(portable.turnaround_ns, uint64_t(std::llround((dma + 1000) * 1000)));
  // LODSB, OUT DX,AL and LOOP: 33 clocks at 7.14 MHz and the OUT's I/O cycle
  // of four clocks and the wait state; the BIOS's 35 instructions and 6 I/O
  // cycles for each sector; the board's firmware.
  const double byte = 33 / 7.14 + 5 / 7.14;
  EXPECT_EQ(deskpro.host_sector_ns, uint64_t(std::llround(512 * byte * 1000)));
  EXPECT_EQ(deskpro.turnaround_ns,
            uint64_t(std::llround((512 * byte + 35 * 10 / 7.14 + 6 * 5 / 7.14 + 1000) * 1000)));
  EXPECT_EQ(pc::SurveyInterleaves(portable).optimum, 3);
  EXPECT_EQ(pc::SurveyInterleaves(deskpro).optimum, 5);
  // Compaq's BIOS runs its board's requests along IBM's path; the board's
  // command phase is Western Digital's: three of its 1.0 ms sector steps.
  const double ibm_bios = 170 * 15 / 4.772727 + 20 * 5 / 4.772727;
  EXPECT_EQ(portable.request_overhead_ns, uint64_t(std::llround((ibm_bios + 3000) * 1000)));
  // WD's own card brings its ROM, whose sectors go by DMA even in the
  // Deskpro (its 8237 at 4.77 MHz).
  EXPECT_EQ(Composed("compaq-portable", "wd1002-wx2").request_overhead_ns, portable.request_overhead_ns);
  EXPECT_EQ(Composed("compaq-deskpro", "wd1002-wx2").host_sector_ns, portable.host_sector_ns);
}

// Western Digital's XT boards take the command block and hand back the
// completion byte through their control processor: the next request of a
// whole-track rewrite comes too late for sector 1 at 3:1 and 4:1 and waits a
// revolution, whatever machine the board is in, where Seagate's ST11R, IBM's
// Xebec adapter and an AT controller's task file lose nothing.
TEST(CostModel, WesternDigitalsXtCommandPhaseCostsTheNextRequestARevolution) {
  const struct {
    const char *machine, *controller, *drive;
    int factor;
    long revolutions;  // a track, rounded
  } cases[] = {
      {"ibm-5150", "wd1002-wx2", "st-225", 3, 4},         // a WD1002 in an IBM PC
      {"compaq-portable", "compaq-xt", "st-412", 3, 4},   // Compaq's board of WD parts
      {"compaq-portable", "compaq-xt", "st-412", 4, 5},
      {"ibm-5170-8", "wd1002-wx2", "st-225", 4, 5},       // a faster CPU does not help
      {"compaq-deskpro", "compaq-xt", "st-412", 6, 7},    // its sectors moved by the 8086
      {"ibm-5160", "st11r", "st-238r", 4, 4},             // Seagate's: in time
      {"ibm-5160", "xebec-1210", "st-225", 6, 6},         // IBM's adapter at its factory 6:1
      {"compaq-deskpro-286", "wd1003-wa2", "st-225", 2, 2},  // the AT's task file
  };
  for (const auto& c : cases) {
    const Profile p = Composed(c.machine, c.controller, c.drive);
    const pc::RewriteTicks t = pc::MeasureRewrites(p, c.factor, pc::TestTrackOf(p));
    EXPECT_EQ(std::lround(pc::RevolutionsPerTrack(t.mean_ns, p.rpm)), c.revolutions)
        << c.machine << " " << c.controller << " " << c.drive << " at " << c.factor << ":1";
  }
  // Best factors as measured: 3 on the PC with the WD1002, 3 on the Portable.
  EXPECT_EQ(pc::SurveyInterleaves(Composed("ibm-5150", "wd1002-wx2", "st-225")).optimum, 3);
}

TEST(CostModel, PartsThatCannotGoTogetherAreRefusedSayingWhy) {
  const struct {
    const char *machine, *controller, *drive, *says;
  } cases[] = {
      {"ibm-5160", "st11r", "st-225", "certified for MFM"},
      {"ibm-5160", "acb-2070a", "type-2", "certified for MFM"},
      {"386-33", "wd1003-wa2", "cdc-wren-iii", "is an ESDI drive"},
      {"386-33", "wd1007v-se2", "st-251", "has the ST-506 interface"},
      {"ibm-5160", "wd1006v-mm2", "st-225", "only 8-bit slots"},
      {"ibm-5160", "compaq-xt", "st-412", "is driven by Compaq's own BIOS; the IBM PC/XT 5160 has none"},
      {"ibm-5160", "nope", "st-225", "unknown controller 'nope'"},
      {"pdp-11", "", "", "unknown machine 'pdp-11'"},
      {"ibm-5160", "", "st-999", "unknown drive 'st-999'"},
  };
  for (const auto& c : cases) {
    pc::GeometryChoice choice;
    choice.machine = c.machine;
    choice.controller = c.controller;
    choice.drive = c.drive;
    Profile p;
    std::string why;
    EXPECT_FALSE(pc::Compose(choice, &p, &why)) << c.machine << " " << c.controller << " " << c.drive;
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
  // An XT card in an AT works; a drive may come as an AT type or a geometry.
  Composed("ibm-5170-8", "st11m", "st-225");
  pc::GeometryChoice own;
  own.machine = "ibm-5170-8";
  own.geometry = "733/5/17";
  Profile p;
  std::string why;
  ASSERT_TRUE(pc::Compose(own, &p, &why)) << why;
  EXPECT_EQ(p.drive, "generic-733-5-17");
  own.geometry = "733/5/26";
  EXPECT_FALSE(pc::Compose(own, &p, &why));
  EXPECT_NE(why.find("lays 17 sectors a track"), std::string::npos) << why;
  // A composition is no profile and the reverse.
  own.geometry.clear();
  bool unknown = false;
  EXPECT_FALSE(pc::ChooseProfile("at-mfm", own, &p, &why, &unknown));
  EXPECT_FALSE(unknown);
  EXPECT_TRUE(pc::ChooseProfile("", pc::GeometryChoice{}, &p, &why, &unknown));
  EXPECT_EQ(p.name, "at-mfm");
  EXPECT_FALSE(pc::ChooseProfile("at-mmf", pc::GeometryChoice{}, &p, &why, &unknown));
  EXPECT_TRUE(unknown);
}

// The seek curve passes through the data sheet's three figures and runs
// straight between them; without one, settle plus a time per cylinder.
TEST(DiskModel, SeekCurveThroughTheDataSheetsPoints) {
  Profile p = Composed("ibm-5170-8", "wd1003-wa2", "st-225");
  pc::DiskModel m(p);
  EXPECT_EQ(m.SeekNs(100, 100), 0u);
  EXPECT_EQ(m.SeekNs(100, 101), 20'000'000u);
  EXPECT_EQ(m.SeekNs(0, 204), 65'000'000u);    // a third of 614 cylinders
  EXPECT_EQ(m.SeekNs(614, 0), 150'000'000u);
  EXPECT_EQ(m.SeekNs(0, 409), 65'000'000ull + (150'000'000ull - 65'000'000ull) * (409 - 204) / (614 - 204));
  EXPECT_LT(m.SeekNs(0, 100), m.SeekNs(0, 101));
  const Profile& old = *pc::FindProfile("at-mfm");
  EXPECT_EQ(pc::DiskModel(old).SeekNs(0, 10), old.seek_settle_ns + 10 * old.seek_per_cylinder_ns);
}

// A sector whose ID field comes before the turnaround is over but whose data
// field comes after it: a controller that looks for the ID while the host's
// data still streams in writes it; one that waits for its turnaround first
// misses it and waits a revolution.
TEST(DiskModel, TheIdSearchRunsBesideTheHostsTransfer) {
  Profile p = *pc::FindProfile("xt-rll-adapted");
  p.translating = false;
  p.cylinders = p.physical_cylinders = 615;
  p.sectors = 26;
  // Factor 3: three slots (1923 us) between two sectors' starts, 545 us of
  // sector: 1378 us before the next ID field, 1420 us before its data field.
  ASSERT_EQ(p.turnaround_ns, 1'400'000u);
  Uniform tracks(pc::InterleavedLayout(26, 3));
  auto two_sectors = [&](uint64_t lead) {
    Profile q = p;
    q.data_lead_ns = lead;
    pc::DiskModel m(q);
    pc::DiskModel::TransferResult r;
    const uint64_t start = m.SlotStart(260) - q.request_overhead_ns;
    m.Transfer(start, true, 0, 0, 1, 2, tracks, &r);
    EXPECT_EQ(r.done, 2);
    return r.end_ns - m.SlotStart(260);
  };
  pc::DiskModel m(p);
  EXPECT_EQ(two_sectors(0), m.SectorEnd(3 + 26) - m.SlotStart(0));
  EXPECT_EQ(two_sectors(pc::DataLeadNs(3600, 26)), m.SectorEnd(3) - m.SlotStart(0));
  EXPECT_NEAR(double(pc::DataLeadNs(3600, 26)), 60e9 / 3600 / 26 * 40 / 612, 1);
}

// The fresh disk of a geometry of one's own behind xt-rll-adapted's
// controller: its start track lies on one cylinder, its test and end tracks
// step to the next inside every rewrite. With the ID search beside the DMA
// factor 3 meets its slots, so the three index tracks at the factory
// factor time like factor 3 of the series and are told from 1 and 2.
TEST(DiskModel, AUserGeometryBehindTheTranslatingControllerTellsTheFactorsApart) {
  pc::GeometryChoice choice;
  choice.geometry = "820/4/17";
  choice.physical = "537/4/26";
  Profile p;
  std::string why;
  ASSERT_TRUE(pc::ApplyGeometry(*pc::FindProfile("xt-rll-adapted"), choice, &p, &why)) << why;
  EXPECT_GT(p.data_lead_ns, 0u);
  const pc::InterleaveSurvey s = pc::SurveyInterleaves(p);
  auto ticks = [&](int k, uint32_t track) { return pc::MeasureRewrites(p, k, track).most; };
  const uint32_t start = 50, test = pc::TestTrackOf(p), end = p.LogicalTracks() - 20;
  // Which factor of the series an index track at factory 3 is nearest to.
  auto matched = [&](uint32_t track) {
    const int at = ticks(3, track);
    int best = 1;
    for (int k = 2; k <= 16; ++k)
      if (std::abs(s.ticks[size_t(k - 1)].most - at) < std::abs(s.ticks[size_t(best - 1)].most - at)) best = k;
    return best;
  };
  EXPECT_EQ(matched(start), 3);
  EXPECT_EQ(matched(end), 3);
  EXPECT_LT(ticks(3, test) * 2, ticks(2, test));
  EXPECT_EQ(s.optimum, 3);
  // The built-in profile on its own geometry times as its images always did.
  EXPECT_EQ(pc::FindProfile("xt-rll-adapted")->data_lead_ns, 0u);
  EXPECT_EQ(pc::SurveyInterleaves(*pc::FindProfile("xt-rll-adapted")).optimum, 4);
}

// A controller that lays no order tighter than 4:1 lays 4:1 when asked for
// less, and every factor up to 4 times alike.
TEST(DiskModel, TheTightestOrderAControllerLays) {
  Profile p = Composed("compaq-portable", "wd1002-27x", "st-238r");
  ASSERT_EQ(p.fewest_interleave, 4);
  pc::DiskModel m(p);
  for (int asked : {1, 2, 3, 4, 5}) {
    const pc::DiskModel::FormatResult f = m.Format(0, 10, 1, asked, nullptr);
    EXPECT_EQ(pc::RegularInterleave(f.layout), std::max(asked, 4)) << asked;
  }
  const pc::InterleaveSurvey s = pc::SurveyInterleaves(p);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(s.ticks[size_t(k - 1)].mean_ns, s.ticks[3].mean_ns) << k;
  EXPECT_EQ(s.optimum, 1);
}

// What a composed profile adds goes into bytes 2048.. of the header page and
// comes back whole; a built-in profile's header page has zeros there.
TEST(ImageHeader, CarriesAComposedProfileAndLeavesTheBuiltInsAsTheyWere) {
  TempFolder folder;
  Profile p = Composed("compaq-portable", "wd1002-27x", "st-238r");
  const std::string path = folder.File("composed.img");
  std::string error;
  ASSERT_TRUE(pc::DiskImage::Create(path, p, 0, "zero", false, &error)) << error;
  auto image = pc::DiskImage::Open(path, &error);
  ASSERT_TRUE(image) << error;
  const Profile& q = image->GetProfile();
  EXPECT_EQ(std::vector<std::string>({q.machine, q.controller, q.drive, q.name}),
            std::vector<std::string>({"compaq-portable", "wd1002-27x", "st-238r", "composed"}));
  EXPECT_EQ(std::vector<uint64_t>({q.host_sector_ns, q.seek_track_ns, q.seek_average_ns, q.seek_full_ns,
                                   q.data_lead_ns, uint64_t(q.fewest_interleave), q.turnaround_ns,
                                   q.request_overhead_ns}),
            std::vector<uint64_t>({p.host_sector_ns, p.seek_track_ns, p.seek_average_ns, p.seek_full_ns,
                                   p.data_lead_ns, 4, p.turnaround_ns, p.request_overhead_ns}));
  image.reset();
  const std::string old = MakeImage(folder, "old.img", "at-mfm", 0, "zero");
  std::ifstream in(old, std::ios::binary);
  std::vector<char> page(4096);
  in.read(page.data(), 4096);
  for (size_t i = 2048; i < 3072; ++i) ASSERT_EQ(page[i], 0) << "byte " << i;
}

}  // namespace
