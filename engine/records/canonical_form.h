// Canonical and host form of rich-text records: which platform structure
// converts each record signature, how the record length follows the fixed
// part, and the conversions themselves on caller-given buffers. The
// NurvoRTItem conversion methods wrap these with the item's work buffers;
// nothing else in the engine converts records.
//
// A record is a fixed part (the structure its signature names, header
// included) and a variable part (texts, further structures, data). Fixed
// parts may be larger in host form (natural alignment) than in canonical
// form (packed, little-endian); variable parts are the same bytes in both,
// except for a few words and double words that are moved one by one.
#pragma once

#include "nnotes/global.h"
#include "records/record_header.h"
#include "session/short_moves.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Records longer than this are not converted (the work buffers' payload).
constexpr DWORD kMaxConvertedRecord = 64382;
// Size of each of the two conversion work buffers of an item.
constexpr DWORD kConversionBufferSize = 65406;

// One field, or a run of fields back to back in both forms, of a fixed
// part: where its bytes lie in canonical and in host form.
struct ConversionSpan {
  WORD canonical;
  WORD host;
  WORD size;
};

// One row of the conversion table: a signature (whole word for word
// headers, low byte otherwise), its platform structure type, and the host
// size of its fixed part.
struct RecordConversionRow {
  WORD signature;
  WORD type;
  WORD host;
  WORD canonical;  // the platform's length of the type
  // The fixed part has no padding in host form, so on this little-endian
  // host both forms of the fixed part are the same bytes; with no special
  // variable part either, a whole record of at least its fixed size is
  // copied as it stands.
  bool sameBytes;
  // The fixed part's canonical bytes in order, each run taken from its host
  // place: what the platform's structure writer does to a whole fixed
  // part, learnt from it once, so a write moves the runs without a call.
  // spanCount 0: no such program (the writer is called).
  BYTE spanCount;
  // Which of the table's byte masks a read takes (ReadWholeByMasks), or
  // kNoMasks.
  WORD masks;
  const ConversionSpan* spans;
  // The platform's structure reader moves the same runs back (host padding
  // zero), so a read moves them without a call too.
  bool spansRead;
  // Written by the runs alone: the variable part has no values moved one by
  // one (or only values at fixed places that the platform writes as they
  // stand: 0xFF82, 0x00A6), so a whole record is its fixed part moved run by
  // run and the rest copied as it stands (WriteWholeBySpans).
  bool spansWhole;
  // Read by the runs alone, as spansWhole is written by them: a whole
  // stored record is its fixed part moved back run by run (host padding
  // zero) and the rest copied as it stands (ReadWholeBySpans).
  bool spansWholeRead;
};

// Copies n bytes of a record or of a run of its fields. Most are a few
// bytes long: those up to 32 bytes move through registers rather than a
// call (MoveShortBytes).
inline void MoveRecordBytes(BYTE* to, const BYTE* from, std::size_t n) { MoveShortBytes(to, from, n); }

// Writes length into the header of a record in host form (the long
// header's length at offset 4) or in canonical form (at offset 2), whose
// second byte is high. False when a byte header cannot hold it.
inline bool StoreRecordLengthAfter(BYTE* record, BYTE high, DWORD length, bool host) {
  if (high == 0xFF) {
    const auto w = static_cast<WORD>(length);
    std::memcpy(record + 2, &w, 2);
    return true;
  }
  if (high == 0) {
    std::memcpy(record + (host ? 4 : 2), &length, 4);
    return true;
  }
  if (length > 0xFF) return false;
  record[1] = static_cast<BYTE>(length);
  return true;
}
// The same, the second byte read from the record.
inline bool StoreRecordLength(BYTE* record, DWORD length, bool host) {
  return StoreRecordLengthAfter(record, record[1], length, host);
}

// A whole record (length at least the host fixed size hostFixed) written
// by its runs into canonical form at result: the fixed part moved run by
// run (canonicalFixed bytes), the variable part copied, the new length put
// in the header. The canonical length, or 0 when a byte header cannot hold
// it.
inline DWORD WriteRunsAndRest(const ConversionSpan* spans, std::size_t spanCount, DWORD hostFixed,
                              DWORD canonicalFixed, const BYTE* record, DWORD length, BYTE* result) {
  for (const ConversionSpan* s = spans; s != spans + spanCount; ++s)
    MoveRecordBytes(result + s->canonical, record + s->host, s->size);
  MoveRecordBytes(result + canonicalFixed, record + hostFixed, length - hostFixed);
  const DWORD converted = length - hostFixed + canonicalFixed;
  if (converted != length && !StoreRecordLength(result, converted, false)) return 0;
  return converted;
}

// The same for a row written by its runs (spansWhole).
inline DWORD WriteWholeBySpans(const RecordConversionRow& row, const BYTE* record, DWORD length,
                               BYTE* result) {
  return WriteRunsAndRest(row.spans, row.spanCount, row.host, row.canonical, record, length, result);
}

// The runs moved backwards: a canonical fixed part into its host form, host
// padding zero.
inline void ReadBySpans(const RecordConversionRow& row, const BYTE* canonical, BYTE* host) {
  std::memset(host, 0, row.host);
  for (const ConversionSpan* s = row.spans; s != row.spans + row.spanCount; ++s)
    MoveRecordBytes(host + s->host, canonical + s->canonical, s->size);
}

// A whole stored record (length at least the canonical fixed size) of a row
// read by its runs (spansWholeRead) into host form at result: the fixed part
// moved back run by run, the variable part copied, the new length put in
// the header. The host length, or 0 when a byte header cannot hold it.
inline DWORD ReadWholeBySpans(const RecordConversionRow& row, const BYTE* record, DWORD length,
                              BYTE* result) {
  ReadBySpans(row, record, result);
  MoveRecordBytes(result + row.host, record + row.canonical, length - row.canonical);
  const DWORD converted = length - row.canonical + row.host;
  if (converted != length && !StoreRecordLength(result, converted, true)) return 0;
  return converted;
}

// A fixed part whose runs lie in the same order in both forms is its
// canonical bytes spread over its host places, the padding zero: 64 host
// bytes at a time, a bit set for each byte a run fills (and for each byte
// past the fixed part), one byte expand reads a piece. Rows read by their
// runs alone, with fixed parts up to kMaskedFixedPart host bytes, have
// masks where the CPU has the byte expand (CpuHasAvx512ByteCompress).
constexpr DWORD kMaskedFixedPart = 256;
constexpr WORD kNoMasks = 0xFFFF;
// ReadWholeBySpans by the row's masks (a row without masks is read by its
// runs).
DWORD ReadWholeByMasks(const RecordConversionRow& row, const BYTE* record, DWORD length, BYTE* result);

// A record of length bytes holds the whole header its first word announces.
inline bool HeaderIsWhole(const void* record, DWORD length) {
  if (length < 2) return false;
  WORD first;
  std::memcpy(&first, record, 2);
  return length >= RecordHeaderSize(first);
}

// The row of a signature, or null when records of it are copied unchanged.
// 0xFF87 and 0xFF88 have structure types but no host size; they are copied
// unchanged both ways so that their length stays consistent.
const RecordConversionRow* FindConversionRow(WORD signature);

// Place of a signature in the tables by signature: byte and long header
// signatures are below 0x100, word header ones 0xFFxx; every other
// signature shares the last place, which has no row.
constexpr std::size_t kConversionPlaces = 513;
inline std::size_t ConversionPlace(WORD signature) {
  // Without a branch (byte and word header records alternate in an item):
  // the high byte plus one is 0 or 1 in its low byte for 0xFF and 0, and
  // the place is then the low byte, +0x100 for 0xFFxx.
  const unsigned high = signature >> 8u;
  const unsigned mask = 0u - unsigned{((high + 1u) & 0xFEu) == 0};
  constexpr unsigned kNone = kConversionPlaces - 1;
  return kNone ^ (((signature & 0x1FFu) ^ kNone) & mask);
}

// The index FindConversionRow looks in, for loops that look up many
// records: ConversionRowIn(index, signature) gives the same row.
using ConversionRowIndex = const RecordConversionRow* const*;
ConversionRowIndex ConversionRows();
inline const RecordConversionRow* ConversionRowIn(ConversionRowIndex index, WORD signature) {
  return index[ConversionPlace(signature)];
}

// How a save writes a whole record (length at least host, header whole) of
// one signature into canonical form: copied as it stands (no row, or the
// same bytes in both forms), or written by its row's runs (spansWhole), in
// one entry so that the save's loop looks up one place per record. Every
// other record (shorter than its fixed part, too long, or of a row that
// needs the full conversion) takes ConvertRowToCanonical.
enum : BYTE { kWriteAsItStands, kWriteBySpans, kWriteInFull };
struct RecordWriteStep {
  WORD host;      // host fixed size
  WORD shrink;    // host fixed size less canonical (kWriteBySpans)
  BYTE kind;
  BYTE spanCount;
  const ConversionSpan* spans;
};
// The steps by ConversionPlace.
const RecordWriteStep* RecordWriteSteps();
inline DWORD WriteWholeBySpans(const RecordWriteStep& step, const BYTE* record, DWORD length,
                               BYTE* result) {
  return WriteRunsAndRest(step.spans, step.spanCount, step.host, step.host - step.shrink, record,
                          length, result);
}

// Host and canonical sizes of a signature's fixed part; the given length
// for a signature without a row.
WORD HostFixedSize(WORD signature, WORD length);
WORD CanonicalFixedSize(WORD signature, WORD length);

// The length a record of host length hostLength has in canonical form (and
// the mirror). A record shorter than its fixed part (an older, shorter
// version of the structure) keeps its length.
DWORD CanonicalRecordLength(WORD signature, DWORD hostLength);
DWORD HostRecordLength(WORD signature, DWORD canonicalLength);
// The same for the row of the record's signature (null: the length kept).
inline DWORD CanonicalLengthOfRow(const RecordConversionRow* row, DWORD hostLength) {
  if (!row || hostLength < row->host) return hostLength;
  return hostLength - row->host + row->canonical;
}
inline DWORD HostLengthOfRow(const RecordConversionRow* row, DWORD canonicalLength) {
  if (!row || canonicalLength < row->canonical) return canonicalLength;
  return canonicalLength - row->canonical + row->host;
}

// Converts one record. record holds *length bytes; the result goes to
// result (kConversionBufferSize bytes), and for a write also through input
// (the same size, a scratch copy of the host record). *length becomes the
// converted length. Returns result, or null (and changes nothing) for a
// null length, a record above kMaxConvertedRecord bytes, one shorter than
// its header, one whose inner lengths run past its end (logged as corrupt),
// or a byte-header record that would outgrow its length byte.
//
// A record shorter than its fixed part converts the fields wholly present;
// the rest of the host fixed part reads as zeros (the result holds at least
// the host fixed size), and the length is kept.
BYTE* ConvertRecordFromCanonical(const void* record, WORD signature, DWORD* length, BYTE* result);
BYTE* ConvertRecordToCanonical(const void* record, WORD signature, DWORD* length, BYTE* input,
                               BYTE* result);

// The same conversions for callers that found the signature's row once
// (FindConversionRow; null for a record copied unchanged) and convert
// straight into the record's new place. result needs room only for the
// converted record: HostLengthOfRow bytes, and at least the host fixed
// size, for a read; CanonicalLengthOfRow bytes for a write. No input copy
// is needed. readable: the bytes record holds, when more than *length (a
// short record's host fields can sit past its length); 0 for *length.
BYTE* ConvertRowFromCanonicalInFull(const RecordConversionRow* row, const void* record,
                                    WORD signature, DWORD* length, BYTE* result);
inline BYTE* ConvertRowFromCanonical(const RecordConversionRow* row, const void* record,
                                     WORD signature, DWORD* length, BYTE* result) {
  // A whole record of a row read by its runs, of a sound length, is read
  // here; the rest, and every refusal with its log line, go through the full
  // conversion.
  if (row && row->spansWholeRead && length && record && result && *length >= row->canonical &&
      *length <= kMaxConvertedRecord && HeaderIsWhole(record, *length)) {
    const BYTE* from = static_cast<const BYTE*>(record);
    const DWORD converted = row->masks != kNoMasks ? ReadWholeByMasks(*row, from, *length, result)
                                                   : ReadWholeBySpans(*row, from, *length, result);
    if (converted == 0) return nullptr;
    *length = converted;
    return result;
  }
  return ConvertRowFromCanonicalInFull(row, record, signature, length, result);
}
BYTE* ConvertRowToCanonicalInFull(const RecordConversionRow* row, const void* record,
                                  WORD signature, DWORD* length, BYTE* result, DWORD readable);
inline BYTE* ConvertRowToCanonical(const RecordConversionRow* row, const void* record, WORD signature,
                                   DWORD* length, BYTE* result, DWORD readable = 0) {
  // Most records of an item are the same bytes in both forms, and most of
  // the others have padded fixed parts written by their runs: a whole one of
  // a sound length is converted here; the rest, and every refusal with its
  // log line, go through the full conversion.
  if (length && record && result && *length <= kMaxConvertedRecord) {
    if (HeaderIsWhole(record, *length)) {
      const BYTE* from = static_cast<const BYTE*>(record);
      if (!row || (row->sameBytes && *length >= row->host)) {
        MoveRecordBytes(result, from, *length);
        return result;
      }
      if (row->spansWhole && *length >= row->host) {
        const DWORD converted = WriteWholeBySpans(*row, from, *length, result);
        if (converted == 0) return nullptr;
        *length = converted;
        return result;
      }
    }
  }
  return ConvertRowToCanonicalInFull(row, record, signature, length, result, readable);
}
