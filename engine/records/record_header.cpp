// Record headers of canonical rich text, the record walk's checks and the
// corrupt-record report.
#include "records/record_header.h"

#include "session/messages.h"

#include "nnotes/log.h"
#include "nnotes/ods.h"
#include "nnotes/status.h"

#include <cstring>

namespace {

WORD ReadWord(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

DWORD ReadDword(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

}  // namespace

DWORD RecordHeaderSize(WORD signatureWord) {
  BYTE high = static_cast<BYTE>(signatureWord >> 8);
  if (high == 0) return 6;
  if (high == 0xFF) return 4;
  return 2;
}

STATUS ReadRecordHeader(const void* record, DWORD* length, WORD* signature) {
  const BYTE* p = static_cast<const BYTE*>(record);
  WORD word = ReadWord(p);
  BYTE high = static_cast<BYTE>(word >> 8);
  DWORD len = 0;
  WORD sig = word;
  if (high == 0) {
    len = ReadDword(p + 2);
  } else if (high == 0xFF) {
    len = ReadWord(p + 2);
  } else {
    len = high;
    sig = static_cast<WORD>(word & 0xFF);
  }
  if (len == 0 || sig == 0) {
    if (JournalDebugLevel > 2) {
      AddInLogMessageText("GSBR - Error: record_length=%ld record_type=%ld", NOERROR,
                          static_cast<long>(len), static_cast<long>(sig));
    }
    return nnstatus::kNotFound;
  }
  if (length != nullptr) *length = len;
  if (signature != nullptr) *signature = sig;
  return NOERROR;
}

STATUS ReportCorruptRecord(const char* file, int line, WORD signature, DWORD offset,
                           const char* problem) {
  const char* base = std::strrchr(file, '/');
  AddInLogMessageText("Larim: Corrupt record skipped (%s:%d): signature 0x%04X at offset %lu: %s",
                      NOERROR, base != nullptr ? base + 1 : file, line, signature,
                      static_cast<unsigned long>(offset), problem);
  return nnstatus::kGeneralFailure;
}

STATUS CheckNextRecord(const BYTE* data, DWORD length, DWORD offset, RecordView* out) {
  DWORD left = length - offset;
  const BYTE* p = data + offset;
  WORD word = ReadWord(p);
  // Zero bytes after the last record are padding, not a record.
  if (word == 0) return nnstatus::kNotFound;
  DWORD headerSize = RecordHeaderSize(word);
  if (left < headerSize)
    return NN_CORRUPT_RECORD(word, offset, "header cut off by the end of the value");
  DWORD recordLength = 0;
  WORD signature = 0;
  STATUS s = ReadRecordHeader(p, &recordLength, &signature);
  if (s != NOERROR) return s;
  if (recordLength < headerSize)
    return NN_CORRUPT_RECORD(signature, offset, "length shorter than its header");
  if (recordLength > left)
    return NN_CORRUPT_RECORD(signature, offset, "length past the end of the value");
  *out = RecordView{p, recordLength, signature, offset};
  return NOERROR;
}
