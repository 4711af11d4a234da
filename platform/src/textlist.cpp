// Text lists in memory blocks (layout in textlist.h).
#include "nnotes/textlist.h"

#include "nnotes/nsfdata.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nsf_store.h"

#include <cstring>

using nn::store::GetWord;
using nn::store::PutWord;

namespace {

// The prefix is one WORD in front of the header, so each offset in a prefixed list moves by 2
// bytes. The caller's flag alone decides this; the list's own bytes are not asked.
DWORD Prefix(BOOL fPrefixDataType) { return fPrefixDataType ? 2 : 0; }

// Bytes in use by a list whose header is at `list` (after any prefix);
// 0 when the block cannot hold what it declares.
DWORD UsedSize(const BYTE* list, DWORD available) {
  if (available < 2) return 0;
  WORD count = GetWord(list);
  // Summed in 64 bits: 65535 entries of 65535 bytes come to 4294967297 with header and lengths,
  // which a DWORD would wrap to 1 and so let through.
  std::uint64_t size = 2 + 2ull * count;
  // The table of lengths must lie inside the block before the loop reads it.
  if (size > available) return 0;
  for (WORD i = 0; i < count; ++i) size += GetWord(list + 2 + 2 * i);
  return size > available ? 0 : static_cast<DWORD>(size);
}

} // namespace

// The handle is NULLHANDLE after a later failure. *retListSize counts prefix, header and lengths
// but not the room for text: 3 entries with a prefix give 2 + 2 + 6 = 10.
STATUS ListAllocate(WORD listEntries, WORD textSize, BOOL fPrefixDataType, DHANDLE* rethList,
                    void** retpList, WORD* retListSize) {
  if (rethList == nullptr) return nnstatus::kBadArgument;
  *rethList = NULLHANDLE;
  DWORD used = Prefix(fPrefixDataType) + 2 + 2u * listEntries;
  DWORD size = used + textSize;
  if (size > MAXLISTSIZE) return nnstatus::kListFull;
  DHANDLE h;
  STATUS s = OSMemAlloc(0, size, &h);
  if (s != NOERROR) return s;
  BYTE* p = static_cast<BYTE*>(OSLockObject(h));
  // Zeroed lengths make each entry an empty text, so the list can be read at once.
  std::memset(p, 0, size);
  if (fPrefixDataType) PutWord(p, TYPE_TEXT_LIST);
  PutWord(p + Prefix(fPrefixDataType), listEntries);
  *rethList = h;
  if (retListSize) *retListSize = static_cast<WORD>(used);
  // A caller that takes the pointer gets the block still locked and has to unlock it; without one
  // the lock ends here.
  if (retpList) {
    *retpList = p;
  } else {
    OSUnlockObject(h);
  }
  return NOERROR;
}

// Inserts before entryNumber; a number equal to the count appends. The block is written only after
// the new list is complete and fits.
STATUS ListAddEntry(DHANDLE hList, BOOL fPrefixDataType, WORD* listSize, WORD entryNumber,
                    const char* text, WORD textSize) {
  if (text == nullptr && textSize != 0) return nnstatus::kBadArgument;
  DWORD blockSize = 0;
  STATUS s = OSMemGetSize(hList, &blockSize);
  if (s != NOERROR) return s;
  DWORD prefix = Prefix(fPrefixDataType);
  std::vector<BYTE> list;
  {
    BYTE* p = static_cast<BYTE*>(OSLockObject(hList));
    if (p == nullptr || blockSize < prefix) return nnstatus::kInvalidHandle;
    list.assign(p, p + blockSize);
    OSUnlockObject(hList);
  }
  DWORD used = UsedSize(list.data() + prefix, blockSize - prefix);
  // Even an empty list uses 2 bytes for its count, so 0 can only mean a damaged list.
  if (used == 0) return nnstatus::kGeneralFailure;
  WORD count = GetWord(list.data() + prefix);
  if (entryNumber > count) return nnstatus::kBadArgument;
  // Adding "xyz" to an unprefixed list of "ab" and "c" gives 9 + 2 + 3 = 14 bytes.
  DWORD newUsed = prefix + used + 2 + textSize;
  if (count == 0xFFFF || newUsed > MAXLISTSIZE) return nnstatus::kListFull;

  // Rebuild: header, lengths with the new one inserted, texts likewise.
  const BYTE* lengths = list.data() + prefix + 2;
  const BYTE* texts = lengths + 2u * count;
  DWORD before = 0;
  for (WORD i = 0; i < entryNumber; ++i) before += GetWord(lengths + 2 * i);
  std::vector<BYTE> out(list.begin(), list.begin() + prefix);
  out.resize(prefix + 2);
  PutWord(out.data() + prefix, static_cast<WORD>(count + 1));
  out.insert(out.end(), lengths, lengths + 2u * entryNumber);
  out.push_back(static_cast<BYTE>(textSize));
  out.push_back(static_cast<BYTE>(textSize >> 8));
  out.insert(out.end(), lengths + 2u * entryNumber, lengths + 2u * count);
  out.insert(out.end(), texts, texts + before);
  if (textSize) out.insert(out.end(), text, text + textSize);
  // Ends at the bytes in use, so spare room behind the texts is not carried along.
  const BYTE* end = list.data() + prefix + used;
  out.insert(out.end(), texts + before, end);

  if (out.size() > blockSize) {
    s = OSMemRealloc(hList, static_cast<DWORD>(out.size()));
    if (s != NOERROR) return s;
  }
  // Locked afresh, since a reallocation may have moved the block.
  BYTE* p = static_cast<BYTE*>(OSLockObject(hList));
  std::memcpy(p, out.data(), out.size());
  OSUnlockObject(hList);
  if (listSize) *listSize = static_cast<WORD>(out.size());
  return NOERROR;
}

WORD ListGetNumEntries(const void* pList, BOOL fPrefixDataType) {
  if (pList == nullptr) return 0;
  return GetWord(static_cast<const BYTE*>(pList) + Prefix(fPrefixDataType));
}

// Entries count from 0. The text returned points into the list and has no terminator, so it needs
// its length and lives no longer than the list.
STATUS ListGetText(const void* pList, BOOL fPrefixDataType, WORD entryNumber, char** retText,
                   WORD* retTextLength) {
  if (pList == nullptr) return nnstatus::kBadArgument;
  const BYTE* list = static_cast<const BYTE*>(pList) + Prefix(fPrefixDataType);
  WORD count = GetWord(list);
  if (entryNumber >= count) return nnstatus::kNotFound;
  const BYTE* text = list + 2 + 2u * count;
  for (WORD i = 0; i < entryNumber; ++i) text += GetWord(list + 2 + 2 * i);
  if (retText) *retText = reinterpret_cast<char*>(const_cast<BYTE*>(text));
  if (retTextLength) *retTextLength = GetWord(list + 2 + 2 * entryNumber);
  return NOERROR;
}

WORD ListGetSize(const void* pList, BOOL fPrefixDataType) {
  if (pList == nullptr) return 0;
  const BYTE* list = static_cast<const BYTE*>(pList) + Prefix(fPrefixDataType);
  DWORD used = UsedSize(list, MAXLISTSIZE);
  return static_cast<WORD>(used + Prefix(fPrefixDataType));
}
