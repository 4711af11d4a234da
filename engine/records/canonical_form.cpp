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
#include "session/cpu_features.h"
#include "session/memory_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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
constexpr bool SignaturesIndexed() {
  for (const TableRow& r : kTable)
    if (r.signature >= 0x100 && r.signature < 0xFF00) return false;
  return true;
}
static_assert(SignaturesIndexed(), "every signature of the table has a place in the index");

constexpr std::size_t MaxHostSize() {
  std::size_t m = 0;
  for (const TableRow& r : kTable) m = r.host > m ? r.host : m;
  return m;
}
// Room for the host fixed part of a short record padded with zeros.
constexpr std::size_t kShortScratch = 512;
static_assert(MaxHostSize() <= kShortScratch, "a host fixed part fits the short-record scratch");

bool IsResource(WORD s) {
  return s == 0xFF5A || s == 0xFF5B || s == 0xFF71 || s == 0xFF78 || s == 0xFFF6;
}

// Signatures whose variable part holds values moved one by one.
bool HasSpecialParts(WORD s) { return s == 0xFF82 || s == 0x00A6 || IsResource(s); }

// Whether a whole record's variable part is copied as it stands: it holds
// no values moved one by one, or (0xFF82, 0x00A6) only simple values at
// fixed places that the platform moves as they stand in this direction. A
// resource's inner lengths are checked by the full conversion.
bool RestAsItStands(WORD s, bool valuesAsTheyStand) {
  return !HasSpecialParts(s) || (valuesAsTheyStand && !IsResource(s));
}

enum class Direction { kRead, kWrite };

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

// The variable part after the fixed part: positions in source and target,
// both bounded by the source record's end.
class VariablePart {
 public:
  // valuesSame: the simple values are the same bytes in both forms in the
  // conversion's direction (they are then copied).
  VariablePart(Direction dir, const BYTE* src, DWORD srcLength, DWORD srcAt, BYTE* dst, DWORD dstAt,
               bool valuesSame = false)
      : dir_(dir), src_(src), end_(srcLength), at_(srcAt), dst_(dst), dstAt_(dstAt),
        valuesSame_(valuesSame) {}

  DWORD Left() const { return end_ - at_; }

  // Moves count values of a simple platform type (word, double word,
  // time-date, note link), which have one size in both forms.
  void Convert(WORD type, WORD size, WORD count) {
    if (valuesSame_) {
      Copy(static_cast<DWORD>(size) * count);
      return;
    }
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
  bool valuesSame_;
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

// What the platform's structure writer makes of a whole host fixed part.
void WriteFixedPart(WORD type, const BYTE* host, BYTE* canonical) {
  if (type == kFieldByField) {
    ConvertFieldByField(Direction::kWrite, host, canonical);
    return;
  }
  void* p = canonical;
  ODSWriteMemory(&p, type, host, 1);
}

// Learns where each canonical byte of a fixed part comes from: two writes
// of host bytes marked with their offset (low byte, then high byte), then
// a third write of other bytes checked against the map. The runs of
// consecutive bytes go to out. 0 when the writer is not a plain move of
// bytes (a byte it leaves alone, or one it computes), or when there are
// more runs than room.
std::size_t LearnSpans(WORD type, WORD host, WORD canonical, ConversionSpan* out, std::size_t room) {
  BYTE in[kShortScratch];
  BYTE low[kShortScratch];
  BYTE high[kShortScratch];
  if (host > kShortScratch || canonical > kShortScratch) return 0;
  // A byte the writer does not write keeps 0xA5 in both: offset 0xA5A5,
  // past any host size.
  std::memset(low, 0xA5, canonical);
  std::memset(high, 0xA5, canonical);
  for (std::size_t i = 0; i < host; ++i) in[i] = static_cast<BYTE>(i);
  WriteFixedPart(type, in, low);
  for (std::size_t i = 0; i < host; ++i) in[i] = static_cast<BYTE>(i >> 8);
  WriteFixedPart(type, in, high);
  WORD from[kShortScratch];
  for (std::size_t j = 0; j < canonical; ++j) {
    from[j] = static_cast<WORD>(low[j] | (high[j] << 8));
    if (from[j] >= host) return 0;
  }
  for (std::size_t i = 0; i < host; ++i) in[i] = static_cast<BYTE>(i * 151 + 89);
  WriteFixedPart(type, in, low);
  for (std::size_t j = 0; j < canonical; ++j)
    if (low[j] != in[from[j]]) return 0;
  std::size_t n = 0;
  for (std::size_t j = 0; j < canonical; ++j) {
    if (n > 0 && out[n - 1].canonical + out[n - 1].size == j &&
        out[n - 1].host + out[n - 1].size == from[j]) {
      ++out[n - 1].size;
      continue;
    }
    if (n == room) return 0;
    out[n++] = {static_cast<WORD>(j), from[j], 1};
  }
  return n;
}

// The platform's structure reader agrees with the spans learnt from its
// writer: canonical fixed parts marked with their offsets (low byte, then
// high byte) read into zeros give what the spans give.
bool SpansRead(const RecordConversionRow& row) {
  if (row.spanCount == 0 || row.canonical > kShortScratch || row.host > kShortScratch) return false;
  BYTE in[kShortScratch];
  BYTE platform[kShortScratch];
  BYTE learnt[kShortScratch];
  for (int shift : {0, 8}) {
    for (std::size_t i = 0; i < row.canonical; ++i) in[i] = static_cast<BYTE>((i >> shift) + shift);
    std::memset(platform, 0, row.host);
    if (row.type == kFieldByField) {
      ConvertFieldByField(Direction::kRead, in, platform);
    } else {
      void* p = in;
      ODSReadMemory(&p, row.type, platform, 1);
    }
    ReadBySpans(row, in, learnt);
    if (std::memcmp(platform, learnt, row.host) != 0) return false;
  }
  return true;
}

// The simple values of the variable parts (word, double word, time-date,
// note link) are moved as the same bytes in the direction given.
bool ValuesAsTheyStand(Direction dir) {
  static constexpr struct {
    WORD type;
    WORD size;
  } kValues[] = {{_WORD, 2}, {_DWORD, 4}, {_TIMEDATE, 8}, {_NOTELINK, 40}};
  for (const auto& v : kValues) {
    BYTE in[40];
    BYTE out[40];
    for (std::size_t i = 0; i < v.size; ++i) in[i] = static_cast<BYTE>(i * 151 + 89);
    std::memset(out, 0xA5, v.size);
    if (dir == Direction::kRead) {
      void* p = in;
      ODSReadMemory(&p, v.type, out, 1);
    } else {
      void* p = out;
      ODSWriteMemory(&p, v.type, in, 1);
    }
    if (std::memcmp(in, out, v.size) != 0) return false;
  }
  return true;
}

// Runs a fixed part can have at most (one per byte of the largest).
constexpr std::size_t kMaxSpans = 255;

// A fixed part's masks (see kMaskedFixedPart).
struct FixedPartMasks {
  std::uint64_t kept[kMaskedFixedPart / 64];
};

// The byte masks of a row's fixed part: false when it is longer than
// kMaskedFixedPart, its runs do not fill its host places in the order of
// its canonical bytes, or its header's first two bytes move.
bool MasksOfRuns(const RecordConversionRow& row, FixedPartMasks* masks) {
  if (row.host > kMaskedFixedPart) return false;
  *masks = {};
  DWORD canonical = 0;
  DWORD host = 0;
  for (const ConversionSpan* s = row.spans; s != row.spans + row.spanCount; ++s) {
    if (s->canonical != canonical || s->host < host || s->host + s->size > row.host) return false;
    for (DWORD i = s->host; i < DWORD{s->host} + s->size; ++i) masks->kept[i / 64] |= std::uint64_t{1} << (i % 64);
    canonical += s->size;
    host = s->host + s->size;
  }
  // The ways by masks take the header's second byte from the record.
  if (canonical != row.canonical || (masks->kept[0] & 3) != 3) return false;
  // What follows the fixed part in its last piece is the rest, as it stands.
  for (DWORD i = row.host; i % 64 != 0; ++i) masks->kept[i / 64] |= std::uint64_t{1} << (i % 64);
  return true;
}

// The rows with their canonical sizes and write programs, and an index
// from each signature to its row, built once.
struct RowTable {
  RecordConversionRow rows[kRows];
  const RecordConversionRow* bySignature[kConversionPlaces];  // null for none
  RecordWriteStep writeSteps[kConversionPlaces];
  std::vector<FixedPartMasks> masks;  // by RecordConversionRow::masks
  std::vector<ConversionSpan> spans;
  bool valuesSame;  // written as they stand
  bool valuesRead;  // read as they stand
};

// The rows' masks, set while the table is built, before any row that names
// them is handed out: the reads by masks reach them without a call.
const FixedPartMasks* rowMasks = nullptr;

[[gnu::noinline]] std::unique_ptr<const RowTable> BuildTable() {
  auto t = std::make_unique<RowTable>();
  std::size_t first[kRows] = {};
  ConversionSpan learnt[kMaxSpans];
  t->valuesSame = ValuesAsTheyStand(Direction::kWrite);
  t->valuesRead = ValuesAsTheyStand(Direction::kRead);
  for (std::size_t i = 0; i < kRows; ++i) {
    const TableRow& r = kTable[i];
    const bool byField = r.type == kFieldByField;
    WORD canonical = byField ? 20 : ODSLength(r.type);
    // Field sizes are the same in both forms, so equal sizes mean no
    // padding anywhere: the same bytes. 0x0052's two words and four double
    // words have none.
    bool same = r.host != kNoHostSize && r.host == canonical &&
                (byField || nn::ODSHostLength(r.type) == r.host) && !HasSpecialParts(r.signature);
    std::size_t n = 0;
    if (r.host != kNoHostSize && !same && (byField || nn::ODSHostLength(r.type) == r.host))
      n = LearnSpans(r.type, r.host, canonical, learnt, kMaxSpans);
    first[i] = t->spans.size();
    t->spans.insert(t->spans.end(), learnt, learnt + n);
    // A whole record is its fixed part moved run by run and the rest copied.
    t->rows[i] = {r.signature, r.type, r.host, canonical, same, static_cast<BYTE>(n), kNoMasks, nullptr,
                  false, n > 0 && !byField && RestAsItStands(r.signature, t->valuesSame), false};
    if (r.host != kNoHostSize) t->bySignature[ConversionPlace(r.signature)] = &t->rows[i];
  }
  // The spans stay where they are from here on.
  for (std::size_t i = 0; i < kRows; ++i)
    if (t->rows[i].spanCount) t->rows[i].spans = t->spans.data() + first[i];
  for (RecordConversionRow& row : t->rows) {
    row.spansRead = SpansRead(row);
    // The same for reads.
    row.spansWholeRead =
        row.spansRead && row.type != kFieldByField && RestAsItStands(row.signature, t->valuesRead);
    FixedPartMasks m;
    if (row.spansWholeRead && CpuHasAvx512ByteCompress() && MasksOfRuns(row, &m)) {
      row.masks = static_cast<WORD>(t->masks.size());
      t->masks.push_back(m);
    }
  }
  rowMasks = t->masks.data();
  // A place without a row copies its records as they stand.
  for (std::size_t place = 0; place < kConversionPlaces; ++place) {
    const RecordConversionRow* row = t->bySignature[place];
    RecordWriteStep& step = t->writeSteps[place];
    step = {};
    if (!row) continue;
    step.host = row->host;
    if (row->sameBytes) continue;
    step.kind = row->spansWhole ? kWriteBySpans : kWriteInFull;
    step.shrink = static_cast<WORD>(row->host - row->canonical);
    step.spanCount = row->spanCount;
    step.spans = row->spans;
  }
  return t;
}

// Built once; owned by a static so that a library carrying the engine
// (the hook) frees it when it is unloaded.
const RowTable& Table() {
  static const std::unique_ptr<const RowTable> table = BuildTable();
  return *table;
}

// One record of a signature whose row is given (null: copied unchanged).
// A write reads a short record's host fixed part whole: the caller pads it
// with zeros to the host fixed size.
BYTE* Convert(Direction dir, const RecordConversionRow* row, const BYTE* src, WORD signature,
              DWORD* length, BYTE* result) {
  DWORD len = *length;
  if (!row) {
    MoveRecordBytes(result, src, len);
    return result;
  }
  bool read = dir == Direction::kRead;
  DWORD srcFixed = read ? row->canonical : row->host;
  DWORD dstFixed = read ? row->host : row->canonical;
  if (len < srcFixed) {
    ConvertShort(dir, *row, src, len, result);
    return result;
  }
  if (row->sameBytes) {
    MoveRecordBytes(result, src, len);
    return result;
  }
  if (!read && row->spansWhole) {
    const DWORD converted = WriteWholeBySpans(*row, src, len, result);
    if (converted == 0) return nullptr;
    *length = converted;
    return result;
  }
  DWORD newLength = len - srcFixed + dstFixed;
  if (read && row->spansRead) {
    ReadBySpans(*row, src, result);
  } else if (row->type == kFieldByField) {
    if (read) std::memset(result, 0, row->host);
    ConvertFieldByField(dir, src, result);
  } else {
    void* p = read ? const_cast<BYTE*>(src) : static_cast<void*>(result);
    // Host padding reads as zeros, not as what the last conversion left.
    if (read) std::memset(result, 0, row->host);
    if (read)
      ODSReadMemory(&p, row->type, result, 1);
    else if (row->spanCount)
      for (const ConversionSpan* s = row->spans; s != row->spans + row->spanCount; ++s)
        MoveRecordBytes(result + s->canonical, src + s->host, s->size);
    else
      ODSWriteMemory(&p, row->type, src, 1);
  }
  const bool valuesSame =
      HasSpecialParts(signature) && (read ? Table().valuesRead : Table().valuesSame);
  VariablePart v(dir, src, len, srcFixed, result, dstFixed, valuesSame);
  if (!ConvertSpecialParts(v, signature, read ? result : src)) {
    NN_CORRUPT_RECORD(signature, 0, "an inner length runs past the end of the record");
    return nullptr;
  }
  v.CopyRest();
  // The converted header gets the converted length. A length that does not
  // change is left where the structure put it (0x0052 has no padded long
  // header).
  if (newLength != len && !StoreRecordLength(result, newLength, read)) return nullptr;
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

// A write: a short record is read from a copy in scratch padded with zeros
// to its host fixed size (scratch holds at least that). What the record
// holds past its length (readable bytes) is its own: a short record read
// from storage keeps the fields it has at their host offsets, which can lie
// past its length.
BYTE* ToCanonical(const RecordConversionRow* row, const void* record, WORD signature,
                  DWORD* length, BYTE* scratch, BYTE* result, DWORD readable) {
  const BYTE* src = static_cast<const BYTE*>(record);
  DWORD len = *length;
  if (row && len < row->host) {
    DWORD have = std::min<DWORD>(std::max(len, readable), row->host);
    std::memcpy(scratch, record, have);
    std::memset(scratch + have, 0, row->host - have);
    src = scratch;
  }
  return Convert(Direction::kWrite, row, src, signature, length, result);
}

}  // namespace

const RecordConversionRow* FindConversionRow(WORD signature) {
  return ConversionRowIn(Table().bySignature, signature);
}

ConversionRowIndex ConversionRows() { return Table().bySignature; }

const RecordWriteStep* RecordWriteSteps() { return Table().writeSteps; }

#if defined(__x86_64__) && defined(__GNUC__)

// Each 64-byte piece of the host fixed part (with what of the rest shares
// its last piece) filled from the canonical bytes its mask takes, the
// padding zero; then the rest copied and the new length put in the header.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi2"))) DWORD ReadWholeByMasks(
    const RecordConversionRow& row, const BYTE* record, DWORD length, BYTE* result) {
  if (row.masks == kNoMasks) return ReadWholeBySpans(row, record, length, result);
  const std::uint64_t* kept = rowMasks[row.masks].kept;
  const DWORD converted = length - row.canonical + row.host;
  DWORD in = 0;
  DWORD out = 0;
  do {
    const DWORD left = converted - out;
    const __mmask64 have = left >= 64 ? ~__mmask64{0} : _bzhi_u64(~std::uint64_t{0}, left);
    const __mmask64 take = *kept++ & have;
    const auto n = static_cast<unsigned>(__builtin_popcountll(take));
    const __m512i bytes = _mm512_maskz_loadu_epi8(_bzhi_u64(~std::uint64_t{0}, n), record + in);
    _mm512_mask_storeu_epi8(result + out, have, _mm512_maskz_expand_epi8(take, bytes));
    in += n;
    out += 64;
  } while (out < row.host);
  if (converted > out) MoveRecordBytes(result + out, record + in, converted - out);
  // The header's second byte from the record: read back from result, it
  // would wait for the wide stores to complete.
  if (converted != length && !StoreRecordLengthAfter(result, record[1], converted, true)) return 0;
  return converted;
}

#else

DWORD ReadWholeByMasks(const RecordConversionRow& row, const BYTE* record, DWORD length, BYTE* result) {
  return ReadWholeBySpans(row, record, length, result);
}

#endif

WORD HostFixedSize(WORD signature, WORD length) {
  const RecordConversionRow* row = FindConversionRow(signature);
  return row ? row->host : length;
}

WORD CanonicalFixedSize(WORD signature, WORD length) {
  const RecordConversionRow* row = FindConversionRow(signature);
  return row ? row->canonical : length;
}

DWORD CanonicalRecordLength(WORD signature, DWORD hostLength) {
  return CanonicalLengthOfRow(FindConversionRow(signature), hostLength);
}

DWORD HostRecordLength(WORD signature, DWORD canonicalLength) {
  return HostLengthOfRow(FindConversionRow(signature), canonicalLength);
}

BYTE* ConvertRecordFromCanonical(const void* record, WORD signature, DWORD* length, BYTE* result) {
  return ConvertRowFromCanonical(FindConversionRow(signature), record, signature, length, result);
}

BYTE* ConvertRowFromCanonicalInFull(const RecordConversionRow* row, const void* record,
                                    WORD signature, DWORD* length, BYTE* result) {
  if (!Convertible(record, signature, length) || !result) return nullptr;
  return Convert(Direction::kRead, row, static_cast<const BYTE*>(record), signature, length,
                 result);
}

BYTE* ConvertRecordToCanonical(const void* record, WORD signature, DWORD* length, BYTE* input,
                               BYTE* result) {
  if (!Convertible(record, signature, length) || !input || !result) return nullptr;
  return ToCanonical(FindConversionRow(signature), record, signature, length, input, result, 0);
}

BYTE* ConvertRowToCanonicalInFull(const RecordConversionRow* row, const void* record,
                                  WORD signature, DWORD* length, BYTE* result, DWORD readable) {
  if (!Convertible(record, signature, length) || !result) return nullptr;
  BYTE scratch[kShortScratch];
  return ToCanonical(row, record, signature, length, scratch, result, readable);
}
