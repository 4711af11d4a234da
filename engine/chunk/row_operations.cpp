// AppendRow's operation (see row_operations.h).
#include "chunk/row_operations.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_elements.h"
#include "chunk/chunk_pass.h"
#include "chunk/chunk_state.h"
#include "chunk/pass_context.h"
#include "chunk/source_insertion.h"
#include "compose/record_writer.h"
#include "htmlimport/row_sort_compare.h"
#include "records/record_fields.h"
#include "records/signatures.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace cdsig;

// Cell flag: covered by a cell that spans rows.
constexpr BYTE kCellSpanned = 0x08;
// Returned for a missing chunk or row table, for fewer than two rows, and also when no row has a
// key to sort by.
constexpr STATUS kTooFewRows = 1026;

// A pass without a chunk counts as placing the copy after the range.
bool PlacesAfter(const ChunkPassContext* x) { return x->Chunk == nullptr || x->Chunk->PositionFlag != 0; }

// The chunk's last clause names a table.
bool TableChunk(const ChunkPassContext* x) { return x->Chunk != nullptr && x->Chunk->TargetType == kElementTable; }

// The copy of the found row, once a pass.
STATUS WriteRowCopy(ChunkPassContext* x) {
  // More than one step of the walk can reach this point. The flag lets only the first of them
  // write, and a pass without a found row returns without setting it.
  if (x->OnceFlag != 0 || x->Session == nullptr || x->Session->Globals == nullptr) return NOERROR;
  const RecordPassState& found = x->Session->Globals->Pass;
  if (found.FirstTarget == 0) return NOERROR;
  x->FoundFirst = found.FirstTarget;
  x->FoundLast = found.SecondTarget;
  // Checked before the flag is set or the item is marked modified, so a refused row leaves both as
  // they were.
  if (RangeHasSpanningCell(x->Records, x->FoundFirst, x->FoundLast)) {
    AddInLogMessageText("%s: A row with a cell that spans rows (records %lu to %lu) is not copied",
                        nnstatus::kGeneralFailure, x->Session->ProductLabel,
                        static_cast<unsigned long>(x->FoundFirst), static_cast<unsigned long>(x->FoundLast));
    x->ExtraStatus = nnstatus::kEngineBadArgument;
    return nnstatus::kGeneralFailure;
  }
  // Set ahead of the insertion, so a copy that fails is not tried again in this pass.
  x->OnceFlag = 1;
  if (x->Item != nullptr) x->Item->Modified = 1;
  RecordNode* cursor = x->Cursor;
  const DWORD number = x->RecordNumber;
  const STATUS status = InsertSourceRichText(x->Chunk, x, 0);
  // The walk's position is put back on failure as well as success, so the pass goes on from the
  // record it had reached.
  x->Cursor = cursor;
  x->RecordNumber = number;
  return status;
}

// Op 2396 writes every row, in sorted order, where the first row began.
STATUS WriteSortedRows(ChunkPassContext* x) {
  // The first call that succeeds writes all rows and leaves the index at the end of the list;
  // later calls in the same pass then stop here.
  if (x->NextSortedRow >= x->SortedRows.size()) return NOERROR;
  if (x->Item != nullptr) x->Item->Modified = 1;
  RecordNode* cursor = x->Cursor;
  const DWORD number = x->RecordNumber;
  STATUS status = NOERROR;
  while (status == NOERROR && x->NextSortedRow < x->SortedRows.size()) {
    // The insertion gets its range through these two fields, so they are set anew for each row.
    // The source is the second chunk here, whereas an appended row uses the first.
    x->FoundFirst = x->SortedRows[x->NextSortedRow].first;
    x->FoundLast = x->SortedRows[x->NextSortedRow].second;
    status = InsertSourceRichText(x->SecondChunk, x, 0);
    x->Cursor = cursor;
    x->RecordNumber = number;
    ++x->NextSortedRow;
  }
  return status;
}

// The sorted rows span the records from the first row's first to the
// last row's last.
bool InSortedRows(const ChunkPassContext* x) {
  // Both ends belong to the span: with rows at records 12 to 20 and 21 to 30, records 12 to 30
  // count as sorted rows and 31 does not.
  return !x->SortedRows.empty() && x->RecordNumber >= x->SortedSpanFirst && x->RecordNumber <= x->SortedSpanLast;
}

} // namespace

// Looks only at cells of the range's own level; cells of tables nested inside it are passed over.
// Record numbers start at 1 and both ends are included.
bool RangeHasSpanningCell(const ItemRecords* records, DWORD first, DWORD last) {
  if (records == nullptr) return false;
  DWORD number = 1;
  int nested = 0;
  for (const RecordNode* n = records->FirstNode; n != nullptr && number <= last; n = n->Next, ++number) {
    if (number < first) continue;
    if (IsTableBegin(n->Signature)) ++nested;
    // A table end whose begin lies before the range must not take the depth below zero, or later
    // cells would be skipped.
    if (IsTableEnd(n->Signature) && nested > 0) --nested;
    if (nested != 0 || !IsTableCell(n->Signature)) continue;
    const BYTE flags = recfield::Byte(n->Data, n->Length, cdoff::kCellFlags);
    const BYTE rows = recfield::Byte(n->Data, n->Length, cdoff::kCellRowSpan);
    if ((flags & kCellSpanned) != 0 || rows > 1) return true;
  }
  return false;
}

// Works out the new row order before the walk. The sorted list and its span are replaced only once
// every check has passed.
STATUS PrepareRowPass(ChunkPassContext* x) {
  if (x->Op != kOpSortRows) return NOERROR;
  NurvoRTChunk* chunk = x->Chunk;
  ChunkState* state = chunk != nullptr ? chunk->State.get() : nullptr;
  if (state == nullptr || state->Rows == nullptr || state->RowCount < 2) return kTooFewRows;
  std::vector<SortRowEntry> rows(state->RowCount);
  bool keyed = false;
  DWORD first = 0xFFFFFFFF, last = 0;
  for (WORD i = 0; i < state->RowCount; ++i) {
    const ChunkRowEntry& e = state->Rows[i];
    // A null key gets length 0, so it cannot make the table count as keyed.
    rows[i] = SortRowEntry{e.FirstRecord, e.Key, e.Key != nullptr ? e.KeyLength : WORD{0}, e.TitleFlag};
    keyed = keyed || rows[i].KeyLength != 0;
    first = std::min(first, e.FirstRecord);
    last = std::max(last, e.LastRecord);
  }
  if (!keyed) return kTooFewRows;
  // A cell spanning rows ties rows together: moved apart, the table's rows
  // would no longer add up.
  if (RangeHasSpanningCell(ItemRecordsOf(x->Item), first, last)) {
    AddInLogMessageText("%s: Rows not sorted: a cell of the table spans rows (records %lu to %lu)",
                        nnstatus::kGeneralFailure, x->Session != nullptr ? x->Session->ProductLabel : "Larim",
                        static_cast<unsigned long>(first), static_cast<unsigned long>(last));
    x->ExtraStatus = nnstatus::kEngineBadArgument;
    return nnstatus::kGeneralFailure;
  }
  const char* words = x->Text1 != nullptr ? x->Text1 : "";
  const bool numeric = FindNoCase(words, "NUMERIC") != nullptr;
  const bool reverse = FindNoCase(words, "REVERSE") != nullptr;
  // The compare functions take nothing but two rows, so the collation has to be set before the
  // sort starts.
  SetRowSortCollation(static_cast<WORD>((chunk->AccentSensitive != 0 ? NLS_COMPARE_ACCENT : 0) |
                                        (chunk->CaseSensitive != 0 ? NLS_COMPARE_CASE : 0)));
  int (*compare)(const SortRowEntry*, const SortRowEntry*) = numeric && reverse ? CompareNumericDescending
                                                             : numeric           ? CompareNumericAscending
                                                             : reverse           ? CompareTextDescending
                                                                                 : CompareTextAscending;
  std::vector<WORD> order(rows.size());
  for (WORD i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts row indexes, not the rows, so each index still leads to its record range. Rows at 10-19,
  // 20-29 and 30-39 with the order 2, 0, 1 give the list 30-39, 10-19, 20-29 and the span 10 to
  // 39.
  std::sort(order.begin(), order.end(), [&](WORD a, WORD b) { return compare(&rows[a], &rows[b]) < 0; });
  x->SortedRows.clear();
  for (WORD i : order) x->SortedRows.emplace_back(state->Rows[i].FirstRecord, state->Rows[i].LastRecord);
  x->SortedSpanFirst = first;
  x->SortedSpanLast = last;
  x->NextSortedRow = 0;
  return NOERROR;
}

STATUS FinishRowPass(ChunkPassContext* x, STATUS status) {
  // A failed pass keeps its row table and hands its status through unchanged.
  if (x->Op != kOpSortRows || status != NOERROR || x->Chunk == nullptr) return status;
  // The rows were sorted and written: their table is spent.
  if (x->Chunk->State != nullptr) FreeChunkRows(x->Session, x->Chunk->State.get());
  return status;
}

bool IsRowOperation(WORD op) { return op == kOpAppendRow || op == kOpSortRows; }

STATUS InsertRowBefore(const BYTE*, WORD, DWORD, ChunkPassContext* x) {
  if (x->Op == kOpSortRows) return WriteSortedRows(x);
  // Fixes the depth that the two later steps compare with. For a table chunk it is the level
  // outside the table: at depth 2 the target is 1, and it never goes below 0.
  x->RowTargetDepth = TableChunk(x) ? std::max<LONG>(x->TableDepth - 1, 0) : x->TableDepth;
  if (PlacesAfter(x) || TableChunk(x) || x->RowTargetDepth != x->TableDepth) return NOERROR;
  return WriteRowCopy(x);
}

STATUS ApplyRowRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  // The rows' own records were written in their new order: drop them.
  if (x->Op == kOpSortRows) return InSortedRows(x) ? NOERROR : WriteCDRecord(data, s, length, &x->Writer);
  if (TableChunk(x)) {
    // The table's stored row count goes up by one ahead of the added row, in a copy because the
    // record is read-only here. A count of 4 becomes 5, while 255 stays, as the byte would wrap to
    // 0.
    if (s == kPreTableBegin && x->TableDepth == x->RowTargetDepth + 1 && x->OnceFlag == 0 &&
        length > cdoff::kPreTableRows) {
      std::vector<BYTE> table(data, data + length);
      if (table[cdoff::kPreTableRows] < 0xFF) ++table[cdoff::kPreTableRows];
      return WriteCDRecord(table.data(), s, length, &x->Writer);
    }
    // The depth has already dropped when the table's end record arrives, hence the comparison with
    // the outer level. Writing the copy before that record makes it the table's last row.
    if (IsTableEnd(s) && x->TableDepth == x->RowTargetDepth) {
      const STATUS status = WriteRowCopy(x);
      if (status != NOERROR) return status;
    }
  }
  return WriteCDRecord(data, s, length, &x->Writer);
}

STATUS AppendRowAfter(const BYTE*, WORD s, DWORD, ChunkPassContext* x) {
  if (x->Op == kOpSortRows) return NOERROR;
  if (!PlacesAfter(x) || TableChunk(x)) return NOERROR;
  // A table end has already lowered the depth, so one is added back: a range at depth 2 that
  // closes with a table end shows 1 here and still matches.
  const LONG depth = IsTableEnd(s) ? x->TableDepth + 1 : x->TableDepth;
  if (depth != x->RowTargetDepth) return NOERROR;
  return WriteRowCopy(x);
}
