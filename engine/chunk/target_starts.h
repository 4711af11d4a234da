// Target starts: one walk of an item keeps, for each index of a chunk's one
// plain clause, the walker's state at the record where that index is first
// met. The walk of a single index k (the chunk as GetNextTarget leaves it)
// is that same walk up to there, where its range begins: so a navigation,
// property or zip walk of target k can go on from the kept state instead of
// walking every record before it, and end where its range ends instead of
// walking every record after it. Stepping through all the targets of an
// item then takes time in proportion to its records, not to records times
// targets.
//
// Only walks whose operation does nothing outside its range and rewrites
// nothing go on from a start (navigation's Exists walk, GraphicFormat,
// GraphicOffset, AddImageToZip); what such a walk leaves behind once its
// range has ended (the item's current text record) is set as the whole walk
// leaves it. Any other walk runs from the first record, as always.
#pragma once

#include "chunk/walker_state.h"
#include "nnotes/cdrecords.h"

#include <cstddef>
#include <vector>

struct TargetStarts {
  const chunkdef_info* Clause = nullptr;  // the chunk's one clause when walked
  const ItemRecords* Records = nullptr;   // the record list walked
  std::vector<WalkerState> States;        // kept states
  std::vector<std::size_t> ByIndex;       // index -> 1 + its place in States; 0: never met
  std::vector<DWORD> Noted;               // indices first met at the record being walked
  CDTEXT EndText{};                       // the current text record at the end of the list
  bool Walked = false;                    // the walk reached the end of the list
  DWORD Resumed = 0;                      // walks that went on from a start
};

// The walk that keeps the starts (context->Counting->Starts), from the first
// record of list to its end, noting as a count's noting walk does.
STATUS KeepTargetStartsWalk(ChunkPassContext* context, ItemRecords* list);

// The kept start of this pass's walk, or null when it must run from the
// first record.
const WalkerState* TargetStartOf(const ChunkPassContext* context, const ItemRecords* list);

// The pass's walk from its target's start to where its range ends.
STATUS WalkFromTargetStart(ChunkPassContext* context, ItemRecords* list, const WalkerState& start);
