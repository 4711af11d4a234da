// The part of a pass's state that the paragraph, table, row and cell
// operations keep while they walk (ops 2, 11, 25, 34, 35, 36, 42, 2364,
// 2394, 2405, 2413, 2422): zeroed with the pass.
#pragma once

#include "nnotes/global.h"
#include "chunk/chunk_state.h"
#include "session/paragraph_definition.h"

#include <vector>

// Table depths the walker counts that keep cell state (deeper ones share
// the last).
constexpr int kPropertyTableDepths = 9;

// A definition op 2364 displaced: its id, and the id its changed copy took.
struct RenumberedPab {
  WORD OldId;
  WORD NewId;
};

struct PropertyPassState {
  // New paragraph ids: the last one given, the item's highest before the
  // walk; ids above 65535 are refused.
  DWORD LastPabId;
  // The current cell of each table depth: its 0-based row and column.
  BYTE Row[kPropertyTableDepths];
  BYTE Column[kPropertyTableDepths];
  // Op 11: the table depth whose rows are collected (0 until its first
  // cell); op 42: the depth of the table the range begins in.
  LONG WorkingTableDepth;
  // Op 2405: a merged cell's own paragraph records are still to drop; the
  // definition of the rectangle's first column.
  DWORD MergePending;
  BYTE MergeDefinition[92];
  // Op 34: per depth, the table fits the window; the last right margin.
  DWORD FitFlags[kPropertyTableDepths];
  WORD LastRightMargin[kPropertyTableDepths];
  // Op 2422: a cell of the range whose attributes record may still follow
  // (the record comes after the cell's content); a pre-table group seen.
  DWORD CellOpen;
  DWORD PreTableSeen;
  // Op 48: the item's pass-through HTML region is open at the record in
  // hand, as its stored markers say (before any marker the pass writes).
  DWORD PassthruOpen;
  // Op 36: the smallest non-zero left margin and the largest right margin.
  WORD MinLeftMargin;
  WORD MaxRightMargin;
  // Op 25: a hide record was written, for which id; the reference's old id.
  DWORD HideWritten;
  WORD HideId;
  WORD OldReferenceId;
  // Op 25: the compiled formula (empty: the formula is removed).
  std::vector<BYTE> Formula;
  // Op 2364: the definitions renumbered.
  std::vector<RenumberedPab> Renumbered;
  // Ops 2 and 11: the rows collected; keys in the session's pool until the
  // table goes to the chunk.
  std::vector<ChunkRowEntry> Rows;
};
