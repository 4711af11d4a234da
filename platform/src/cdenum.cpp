// The walk over the CD records of a rich-text value.
//
// Canonical form: packed, little-endian. Each record starts with one of
// three headers, told apart by the high byte of its first WORD:
//   0xFF  word header: WORD signature, WORD length      (4 bytes)
//   0x00  long header: WORD signature, DWORD length     (6 bytes)
//   else  byte header: BYTE signature, BYTE length      (2 bytes)
// The length counts the header; a record of odd length is followed by one
// pad byte. A length of 0, one shorter than its header or one that runs past
// the value ends the walk with kGeneralFailure: never a loop, never a read
// past the value.
#include "nnotes/nsfitem.h"

#include "nnotes/log.h"
#include "nnotes/status.h"
#include "nsf_store.h"

namespace {

constexpr DWORD kWordHeader = 4;
constexpr DWORD kLongHeader = 6;
constexpr DWORD kByteHeader = 2;

STATUS Corrupt(const char* check, DWORD offset, WORD signature) {
  AddInLogMessageText("Note store: rich text record 0x%04X at offset %u: %s", 0, signature, offset,
                      check);
  return nnstatus::kGeneralFailure;
}

} // namespace

namespace nn {

STATUS EnumCompositeRecords(const void* records, DWORD length, ActionRoutinePtr proc, void* context) {
  if (proc == nullptr || (records == nullptr && length != 0)) return nnstatus::kBadArgument;
  const BYTE* base = static_cast<const BYTE*>(records);
  DWORD pos = 0;
  // A lone trailing byte is the pad of the last record.
  while (length - pos >= 2) {
    const BYTE* p = base + pos;
    WORD word = store::GetWord(p);
    BYTE high = static_cast<BYTE>(word >> 8);
    DWORD header;
    DWORD recordLength;
    WORD type;
    if (high == 0xFF) {
      header = kWordHeader;
      if (length - pos < header) return Corrupt("header past the end", pos, word);
      recordLength = store::GetWord(p + 2);
      type = word;
    } else if (high == 0x00) {
      header = kLongHeader;
      if (length - pos < header) return Corrupt("header past the end", pos, word);
      recordLength = store::GetDword(p + 2);
      type = word & 0xFF;
    } else {
      header = kByteHeader;
      recordLength = high;
      type = word & 0xFF;
    }
    if (recordLength == 0) return Corrupt("length 0", pos, word);
    if (recordLength < header) return Corrupt("length shorter than its header", pos, word);
    if (recordLength > length - pos) return Corrupt("length past the end of the value", pos, word);
    STATUS s = proc(reinterpret_cast<char*>(const_cast<BYTE*>(p)), type, recordLength, context);
    if (s != NOERROR) return s;
    pos += recordLength;
    if ((recordLength & 1) != 0 && pos < length) ++pos;
  }
  return NOERROR;
}

DWORD CdFileRecordsStart(const void* bytes, DWORD length) {
  if (bytes == nullptr || length < 2) return 0;
  return store::GetWord(static_cast<const BYTE*>(bytes)) == TYPE_COMPOSITE ? 2 : 0;
}

} // namespace nn

STATUS EnumCompositeBuffer(BLOCKID value, DWORD valueLength, ActionRoutinePtr proc, void* context) {
  const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
  if (p == nullptr) return nnstatus::kInvalidHandle;
  STATUS s;
  if (valueLength < 2 || nn::store::GetWord(p) != TYPE_COMPOSITE) {
    AddInLogMessageText("Note store: value of %u bytes is not rich text", 0, valueLength);
    s = nnstatus::kGeneralFailure;
  } else {
    s = nn::EnumCompositeRecords(p + 2, valueLength - 2, proc, context);
  }
  OSUnlockBlock(value);
  return s;
}
