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
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

bool IsRowOperation(WORD op);

STATUS InsertRowBefore(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS ApplyRowRecord(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS AppendRowAfter(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
