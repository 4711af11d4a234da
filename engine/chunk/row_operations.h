// AppendRow's operation (2355): a copy of the row that the method's
// locating walk found (the session's found range) written into the chunk's
// table. On a Table chunk the row goes to the table's end (the record step
// at the table's end record, the table's row count in its CDPRETABLEBEGIN
// raised by one); on a Row chunk right after the row (the append step) or,
// with the chunk's position flag 0, right before it (the insert step).
//
// With the copy flag (the pass's second number) set the row is copied with
// its contents; without it each cell keeps only its structure and its first
// paragraph, reference and text, the text taken from the property string of
// its column in the session's table inputs (NewRowRecord). Rows with a cell
// that spans rows are refused: 257, extra status 20017, a line.
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;
struct RecordNode;

constexpr WORD kOpAppendRowCopy = 2355;

// What the filling of a new row keeps while the row's records are copied.
struct NewRowState {
  LONG NestedDepth;      // tables inside the row, left out of the new row
  WORD Column;           // of the cell being copied
  DWORD FirstParagraph;  // the cell's first paragraph record is still to come
  DWORD FirstReference;
  DWORD FirstText;
};

bool IsRowOperation(WORD op);

STATUS InsertRowBefore(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS ApplyRowRecord(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS AppendRowAfter(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);

// A record of the row being copied for a new row without the copy flag:
// true when this routine decided what becomes of it (written as the new
// row needs it, or dropped), with the outcome in *status; false when it is
// to be written as it is.
bool NewRowRecord(ChunkPassContext* context, const RecordNode* node, STATUS* status);
