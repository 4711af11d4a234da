// The record writer: every rich-text record a pass produces while it
// rewrites an item goes through WriteCDRecord, which normalises it
// (paragraph-style ids, cell rows, lengths, cell margins and borders),
// checks it against the structure written so far (tables, cells, hotspots,
// layout regions) and appends it to the item's output record list; while
// an HTML import collects records, they are handed to its list unchecked.
// The builders below make fixed-layout records and write them through it.
//
// Records are passed in host form, header included: (bytes, signature as
// the record list stores it, whole length). Structure errors return 1027
// and set the writer's error number to 20022.
#pragma once

#include "nnotes/global.h"

struct RecordWriterState;
class LSXLsiSession;

// The longest record the writer takes (its working copy).
constexpr DWORD kMaxWriterRecord = 65406;
// Engine error number of a structure error.
constexpr WORD kWriterStructureError = 20022;
// Pending paragraph definitions the session queues at most.
constexpr DWORD kMaxPendingPabDefs = 1000;

STATUS WriteCDRecord(const void* record, WORD signature, DWORD length, RecordWriterState* writer);

STATUS WriteBeginRecord(WORD enclosed, WORD version, RecordWriterState* writer);
STATUS WriteEndRecord(WORD enclosed, WORD version, RecordWriterState* writer);
// An 8-byte byte-header record {signature, 8, flags | 0x0001, red, green,
// blue, 0}; colour is 0x00BBGGRR.
STATUS WriteColorRecord(WORD signature, DWORD colour, WORD flags, RecordWriterState* writer);
// A text record of count characters; its first 8 bytes from header, or face
// 1, size 10 without one. 263 when no block can be had.
STATUS WriteTextRecord(const char* text, WORD count, const void* header, RecordWriterState* writer);
// The 140-byte tab label record 0xFFE3: the label (at most 127 characters,
// NUL-terminated) at offset 4, the flags at offset 138.
STATUS WriteTabLabelRecord(WORD flags, const char* label, WORD length, RecordWriterState* writer);
// A 20-byte byte-header record {signature, 20, 2, 0x83, 0, 0L, value1, value2}.
STATUS WriteTwoValueRecord(WORD signature, DWORD value1, DWORD value2, RecordWriterState* writer);

// A record held back by a chunk operation to be written around new text.
struct PendingRecord {
  WORD Signature;
  DWORD Length;
  const BYTE* Data;
  PendingRecord* Next;
};

// Writes the pending records up to the first text or END record, that
// record, and, when a BEGIN was among the first ones and the stop was a text
// record, the following non-text records through the first END. The status
// of the last write; 0 for an empty list.
STATUS FlushPendingRecords(const PendingRecord* pending, RecordWriterState* writer);
// The same, with a new text record of count characters written in place of
// the list's text records (none of which is written).
STATUS WriteTextWithPendingRecords(const char* text, WORD count, const void* header,
                                   const PendingRecord* pending, RecordWriterState* writer);

// The session's pending paragraph definitions: queued by the chunk
// operations, released by the writer. Queue copies the record (0xFF82, host
// form) into a pool block; 263 without memory, 1027 when 1000 are queued.
STATUS QueuePendingPabDefinition(LSXLsiSession* session, const void* record, DWORD length);
void ClearPendingPabDefinitions(LSXLsiSession* session);

// Process-wide: the signature of the last record that reached an output list.
WORD LastWrittenSignature();
