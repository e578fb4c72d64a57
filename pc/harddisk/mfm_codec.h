// The MFM track codec: what the controllers of a real ST-506 drive write onto
// a track and how to read it back from the bit cells.
//
// A track is a stream of bit cells from the index on, two cells a data bit:
// a clock cell, then the data cell. A data bit of 1 is a flux change in its
// data cell; a clock cell carries a change only between two zero data bits.
// Every field on the track begins with the byte A1h written with one clock
// change left out (cells 0100 0100 1000 1001), a pattern no data can make,
// so a reader finds it at any bit offset and takes the cells after it in
// pairs. Then follows the field's mark: an ID field (the address of the
// sector that follows) or a data field (its 512 bytes), each closed by a
// check code over its bytes.
//
// The check codes are cyclic codes computed most significant bit first, the
// register starting at the format's initial value, without reflection or a
// final inversion. Those of 24 and 32 bits let the controller correct a
// short burst of wrong bits: the remainder of a damaged field, divided back
// bit by bit through the generator, becomes the burst itself once it has
// been shifted to where the burst lies.
//
// Each supported format is one MfmFormat: the controller family, how its ID
// field holds cylinder, head, sector and the bad-sector mark, its check codes
// and the gaps it formats with.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// --- check codes --------------------------------------------------------------------

struct CheckCode {
  uint64_t init = 0;
  uint64_t poly = 0;  // the generator without its x^bits term
  int bits = 16;      // 16, 24 or 32
  int span = 0;       // the longest burst the controller corrects; 0: none
};

// The code with a table of its steps, one a byte.
class CheckTable {
 public:
  explicit CheckTable(const CheckCode& code);
  const CheckCode& Code() const { return code_; }
  uint64_t Of(const uint8_t* bytes, size_t n) const;
  // `field` holds the checked bytes followed by the check, `n` bytes in all
  // (the check most significant byte first). True when the check holds; when
  // it does not, a burst of at most `span` bits anywhere in the field is put
  // right and *burst says its length. False with *burst 0: no such burst.
  bool Verify(uint8_t* field, size_t n, int* burst) const;
  int Bytes() const { return code_.bits / 8; }

 private:
  CheckCode code_;
  uint64_t mask_;
  std::array<uint64_t, 256> step_{};
};

// --- bit cells --------------------------------------------------------------------

constexpr uint16_t kSyncCells = 0x4489;  // A1h with its missing clock change

// Bytes into cells, 16 a byte; the bytes at the positions listed in `syncs`
// (ascending) are written as the sync pattern. The cells are packed 32 a
// word, the first cell in bit 31; `words` has room for (n + 1) / 2 words.
void WriteCells(const uint8_t* bytes, size_t n, const std::vector<size_t>& syncs, uint32_t* words);

// A track's cells for reading: any bit offset, in whole words.
class CellReader {
 public:
  // `words` as they come from the file: cell 0 in bit 31 of word 0.
  void Load(const uint32_t* words, size_t count);
  uint64_t Cells() const { return cells_; }
  // The first offset >= from where the sync pattern begins; Cells() if none.
  uint64_t FindSync(uint64_t from) const;
  // n bytes whose cells begin at `offset`; false when the track ends first.
  bool Bytes(uint64_t offset, size_t n, uint8_t* out) const;

 private:
  uint64_t Window(uint64_t offset) const;  // 64 cells from `offset`
  std::vector<uint64_t> bits_;
  uint64_t cells_ = 0;
};

// --- controller formats -------------------------------------------------------------

// What an ID field says.
struct SectorId {
  int cylinder = 0;
  int head = 0;
  int sector = 0;
  uint8_t flag = 0;  // 80h: the sector is marked bad; other bits as the format keeps them
};

struct MfmFormat {
  std::string_view name;       // as the MFM reader suite names it
  std::string_view controller;  // what the name stands for, for messages
  bool at = false;             // the PC/AT's own family (else a PC/XT controller's)
  int first_sector = 1;        // the number its firmware gives the first sector
  int sectors = 17;            // what it formats a track with
  uint32_t bit_rate_hz = 10'000'000;
  uint32_t track_bytes = 20836;  // of cells in an emulation file track (5209 words)
  int max_cylinders = 1024;
  int max_heads = 16;
  // Fields, counted from the A1h byte on, check excluded.
  int id_bytes = 5;
  int id_checked_from = 0;  // first byte the ID check covers
  int data_checked_from = 0;
  CheckCode id_check, data_check;
  // Gaps as the format command lays them, in bytes.
  int index_gap = 0;      // 4Eh after the index
  int id_sync = 0;        // 00h before each ID field
  int data_sync = 0;      // 00h between ID and data field
  int data_tail = 0;      // 00h after the data field
  int sector_gap = 0;     // 4Eh after that
  int track_tail = 0;     // 4Eh up to the end of the track
  int kind = 0;           // how the ID bytes are laid (see mfm_codec.cpp)

  // The ID field's bytes after the A1h: mark, address, flags.
  void EncodeId(int cylinder, int head, int sector, uint8_t flag, uint8_t* out) const;
  // False when the bytes are no ID of this format (another size, unknown bits).
  bool DecodeId(const uint8_t* field, SectorId* id) const;
  bool IsIdMark(uint8_t mark) const;
  int IdFieldBytes() const { return id_bytes + id_check.bits / 8; }
  int DataFieldBytes() const { return 2 + 512 + data_check.bits / 8; }
  // Bytes one sector takes on the track, gaps included.
  int SectorBytes() const {
    return id_sync + IdFieldBytes() + data_sync + DataFieldBytes() + data_tail + sector_gap;
  }
};

const std::vector<MfmFormat>& MfmFormats();
const MfmFormat* FindMfmFormat(std::string_view name);
// "TANDY_16B, WD_1006, ..." for messages.
std::string MfmFormatNames();

constexpr uint8_t kDataMark = 0xF8;

// One sector field found on a track, in the order it passed the head.
struct FoundSector {
  uint64_t offset = 0;   // cell offset of its first field's sync
  bool id_found = false;  // false: only its data field was found
  bool id_read = false;  // the ID's check held (perhaps after a correction)
  bool id_corrected = false;
  bool id_fits = false;  // its bytes are an ID of the format
  SectorId id;
  bool data_found = false;
  bool data_read = false;
  bool data_corrected = false;
  std::array<uint8_t, 512> data{};
};

// Every sector field of a track, in passing order.
void DecodeTrack(const MfmFormat& f, const CellReader& cells, std::vector<FoundSector>* out);

// One sector as it is to be laid.
struct SectorToLay {
  int sector = 0;
  uint8_t flag = 0;
  bool spoil_data_check = false;  // a sector that must read back as defective
  const uint8_t* data = nullptr;  // 512 bytes
};

// The cells of a track of physical cylinder `cylinder`, head `head`, as the
// format command lays it with the given sectors in that order, padded to
// `track_bytes` of cells. False when they do not fit.
bool EncodeTrack(const MfmFormat& f, int cylinder, int head, const std::vector<SectorToLay>& sectors,
                 uint32_t track_bytes, std::vector<uint32_t>* words, std::string* why);

}  // namespace pc
