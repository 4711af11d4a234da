// Text lists in memory blocks: the value of a TYPE_TEXT_LIST item.
//
// Layout (canonical form: packed, little-endian), optionally preceded by the
// type word TYPE_TEXT_LIST when fPrefixDataType is set:
//   LIST.ListEntries   WORD   entry count
//   lengths            WORD[] byte length of each entry
//   texts              bytes  the entries, back to back, no terminators
// A list lives in one memory block whose size fits in a WORD, so a list that
// would pass 65535 bytes is full.
#pragma once

#include "nnotes/global.h"

// Largest list block, in bytes (the list size travels in a WORD).
constexpr DWORD MAXLISTSIZE = 0xFFFF;

extern "C" {
// A list of listEntries empty entries with room for textSize more bytes.
// *retpList is the locked block (unlock with OSUnlockObject); *retListSize
// the bytes in use.
NN_EXPORT STATUS ListAllocate(WORD listEntries, WORD textSize, BOOL fPrefixDataType,
                              DHANDLE* rethList, void** retpList, WORD* retListSize);
// Inserts an entry at entryNumber (0-based, at most the count). The block
// grows as needed; kListFull when the list would pass MAXLISTSIZE.
// *listSize is the size in use, updated. The block must be unlocked.
NN_EXPORT STATUS ListAddEntry(DHANDLE hList, BOOL fPrefixDataType, WORD* listSize,
                              WORD entryNumber, const char* text, WORD textSize);
NN_EXPORT WORD ListGetNumEntries(const void* pList, BOOL fPrefixDataType);
// Address and length of an entry inside the list; kNotFound past the end.
NN_EXPORT STATUS ListGetText(const void* pList, BOOL fPrefixDataType, WORD entryNumber,
                             char** retText, WORD* retTextLength);
// Size in bytes of a list in memory.
NN_EXPORT WORD ListGetSize(const void* pList, BOOL fPrefixDataType);
}
