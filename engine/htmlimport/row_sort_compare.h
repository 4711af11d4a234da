// The comparison functions with which the chunk sorts the rows of a table:
// title rows first in their order, then by key, numbers or collated text,
// ascending or descending; equal keys keep their order from before the
// sort, so any sort routine gives a stable result.
#pragma once

#include "nnotes/global.h"

// One row of the sort.
struct SortRowEntry {
  DWORD RowNumber;   // position before the sort, 0-based or 1-based alike
  const char* Key;   // the row's key text (LMBCS), KeyLength bytes
  WORD KeyLength;
  DWORD TitleRow;    // non-zero: a title row, kept on top
};

// Collation flags of the text comparators (NLS_COMPARE_ACCENT,
// NLS_COMPARE_CASE); set by the row sort before it sorts. Process-wide:
// two sorts must not run at once.
void SetRowSortCollation(WORD flags);

// Negative when a sorts before b, 0 when they are one row, positive after.
int CompareNumericDescending(const SortRowEntry* a, const SortRowEntry* b);
int CompareNumericAscending(const SortRowEntry* a, const SortRowEntry* b);
int CompareTextDescending(const SortRowEntry* a, const SortRowEntry* b);
int CompareTextAscending(const SortRowEntry* a, const SortRowEntry* b);
