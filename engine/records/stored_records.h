// Stored rich-text files: rich-text records kept in an attachment (a CD
// storage attachment) instead of an item, as they arrive piece by piece
// from the platform's extraction.
//
// The file (canonical form: packed, little-endian):
//   WORD  n, the count of parts (1 to 1000)
//   WORD  length of each of the n parts, in bytes, its leading word included
//   then each part: a WORD that is not read (the part's data type), then
//   records up to the part's length.
// Records have the usual headers (records/record_header.h) and are padded
// to even lengths. A StoredRecordStream walks such a file and hands each
// whole record to its handler; only an item cut between two pieces (the
// count, the length table, a leading word or a record) is copied.
#pragma once

#include "nnotes/global.h"

#include <vector>

// Parts a stored rich-text file may have.
constexpr WORD kMaxStoredSegments = 1000;

struct StoredRecordStream;

// Receives one whole record of the file (length bytes, header included,
// checked against the header and the part). Non-zero stops the walk and
// becomes its status.
using StoredRecordHandler = STATUS (*)(StoredRecordStream* stream, const BYTE* record, WORD signature,
                                       DWORD length);

// The state of one walk. Users derive from it to carry their own state;
// the handler and the purpose are set before the first piece.
struct StoredRecordStream {
  StoredRecordHandler Handler = nullptr;
  // What the walk does, for its log lines ("Stored rich-text file not
  // <Purpose>: ...").
  const char* Purpose = "read";
  STATUS Status = NOERROR;        // the first failure; the walk stops there
  bool Done = false;              // every part walked
  std::vector<WORD> Segments;     // part lengths; known once the table is read
  WORD SegmentCount = 0;          // 0 until the count is read
  WORD SegmentIndex = 0;          // part being walked
  DWORD SegmentLeft = 0;          // bytes of it not yet walked
  bool SegmentStarts = true;      // its leading word comes next
  std::vector<BYTE> Pending;      // bytes of an item cut by the end of a piece
};

// Hands the record at *record to the handler, then steps *record past it
// (its length rounded up to even) and takes those bytes from *remaining
// and from the part's remainder, moving to the next part when 2 or fewer
// bytes of it are left. 0; 257 when the pointer or the length is missing
// or the record does not fit in *remaining; 546 (with the log line "GSBR -
// Error: record_length=... record_type=...") for a record of length or
// signature 0; else the handler's status.
STATUS TakeStoredRecord(StoredRecordStream* stream, const BYTE** record, DWORD* remaining);

// Walks the next piece of the file: 0 to go on, or the status that stops
// the walk (also kept in stream->Status): 257 (logged) for a part count of
// 0 or above 1000, or a record that passes its part; 263 (logged "Out of
// memory at %d in %s") when a cut item cannot be copied.
STATUS FeedStoredRecords(StoredRecordStream* stream, const BYTE* bytes, DWORD length);

// After the last piece: the walk's status, or 257 (logged) when the file
// ended inside a part or a record.
STATUS FinishStoredRecords(StoredRecordStream* stream);
