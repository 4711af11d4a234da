// AppendRow's operation (see row_operations.h).
#include "chunk/row_operations.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_elements.h"
#include "chunk/pass_context.h"
#include "chunk/source_insertion.h"
#include "compose/record_writer.h"
#include "htmlimport/table_composer.h"
#include "item/item_faces.h"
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

// Cell flags: covered by a cell that spans rows; the plan's flags a new
// cell takes (background colour, vertical alignment).
constexpr BYTE kCellSpanned = 0x08;
constexpr BYTE kCellPlanFlags = 0x01 | 0x20 | 0x80;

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
  x->NewRow = NewRowState{};
  if (x->Item != nullptr) x->Item->Modified = 1;
  RecordNode* cursor = x->Cursor;
  const DWORD number = x->RecordNumber;
  const STATUS status = InsertSourceRichText(x->Chunk, x, 0);
  x->Cursor = cursor;
  x->RecordNumber = number;
  return status;
}

// The first text of a new cell: the property string of its column, or
// the record's font with no text.
STATUS WriteCellText(ChunkPassContext* x, const RecordNode* node) {
  CDTEXT font{};
  std::memcpy(&font, node->Data, std::min<DWORD>(node->Length, sizeof font));
  font.Header.Signature = kText;
  font.Header.Length = sizeof font;
  const WORD column = x->NewRow.Column;
  const char* text = column < kComposeTableColumns ? x->Session->Globals->Table.ColumnStrings[column] : nullptr;
  if (text == nullptr) return WriteTextRecord("", 0, &font, &x->Writer);
  const FaceNameList faces = FacesOf(x->Item);
  return WriteCellContent(PlanColumn(text, &faces), column, &font, &faces, &x->Writer);
}

// A cell of the new row: its structure, with the colour and alignment its
// column's property string asks for.
STATUS WriteNewCell(ChunkPassContext* x, const RecordNode* node) {
  NewRowState& row = x->NewRow;
  row.FirstParagraph = row.FirstReference = row.FirstText = 1;
  row.Column = recfield::Byte(node->Data, node->Length, cdoff::kCellColumn);
  const char* text = row.Column < kComposeTableColumns ? x->Session->Globals->Table.ColumnStrings[row.Column] : nullptr;
  if (text == nullptr || node->Length <= cdoff::kCellBackground + 1) {
    return WriteCDRecord(node->Data, node->Signature, node->Length, &x->Writer);
  }
  std::vector<BYTE> cell(node->Data, node->Data + node->Length);
  const ColumnPlan plan = PlanColumn(text, nullptr);
  cell[cdoff::kCellFlags] = static_cast<BYTE>(cell[cdoff::kCellFlags] | (plan.flags & kCellPlanFlags));
  if ((plan.flags & 0x01) != 0) std::memcpy(&cell[cdoff::kCellBackground], &plan.backgroundIndex, sizeof(WORD));
  return WriteCDRecord(cell.data(), node->Signature, node->Length, &x->Writer);
}

} // namespace

bool IsRowOperation(WORD op) { return op == kOpAppendRowCopy; }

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

bool NewRowRecord(ChunkPassContext* x, const RecordNode* node, STATUS* status) {
  if (x->Op != kOpAppendRowCopy || x->Number2 != 0) return false;
  *status = NOERROR;
  NewRowState& row = x->NewRow;
  const WORD s = node->Signature;
  // Tables inside the row are left out, their records with them.
  if (IsTableBegin(s)) {
    ++row.NestedDepth;
    return true;
  }
  if (IsTableEnd(s)) {
    if (row.NestedDepth > 0) --row.NestedDepth;
    return true;
  }
  if (row.NestedDepth > 0) return true;
  if (IsTableCell(s)) {
    *status = WriteNewCell(x, node);
    return true;
  }
  DWORD* first = s == kParagraph ? &row.FirstParagraph : s == kPabReference ? &row.FirstReference : nullptr;
  if (first != nullptr) {
    if (*first == 0) return true;
    *first = 0;
    return false;
  }
  if (s == kText && row.FirstText != 0 && node->Length >= sizeof(CDTEXT)) {
    row.FirstText = 0;
    *status = WriteCellText(x, node);
  }
  return true;
}
