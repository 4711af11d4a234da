// The record steps that change tables, rows and cells, and the insert and
// append steps of the paragraph, table and cell operations:
//
//   op    changes
//   2394  the background colour of cells (the session's cell colour)
//   2405  cells merged over a rectangle (sub-code first row, numbers first
//         column, last row, last column; 1-based): the last cell spans it
//   2413  table records from a table property string (ChangeTable)
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

bool IsTableChangeOperation(WORD op);
STATUS ApplyTableChangeOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);

// The insert and append steps of the operations of this file and of
// paragraph_operations.h; nothing for other operations.
STATUS InsertPropertyStep(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS AppendPropertyStep(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);

// After the walk, with its status: a merge that found no rectangle gives
// 257; the rows that ops 2 and 11 collected go to the chunk. The status.
STATUS FinishPropertyWalk(ChunkPassContext* context, STATUS status);
