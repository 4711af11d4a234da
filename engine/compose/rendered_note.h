// Records of a CD-record file (what an import filter writes, or a .CD file
// given by name) appended at the record writer: the file's font table
// merged into the note's $Fonts, text records moved to the merged face ids,
// paragraph ids shifted above those of the item.
//
// .CD file (canonical form: packed, little-endian):
//   0  WORD  data type, 1 (composite)
//   2        records back to back, each starting on an even offset; a
//            record's header (2, 4 or 6 bytes, record_header.h) gives its
//            length, header included
//
// Paragraph ids shifted (host form): 0xFF82 and 0xFFBB the word at 4;
// 0x83 the word at 2; 0xBC the words at 2 and 4; 0xA6 the word at 8.
#pragma once

#include "nnotes/global.h"

#include <vector>

struct RecordWriterState;

// The engine error number of a CD-record file that cannot be read.
constexpr WORD kRenderedNoteUnreadable = 20029;
// Paragraph ids of appended records start this far above the item's
// highest (SessionGlobals::PabIdBase).
constexpr WORD kRenderedNotePabShift = 125;

// The state RenderedRecordSink works with.
struct RenderedNoteSink {
  RecordWriterState* Writer;
  WORD PabIdShift;  // added to paragraph ids; 0 none
};

// Reads the .CD file at path into bytes and checks it whole: the type word
// 1, then records whose headers and lengths fit the file. 0; otherwise
// (a file that cannot be read, a cut record, one of length 0) 20029 with a
// log line naming the file and the offset of the fault, bytes emptied.
STATUS LoadRenderedNote(const char* path, std::vector<BYTE>* bytes);

// Appends the records of a checked file's bytes: the writer's current
// paragraph definition reset to the default (id 1, margins 1440/0/1440,
// tab interval 720), the shift the session's PabIdBase + 125, then each
// record through RenderedRecordSink. The first failing record's status
// (the others are still appended).
STATUS AppendRenderedRecords(const std::vector<BYTE>& bytes, RecordWriterState* writer);

// LoadRenderedNote then AppendRenderedRecords; a file that fails the check
// appends nothing and puts 20029 into *errorNumber (may be null) unless it
// holds one already.
STATUS AppendRenderedNote(const char* path, RecordWriterState* writer, WORD* errorNumber);

// One record in canonical form: a font table (0xFF8B) is merged into the
// note's $Fonts (the merge's status), any other is converted to host form,
// its face or paragraph ids moved, and written (the writer's status).
STATUS RenderedRecordSink(const void* record, WORD signature, DWORD length, RenderedNoteSink* sink);
