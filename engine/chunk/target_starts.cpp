// Target starts (target_starts.h): the walk that keeps them, the walks that
// go on from them, and the chunk methods that keep and drop them.
#include "chunk/target_starts.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_definition.h"
#include "chunk/chunk_pass.h"
#include "chunk/chunk_state.h"
#include "chunk/graphic_properties.h"
#include "chunk/zip_operations.h"
#include "item/item_state.h"
#include "session/session_globals.h"

#include <memory>

namespace {

// Operations whose walk does nothing outside its range, rewrites nothing
// and reads no record before its range: from the range's start on, they
// see what the whole walk sees.
bool GoesOnFromStart(const ChunkPassContext* x) {
  switch (x->Op) {
    case kOperationLocate:
      return x->SubCode == kSubCodeExists;
    case kOpGraphicFormat:
    case kOpGraphicOffset:
    case kOpAddImageToZip:
      return true;
    default:
      return false;
  }
}

// A plain clause that selects one index (From, as GetNextTarget moves it).
bool SelectsOneIndex(const chunkdef_info& c) {
  return c.Position == kPositionContains && c.RangeCount == 1 && c.From[0] >= c.To[0];
}

TargetStarts* StartsOf(const ChunkPassContext* x) {
  ChunkState* state = x->Chunk != nullptr ? x->Chunk->State.get() : nullptr;
  return state != nullptr ? state->Starts.get() : nullptr;
}

}  // namespace

STATUS KeepTargetStartsWalk(ChunkPassContext* x, ItemRecords* list) {
  TargetStarts* starts = x->Counting->Starts;
  starts->Records = list;
  StartWalk(x, list);
  WalkerState atRecord;
  STATUS status = NOERROR;
  for (;;) {
    SaveWalkerState(x, &atRecord);
    const bool goesOn = WalkRecord(x, &status);
    for (DWORD w : starts->Noted) {
      if (starts->ByIndex.size() <= w) starts->ByIndex.resize(static_cast<std::size_t>(w) + 1, 0);
      starts->States.push_back(atRecord);
      starts->ByIndex[w] = starts->States.size();
    }
    starts->Noted.clear();
    if (!goesOn) break;
  }
  // Nothing is selected: only the interrupt hook ends the walk early.
  starts->Walked = status == NOERROR && !x->Counting->Interrupted;
  if (x->CurrentText != nullptr) starts->EndText = *x->CurrentText;
  return EndWalk(x, status);
}

const WalkerState* TargetStartOf(const ChunkPassContext* x, const ItemRecords* list) {
  const TargetStarts* starts = StartsOf(x);
  if (starts == nullptr || !starts->Walked || starts->Records != list) return nullptr;
  if (x->Rewrite || x->Counting != nullptr || UserInterruptHook != nullptr || !GoesOnFromStart(x)) return nullptr;
  const chunkdef_info* c = x->Clauses;
  if (c == nullptr || c != starts->Clause || c->PassNext != nullptr || !SelectsOneIndex(*c)) return nullptr;
  const DWORD k = c->From[0];
  if (k >= starts->ByIndex.size() || starts->ByIndex[k] == 0) return nullptr;
  return &starts->States[starts->ByIndex[k] - 1];
}

STATUS WalkFromTargetStart(ChunkPassContext* x, ItemRecords* list, const WalkerState& start) {
  TargetStarts* starts = StartsOf(x);
  ++starts->Resumed;
  // The chunk's status word and the target counters are this pass's, not
  // what the keeping walk had.
  const STATUS chunkStatus = x->ChunkStatus != nullptr ? *x->ChunkStatus : NOERROR;
  RecordPassState* pass = PassStateOf(x);
  const DWORD first = pass != nullptr ? pass->FirstTarget : 0;
  const DWORD second = pass != nullptr ? pass->SecondTarget : 0;
  StartWalk(x, list);
  RestoreWalkerState(x, start);
  if (x->ChunkStatus != nullptr) *x->ChunkStatus = chunkStatus;
  if (pass != nullptr) {
    pass->FirstTarget = first;
    pass->SecondTarget = second;
  }
  STATUS status = NOERROR;
  while (WalkRecord(x, &status)) {
    if (x->InsertedFlag == 0 || x->InRange != 0) continue;
    // The range has ended and no other index comes: the rest of the walk
    // would only move the walker to the end of the list.
    if (x->CurrentText != nullptr) *x->CurrentText = starts->EndText;
    break;
  }
  return EndWalk(x, status);
}

int NurvoRTChunk::KeepTargetStarts() {
  if (State == nullptr) return 0;
  State->Starts.reset();
  if (Session == nullptr || Session->Globals == nullptr || Item == nullptr || Item->State == nullptr) return 0;
  if (CurrentChunkPassRoutine() != &RunChunkOperation || UserInterruptHook != nullptr) return 0;
  chunkdef_info* clause = State->Clauses;
  if (clause == nullptr || clause->Next != nullptr || clause->Position != kPositionContains) return 0;
  auto starts = std::make_shared<TargetStarts>();
  starts->Clause = clause;
  IndexFirstRecords noted;
  noted.Clause = clause;
  noted.Starts = starts.get();
  // The walk leaves the chunk, the session and the item as they were.
  const STATUS statusWord = StatusWord;
  const STATUS extraStatus = ExtraStatus;
  const SWORD passWord = PassWord;
  const RecordPassState& pass = Session->Globals->Pass;
  const DWORD newTextRgb = pass.NewTextRgb;
  const WORD newTextColorFlags = pass.NewTextColorFlags;
  const CDTEXT currentText = Item->State->CurrentText;
  State->Counting = &noted;
  RunWalk(kOperationLocate, kSubCodeExists, 0, 0, 0, nullptr, nullptr);
  State->Counting = nullptr;
  StatusWord = statusWord;
  ExtraStatus = extraStatus;
  PassWord = passWord;
  Session->Globals->Pass.NewTextRgb = newTextRgb;
  Session->Globals->Pass.NewTextColorFlags = newTextColorFlags;
  Item->State->CurrentText = currentText;
  if (!starts->Walked) return 0;
  State->Starts = std::move(starts);
  return 1;
}

void NurvoRTChunk::DropTargetStarts() {
  if (State != nullptr) State->Starts.reset();
}
