// AppendRow's operation (see row_operations.h).
#include "chunk/row_operations.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_elements.h"
#include "chunk/pass_context.h"
#include "chunk/source_insertion.h"
#include "compose/record_writer.h"
#include "records/record_fields.h"
#include "records/signatures.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace cdsig;

// Cell flag: covered by a cell that spans rows.
constexpr BYTE kCellSpanned = 0x08;

bool PlacesAfter(const ChunkPassContext* x) { return x->Chunk == nullptr || x->Chunk->PositionFlag != 0; }

// The chunk's last clause names a table.
bool TableChunk(const ChunkPassContext* x) { return x->Chunk != nullptr && x->Chunk->TargetType == kElementTable; }

// A cell of the found row that spans rows, or is covered by one: copied,
// it would leave the table's rows out of step.
bool RowHasSpanningCell(const ChunkPassContext* x) {
  if (x->Records == nullptr) return false;
  DWORD number = 1;
  for (const RecordNode* n = x->Records->FirstNode; n != nullptr && number <= x->FoundLast; n = n->Next, ++number) {
    if (number < x->FoundFirst || !IsTableCell(n->Signature)) continue;
    const BYTE flags = recfield::Byte(n->Data, n->Length, cdoff::kCellFlags);
    const BYTE rows = recfield::Byte(n->Data, n->Length, cdoff::kCellRowSpan);
    if ((flags & kCellSpanned) != 0 || rows > 1) return true;
  }
  return false;
}

// The copy of the found row, once a pass.
STATUS WriteRowCopy(ChunkPassContext* x) {
  if (x->OnceFlag != 0 || x->Session == nullptr || x->Session->Globals == nullptr) return NOERROR;
  const RecordPassState& found = x->Session->Globals->Pass;
  if (found.FirstTarget == 0) return NOERROR;
  x->FoundFirst = found.FirstTarget;
  x->FoundLast = found.SecondTarget;
  if (RowHasSpanningCell(x)) {
    AddInLogMessageText("%s: A row with a cell that spans rows (records %lu to %lu) is not copied",
                        nnstatus::kGeneralFailure, x->Session->ProductLabel,
                        static_cast<unsigned long>(x->FoundFirst), static_cast<unsigned long>(x->FoundLast));
    x->ExtraStatus = nnstatus::kEngineBadArgument;
    return nnstatus::kGeneralFailure;
  }
  x->OnceFlag = 1;
  if (x->Item != nullptr) x->Item->Modified = 1;
  RecordNode* cursor = x->Cursor;
  const DWORD number = x->RecordNumber;
  const STATUS status = InsertSourceRichText(x->Chunk, x, 0);
  x->Cursor = cursor;
  x->RecordNumber = number;
  return status;
}

} // namespace

bool IsRowOperation(WORD op) { return op == kOpAppendRow; }

STATUS InsertRowBefore(const BYTE*, WORD, DWORD, ChunkPassContext* x) {
  x->RowTargetDepth = TableChunk(x) ? std::max<LONG>(x->TableDepth - 1, 0) : x->TableDepth;
  if (PlacesAfter(x) || TableChunk(x) || x->RowTargetDepth != x->TableDepth) return NOERROR;
  return WriteRowCopy(x);
}

STATUS ApplyRowRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (TableChunk(x)) {
    if (s == kPreTableBegin && x->TableDepth == x->RowTargetDepth + 1 && x->OnceFlag == 0 &&
        length > cdoff::kPreTableRows) {
      std::vector<BYTE> table(data, data + length);
      if (table[cdoff::kPreTableRows] < 0xFF) ++table[cdoff::kPreTableRows];
      return WriteCDRecord(table.data(), s, length, &x->Writer);
    }
    if (IsTableEnd(s) && x->TableDepth == x->RowTargetDepth) {
      const STATUS status = WriteRowCopy(x);
      if (status != NOERROR) return status;
    }
  }
  return WriteCDRecord(data, s, length, &x->Writer);
}

STATUS AppendRowAfter(const BYTE*, WORD s, DWORD, ChunkPassContext* x) {
  if (!PlacesAfter(x) || TableChunk(x)) return NOERROR;
  const LONG depth = IsTableEnd(s) ? x->TableDepth + 1 : x->TableDepth;
  if (depth != x->RowTargetDepth) return NOERROR;
  return WriteRowCopy(x);
}
