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

// Records longer than this are not converted (the work buffers' payload).
constexpr DWORD kMaxConvertedRecord = 64382;
// Size of each of the two conversion work buffers of an item.
constexpr DWORD kConversionBufferSize = 65406;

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
};

// The row of a signature, or null when records of it are copied unchanged.
// 0xFF87 and 0xFF88 have structure types but no host size; they are copied
// unchanged both ways so that their length stays consistent.
const RecordConversionRow* FindConversionRow(WORD signature);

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
BYTE* ConvertRowFromCanonical(const RecordConversionRow* row, const void* record, WORD signature,
                              DWORD* length, BYTE* result);
BYTE* ConvertRowToCanonical(const RecordConversionRow* row, const void* record, WORD signature,
                            DWORD* length, BYTE* result, DWORD readable = 0);
