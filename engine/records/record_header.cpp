// Record headers of canonical rich text, the record walk's checks and the
// corrupt-record report.
#include "records/record_header.h"

#include "session/messages.h"

#include "nnotes/log.h"
#include "nnotes/ods.h"
#include "nnotes/status.h"

#include <cstring>

namespace {

// Built byte by byte, so the result does not depend on the machine's byte order or on alignment:
// bytes 61 00 give 0x0061.
WORD ReadWord(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

}  // namespace

STATUS ZeroRecordHeader(DWORD length, WORD signature) {
  if (JournalDebugLevel > 2) {
    AddInLogMessageText("GSBR - Error: record_length=%ld record_type=%ld", NOERROR,
                        static_cast<long>(length), static_cast<long>(signature));
  }
  // WalkRecords takes this status as the normal end of the records, not as a failure.
  return nnstatus::kNotFound;
}

STATUS ReportCorruptRecord(const char* file, int line, WORD signature, DWORD offset,
                           const char* problem) {
  const char* base = std::strrchr(file, '/');
  AddInLogMessageText("Larim: Corrupt record skipped (%s:%d): signature 0x%04X at offset %lu: %s",
                      NOERROR, base != nullptr ? base + 1 : file, line, signature,
                      static_cast<unsigned long>(offset), problem);
  return nnstatus::kGeneralFailure;
}

// The caller must leave at least two bytes at offset, as the loop in WalkRecords does; the first
// word is read unchecked.
STATUS CheckNextRecord(const BYTE* data, DWORD length, DWORD offset, RecordView* out) {
  DWORD left = length - offset;
  const BYTE* p = data + offset;
  WORD word = ReadWord(p);
  // Zero bytes after the last record are padding, not a record.
  if (word == 0) return nnstatus::kNotFound;
  DWORD headerSize = RecordHeaderSize(word);
  // This must come before ReadRecordHeader, which reads up to six bytes without knowing where the
  // value ends.
  if (left < headerSize)
    return NN_CORRUPT_RECORD(word, offset, "header cut off by the end of the value");
  DWORD recordLength = 0;
  WORD signature = 0;
  STATUS s = ReadRecordHeader(p, &recordLength, &signature);
  if (s != NOERROR) return s;
  // A first word of 0x0181 means a two-byte header but a length of 1, so it is rejected here.
  if (recordLength < headerSize)
    return NN_CORRUPT_RECORD(signature, offset, "length shorter than its header");
  // Comparing with the bytes left, not adding to offset, keeps a huge double-word length from
  // wrapping past the check.
  if (recordLength > left)
    return NN_CORRUPT_RECORD(signature, offset, "length past the end of the value");
  *out = RecordView{p, recordLength, signature, offset};
  return NOERROR;
}
