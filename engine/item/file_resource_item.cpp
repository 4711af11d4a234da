// File-resource items and the header and footer items of a note.
//
// A file resource's item value (canonical form: packed, little-endian):
//   WORD   data type 1 (rich text)
//   CDFILEHEADER  signature 0x0061, long header, 24 bytes fixed:
//     +0 WORD signature  +2 DWORD record length (24 + extension, + 1 when
//     the extension's length is odd)  +6 WORD extension length  +8 DWORD
//     file size  +12 DWORD segment count  +16 DWORD flags 0  +20 DWORD 0;
//     then the extension without terminator, padded to even
//   CDFILESEGMENT per 10240 bytes of data, 18 bytes fixed:
//     +0 WORD signature 0x0060  +2 DWORD record length (18 + data size)
//     +6 WORD data size  +8 WORD segment size (data size rounded up to even)
//     +10 DWORD flags 0  +14 DWORD 0; then the data, padded to even
//
// The header or footer item holds one CDHEADER record (signature 0xFF8E,
// word header, 43 bytes fixed): +4 BYTE pitch and family 0x20, +5 face name
// (32 bytes, zero-terminated), +37 DWORD font id, +41 WORD text length with
// its zero, then the text and its zero; the value is padded to even.
#include "NurvoRTItem.h"

#include "item/item_backup.h"
#include "session/memory_pool.h"

#include "nnotes/cdrecords.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "records/signatures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace cdsig;

namespace {

// Largest file a file resource holds here, and its segment size.
constexpr DWORD kMaxFileResourceData = 64382;
constexpr DWORD kFileSegmentData = 10240;
// The platform memory block the value is built in.
constexpr DWORD kFileResourceBlock = 65406;
constexpr DWORD kFileHeaderFixed = 24;
constexpr DWORD kFileSegmentFixed = 18;
// CDHEADER: the face name field and the pitch-and-family byte written.
constexpr std::size_t kHeaderFaceSize = 32;
constexpr BYTE kHeaderPitchAndFamily = 0x20;

DWORD RoundUpEven(DWORD n) { return n + (n & 1); }

void PutWord(BYTE* p, WORD w) {
  p[0] = static_cast<BYTE>(w);
  p[1] = static_cast<BYTE>(w >> 8);
}

void PutDword(BYTE* p, DWORD d) {
  PutWord(p, static_cast<WORD>(d));
  PutWord(p + 2, static_cast<WORD>(d >> 16));
}

}  // namespace

STATUS NurvoRTItem::CreateFileResourceRichTextItemFromBuffer(const char* extension, const void* data,
                                                              DWORD length) {
  if (NoteHandle == NULLHANDLE || ItemName.empty()) return nnstatus::kItemNotConnected;
  if (length > kMaxFileResourceData) return nnstatus::kNoMemory;
  if (data == nullptr && length != 0) return nnstatus::kEngineBadArgument;
  if (extension == nullptr) extension = "";
  DWORD extensionLength = static_cast<DWORD>(std::strlen(extension));
  DWORD segments = (length + kFileSegmentData - 1) / kFileSegmentData;
  DWORD headerLength = kFileHeaderFixed + RoundUpEven(extensionLength);
  // Compared part by part: nothing is added before it is known to fit.
  if (extensionLength > kFileResourceBlock ||
      headerLength > kFileResourceBlock - sizeof(WORD) - segments * kFileSegmentFixed - RoundUpEven(length)) {
    return nnstatus::kNoMemory;
  }
  DHANDLE block = NULLHANDLE;
  STATUS status = OSMemAlloc(0, kFileResourceBlock, &block);
  if (status != NOERROR) return status;
  BYTE* value = static_cast<BYTE*>(OSLockObject(block));
  if (value == nullptr) {
    OSMemFree(block);
    return nnstatus::kNoMemory;
  }
  std::memset(value, 0, kFileResourceBlock);
  BYTE* p = value;
  PutWord(p, TYPE_COMPOSITE);
  p += sizeof(WORD);
  PutWord(p, SIG_CD_FILEHEADER);
  PutDword(p + 2, kFileHeaderFixed + extensionLength + (extensionLength & 1));
  PutWord(p + 6, static_cast<WORD>(extensionLength));
  PutDword(p + 8, length);
  PutDword(p + 12, segments);
  std::memcpy(p + kFileHeaderFixed, extension, extensionLength);
  p += headerLength;
  const BYTE* source = static_cast<const BYTE*>(data);
  for (DWORD done = 0; done < length;) {
    DWORD piece = std::min(kFileSegmentData, length - done);
    PutWord(p, SIG_CD_FILESEGMENT);
    PutDword(p + 2, kFileSegmentFixed + piece);
    PutWord(p + 6, static_cast<WORD>(piece));
    PutWord(p + 8, static_cast<WORD>(RoundUpEven(piece)));
    std::memcpy(p + kFileSegmentFixed, source + done, piece);
    p += kFileSegmentFixed + RoundUpEven(piece);
    done += piece;
  }
  DWORD valueLength = static_cast<DWORD>(p - value);
  OSUnlockObject(block);

  ItemBackup backup(NoteHandle, ItemName);
  NSFItemDelete(NoteHandle, ItemName.c_str(), static_cast<WORD>(ItemName.size()));
  status = NSFItemAppendObject(NoteHandle, 0, ItemName.c_str(), static_cast<WORD>(ItemName.size()),
                               BLOCKID{block, NULLBLOCK}, valueLength, TRUE);
  if (status != NOERROR) {
    // The block stays ours when the append refused it.
    OSMemFree(block);
    backup.Restore();
    return status;
  }
  // Written once the data is there, so that the size always describes it.
  NUMBER size = length;
  return NSFItemSetNumber(NoteHandle, "$FileSize", &size);
}

STATUS NurvoRTItem::CreateFileResourceRichTextItem(const char* extension, const char* path) {
  if (path == nullptr) return nnstatus::kUnsupported;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nnstatus::kUnsupported;
  // One byte more than allowed tells a file that is too long.
  std::vector<BYTE> data(kMaxFileResourceData + 1);
  std::size_t got = 0;
  while (got < data.size()) {
    std::size_t n = std::fread(data.data() + got, 1, data.size() - got, file);
    if (n == 0) break;
    got += n;
  }
  std::fclose(file);
  if (got > kMaxFileResourceData) return nnstatus::kNoMemory;
  return CreateFileResourceRichTextItemFromBuffer(extension, data.data(), static_cast<DWORD>(got));
}

STATUS NurvoRTItem::ResetHeaderFooter(int header, const char* text, DWORD fontId, const char* faceName) {
  if (NoteHandle == NULLHANDLE) return nnstatus::kItemNotConnected;
  if (Session == nullptr) return nnstatus::kNoMemory;
  if (text == nullptr) text = "";
  if (faceName == nullptr) faceName = "";
  const DWORD fixed = CanonicalLength(kHeader, 0);
  DWORD textLength = static_cast<DWORD>(std::strlen(text));
  DWORD recordLength = fixed + textLength + 1;
  if (recordLength > 0xFFFF || fixed == 0) return nnstatus::kEngineBadArgument;
  DWORD valueLength = RoundUpEven(sizeof(WORD) + recordLength);
  BYTE* value = static_cast<BYTE*>(NurvoAlloc(Session, __LINE__, "rtitemi", valueLength, 1));
  if (value == nullptr) return nnstatus::kNoMemory;
  BYTE* r = value + sizeof(WORD);
  PutWord(value, TYPE_COMPOSITE);
  PutWord(r, kHeader);
  PutWord(r + 2, static_cast<WORD>(recordLength));
  r[4] = kHeaderPitchAndFamily;
  std::memcpy(r + 5, faceName, std::min(std::strlen(faceName), kHeaderFaceSize - 1));
  PutDword(r + 37, fontId);
  PutWord(r + 41, static_cast<WORD>(textLength + 1));
  std::memcpy(r + fixed, text, textLength);
  const char* name = header != 0 ? "$Header" : "$Footer";
  ItemBackup backup(NoteHandle, name);
  NSFItemDelete(NoteHandle, name, MAXWORD);
  STATUS status = NSFItemAppend(NoteHandle, 0, name, MAXWORD, TYPE_COMPOSITE, value + sizeof(WORD),
                                valueLength - sizeof(WORD));
  if (status != NOERROR) backup.Restore();
  NurvoDealloc(Session, value);
  return status;
}
