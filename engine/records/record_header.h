// Reading the header of one canonical rich-text record, and the one place
// that reports a corrupt stored record.
//
// Header forms (canonical form: packed, little-endian):
//   offset 0  WORD  signature; its high byte says which header follows
//     high 0xFF: offset 2 WORD length           -> 4-byte header, signature the word
//     high 0x00: offset 2 DWORD length          -> 6-byte header, signature the low byte
//     otherwise: length is the high byte        -> 2-byte header, signature the low byte
// The length counts the whole record, header included.
#pragma once

#include "nnotes/global.h"
#include "nnotes/status.h"

// Header bytes by the high byte of the first word. Loops over records look
// the size up rather than branch on a form that changes record by record.
inline constexpr struct RecordHeaderSizes {
  BYTE bytes[256];
  constexpr RecordHeaderSizes() : bytes() {
    for (int high = 0; high < 256; ++high) bytes[high] = high == 0 ? 6 : high == 0xFF ? 4 : 2;
  }
} kRecordHeaderSizes;

// Bytes of the header that starts with this signature word: 2, 4 or 6.
inline DWORD RecordHeaderSize(WORD signatureWord) { return kRecordHeaderSizes.bytes[signatureWord >> 8]; }

// The answer of ReadRecordHeader to a zero length or signature: 546, with a
// log line when debugging.
STATUS ZeroRecordHeader(DWORD length, WORD signature);

// Reads the header at record. Returns 0 with both outputs set, or 546 when
// the length or the signature is 0 (outputs unchanged). The caller makes sure
// the header's bytes are there (RecordHeaderSize on the first word).
inline STATUS ReadRecordHeader(const void* record, DWORD* length, WORD* signature) {
  const BYTE* p = static_cast<const BYTE*>(record);
  const BYTE high = p[1];
  DWORD len = 0;
  WORD sig = static_cast<WORD>(p[0] | high << 8);
  if (high == 0) {
    len = static_cast<DWORD>(p[2]) | static_cast<DWORD>(p[3]) << 8 |
          static_cast<DWORD>(p[4]) << 16 | static_cast<DWORD>(p[5]) << 24;
  } else if (high == 0xFF) {
    len = static_cast<DWORD>(p[2] | p[3] << 8);
  } else {
    len = high;
    sig = p[0];
  }
  if (len == 0 || sig == 0) return ZeroRecordHeader(len, sig);
  if (length != nullptr) *length = len;
  if (signature != nullptr) *signature = sig;
  return NOERROR;
}

// Logs a corrupt stored record (where the check sits, the signature, its
// offset in the value and what is wrong) and returns 257.
STATUS ReportCorruptRecord(const char* file, int line, WORD signature, DWORD offset,
                           const char* problem);
#define NN_CORRUPT_RECORD(signature, offset, problem) \
  ReportCorruptRecord(__FILE__, __LINE__, (signature), (offset), (problem))

// One record of a value, as WalkRecords hands it on.
struct RecordView {
  const BYTE* data;  // the record, header first
  DWORD length;      // bytes of the record, header included (as declared)
  WORD signature;    // see ReadRecordHeader
  DWORD offset;      // of the record within the walked bytes
};

// Walks the records of bytes [data, data + length) in order; each record's
// declared length is checked against its header and the bytes left before
// the visitor sees it, and the walk moves on by the length rounded up to
// even. A record that breaks these checks ends the walk with 257 and a log
// line; a zero header (ReadRecordHeader's 546) ends it as the end of the
// records. visit returns non-zero to stop; that value is returned. 0 at the
// end.
template <typename Visit>
STATUS WalkRecords(const BYTE* data, DWORD length, Visit&& visit);

// The record at offset, checked as WalkRecords says: 0, 546 for a zero
// header, or 257 (logged) for a record that does not fit.
STATUS CheckNextRecord(const BYTE* data, DWORD length, DWORD offset, RecordView* out);

template <typename Visit>
STATUS WalkRecords(const BYTE* data, DWORD length, Visit&& visit) {
  DWORD offset = 0;
  // Trailing zero padding of a value is no record.
  while (length - offset >= 2) {
    RecordView record{};
    STATUS s = CheckNextRecord(data, length, offset, &record);
    if (s == nnstatus::kNotFound) return NOERROR;
    if (s != NOERROR) return s;
    s = visit(record);
    if (s != NOERROR) return s;
    DWORD step = record.length + (record.length & 1);
    offset = step >= length - offset ? length : offset + step;
  }
  return NOERROR;
}
