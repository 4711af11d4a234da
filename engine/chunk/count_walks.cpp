// The count of a clause with a scope word (Inside, Outside, Before, After,
// Ends With) in one shared walk. Where such a clause selects does not lie
// at the record where its index is met (Inside begins after the opening
// record, After where the occurrence ends, Before and Outside where the
// clause becomes current), so the records of the first meetings do not
// give each walk's first target. Instead the shared walk runs as the walk
// of no index; the walk of index k is that walk up to the record at which a
// test of the counted clause's index first answers otherwise for k. The
// walker's state is kept at the start of each record; walk k is run on from
// the state of the record at which it parts, by itself, until it ends. Each
// parted walk runs from its own occurrence to its first target, so the
// count takes the item's records about once.
#include "chunk/chunk_definition.h"
#include "chunk/pass_context.h"
#include "chunk/walker_state.h"

#include "session/session_globals.h"

#include <algorithm>
#include <vector>

namespace {

DWORD RangeCount(const chunkdef_info& c) { return c.RangeCount < kMaxChunkRanges ? c.RangeCount : kMaxChunkRanges; }

// Walk k of the count: the counted clause's lower bounds raised by k - 1.
void SetWalkIndex(chunkdef_info* c, const std::vector<DWORD>& base, DWORD k) {
  for (std::size_t i = 0; i < base.size(); ++i) c->From[i] = base[i] + k - 1;
}

// Walks the records from the cursor as walk k alone does, to the walk's end.
CountedWalk RunOwnWalk(ChunkPassContext* x, IndexFirstRecords* counting, DWORD k) {
  SetWalkIndex(counting->Clause, counting->Base, k);
  counting->Parting = false;
  counting->Interrupted = false;
  STATUS status = NOERROR;
  while (WalkRecord(x, &status)) {
  }
  CountedWalk walk;
  walk.Status = EndWalk(x, status);
  const RecordPassState* pass = PassStateOf(x);
  walk.First = pass != nullptr ? pass->FirstTarget : 0;
  walk.Interrupted = counting->Interrupted;
  counting->Interrupted = false;
  counting->Parting = true;
  SetWalkIndex(counting->Clause, counting->Base, 1);
  return walk;
}

// The walks that parted at the record just walked, each run from the state
// at that record's start; the shared walk then goes on as it was.
void RunPartedWalks(ChunkPassContext* x, IndexFirstRecords* counting, const WalkerState& atRecord,
                    WalkerState* scratch) {
  std::vector<DWORD> parted;
  parted.swap(counting->Pending);
  std::sort(parted.begin(), parted.end());
  SaveWalkerState(x, scratch);
  // The index of passed definitions reaches no further than the record
  // before the cursor: it serves each parted walk from the record's start.
  const PassedDefinitions shared = x->Definitions;
  for (DWORD k : parted) {
    if (k > counting->Limit) continue;
    RestoreWalkerState(x, atRecord);
    x->Definitions = shared;
    const CountedWalk walk = RunOwnWalk(x, counting, k);
    if (counting->Own.size() <= k) counting->Own.resize(static_cast<std::size_t>(k) + 1);
    counting->Own[k] = walk;
    // The count ends at a walk that finds nothing, or finds what the walk
    // before it found: no walk after it is needed.
    const bool sameAsBefore = k > 1 && counting->Parted[k - 1] != 0 && counting->Own[k - 1].First == walk.First;
    if (walk.First == 0 || sameAsBefore) counting->Limit = std::min(counting->Limit, k);
  }
  RestoreWalkerState(x, *scratch);
  x->Definitions = shared;
  counting->Pending.clear();
  parted.clear();
  counting->Pending.swap(parted);
}

} // namespace

void PartWalk(IndexFirstRecords* counting, DWORD k) {
  if (k == 0 || k > counting->Limit) return;
  if (counting->Parted.size() <= k) counting->Parted.resize(static_cast<std::size_t>(k) + 1, 0);
  if (counting->Parted[k] != 0) return;
  counting->Parted[k] = 1;
  counting->Pending.push_back(k);
}

// Walk k selects w when, for one range (From, To) of index 1, w is its
// lower bound From + k - 1, or lies between that bound and To while the
// bound is below To.
bool PartWalksSelecting(IndexFirstRecords* counting, DWORD w) {
  const chunkdef_info* c = counting->Clause;
  for (std::size_t i = 0; i < counting->Base.size(); ++i) {
    const DWORD from = counting->Base[i], to = c->To[i];
    if (w < from) continue;
    PartWalk(counting, w - from + 1);
    if (from < to && w <= to) {
      // Every walk whose bound lies in from..w and below To.
      const DWORD last = std::min(std::min(w, to - 1) - from + 1, counting->Limit);
      for (DWORD k = counting->PartedThrough + 1; k <= last; ++k) PartWalk(counting, k);
      counting->PartedThrough = std::max(counting->PartedThrough, last);
    }
  }
  return false;
}

STATUS CountByWalks(ChunkPassContext* x, ItemRecords* list) {
  IndexFirstRecords* counting = x->Counting;
  chunkdef_info* clause = counting->Clause;
  counting->Walked = true;
  counting->Base.assign(clause->From, clause->From + RangeCount(*clause));
  counting->Parting = true;
  counting->Interrupted = false;
  StartWalk(x, list);
  WalkerState atRecord, scratch;
  STATUS status = NOERROR;
  for (;;) {
    SaveWalkerState(x, &atRecord);
    const bool goesOn = WalkRecord(x, &status);
    if (!counting->Pending.empty()) RunPartedWalks(x, counting, atRecord, &scratch);
    if (!goesOn) break;
  }
  counting->Shared.Status = EndWalk(x, status);
  const RecordPassState* pass = PassStateOf(x);
  counting->Shared.First = pass != nullptr ? pass->FirstTarget : 0;
  counting->Shared.Interrupted = counting->Interrupted;
  counting->Parting = false;
  return NOERROR;
}
