// What is modelled, and why.
//
// A fixed disk of this era turns at 3600 rpm: one revolution, T_rev, takes
// 16.667 ms. A track is cut into P equal slots, counted from the index mark;
// a format writes one sector into each slot, an ID field (cylinder, head,
// sector number, flag) followed by the 512 data bytes, and leaves the last
// 15 % of the slot as a gap. Which sector number sits in which slot is the
// track's sector order, its interleave.
//
// The heads are never "moved" along the track: where they are over the
// platter is a function of the time alone. Slot k, counted from time 0,
// begins at k * T_rev / P, and it is position k mod P of its revolution.
//
// A transfer of several sectors goes sector by sector. For each one the
// controller finds the position whose ID carries the sector's number and
// waits for the next moment that slot begins; the sector then passes under
// the head, 85 % of a slot. Before the controller can take the next sector
// it needs its turnaround: the time to hand the sector over to the host (or,
// writing, to fetch the next one from it). A slot that has already begun
// when the turnaround is over is missed, and the controller waits a whole
// revolution for it to come round again. That single rule is what the
// interleave is about: consecutive sectors must lie far enough apart that
// the turnaround fits between them, and no further.
//
// A worked example, at-mfm (17 slots of 0.980 ms, a sector takes 0.833 ms,
// the gap 0.147 ms; AT turnaround 0.600 ms). Sector 1 at position 0 ends at
// 0.833 ms; the controller is ready again at 1.433 ms. With interleave 1,
// sector 2 sits at position 1, whose slot began at 0.980 ms: missed, so
// sector 2 is taken one revolution later, at 17.647 ms, and so on for every
// sector: a whole track takes 17 revolutions, and the next request, too late
// for sector 1, begins on the 18th. With interleave 2 (order
// 1 10 2 11 3 ...) sector 2 sits at position 2, beginning at 1.961 ms: in
// time. Every sector follows two slots after the one before, sector 17 ends
// at 32.2 ms, and the next request for sector 1 (after 5 µs of host call
// and 200 µs of request overhead) finds it at 33.3 ms: two revolutions a
// track, the best this host can do. Interleave 3 gives three revolutions.
//
// Besides the rotation: a request costs the host's request overhead before
// the controller starts looking; reaching another cylinder costs the seek,
// settle time plus a time per cylinder crossed; switching heads is free. A
// format waits for the index mark and takes one revolution. A sector ID
// that no position carries is searched for one revolution, then given up.
//
// Images made now, and every profile composed from the catalogue's parts
// (catalogue.cpp), carry a few figures more; zero in each is the model as
// described so far, which is how every image of the built-in profiles
// keeps timing.
// - The host's transfer of a sector: a write's first sector must be in the
//   controller's buffer before it can be written, a read's last must reach
//   memory after it was read.
// - The data lead: a sector's data field begins some 40 bytes into its slot,
//   after the ID field. A controller looks for the next ID as soon as its
//   heads are there and needs the host's sector only for the data field, and
//   steps to another cylinder while the host's data moves. On xt-rll-adapted
//   with a geometry of one's own this is what decides factor 3: 1400 us of
//   turnaround miss the next ID field (1378 us away at 26 slots a track) but
//   not its data field (1420 us).
// - The seek curve: straight lines through the data sheet's one-cylinder,
//   average (a third of the stroke) and full-stroke figures.
// - The tightest order a controller lays: asked for less, it lays that one.
//
// A translating controller shows the BIOS a geometry of its own: logical
// sector L = (c * H + h) * S + (s - 1) lies on physical track L div P with
// ID (L mod P) + 1, so one logical track may end on the next physical track;
// a transfer simply goes on there (head switch, or a seek to the next
// cylinder). Formatting a logical track formats the physical track that
// holds its first sector, with the controller's own order for the
// interleave given in AL; a table-driven controller (AT style) lays the
// caller's table position by position instead.
#include "pc/harddisk/disk_model.h"

#include <algorithm>
#include <numeric>

#include "pc/machine.h"

namespace pc {

int TrackLayout::PositionOf(uint8_t sector_id) const {
  for (int p = 0; p < positions; ++p)
    if (id[size_t(p)] == sector_id) return p;
  return -1;
}

bool TrackLayout::operator==(const TrackLayout& o) const {
  return positions == o.positions && std::equal(id.begin(), id.begin() + positions, o.id.begin()) &&
         std::equal(flag.begin(), flag.begin() + positions, o.flag.begin());
}

TrackLayout InterleavedLayout(int positions, int factor, int first_id) {
  TrackLayout layout;
  layout.positions = positions;
  std::array<bool, kMaxPositions> taken{};
  int pos = 0;
  for (int s = 1; s <= positions; ++s) {
    if (s > 1) {
      pos = int((pos + unsigned(factor)) % unsigned(positions));
      while (taken[size_t(pos)]) pos = (pos + 1) % positions;
    }
    taken[size_t(pos)] = true;
    layout.id[size_t(pos)] = uint8_t(s - 1 + first_id);
  }
  return layout;
}

int RegularInterleave(const TrackLayout& layout, int first_id) {
  const int n = layout.positions;
  if (n < 2) return n == 1 ? 1 : 0;
  std::array<int, kMaxPositions + 1> where{};
  where.fill(-1);
  for (int p = 0; p < n; ++p) {
    int id = layout.id[size_t(p)] + 1 - first_id;
    if (id < 1 || id > n || where[size_t(id)] >= 0) return 0;
    where[size_t(id)] = p;
  }
  for (int i = 1; i < n; ++i)
    if (InterleavedLayout(n, i, first_id).id == layout.id) return i;
  // Some other formatter's order: a constant step from one sector to the next.
  int step = ((where[2] - where[1]) % n + n) % n;
  for (int id = 2; id < n; ++id)
    if (((where[size_t(id) + 1] - where[size_t(id)]) % n + n) % n != step) return 0;
  return step;
}

PhysicalSector Translate(const Profile& p, int c, int h, int s) {
  uint64_t logical = (uint64_t(c) * unsigned(p.heads) + unsigned(h)) * unsigned(p.sectors) + unsigned(s - 1);
  return PhysicalSector{uint32_t(logical / unsigned(p.physical_sectors)),
                        uint8_t(logical % unsigned(p.physical_sectors) + unsigned(p.first_sector_id))};
}

bool LogicalTracksOn(const Profile& p, uint32_t track, uint32_t* first, uint32_t* last) {
  uint64_t lo = uint64_t(track) * unsigned(p.physical_sectors);
  if (lo >= p.LogicalSectors()) return false;
  uint64_t hi = std::min(lo + unsigned(p.physical_sectors) - 1, p.LogicalSectors() - 1);
  *first = uint32_t(lo / unsigned(p.sectors));
  *last = uint32_t(hi / unsigned(p.sectors));
  return true;
}

bool LogicalSectorAt(const Profile& p, uint32_t track, uint8_t id, uint64_t* logical) {
  const int n = id - p.first_sector_id;
  if (n < 0 || n >= p.physical_sectors) return false;
  uint64_t l = uint64_t(track) * unsigned(p.physical_sectors) + unsigned(n);
  if (l >= p.LogicalSectors()) return false;
  *logical = l;
  return true;
}

uint64_t DataLeadNs(int rpm, int positions) {
  if (rpm <= 0 || positions <= 0) return 0;
  return uint64_t(60e9 / rpm / positions * 40 / 612);
}

// --- the platter ---------------------------------------------------------------

namespace {

// a * b / c, rounded up with `up`: in 64 bits wherever the product fits
// (all the times a run reaches), else in 128.
uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c, bool up) {
  uint64_t product;
  if (!__builtin_mul_overflow(a, b, &product)) return product / c + (up && product % c != 0 ? 1 : 0);
  const unsigned __int128 wide = (unsigned __int128)a * b;
  return uint64_t(wide / c + (up && wide % c != 0 ? 1 : 0));
}

}  // namespace

DiskModel::DiskModel(const Profile& profile) : profile_(profile), positions_(profile.physical_sectors) {
  // The slot length in lowest terms (at 3600 rpm and 40 slots 1250000/3 ns).
  const uint64_t numerator = 60ull * kNsPerSecond;
  const uint64_t denominator = unsigned(profile.rpm) * unsigned(profile.physical_sectors);
  const uint64_t common = std::gcd(numerator, denominator);
  slot_numerator_ = numerator / common;
  slot_denominator_ = denominator / common;
}

uint64_t DiskModel::SlotStart(uint64_t k) const {
  return MulDiv(k, uint64_t(slot_numerator_), uint64_t(slot_denominator_), true);
}

uint64_t DiskModel::SectorEnd(uint64_t k) const {
  return MulDiv(100 * k + 85, uint64_t(slot_numerator_), 100 * uint64_t(slot_denominator_), true);
}

uint64_t DiskModel::NextSlot(uint64_t t, int position, uint64_t* slot) const {
  // The first slot to start at t or later: SlotStart(k) >= t exactly when
  // k * numerator > (t - 1) * denominator.
  uint64_t k = t == 0 ? 0 : MulDiv(t - 1, uint64_t(slot_denominator_), uint64_t(slot_numerator_), false) + 1;
  const uint64_t p = unsigned(positions_), at = k % p, wanted = unsigned(position);
  k += wanted >= at ? wanted - at : wanted + p - at;
  if (slot) *slot = k;
  return SlotStart(k);
}

uint64_t DiskModel::NextIndex(uint64_t t) const { return NextSlot(t, 0, nullptr); }

uint64_t DiskModel::SeekNs(int from, int to) const {
  if (from == to) return 0;
  unsigned distance = unsigned(from > to ? from - to : to - from);
  if (profile_.seek_full_ns == 0) return profile_.seek_settle_ns + profile_.seek_per_cylinder_ns * distance;
  // The data sheet's three points: one cylinder, a third of the stroke, the
  // whole stroke; straight lines between them.
  const uint64_t stroke = uint64_t(std::max(profile_.physical_cylinders - 1, 1));
  const uint64_t third = std::max<uint64_t>(stroke / 3, 1);
  auto line = [](uint64_t d, uint64_t d0, uint64_t t0, uint64_t d1, uint64_t t1) {
    if (d1 <= d0) return t1;
    return t0 + (t1 - t0) * (d - d0) / (d1 - d0);
  };
  if (distance <= third) return line(distance, 1, profile_.seek_track_ns, third, profile_.seek_average_ns);
  return line(std::min<uint64_t>(distance, stroke), third, profile_.seek_average_ns, stroke, profile_.seek_full_ns);
}

bool DiskModel::ValidTrack(int c, int h) const {
  return c >= 0 && c < profile_.cylinders && h >= 0 && h < profile_.heads;
}

void DiskModel::Transfer(uint64_t start, bool write, int c, int h, int s, int count, TrackSource& tracks,
                         TransferResult* out) {
  out->places.clear();
  out->done = 0;
  out->status = disk_status::kOk;
  uint64_t t = start + profile_.request_overhead_ns;
  if (!ValidTrack(c, h) || s < 1) {
    out->status = disk_status::kSectorNotFound;
    out->end_ns = t;
    return;
  }
  // With a data lead the heads and the buffer work side by side: the
  // controller looks for the next ID once its heads are there, and only the
  // data field, data_lead_ns into the slot, waits for the host's sector.
  // Without one, turnaround, seek and search follow each other.
  const bool side_by_side = profile_.data_lead_ns != 0;
  uint64_t data = t;  // when the buffer is ready for the next sector
  // A write's first sector must be in the controller's buffer before it can
  // go to the platter.
  if (write) (side_by_side ? data : t) += profile_.host_sector_ns;
  // Where each ID lies on the track under the heads (the first position
  // carrying it), looked up once for the track rather than once a sector.
  std::array<int8_t, kMaxPositions + 1> position_of;
  uint32_t mapped = UINT32_MAX;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (side_by_side)
        data = t + profile_.turnaround_ns;
      else
        t += profile_.turnaround_ns;
    }
    if (s + i > profile_.sectors) {
      // The controller looks for an ID this track does not carry.
      t = std::max(t, data) + RevolutionNs();
      out->status = disk_status::kSectorNotFound;
      break;
    }
    PhysicalSector where = Translate(profile_, c, h, s + i);
    int cylinder = int(where.track / unsigned(profile_.physical_heads));
    t += SeekNs(cylinder_, cylinder);
    cylinder_ = cylinder;
    if (side_by_side) t = std::max(t, data > profile_.data_lead_ns ? data - profile_.data_lead_ns : 0);
    const TrackLayout& layout = tracks.Layout(where.track);
    if (where.track != mapped) {
      position_of.fill(-1);
      for (int p = layout.positions - 1; p >= 0; --p)
        if (layout.id[size_t(p)] <= kMaxPositions) position_of[layout.id[size_t(p)]] = int8_t(p);
      mapped = where.track;
    }
    int position = position_of[where.id];
    if (position < 0) {
      t += RevolutionNs();
      out->status = disk_status::kSectorNotFound;
      break;
    }
    uint64_t slot = 0;
    NextSlot(t, position, &slot);
    t = SectorEnd(slot);
    if (layout.flag[size_t(position)] & kBadSectorFlag) {
      out->status = disk_status::kBadSector;
      break;
    }
    if (uint8_t fault = tracks.Fault(where.track, where.id, write)) {
      out->status = fault;
      break;
    }
    out->places.push_back(Place{where.track, position});
    ++out->done;
  }
  // A read's last sector still has to reach memory.
  if (!write && out->done > 0) t += profile_.host_sector_ns;
  out->end_ns = t;
}

DiskModel::FormatResult DiskModel::Format(uint64_t start, int c, int h, int interleave, const uint8_t* table) {
  FormatResult r;
  uint64_t t = start + profile_.request_overhead_ns;
  if (!ValidTrack(c, h) || (profile_.table_driven && !profile_.translating && !table)) {
    r.status = ValidTrack(c, h) ? disk_status::kBadCommand : disk_status::kSectorNotFound;
    r.end_ns = t;
    return r;
  }
  PhysicalSector first = Translate(profile_, c, h, 1);
  r.track = first.track;
  int cylinder = int(first.track / unsigned(profile_.physical_heads));
  t += SeekNs(cylinder_, cylinder);
  cylinder_ = cylinder;
  r.end_ns = NextIndex(t) + RevolutionNs();
  if (profile_.table_driven && !profile_.translating) {
    r.layout.positions = positions_;
    for (int p = 0; p < positions_; ++p) {
      r.layout.flag[size_t(p)] = table[2 * p];
      r.layout.id[size_t(p)] = uint8_t(table[2 * p + 1] - 1 + profile_.first_sector_id);
    }
  } else {
    r.layout = InterleavedLayout(positions_, std::max(interleave, profile_.fewest_interleave), profile_.first_sector_id);
  }
  return r;
}

uint64_t DiskModel::Reset(uint64_t start) {
  uint64_t t = start + profile_.request_overhead_ns + SeekNs(cylinder_, 0);
  cylinder_ = 0;
  return t;
}

// --- the program's measurement -------------------------------------------------

namespace {

class UniformTracks : public TrackSource {
 public:
  explicit UniformTracks(const TrackLayout& layout) : layout_(layout) {}
  const TrackLayout& Layout(uint32_t) override { return layout_; }

 private:
  TrackLayout layout_;
};

// The ticks delivered by time t: the last n with TickTimeNs(n) <= t.
uint64_t TicksBy(uint64_t t) {
  uint64_t n = uint64_t((unsigned __int128)t * 1193182u / (65536ull * kNsPerSecond));
  while (TickTimeNs(n + 1) <= t) ++n;
  while (n > 0 && TickTimeNs(n) > t) --n;
  return n;
}

// Start edges far enough apart to find the platter at many different angles
// (a tick is 3.3 revolutions).
constexpr uint64_t kFirstEdge = 100;
constexpr uint64_t kEdges = 256;
constexpr int kRewrites = 15;

}  // namespace

RewriteTicks MeasureRewrites(const Profile& p, const TrackLayout& layout, uint32_t logical_track) {
  UniformTracks tracks(layout);
  DiskModel model(p);
  const int c = int(logical_track / unsigned(p.heads)), h = int(logical_track % unsigned(p.heads));
  DiskModel::TransferResult r;
  RewriteTicks result{1 << 30, 0, 0};
  unsigned __int128 writing = 0;
  for (uint64_t edge = kFirstEdge; edge < kFirstEdge + kEdges; ++edge) {
    // The untimed read brings the heads to the track.
    model.Transfer(TickTimeNs(edge) - 200 * kNsPerMs, false, c, h, 1, p.sectors, tracks, &r);
    uint64_t t = TickTimeNs(edge);
    const uint64_t first = t + p.call_cost_ns;
    for (int i = 0; i < kRewrites; ++i) {
      t += p.call_cost_ns;
      model.Transfer(t, true, c, h, 1, p.sectors, tracks, &r);
      t = r.end_ns;
    }
    writing += t - first;
    t += p.call_cost_ns;  // the read of the tick count that ends the measurement
    int ticks = int(TicksBy(t) - edge);
    result.fewest = std::min(result.fewest, ticks);
    result.most = std::max(result.most, ticks);
  }
  result.mean_ns = uint64_t(writing / kEdges);
  return result;
}

double ExactRate(uint64_t ns, int sectors) {
  if (ns == 0) return 0;
  return double(kRewrites) * sectors * kSectorBytes / (double(ns) / 1e9) / 1000;
}

double RevolutionsPerTrack(uint64_t ns, int rpm) {
  if (rpm <= 0) return 0;
  return double(ns) / kRewrites / (60e9 / rpm);
}

RewriteTicks MeasureRewrites(const Profile& p, int factor, uint32_t logical_track) {
  // What the controller lays when asked for the factor.
  const bool own_order = !p.table_driven || p.translating;
  const int laid = own_order ? std::max(factor, p.fewest_interleave) : factor;
  return MeasureRewrites(p, InterleavedLayout(p.physical_sectors, laid, p.first_sector_id), logical_track);
}

InterleaveSurvey SurveyInterleaves(const Profile& p) {
  InterleaveSurvey s;
  int best = 0;
  for (int factor = 1; factor <= 16; ++factor) {
    RewriteTicks& t = s.ticks[size_t(factor - 1)];
    t = MeasureRewrites(p, factor, TestTrackOf(p));
    const RewriteTicks& b = s.ticks[size_t(std::max(best, 1) - 1)];
    if (best == 0 || t.most < b.most || (t.most == b.most && t.fewest < b.fewest)) best = factor;
  }
  s.optimum = p.format_class == 0 ? 0 : best;
  return s;
}

bool AdjustedTracksOf(const Profile& p, uint32_t* first, uint32_t* last) {
  if (p.format_class == 0) return false;
  *first = uint32_t(p.heads) + (p.sectors == p.physical_sectors ? 0 : 3);
  *last = p.LogicalTracks() - 3;
  return true;
}

}  // namespace pc
