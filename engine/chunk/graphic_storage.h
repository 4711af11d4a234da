// Graphics whose records are kept in an attachment of the note: a graphic
// followed by a storage link of storage type 1 names a CD storage
// attachment (a $FILE of host type 0x0800 holding a stored rich-text file,
// records/stored_records.h). Bringing it inline writes the stored records
// in place of the graphic and removes the attachment; storing does the
// reverse.
#pragma once

#include "records/stored_records.h"

#include "nnotes/global.h"

struct ChunkPassContext;
struct ItemRecords;
struct RecordNode;

// The GraphicStorage set operation ("inline" or "storage" in the pass's
// first text, compared without case) on the record at context->Cursor.
STATUS GraphicStorageStep(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);

// Writes the records stored in the note's attachment named name (matched
// as attachments are: whole, without regard to case) to the pass's output,
// converted to host form. The attachment is removed from the note once the
// pass has committed its new records (a failing pass keeps it). 0; 1028
// when no attachment has that name; 257 (logged) for a malformed file;
// else the extraction's status. node and the last argument are not read.
STATUS InlineAttachmentRecords(ChunkPassContext* context, const char* name, RecordNode* node, int unused);

// Moves the records first..last (a graphic and its image records) into a
// new CD storage attachment named "Graphic", else the first free of
// Graphic0 .. Graphic999, and writes the graphic, a storage link to it and
// a bitmap header of the image's size (or the stored one) to the pass's
// output; the records after first are marked for the walk to drop. 263 on
// missing arguments; 269 (logged, nothing attached) when no name is free;
// 257 (logged) for a record that does not convert or more than 1000
// parts; else the platform's status (a failure after the attachment was
// made detaches it again).
STATUS StoreGraphicAsAttachment(ChunkPassContext* context, RecordNode* first, RecordNode* last);

// The state of one extraction of a CD storage attachment: the stream walk
// and where its records go, converted to host form by the pass's item.
// Each record is written to the pass's output; with List set it is
// appended to that list instead (a node of the pass's session).
struct ExtractedCDContext : StoredRecordStream {
  explicit ExtractedCDContext(ChunkPassContext* pass, ItemRecords* list = nullptr);
  ChunkPassContext* Pass;
  ItemRecords* List;
};

// The extraction callback of InlineAttachmentRecords, given the pieces of
// the attachment's file in order: context is an ExtractedCDContext. 0 to
// go on; 257 for a malformed file or a context without a pass and item;
// 263 when a record cut between two pieces cannot be copied or a list
// node cannot be made; or the record writer's status. After the last
// piece, FinishStoredRecords tells whether the file ended whole.
STATUS ExtractedCDCallback(const BYTE* data, DWORD length, void* context);
