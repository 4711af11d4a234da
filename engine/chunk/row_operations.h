// AppendRow's operation (2355): a copy of the row that the method's
// locating walk found (the session's found range) written into the chunk's
// table. On a Table chunk the row goes to the table's end (the record step
// at the table's end record, the table's row count in its CDPRETABLEBEGIN
// raised by one); on a Row chunk right after the row (the append step) or,
// with the chunk's position flag 0, right before it (the insert step).
//
// With the copy flag (the pass's second number) set the row is copied with
// its contents; without it the source insertion fills each cell from the
// property string of its column in the session's table inputs. Rows with a
// cell that spans rows are refused before anything is written: 257, extra
// status 20017, a line.
//
// SortByRow's operation (2396): the rows that the key walk (op 11) left in
// the chunk's row table, sorted by their keys (title rows first; ties keep
// their order), are written in that order where the first row began, and
// the rows' own records are dropped. Fewer than two rows, or no key at
// all: 1026. A table with a cell spanning rows is refused: 257, extra
// status 20017, a line.
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;
struct ItemRecords;

bool IsRowOperation(WORD op);

// A cell of the table at the level of records first..last (not of tables
// nested in its cells) that spans rows or is covered by such a cell.
bool RangeHasSpanningCell(const ItemRecords* records, DWORD first, DWORD last);

// Op 2396 before the walk: the sort; after it: the spent row table freed.
STATUS PrepareRowPass(ChunkPassContext* context);
STATUS FinishRowPass(ChunkPassContext* context, STATUS status);

STATUS InsertRowBefore(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS ApplyRowRecord(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS AppendRowAfter(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
