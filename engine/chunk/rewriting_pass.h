// The rewriting half of an operation pass: the writer's set-up, the copies
// of the records outside the matched ranges (before a range and after the
// last one), the text merge that runs before a merge walk, the end of the
// pass that makes the writer's output the item's record list and commits
// it, and the unlinking of a record node.
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;
class NurvoRTItem;
struct ChunkPassContext;
struct ItemRecords;
struct RecordNode;

// The text merge: a rewriting pass that merges the item's text records
// before it walks (MergeTextRecords) and keeps the records of its ranges.
constexpr WORD kOpMergeText = 49;

// Displaced paragraph definitions the session keeps at most.
constexpr DWORD kMaxDisplacedPabDefs = 1000;
// Bytes kept of each displaced definition.
constexpr DWORD kDisplacedPabDefSize = 92;

// Sets the writer up for a rewriting pass (session, item, note, last id 1,
// cell-margin policy, the pass's paragraph definition and reference),
// empties the pending and displaced paragraph definitions and opens the
// first output segment. The status of the segment.
STATUS StartRewritingPass(ChunkPassContext* context);

// Before the walk of a rewriting pass: Remove takes the range the
// navigation before it found and notes the attachments it names (detached
// when the pass has succeeded); the
// writer starts; op 49 merges the item's text records. The first failure.
STATUS PrepareRewritingPass(ChunkPassContext* context, ItemRecords* records);

// 257 (logged) for a record a rewriting pass must not write: a signature
// below 82 or a length above 65536. 0 otherwise.
STATUS CheckRewrittenRecord(WORD signature, DWORD length);

// The insert step's copy: the records numbered from the copy mark up to,
// not including, the current record go through the writer; the copy mark
// is cleared on success and kept on failure.
STATUS CopyUntouchedRecords(ChunkPassContext* context);
// The tail copy after the walk: every record from the copy mark on, with a
// displaced definition written again ahead of a reference to its id.
STATUS CopyTailRecords(ChunkPassContext* context);

// Ends a rewriting pass with the status of its walk. On success: an empty
// text record in the item's current font when the output does not end in
// text, the segment closed, the output list made the item's record list and,
// unless the item caches records, committed to the note (a commit failure
// is the result), then the attachments a Remove noted detached. On failure: the output list freed, the drop marks cleared
// from the item's list, which stays as it was. Returns the pass status.
STATUS FinishRewritingPass(ChunkPassContext* context, STATUS status);
// The empty text run in the current font that ends a pass whose last
// written record is not text (FinishRewritingPass writes it); a step that
// writes what several passes would writes it where each of them ended.
STATUS EndWithTextRun(ChunkPassContext* context);

// The op 49 merge before the walk: empty text records beside text, empty
// HTML begin/end pairs and, with AutoMergeText, empty text groups.
void MergeTextRecords(ItemRecords* list, NurvoRTItem* item);

// Unlinks node from list (first and last pointers kept right), frees its
// side data and owned data and the node; the node that followed, or null.
RecordNode* UnlinkRTRecord(ItemRecords* list, RecordNode* node);

// The session's displaced paragraph definitions: Save keeps a copy (false
// when 1000 are kept); Free empties the table.
bool SaveDisplacedPabDefinition(LSXLsiSession* session, const BYTE* record, DWORD length);
void FreeDisplacedPabDefinitions(LSXLsiSession* session);
