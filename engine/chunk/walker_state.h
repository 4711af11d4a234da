// The walker's state at the start of a record, kept so that a walk can go
// on from that record as the walk that kept it would have: a count's
// parted walks and a target's walk from its start (target_starts.h).
#pragma once

#include "chunk/pass_context.h"

#include <vector>

struct RecordPassState;

// The matcher's state of one clause.
struct ClauseMatch {
  DWORD Occurrences;
  DWORD Done;
  DWORD InsideFlag;
  DWORD OccurrenceOpen;
  DWORD PendingRecord;
  DWORD Snapshot[5];
  DWORD RememberedFontId;
};

// What a navigation walk changes as it goes, but the index of passed
// paragraph definitions (kept apart: it stays valid for the record at
// which a walk parts, and rebuilds itself for a walk that starts
// elsewhere). Of the session, the target counters; of the chunk, its
// status word; of the item, its current text record.
struct WalkerState {
  LONG WriterTableDepth;
  BYTE ParagraphDefinition[kPassPabDefinitionSize];
  CDPABREFERENCE ParagraphReference;
  DWORD RecordNumber;
  DWORD LastRecordNumber;
  WORD PreviousSignature;
  DWORD FoundFirst;
  DWORD FoundLast;
  LONG HotspotDepth;
  LONG LayerDepth;
  LONG BeginDepth;
  LONG TableDepth;
  LONG OuterTableDepth;
  WORD SkipState;
  WORD BeginStack[kBeginStackDepth + 1];
  DWORD TableExtensionFlag;
  DWORD OnceFlag;
  DWORD InsertedFlag;
  DWORD InRange;
  DWORD CopyMark;
  chunkdef_info* LastClause;
  chunkdef_info* CurrentClause;
  DWORD DefinitionChanged;
  DWORD ReferenceSeen;
  DWORD OpAppliedHere;
  DWORD SkipRecordStep;
  DWORD MatchingDone;
  DWORD EndMarkerSeen;
  DWORD ConsumeMark;
  RecordNode* Cursor;
  STATUS ChunkStatus;
  CDTEXT CurrentText;
  DWORD FirstTarget;
  DWORD SecondTarget;
  std::vector<ClauseMatch> Clauses;
};

// The session's record pass state of a walk's context, or null.
RecordPassState* PassStateOf(ChunkPassContext* context);

void SaveWalkerState(ChunkPassContext* context, WalkerState* state);
void RestoreWalkerState(ChunkPassContext* context, const WalkerState& state);
