// Canonical form of rich-text records: the conversion table and the two
// conversions (see canonical_form.h).
//
// Record header (canonical form: packed, little-endian; the first word
// decides):
//   high byte 0x00  long header: WORD signature, DWORD length    6 bytes
//                   (host form: WORD signature, 2 pad bytes, DWORD length)
//   high byte 0xFF  word header: WORD signature, WORD length     4 bytes
//   otherwise       byte header: BYTE signature, BYTE length     2 bytes
// Special variable parts, after the fixed part:
//   CDPABDEFINITION 0xFF82   6 WORDs, DWORD, DWORD, each when wholly present
//   CDSTYLENAME 0x00A6       one WORD when present
//   CDRESOURCE 0xFF5A 0xFF5B 0xFF71 0xFF78 0xFFF6
//                            server hint, file hint (lengths at host
//                            offsets 14 and 16), then by kind (offset 8):
//                            2: NOTELINK with flag 0x0002 at offset 4,
//                            else a WORD; 3: TIMEDATE; then the kind's data
//                            (length at offset 12)
#include "records/canonical_form.h"

#include "nnotes/ods.h"
#include "records/record_header.h"
#include "session/memory_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

constexpr WORD kFieldByField = 0xFFFF;  // 0x0052: two words and four double words
constexpr WORD kNoHostSize = 0;

struct TableRow {
  WORD signature;
  WORD type;
  WORD host;
};

// Sorted by signature.
// clang-format off
constexpr TableRow kTable[] = {
    {0x0052, kFieldByField, 20}, {0x0059, 912, 32}, {0x0060, 836, 20}, {0x0061, 835, 28},
    {0x0062, 834, 12}, {0x0063, 822, 72}, {0x006A, 810, 168}, {0x006B, 809, 120},
    {0x006C, 808, 20}, {0x006E, 766, 8}, {0x006F, 766, 8}, {0x0072, 645, 8}, {0x007C, 706, 12},
    {0x007D, 705, 32}, {0x007F, 231, 2}, {0x0080, 114, 24}, {0x0081, 109, 2}, {0x0083, 111, 4},
    {0x0086, 114, 24}, {0x008C, 72, 6}, {0x008D, 97, 44}, {0x0095, 162, 40}, {0x0096, 163, 20},
    {0x0097, 164, 8}, {0x0098, 165, 8}, {0x0099, 166, 32}, {0x009A, 171, 12},
    {0x009B, 172, 12}, {0x009C, 173, 12}, {0x009D, 170, 20}, {0x009E, 167, 28},
    {0x009F, 168, 28}, {0x00A0, 169, 20}, {0x00A3, 176, 14}, {0x00A4, 177, 18},
    {0x00A5, 178, 8}, {0x00A6, 188, 48}, {0x00AA, 231, 2}, {0x00AE, 231, 2}, {0x00B7, 343, 28},
    {0x00B8, 344, 44}, {0x00B9, 345, 18}, {0x00BA, 346, 44}, {0x00BC, 359, 6},
    {0x00BD, 360, 28}, {0x00C0, 407, 44}, {0x00C2, 466, 44}, {0x00C5, 541, 12},
    {0x00C7, 555, 8}, {0x00CF, 176, 14}, {0x00D0, 177, 18}, {0x00D1, 178, 8}, {0x00D2, 645, 8},
    {0x00D3, 645, 8}, {0x00DD, 577, 6}, {0x00DE, 578, 6}, {0x00DF, 579, 4}, {0x00E0, 580, 4},
    {0x00E1, 581, 16}, {0x00E2, 582, 4}, {0xFF5A, 631, 28}, {0xFF5B, 631, 28},
    {0xFF5C, 857, 48}, {0xFF5D, 849, 64}, {0xFF5E, 848, 28}, {0xFF5F, 847, 16},
    {0xFF65, 695, 18}, {0xFF66, 637, 32}, {0xFF68, 909, 16}, {0xFF69, 818, 160},
    {0xFF6D, 767, 28}, {0xFF70, 765, 6}, {0xFF71, 631, 28}, {0xFF73, 756, 28},
    {0xFF74, 230, 16}, {0xFF75, 629, 12}, {0xFF76, 728, 32}, {0xFF77, 722, 44},
    {0xFF78, 631, 28}, {0xFF79, 719, 120}, {0xFF7A, 708, 26}, {0xFF7B, 708, 26},
    {0xFF7E, 230, 16}, {0xFF80, 833, 156}, {0xFF82, 110, 72}, {0xFF84, 112, 36},
    {0xFF85, 113, 8}, {0xFF87, 115, kNoHostSize}, {0xFF88, 116, kNoHostSize},
    {0xFF8A, 118, 40}, {0xFF8B, 119, 6}, {0xFF8E, 117, 48}, {0xFF8F, 68, 12}, {0xFF91, 72, 6},
    {0xFF92, 97, 44}, {0xFFA1, 174, 288}, {0xFFA2, 175, 8}, {0xFFA7, 218, 20},
    {0xFFA8, 219, 8}, {0xFFA9, 230, 16}, {0xFFAB, 237, 16}, {0xFFAC, 308, 12},
    {0xFFAD, 230, 16}, {0xFFB0, 342, 20}, {0xFFB1, 482, 12}, {0xFFB2, 492, 6},
    {0xFFB3, 493, 6}, {0xFFBB, 358, 14}, {0xFFBE, 340, 24}, {0xFFBF, 350, 52},
    {0xFFC1, 379, 48}, {0xFFC3, 508, 8}, {0xFFC4, 515, 24}, {0xFFC6, 554, 20},
    {0xFFC8, 556, 8}, {0xFFC9, 560, 16}, {0xFFCA, 561, 12}, {0xFFCB, 559, 12},
    {0xFFCC, 564, 8}, {0xFFCD, 565, 8}, {0xFFCE, 566, 12}, {0xFFDC, 695, 18},
    {0xFFE3, 583, 140}, {0xFFE4, 113, 8}, {0xFFE5, 508, 8}, {0xFFE6, 621, 46},
    {0xFFE7, 622, 42}, {0xFFE8, 610, 14}, {0xFFE9, 742, 16}, {0xFFEA, 611, 64},
    {0xFFEC, 620, 272}, {0xFFED, 615, 32}, {0xFFEE, 623, 12}, {0xFFEF, 626, 24},
    {0xFFF0, 627, 52}, {0xFFF1, 628, 40}, {0xFFF2, 629, 12}, {0xFFF4, 632, 36},
    {0xFFF5, 633, 32}, {0xFFF6, 631, 28}, {0xFFF7, 636, 36}, {0xFFF8, 561, 12},
    {0xFFF9, 637, 32}, {0xFFFB, 640, 48}, {0xFFFC, 646, 60}, {0xFFFD, 674, 116},
    {0xFFFE, 672, 88}, {0xFFFF, 816, 64},
};
// clang-format on
constexpr std::size_t kRows = std::size(kTable);

constexpr bool Sorted() {
  for (std::size_t i = 1; i < kRows; ++i)
    if (kTable[i - 1].signature >= kTable[i].signature) return false;
  return kRows == 148;
}
static_assert(Sorted(), "the conversion table has 148 rows sorted by signature");
static_assert(kRows < 255, "row numbers of the signature index are bytes");

// The rows with the platform's canonical sizes, measured once on first use.
// The rows with their canonical sizes, and an index from each signature to
// its row, built once.
struct RowTable {
  RecordConversionRow rows[kRows];
  std::uint8_t bySignature[0x10000];  // row + 1; 0 for none
};

// Built once; owned by a static so that a library carrying the engine
// (the hook) frees it when it is unloaded.
const RowTable& Table() {
  static const std::unique_ptr<const RowTable> table = [] {
    auto t = std::make_unique<RowTable>();
    for (std::size_t i = 0; i < kRows; ++i) {
      WORD canonical = kTable[i].type == kFieldByField ? 20 : ODSLength(kTable[i].type);
      t->rows[i] = {kTable[i].signature, kTable[i].type, kTable[i].host, canonical};
      t->bySignature[kTable[i].signature] = static_cast<std::uint8_t>(i + 1);
    }
    return std::unique_ptr<const RowTable>(std::move(t));
  }();
  return *table;
}

enum class Direction { kRead, kWrite };

bool IsResource(WORD s) {
  return s == 0xFF5A || s == 0xFF5B || s == 0xFF71 || s == 0xFF78 || s == 0xFFF6;
}

WORD HostWord(const BYTE* host, std::size_t offset) {
  WORD v;
  std::memcpy(&v, host + offset, 2);
  return v;
}

DWORD HostDword(const BYTE* host, std::size_t offset) {
  DWORD v;
  std::memcpy(&v, host + offset, 4);
  return v;
}

// Bytes of the header a record's first word announces.
DWORD HeaderSize(const BYTE* record) {
  WORD word;
  std::memcpy(&word, record, 2);  // little-endian host: canonical and host agree
  return RecordHeaderSize(word);
}

// Writes length into the header of a record in host form. False when a
// byte header cannot hold it.
bool StoreHostLength(BYTE* record, DWORD length) {
  BYTE high = record[1];
  if (high == 0xFF) {
    auto w = static_cast<WORD>(length);
    std::memcpy(record + 2, &w, 2);
    return true;
  }
  if (high == 0) {
    std::memcpy(record + 4, &length, 4);
    return true;
  }
  if (length > 0xFF) return false;
  record[1] = static_cast<BYTE>(length);
  return true;
}

// The variable part after the fixed part: positions in source and target,
// both bounded by the source record's end.
class VariablePart {
 public:
  VariablePart(Direction dir, const BYTE* src, DWORD srcLength, DWORD srcAt, BYTE* dst, DWORD dstAt)
      : dir_(dir), src_(src), end_(srcLength), at_(srcAt), dst_(dst), dstAt_(dstAt) {}

  DWORD Left() const { return end_ - at_; }

  // Moves count values of a simple platform type (word, double word,
  // time-date, note link), which have one size in both forms.
  void Convert(WORD type, WORD size, WORD count) {
    void* p = dir_ == Direction::kRead ? const_cast<BYTE*>(src_ + at_) : dst_ + dstAt_;
    if (dir_ == Direction::kRead)
      ODSReadMemory(&p, type, dst_ + dstAt_, count);
    else
      ODSWriteMemory(&p, type, src_ + at_, count);
    at_ += static_cast<DWORD>(size) * count;
    dstAt_ += static_cast<DWORD>(size) * count;
  }

  void Copy(DWORD n) {
    std::memcpy(dst_ + dstAt_, src_ + at_, n);
    at_ += n;
    dstAt_ += n;
  }

  // The rest of the record, unchanged.
  void CopyRest() { Copy(Left()); }

 private:
  Direction dir_;
  const BYTE* src_;
  DWORD end_;
  DWORD at_;
  BYTE* dst_;
  DWORD dstAt_;
};

// The special parts of a full record. hostFixed is the fixed part in host
// form (the result for a read, the input copy for a write). False when an
// inner length runs past the record's end.
bool ConvertSpecialParts(VariablePart& v, WORD signature, const BYTE* hostFixed) {
  if (signature == 0xFF82) {
    if (v.Left() >= 12)
      v.Convert(_WORD, 2, 6);
    else
      return true;
    if (v.Left() >= 4)
      v.Convert(_DWORD, 4, 1);
    else
      return true;
    if (v.Left() >= 4) v.Convert(_DWORD, 4, 1);
    return true;
  }
  if (signature == 0x00A6) {
    if (v.Left() >= 2) v.Convert(_WORD, 2, 1);
    return true;
  }
  if (!IsResource(signature)) return true;
  DWORD flags = HostDword(hostFixed, 4);
  WORD kind = HostWord(hostFixed, 8);
  DWORD data = HostWord(hostFixed, 12);
  DWORD hints = DWORD{HostWord(hostFixed, 14)} + HostWord(hostFixed, 16);
  if (hints > v.Left()) return false;
  v.Copy(hints);
  if (kind == 2 && (flags & 0x0002)) {
    if (v.Left() < 40) return false;
    v.Convert(_NOTELINK, 40, 1);
  } else if (kind == 2) {
    if (v.Left() < 2) return false;
    v.Convert(_WORD, 2, 1);
  } else if (kind == 3) {
    if (v.Left() < 8) return false;
    v.Convert(_TIMEDATE, 8, 1);
  }
  bool hasData = kind == 1 || kind == 2 || kind == 3 || kind == 5;
  return !hasData || data <= v.Left();
}

// The fixed part of 0x0052, field by field: two words, four double words.
void ConvertFieldByField(Direction dir, const BYTE* src, BYTE* dst) {
  VariablePart v(dir, src, 20, 0, dst, 0);
  v.Convert(_WORD, 2, 2);
  v.Convert(_DWORD, 4, 4);
}

// A record shorter than its fixed part: the fields wholly present. One that
// ends inside a field has no sound host layout for its last bytes; it is
// copied as it stands, which both directions agree on (the walk stops at
// the same field for the same length).
void ConvertShort(Direction dir, const RecordConversionRow& row, const BYTE* src, DWORD length,
                  BYTE* dst) {
  if (dir == Direction::kRead) std::memset(dst, 0, std::max<DWORD>(row.host, length));
  if (row.type == kFieldByField) {
    std::memcpy(dst, src, length);
    return;
  }
  std::size_t done = dir == Direction::kRead ? nn::ODSReadPartial(src, length, row.type, dst)
                                             : nn::ODSWritePartial(dst, length, row.type, src);
  if (done >= length) return;
  if (dir == Direction::kRead) std::memset(dst, 0, std::max<DWORD>(row.host, length));
  std::memcpy(dst, src, length);
}

BYTE* Convert(Direction dir, const BYTE* src, WORD signature, DWORD* length, BYTE* result) {
  DWORD len = *length;
  const RecordConversionRow* row = FindConversionRow(signature);
  if (!row) {
    std::memcpy(result, src, len);
    return result;
  }
  bool read = dir == Direction::kRead;
  DWORD srcFixed = read ? row->canonical : row->host;
  DWORD dstFixed = read ? row->host : row->canonical;
  if (len < srcFixed) {
    ConvertShort(dir, *row, src, len, result);
    return result;
  }
  DWORD newLength = len - srcFixed + dstFixed;
  if (row->type == kFieldByField) {
    if (read) std::memset(result, 0, row->host);
    ConvertFieldByField(dir, src, result);
  } else {
    void* p = read ? const_cast<BYTE*>(src) : static_cast<void*>(result);
    // Host padding reads as zeros, not as what the last conversion left.
    if (read) std::memset(result, 0, row->host);
    if (read)
      ODSReadMemory(&p, row->type, result, 1);
    else
      ODSWriteMemory(&p, row->type, src, 1);
  }
  VariablePart v(dir, src, len, srcFixed, result, dstFixed);
  if (!ConvertSpecialParts(v, signature, read ? result : src)) {
    NN_CORRUPT_RECORD(signature, 0, "an inner length runs past the end of the record");
    return nullptr;
  }
  v.CopyRest();
  // A read stores a changed length in the host header; a write carried the
  // canonical length in the input copy's header already. A length that does
  // not change is left where the structure put it (0x0052 has no padded
  // long header).
  if (read && newLength != len && !StoreHostLength(result, newLength)) return nullptr;
  *length = newLength;
  return result;
}

// The checks both directions share before anything is written.
bool Convertible(const void* record, WORD signature, const DWORD* length) {
  if (!length || !record) return false;
  if (*length > kMaxConvertedRecord) return false;
  if (*length < 2 || *length < HeaderSize(static_cast<const BYTE*>(record))) {
    NN_CORRUPT_RECORD(signature, 0, "record shorter than its header");
    return false;
  }
  return true;
}

}  // namespace

const RecordConversionRow* FindConversionRow(WORD signature) {
  const RowTable& table = Table();
  const std::uint8_t i = table.bySignature[signature];
  if (i == 0 || table.rows[i - 1].host == kNoHostSize) return nullptr;
  return &table.rows[i - 1];
}

WORD HostFixedSize(WORD signature, WORD length) {
  const RecordConversionRow* row = FindConversionRow(signature);
  return row ? row->host : length;
}

WORD CanonicalFixedSize(WORD signature, WORD length) {
  const RecordConversionRow* row = FindConversionRow(signature);
  return row ? row->canonical : length;
}

DWORD CanonicalRecordLength(WORD signature, DWORD hostLength) {
  const RecordConversionRow* row = FindConversionRow(signature);
  if (!row || hostLength < row->host) return hostLength;
  return hostLength - row->host + row->canonical;
}

DWORD HostRecordLength(WORD signature, DWORD canonicalLength) {
  const RecordConversionRow* row = FindConversionRow(signature);
  if (!row || canonicalLength < row->canonical) return canonicalLength;
  return canonicalLength - row->canonical + row->host;
}

BYTE* ConvertRecordFromCanonical(const void* record, WORD signature, DWORD* length, BYTE* result) {
  if (!Convertible(record, signature, length) || !result) return nullptr;
  return Convert(Direction::kRead, static_cast<const BYTE*>(record), signature, length, result);
}

BYTE* ConvertRecordToCanonical(const void* record, WORD signature, DWORD* length, BYTE* input,
                               BYTE* result) {
  if (!Convertible(record, signature, length) || !input || !result) return nullptr;
  DWORD len = *length;
  const RecordConversionRow* row = FindConversionRow(signature);
  std::memcpy(input, record, len);
  if (row && len < row->host) std::memset(input + len, 0, row->host - len);
  // The canonical length goes into the input copy's header, which the
  // write conversion then packs with the rest of the fixed part.
  if (row && len >= row->host && row->host != row->canonical &&
      !StoreHostLength(input, len - row->host + row->canonical))
    return nullptr;
  return Convert(Direction::kWrite, input, signature, length, result);
}
