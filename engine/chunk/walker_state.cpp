// Saving and restoring the walker's state at a record (walker_state.h).
#include "chunk/walker_state.h"

#include "LSXLsiSession.h"
#include "chunk/chunk_definition.h"
#include "session/session_globals.h"

#include <cstring>

namespace {

// The highest entry of the BEGIN stack in use at a depth.
std::size_t StackTop(LONG depth) {
  // Below 0 gives 0 and beyond the limit gives kBeginStackDepth. Callers copy one entry more than
  // this, so entry 0 is always included and the arrays need kBeginStackDepth + 1 entries.
  return depth <= 0 ? 0 : depth > kBeginStackDepth ? kBeginStackDepth : static_cast<std::size_t>(depth);
}

}  // namespace

// This state belongs to the session, not to the context. When it is null, saving stores 0 for both
// targets and restoring leaves them alone.
RecordPassState* PassStateOf(ChunkPassContext* x) {
  return x->Session != nullptr && x->Session->Globals != nullptr ? &x->Session->Globals->Pass : nullptr;
}

// Takes a snapshot that RestoreWalkerState can put back. Cursor is saved as a pointer, so its
// record must still exist then. Of the writing side only WriterTableDepth is kept: records already
// written are not taken back.
void SaveWalkerState(ChunkPassContext* x, WalkerState* w) {
  w->WriterTableDepth = x->WriterTableDepth;
  std::memcpy(w->ParagraphDefinition, x->ParagraphDefinition, sizeof w->ParagraphDefinition);
  w->ParagraphReference = x->ParagraphReference;
  w->RecordNumber = x->RecordNumber;
  w->LastRecordNumber = x->LastRecordNumber;
  w->PreviousSignature = x->PreviousSignature;
  w->FoundFirst = x->FoundFirst;
  w->FoundLast = x->FoundLast;
  w->HotspotDepth = x->HotspotDepth;
  w->LayerDepth = x->LayerDepth;
  w->BeginDepth = x->BeginDepth;
  w->TableDepth = x->TableDepth;
  w->OuterTableDepth = x->OuterTableDepth;
  w->SkipState = x->SkipState;
  // Entries above the depth are written before they are read again.
  std::memcpy(w->BeginStack, x->BeginStack, sizeof(WORD) * (StackTop(x->BeginDepth) + 1));
  w->TableExtensionFlag = x->TableExtensionFlag;
  w->OnceFlag = x->OnceFlag;
  w->InsertedFlag = x->InsertedFlag;
  w->InRange = x->InRange;
  w->CopyMark = x->CopyMark;
  w->LastClause = x->LastClause;
  w->CurrentClause = x->CurrentClause;
  w->DefinitionChanged = x->DefinitionChanged;
  w->ReferenceSeen = x->ReferenceSeen;
  w->OpAppliedHere = x->OpAppliedHere;
  w->SkipRecordStep = x->SkipRecordStep;
  w->MatchingDone = x->MatchingDone;
  w->EndMarkerSeen = x->EndMarkerSeen;
  w->ConsumeMark = x->ConsumeMark;
  w->Cursor = x->Cursor;
  w->ChunkStatus = x->ChunkStatus != nullptr ? *x->ChunkStatus : NOERROR;
  // Copied by value, so later changes to the context's text header do not reach the snapshot.
  if (x->CurrentText != nullptr) w->CurrentText = *x->CurrentText;
  const RecordPassState* pass = PassStateOf(x);
  w->FirstTarget = pass != nullptr ? pass->FirstTarget : 0;
  w->SecondTarget = pass != nullptr ? pass->SecondTarget : 0;
  std::size_t i = 0;
  for (const chunkdef_info* c = x->Clauses; c != nullptr; c = c->PassNext, ++i) {
    // The vector only grows, so a reused snapshot keeps its entries. After a save of 5 clauses,
    // one of 3 leaves entries 3 and 4 stale; restoring a list of 3 never reads them.
    if (i == w->Clauses.size()) w->Clauses.emplace_back();
    ClauseMatch& m = w->Clauses[i];
    m.Occurrences = c->Occurrences;
    m.Done = c->Done;
    m.InsideFlag = c->InsideFlag;
    m.OccurrenceOpen = c->OccurrenceOpen;
    m.PendingRecord = c->PendingRecord;
    std::memcpy(m.Snapshot, c->Snapshot, sizeof m.Snapshot);
    m.RememberedFontId = c->RememberedFontId;
  }
}

// Clauses are matched by position, so the context must hold the same PassNext list, in the same
// order, as when the state was saved.
void RestoreWalkerState(ChunkPassContext* x, const WalkerState& w) {
  x->WriterTableDepth = w.WriterTableDepth;
  std::memcpy(x->ParagraphDefinition, w.ParagraphDefinition, sizeof w.ParagraphDefinition);
  x->ParagraphReference = w.ParagraphReference;
  x->RecordNumber = w.RecordNumber;
  x->LastRecordNumber = w.LastRecordNumber;
  x->PreviousSignature = w.PreviousSignature;
  x->FoundFirst = w.FoundFirst;
  x->FoundLast = w.FoundLast;
  x->HotspotDepth = w.HotspotDepth;
  x->LayerDepth = w.LayerDepth;
  x->BeginDepth = w.BeginDepth;
  x->TableDepth = w.TableDepth;
  x->OuterTableDepth = w.OuterTableDepth;
  x->SkipState = w.SkipState;
  // Counted from the saved depth, as the save was: depth 2 brings back entries 0 to 2 and leaves
  // higher ones as they are.
  std::memcpy(x->BeginStack, w.BeginStack, sizeof(WORD) * (StackTop(w.BeginDepth) + 1));
  x->TableExtensionFlag = w.TableExtensionFlag;
  x->OnceFlag = w.OnceFlag;
  x->InsertedFlag = w.InsertedFlag;
  x->InRange = w.InRange;
  x->CopyMark = w.CopyMark;
  x->LastClause = w.LastClause;
  x->CurrentClause = w.CurrentClause;
  x->DefinitionChanged = w.DefinitionChanged;
  x->ReferenceSeen = w.ReferenceSeen;
  x->OpAppliedHere = w.OpAppliedHere;
  x->SkipRecordStep = w.SkipRecordStep;
  x->MatchingDone = w.MatchingDone;
  x->EndMarkerSeen = w.EndMarkerSeen;
  x->ConsumeMark = w.ConsumeMark;
  x->Cursor = w.Cursor;
  // The status goes back through the pointer, so whoever shares that status sees the earlier value
  // again.
  if (x->ChunkStatus != nullptr) *x->ChunkStatus = w.ChunkStatus;
  if (x->CurrentText != nullptr) *x->CurrentText = w.CurrentText;
  // The targets live in the session's globals and would otherwise keep what was found after the
  // save.
  if (RecordPassState* pass = PassStateOf(x)) {
    pass->FirstTarget = w.FirstTarget;
    pass->SecondTarget = w.SecondTarget;
  }
  std::size_t i = 0;
  // Stops at the shorter of list and snapshot; a clause beyond the saved entries keeps its current
  // state.
  for (chunkdef_info* c = x->Clauses; c != nullptr && i < w.Clauses.size(); c = c->PassNext, ++i) {
    const ClauseMatch& m = w.Clauses[i];
    c->Occurrences = m.Occurrences;
    c->Done = m.Done;
    c->InsideFlag = m.InsideFlag;
    c->OccurrenceOpen = m.OccurrenceOpen;
    c->PendingRecord = m.PendingRecord;
    std::memcpy(c->Snapshot, m.Snapshot, sizeof m.Snapshot);
    c->RememberedFontId = m.RememberedFontId;
  }
}

