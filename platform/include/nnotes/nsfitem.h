// Items of a note: lookup and walks, append and delete, copy, scan, typed
// set and get, conversion to text, and the walk over the CD records of a
// rich-text value.
//
// Item names match without regard to ASCII case. Several items of one name
// may exist and keep their order. Lookups answer 0 while an item is found
// and kNotFound (546) at the end; they never answer kMoreItems (772).
#pragma once

#include "nnotes/global.h"
#include "nnotes/nsfdata.h"

// Pass as a name length to mean "the name is zero-terminated".
constexpr WORD MAXWORD = 0xFFFF;

// Called for each item by NSFItemScan; a non-zero result stops the scan and
// is returned. value points at the type word; valueLength counts it.
using NSFITEMSCANPROC = STATUS (*)(WORD spare, WORD itemFlags, char* name, WORD nameLength,
                                   void* value, DWORD valueLength, void* context);

// Called for each CD record by EnumCompositeBuffer: record points at the
// record's header; recordType is the whole signature word for word headers
// (0xFF00-0xFFFF), else its low byte; recordLength counts the header. A
// non-zero result stops the walk and is returned.
using ActionRoutinePtr = STATUS (*)(char* record, WORD recordType, DWORD recordLength,
                                    void* context);

extern "C" {
// First item of a name (name null or nameLength 0: of any name). Any out
// argument may be null; the value block starts with the type word.
NN_EXPORT STATUS NSFItemInfo(NOTEHANDLE hNote, const char* name, WORD nameLength,
                             BLOCKID* retItem, WORD* retDataType, BLOCKID* retValue,
                             DWORD* retValueLength);
// The item after prevItem of that name (or of any name).
NN_EXPORT STATUS NSFItemInfoNext(NOTEHANDLE hNote, BLOCKID prevItem, const char* name,
                                 WORD nameLength, BLOCKID* retItem, WORD* retDataType,
                                 BLOCKID* retValue, DWORD* retValueLength);
// Flags of an item block.
NN_EXPORT STATUS NSFItemQuery(NOTEHANDLE hNote, BLOCKID item, char* retName, WORD nameMax,
                              WORD* retNameLength, WORD* retFlags, WORD* retDataType);
NN_EXPORT BOOL NSFItemIsPresent(NOTEHANDLE hNote, const char* name, WORD nameLength);

// Appends an item whose data (without the type word) is value.
NN_EXPORT STATUS NSFItemAppend(NOTEHANDLE hNote, WORD flags, const char* name,
                               WORD nameLength, WORD dataType, const void* value,
                               DWORD valueLength);
// Appends an item whose value (type word first) is in a memory block
// (value.pool a handle from OSMemAlloc, block NULLBLOCK). With dealloc the
// block passes to the note: it is freed once the item holds the value.
NN_EXPORT STATUS NSFItemAppendObject(NOTEHANDLE hNote, WORD flags, const char* name,
                                     WORD nameLength, BLOCKID value, DWORD valueLength,
                                     BOOL dealloc);
// Deletes every item of the name; kNotFound when there was none.
NN_EXPORT STATUS NSFItemDelete(NOTEHANDLE hNote, const char* name, WORD nameLength);
NN_EXPORT STATUS NSFItemDeleteByBLOCKID(NOTEHANDLE hNote, BLOCKID item);
// Appends to hNote a copy of an item of any note (name, flags, value).
NN_EXPORT STATUS NSFItemCopy(NOTEHANDLE hNote, BLOCKID item);
NN_EXPORT STATUS NSFItemScan(NOTEHANDLE hNote, NSFITEMSCANPROC proc, void* context);

// Replace every item of the name by one summary item of the type.
NN_EXPORT STATUS NSFItemSetText(NOTEHANDLE hNote, const char* name, const char* text,
                                WORD textLength);
NN_EXPORT STATUS NSFItemSetTextSummary(NOTEHANDLE hNote, const char* name,
                                       const char* text, WORD textLength, BOOL summary);
NN_EXPORT STATUS NSFItemSetNumber(NOTEHANDLE hNote, const char* name, const NUMBER* number);
NN_EXPORT STATUS NSFItemSetTime(NOTEHANDLE hNote, const char* name, const TIMEDATE* time);
// Adds text as the last entry of a text-list item (created when absent;
// a text item becomes a one-entry list first). Without allowDuplicates an
// entry already in the list (exact bytes) is not added again.
NN_EXPORT STATUS NSFItemAppendTextList(NOTEHANDLE hNote, const char* name, const char* text,
                                       WORD textLength, BOOL allowDuplicates);

// Text of a text item, or the first entry of a text list, into buffer of
// bufferLength bytes (cut, terminated). Returns the length (0 when absent).
NN_EXPORT WORD NSFItemGetText(NOTEHANDLE hNote, const char* name, char* buffer,
                              WORD bufferLength);
// First number of a number item / list. FALSE when absent or not a number.
NN_EXPORT BOOL NSFItemGetNumber(NOTEHANDLE hNote, const char* name, NUMBER* retNumber);
NN_EXPORT BOOL NSFItemGetTime(NOTEHANDLE hNote, const char* name, TIMEDATE* retTime);
// Entries of a text list (1 for a text item, 0 when absent).
NN_EXPORT WORD NSFItemGetTextListEntries(NOTEHANDLE hNote, const char* name);
NN_EXPORT WORD NSFItemGetTextListEntry(NOTEHANDLE hNote, const char* name, WORD entry,
                                       char* buffer, WORD bufferLength);
// Value of the first item of the name as text, entries joined by the
// separator: texts as they stand, numbers "%g", times through
// ConvertTIMEDATEToText. At most bufferLength-1 bytes (cut on a character
// boundary) and a terminator. Returns the length; 0 when absent.
NN_EXPORT WORD NSFItemConvertToText(NOTEHANDLE hNote, const char* name, char* buffer,
                                    WORD bufferLength, char separator);
// The same for a value (type word first) that is not in a note.
NN_EXPORT WORD ConvertItemToText(BLOCKID value, DWORD valueLength, const char* separator,
                                 WORD maxLength, char* buffer, WORD bufferLength,
                                 BOOL stripTabs);

// Walks the CD records of a rich-text value (type word TYPE_COMPOSITE
// first). A record length of 0, shorter than its header or past the end of
// the value ends the walk with kGeneralFailure and a log line.
NN_EXPORT STATUS EnumCompositeBuffer(BLOCKID value, DWORD valueLength,
                                     ActionRoutinePtr proc, void* context);
}

namespace nn {
// The same walk over bytes in memory (records only, no type word).
NN_EXPORT STATUS EnumCompositeRecords(const void* records, DWORD length,
                                      ActionRoutinePtr proc, void* context);

// A .CD file holds either the records alone, as an item stores them after
// its type word, or the composite type word and then the records, as an
// item's export writes them. Where the records start: 2 when the bytes open
// with the word 1, else 0. No record has signature 1, so that word starts
// no record and the first word tells the two forms apart.
NN_EXPORT DWORD CdFileRecordsStart(const void* bytes, DWORD length);
} // namespace nn
