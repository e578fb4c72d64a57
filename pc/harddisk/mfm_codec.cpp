// The formats, from the controllers' manuals as the MFM reader suite's
// documentation sums them up (every ID field begins A1h, then its mark):
//
//   TANDY_16B  the PC/AT's WD1003/WD1006 layout: mark FEh with cylinder bits
//              10, 9, 8 in its bits 3, 1, 0; cylinder bits 7-0; SDH byte
//              (bit 7 bad block, bits 6-5 size 01 = 512 bytes, bits 3-0
//              head); sector, numbered from 1. CRC-16 (1021h, from FFFFh)
//              over the whole field, A1h included, on both fields.
//   WD_1006    the same ID field; the data field closed by the WD ECC of 32
//              bits (140A0445h, from FFFFFFFFh).
//   DTC        mark FEh; cylinder bits 7-0; bad block, cylinder bits 10-8,
//              head; sector from 0. A 24-bit code (24409h, from 0) over the
//              bytes after the mark, on both fields.
//   OMTI_5510  mark FEh; cylinder high, low; flags (bit 7 bad, 6 alternate
//              assigned, 5 alternate) and head; sector from 0. 32-bit codes
//              (104C981h, from 2605FB9Ch for the ID, D4D7CA20h for data).
//   Seagate_ST11M  mark FEh; cylinder bits 9-8 in bits 7-6 and the head in
//              bits 3-0 (FFh on cylinder 0, which the controller keeps for
//              itself; user cylinder n lies on cylinder n + 1 and the field
//              says n); cylinder bits 7-0; sector from 0; spare flags (4: the
//              track was given a spare, 8: it is one). A sector marked bad
//              carries FFh in cylinder, head and sector. 32-bit codes
//              (41044185h, from 0).
//
// Every data field is A1h F8h, 512 bytes and its check. The gaps are what
// each controller's format command lays, the track 5209 words of cells (at
// 10 MHz a little more than one revolution at 3600 rpm).
#include "pc/harddisk/mfm_codec.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

enum IdKind { kWd, kDtc, kOmti, kSt11m };

constexpr CheckCode kCrc16{0xFFFF, 0x1021, 16, 0};

std::vector<MfmFormat> BuildFormats() {
  std::vector<MfmFormat> all;
  MfmFormat wd;
  wd.name = "TANDY_16B";
  wd.controller = "WD1003/WD1006 (PC/AT), CRC data fields";
  wd.at = true;
  wd.first_sector = 1;
  wd.id_bytes = 5;
  wd.id_check = kCrc16;
  wd.data_check = kCrc16;
  wd.index_gap = 34, wd.id_sync = 14, wd.data_sync = 15, wd.data_tail = 3, wd.sector_gap = 33, wd.track_tail = 388;
  wd.max_cylinders = 2048;
  wd.kind = kWd;
  all.push_back(wd);

  MfmFormat ecc = wd;
  ecc.name = "WD_1006";
  ecc.controller = "WD1003/WD1006 (PC/AT), ECC data fields";
  ecc.data_check = CheckCode{0xFFFFFFFF, 0x140A0445, 32, 6};
  ecc.sector_gap = 31;  // the two more check bytes come out of the gap
  all.push_back(ecc);

  MfmFormat dtc;
  dtc.name = "DTC";
  dtc.controller = "DTC (PC/XT)";
  dtc.first_sector = 0;
  dtc.id_bytes = 5;
  dtc.id_checked_from = 2;
  dtc.data_checked_from = 2;
  dtc.id_check = dtc.data_check = CheckCode{0, 0x24409, 24, 2};
  dtc.index_gap = 16, dtc.id_sync = 13, dtc.data_sync = 17, dtc.data_tail = 2, dtc.sector_gap = 37,
  dtc.track_tail = 304;
  dtc.max_cylinders = 2048;
  dtc.kind = kDtc;
  all.push_back(dtc);

  MfmFormat omti;
  omti.name = "OMTI_5510";
  omti.controller = "OMTI 5510 (PC/XT)";
  omti.first_sector = 0;
  omti.id_bytes = 6;
  omti.id_check = CheckCode{0x2605FB9C, 0x104C981, 32, 6};
  omti.data_check = CheckCode{0xD4D7CA20, 0x104C981, 32, 6};
  omti.index_gap = 11, omti.id_sync = 12, omti.data_sync = 14, omti.data_tail = 2, omti.sector_gap = 14,
  omti.track_tail = 717;
  omti.max_cylinders = 65536;
  omti.kind = kOmti;
  all.push_back(omti);

  MfmFormat st;
  st.name = "Seagate_ST11M";
  st.controller = "Seagate ST11M (PC/XT)";
  st.first_sector = 0;
  st.id_bytes = 6;
  st.id_check = st.data_check = CheckCode{0, 0x41044185, 32, 6};
  st.index_gap = 19, st.id_sync = 10, st.data_sync = 15, st.data_tail = 2, st.sector_gap = 20, st.track_tail = 622;
  st.max_cylinders = 1025;
  st.kind = kSt11m;
  all.push_back(st);
  return all;
}

// Cells of a byte after a data bit `previous`: clock, data, from bit 7 down.
struct CellTable {
  uint16_t cells[2][256];
  CellTable() {
    for (int previous = 0; previous < 2; ++previous)
      for (int byte = 0; byte < 256; ++byte) {
        uint16_t c = 0;
        int last = previous;
        for (int bit = 7; bit >= 0; --bit) {
          const int d = byte >> bit & 1;
          c = uint16_t(c << 2 | (!(last | d)) << 1 | d);
          last = d;
        }
        cells[previous][byte] = c;
      }
  }
};

// The data cells (every second one, from the second) of 64 cells: 32 bits.
uint32_t DataBits(uint64_t w) {
  w &= 0x5555555555555555ull;
  w = (w | w >> 1) & 0x3333333333333333ull;
  w = (w | w >> 2) & 0x0F0F0F0F0F0F0F0Full;
  w = (w | w >> 4) & 0x00FF00FF00FF00FFull;
  w = (w | w >> 8) & 0x0000FFFF0000FFFFull;
  w = (w | w >> 16) & 0x00000000FFFFFFFFull;
  return uint32_t(w);
}

int HighestBit(uint64_t v) { return 63 - __builtin_clzll(v); }

}  // namespace

// --- check codes --------------------------------------------------------------------

CheckTable::CheckTable(const CheckCode& code) : code_(code) {
  mask_ = code.bits == 64 ? ~0ull : (1ull << code.bits) - 1;
  const uint64_t top = 1ull << (code.bits - 1);
  for (unsigned b = 0; b < 256; ++b) {
    uint64_t r = uint64_t(b) << (code.bits - 8);
    for (int i = 0; i < 8; ++i) r = (r & top) ? (r << 1 ^ code.poly) : r << 1;
    step_[b] = r & mask_;
  }
}

uint64_t CheckTable::Of(const uint8_t* bytes, size_t n) const {
  uint64_t r = code_.init & mask_;
  const int shift = code_.bits - 8;
  for (size_t i = 0; i < n; ++i) r = (r << 8 ^ step_[(r >> shift ^ bytes[i]) & 0xFF]) & mask_;
  return r;
}

bool CheckTable::Verify(uint8_t* field, size_t n, int* burst) const {
  *burst = 0;
  const size_t k = size_t(Bytes());
  if (n <= k) return false;
  uint64_t stored = 0;
  for (size_t i = n - k; i < n; ++i) stored = stored << 8 | field[i];
  uint64_t t = Of(field, n - k) ^ stored;
  if (t == 0) return true;
  if (code_.span == 0 || (code_.poly & 1) == 0) return false;
  // t is the error E(x) mod g(x), E's x^0 the field's last bit. Dividing by
  // x step after step brings a burst B x^j down to B itself.
  const uint64_t generator = code_.poly | (code_.bits == 64 ? 0 : 1ull << code_.bits);
  const uint64_t bits = uint64_t(n) * 8;
  for (uint64_t j = 0; j < bits; ++j) {
    if (t >> code_.span == 0) {
      if (j + uint64_t(HighestBit(t)) >= bits) return false;
      for (uint64_t b = 0; b < uint64_t(code_.span); ++b)
        if (t >> b & 1) {
          const uint64_t at = j + b;  // counted from the field's last bit
          field[n - 1 - at / 8] ^= uint8_t(1u << (at % 8));
        }
      *burst = HighestBit(t) - __builtin_ctzll(t) + 1;
      return true;
    }
    t = (t & 1) ? (t ^ generator) >> 1 : t >> 1;
  }
  return false;
}

// --- bit cells --------------------------------------------------------------------

void WriteCells(const uint8_t* bytes, size_t n, const std::vector<size_t>& syncs, uint32_t* words) {
  static const CellTable table;
  size_t next_sync = 0;
  int previous = 0;
  uint32_t word = 0;
  for (size_t i = 0; i < n; ++i) {
    uint16_t c;
    if (next_sync < syncs.size() && syncs[next_sync] == i) {
      c = kSyncCells;
      ++next_sync;
    } else {
      c = table.cells[previous][bytes[i]];
    }
    previous = c & 1;
    if (i % 2 == 0) {
      word = uint32_t(c) << 16;
      if (i + 1 == n) words[i / 2] = word;
    } else {
      words[i / 2] = word | c;
    }
  }
}

void CellReader::Load(const uint32_t* words, size_t count) {
  bits_.assign((count + 1) / 2 + 2, 0);
  for (size_t i = 0; i < count; ++i) bits_[i / 2] |= uint64_t(words[i]) << (i % 2 ? 0 : 32);
  cells_ = uint64_t(count) * 32;
}

uint64_t CellReader::Window(uint64_t offset) const {
  const size_t q = size_t(offset >> 6);
  const unsigned r = unsigned(offset & 63);
  return r == 0 ? bits_[q] : bits_[q] << r | bits_[q + 1] >> (64 - r);
}

uint64_t CellReader::FindSync(uint64_t from) const {
  for (uint64_t at = from; at + 16 <= cells_; at += 49) {
    const uint64_t w = Window(at);
    for (unsigned k = 0; k < 49 && at + k + 16 <= cells_; ++k)
      if ((w >> (48 - k) & 0xFFFF) == kSyncCells) return at + k;
  }
  return cells_;
}

bool CellReader::Bytes(uint64_t offset, size_t n, uint8_t* out) const {
  if (offset + 16ull * n > cells_) return false;
  for (size_t i = 0; i < n; i += 4) {
    const uint32_t d = DataBits(Window(offset + 16ull * i));
    for (size_t k = 0; k < 4 && i + k < n; ++k) out[i + k] = uint8_t(d >> (24 - 8 * k));
  }
  return true;
}

// --- formats ----------------------------------------------------------------------

const std::vector<MfmFormat>& MfmFormats() {
  static const std::vector<MfmFormat> formats = BuildFormats();
  return formats;
}

const MfmFormat* FindMfmFormat(std::string_view name) {
  for (const MfmFormat& f : MfmFormats())
    if (f.name == name) return &f;
  return nullptr;
}

std::string MfmFormatNames() {
  std::string out;
  for (const MfmFormat& f : MfmFormats()) out += (out.empty() ? "" : ", ") + std::string(f.name);
  return out;
}

bool MfmFormat::IsIdMark(uint8_t mark) const {
  return kind == kWd ? ((mark ^ 0xFE) & 0xF4) == 0 : mark == 0xFE;
}

void MfmFormat::EncodeId(int c, int h, int s, uint8_t flag, uint8_t* out) const {
  const bool bad = flag & 0x80;
  out[0] = 0xA1;
  switch (kind) {
    case kWd:
      out[1] = uint8_t(0xFE ^ ((c >> 10 & 1) << 3 | (c >> 8 & 3)));
      out[2] = uint8_t(c);
      out[3] = uint8_t((bad ? 0x80 : 0) | 0x20 | (h & 0x0F));
      out[4] = uint8_t(s);
      break;
    case kDtc:
      out[1] = 0xFE;
      out[2] = uint8_t(c);
      out[3] = uint8_t((bad ? 0x80 : 0) | (c >> 8 & 7) << 4 | (h & 0x0F));
      out[4] = uint8_t(s);
      break;
    case kOmti:
      out[1] = 0xFE;
      out[2] = uint8_t(c >> 8);
      out[3] = uint8_t(c);
      out[4] = uint8_t((flag & 0xE0) | (h & 0x0F));
      out[5] = uint8_t(s);
      break;
    case kSt11m: {
      out[1] = 0xFE;
      const int user = c - 1;  // cylinder 0 is the controller's
      out[2] = c == 0 ? 0xFF : uint8_t((user >> 8 & 3) << 6 | (h & 0x0F));
      out[3] = c == 0 ? 0 : uint8_t(user);
      out[4] = uint8_t(s);
      if (bad) out[2] = out[3] = out[4] = 0xFF;
      out[5] = uint8_t(flag & 0x7F);
      break;
    }
  }
}

bool MfmFormat::DecodeId(const uint8_t* f, SectorId* id) const {
  *id = SectorId{};
  switch (kind) {
    case kWd: {
      const int x = f[1] ^ 0xFE;
      if ((x & 0xF4) || (f[3] & 0x70) != 0x20) return false;
      id->cylinder = (x >> 3 & 1) << 10 | (x & 3) << 8 | f[2];
      id->head = f[3] & 0x0F;
      id->sector = f[4];
      id->flag = f[3] & 0x80;
      return true;
    }
    case kDtc:
      if (f[1] != 0xFE) return false;
      id->cylinder = (f[3] >> 4 & 7) << 8 | f[2];
      id->head = f[3] & 0x0F;
      id->sector = f[4];
      id->flag = f[3] & 0x80;
      return true;
    case kOmti:
      if (f[1] != 0xFE || (f[4] & 0x10)) return false;
      id->cylinder = f[2] << 8 | f[3];
      id->head = f[4] & 0x0F;
      id->sector = f[5];
      id->flag = f[4] & 0xE0;
      return true;
    case kSt11m:
      if (f[1] != 0xFE || (f[5] & 0x80)) return false;
      id->flag = f[5];
      if (f[2] == 0xFF && f[3] == 0xFF && f[4] == 0xFF) {
        id->cylinder = id->head = id->sector = -1;  // a sector marked bad names nothing
        id->flag |= 0x80;
        return true;
      }
      if (f[2] == 0xFF) {
        if (f[3] != 0) return false;
        id->cylinder = 0;
        id->head = -1;  // the controller's cylinder names no head
      } else {
        if (f[2] & 0x30) return false;
        id->cylinder = ((f[2] >> 6) << 8 | f[3]) + 1;
        id->head = f[2] & 0x0F;
      }
      id->sector = f[4];
      return true;
  }
  return false;
}

// --- tracks -----------------------------------------------------------------------

namespace {

// The tables of every format's codes, built once.
struct FormatTables {
  std::vector<CheckTable> id, data;
  FormatTables() {
    for (const MfmFormat& m : MfmFormats()) {
      id.emplace_back(m.id_check);
      data.emplace_back(m.data_check);
    }
  }
};

const FormatTables& Tables() {
  static const FormatTables tables;
  return tables;
}

size_t IndexOf(const MfmFormat& f) { return size_t(&f - MfmFormats().data()); }

}  // namespace

void DecodeTrack(const MfmFormat& f, const CellReader& cells, std::vector<FoundSector>* out) {
  const CheckTable& id_table = Tables().id[IndexOf(f)];
  const CheckTable& data_table = Tables().data[IndexOf(f)];

  out->clear();
  const int id_len = f.IdFieldBytes(), data_len = f.DataFieldBytes();
  uint8_t field[600];
  int waiting = -1;  // the last ID field whose data field has not come yet
  uint64_t at = 0;
  for (;;) {
    const uint64_t sync = cells.FindSync(at);
    uint8_t head[2];
    if (!cells.Bytes(sync, 2, head)) break;
    if (f.IsIdMark(head[1])) {
      if (!cells.Bytes(sync, size_t(id_len), field)) break;
      FoundSector& s = out->emplace_back();
      s.offset = sync;
      s.id_found = true;
      int burst = 0;
      s.id_read = id_table.Verify(field + f.id_checked_from, size_t(id_len - f.id_checked_from), &burst);
      s.id_corrected = s.id_read && burst > 0;
      s.id_fits = f.DecodeId(field, &s.id);
      waiting = int(out->size()) - 1;
      at = sync + 16ull * unsigned(id_len);
    } else if (head[1] == kDataMark) {
      const bool whole = cells.Bytes(sync, size_t(data_len), field);
      if (waiting < 0) {
        // A data field whose ID field was lost: a sector all the same.
        FoundSector& s = out->emplace_back();
        s.offset = sync;
        waiting = int(out->size()) - 1;
      }
      FoundSector& s = (*out)[size_t(waiting)];
      waiting = -1;
      if (!whole) break;
      s.data_found = true;
      int burst = 0;
      s.data_read = data_table.Verify(field + f.data_checked_from, size_t(data_len - f.data_checked_from), &burst);
      s.data_corrected = s.data_read && burst > 0;
      std::memcpy(s.data.data(), field + 2, 512);
      at = sync + 16ull * unsigned(data_len);
    } else {
      at = sync + 1;
    }
  }
}

bool EncodeTrack(const MfmFormat& f, int cylinder, int head, const std::vector<SectorToLay>& sectors,
                 uint32_t track_bytes, std::vector<uint32_t>* words, std::string* why) {
  const size_t length = track_bytes / 2;  // bytes of data in the track's cells
  const size_t needed = size_t(f.index_gap) + sectors.size() * size_t(f.SectorBytes());
  if (needed > length) {
    *why = std::to_string(sectors.size()) + " sectors do not fit a track of " + std::string(f.name) + " (" +
           std::to_string(needed) + " bytes, the track holds " + std::to_string(length) + ")";
    return false;
  }
  std::vector<uint8_t> bytes(length, 0);
  std::vector<size_t> syncs;
  size_t at = 0;
  auto fill = [&](int count, uint8_t value) {
    std::memset(&bytes[at], value, size_t(count));
    at += size_t(count);
  };
  const CheckTable& id_table = Tables().id[IndexOf(f)];
  const CheckTable& data_table = Tables().data[IndexOf(f)];
  auto close = [&](const CheckTable& t, size_t start, size_t from, bool spoil) {
    uint64_t check = t.Of(&bytes[start + from], at - start - from);
    if (spoil) check = ~check;
    for (int i = t.Bytes() - 1; i >= 0; --i) bytes[at++] = uint8_t(check >> (8 * i));
  };
  fill(f.index_gap, 0x4E);
  for (const SectorToLay& s : sectors) {
    fill(f.id_sync, 0x00);
    const size_t id_start = at;
    syncs.push_back(at);
    f.EncodeId(cylinder, head, s.sector, s.flag, &bytes[at]);
    at += size_t(f.id_bytes);
    close(id_table, id_start, size_t(f.id_checked_from), false);
    fill(f.data_sync, 0x00);
    const size_t data_start = at;
    syncs.push_back(at);
    bytes[at++] = 0xA1;
    bytes[at++] = kDataMark;
    std::memcpy(&bytes[at], s.data, 512);
    at += 512;
    close(data_table, data_start, size_t(f.data_checked_from), s.spoil_data_check);
    fill(f.data_tail, 0x00);
    fill(f.sector_gap, 0x4E);
  }
  fill(int(std::min(length - at, size_t(f.track_tail) + (f.sectors - int(sectors.size())) * size_t(f.SectorBytes()))),
       0x4E);
  words->assign(track_bytes / 4, 0);
  WriteCells(bytes.data(), length, syncs, words->data());
  return true;
}

}  // namespace pc
