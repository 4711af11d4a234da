#include "chunk/table_changes.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_state.h"
#include "chunk/paragraph_operations.h"
#include "chunk/pass_context.h"
#include "compose/record_writer.h"
#include "htmlimport/table_properties.h"
#include "item/item_faces.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/option_string.h"
#include "session/paragraph_definition.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace cdsig;

constexpr WORD kOpCellColour = 2394;
constexpr WORD kOpMergeCells = 2405;
constexpr WORD kOpChangeTable = 2413;

constexpr WORD kTimerInfo = 0x00E1;
constexpr DWORD kTimerSize = 16;
constexpr DWORD kTimerInterval = 4;
constexpr DWORD kCellColourSize = 8;
constexpr BYTE kCellCovered = 0x08;      // covered by the span of a cell below
constexpr BYTE kCellCoveredLeft = 0x04;  // covered by the span of a cell to the right

STATUS Keep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  return x->Rewrite ? WriteCDRecord(data, s, length, &x->Writer) : NOERROR;
}

STATUS Short(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x, const char* what) {
  NN_CORRUPT_RECORD(s, 0, what);
  return Keep(data, s, length, x);
}

void Modified(ChunkPassContext* x) {
  if (x->Item != nullptr) x->Item->Modified = 1;
}

int DepthIndex(const ChunkPassContext* x) { return std::clamp<LONG>(x->TableDepth, 0, kPropertyTableDepths - 1); }

RecordPassState* Places(ChunkPassContext* x) {
  return x->Session != nullptr && x->Session->Globals != nullptr ? &x->Session->Globals->Pass : nullptr;
}

// -- ChangeTable ---------------------------------------------------------------------------

// The interval "RowCycleMilliseconds=" gives; false when the text has none.
bool RowCycle(const char* properties, DWORD* interval) {
  char value[kOptionValueSize];
  if (GetOptionValue(properties, "RowCycleMilliseconds=", value) == 0) return false;
  *interval = static_cast<DWORD>(std::strtoul(value, nullptr, 10));
  return true;
}

STATUS ChangeTable(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  const char* properties = x->Text1 != nullptr ? x->Text1 : "";
  if (s == kPreTableBegin || IsTableBegin(s)) {
    const bool pre = s == kPreTableBegin;
    std::vector<BYTE> r(pre ? std::max<DWORD>(length + 50, 148) : std::max<DWORD>(length, kTableBeginSize), 0);
    std::memcpy(r.data(), data, length);
    const FaceNameList faces = FacesOf(x->Item);
    WORD signature = s;
    if (!pre) signature = x->TableDepth > 1 ? kNestedTableBegin : kTableBegin;
    const STATUS status = ParseTableProperties(signature, &r, properties, 0, &faces);
    if (status != NOERROR) return status;
    DWORD written = length;
    if (pre) {
      written = std::min<DWORD>(recfield::Word(r.data(), static_cast<DWORD>(r.size()), 2), static_cast<DWORD>(r.size()));
    } else {
      r[0] = static_cast<BYTE>(signature);
    }
    Modified(x);
    return WriteCDRecord(r.data(), signature, written, &x->Writer);
  }
  DWORD interval = 0;
  if (IsTableEnd(s) && RowCycle(properties, &interval)) {
    const RecordNode* one = x->Cursor != nullptr ? x->Cursor->Prev : nullptr;
    const RecordNode* two = one != nullptr ? one->Prev : nullptr;
    const bool timed = (one != nullptr && one->Signature == kTimerInfo) || (two != nullptr && two->Signature == kTimerInfo);
    if (!timed) {
      BYTE timer[kTimerSize] = {static_cast<BYTE>(kTimerInfo), static_cast<BYTE>(kTimerSize)};
      std::memcpy(timer + kTimerInterval, &interval, 4);
      const STATUS status = WriteCDRecord(timer, kTimerInfo, kTimerSize, &x->Writer);
      if (status != NOERROR) return status;
      Modified(x);
    }
  } else if (s == kTimerInfo && RowCycle(properties, &interval)) {
    if (length < kTimerInterval + 4) return Short(data, s, length, x, "timer shorter than its interval");
    std::vector<BYTE> r(data, data + length);
    std::memcpy(r.data() + kTimerInterval, &interval, 4);
    Modified(x);
    return WriteCDRecord(r.data(), s, length, &x->Writer);
  }
  return Keep(data, s, length, x);
}

// -- cell colour ------------------------------------------------------------------------

STATUS WriteCellColour(DWORD rgb, ChunkPassContext* x) {
  Modified(x);
  return WriteColorRecord(kCellColors, rgb, 0, &x->Writer);
}

STATUS SetCellColour(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  RecordPassState* places = Places(x);
  const WORD index = places != nullptr ? places->CellColorIndex : 0;
  const DWORD rgb = places != nullptr ? places->CellColorRgb : 0;
  const bool afterInsert = x->InsertedFlag != 0;
  if (IsTableCell(s)) {
    if (length < cdoff::kCellBackground + 2) return Short(data, s, length, x, "cell shorter than its colour");
    if (!afterInsert && rgb != 0 && index == 0 && (data[cdoff::kCellRow] != 0 || data[cdoff::kCellColumn] != 0)) {
      // The colour record of the cell before.
      const STATUS status = WriteCellColour(rgb, x);
      if (status != NOERROR) return status;
    }
    std::vector<BYTE> cell(data, data + length);
    cell[cdoff::kCellFlags] = static_cast<BYTE>(cell[cdoff::kCellFlags] | 0x01);
    std::memcpy(cell.data() + cdoff::kCellBackground, &index, 2);
    x->OnceFlag = rgb == 0 ? 1 : 0;
    Modified(x);
    return WriteCDRecord(cell.data(), s, length, &x->Writer);
  }
  if (IsTableEnd(s)) {
    if (!afterInsert && rgb != 0 && index == 0) {
      const STATUS status = WriteCellColour(rgb, x);
      if (status != NOERROR) return status;
      x->OnceFlag = 1;
    }
    return Keep(data, s, length, x);
  }
  if (s == kCellColors) {
    x->OnceFlag = 1;
    if (index != 0 || rgb == 0) {
      Modified(x);
      return NOERROR;  // dropped: the cell's index says it
    }
    if (length < kCellColourSize) return Short(data, s, length, x, "cell colour shorter than its colour");
    std::vector<BYTE> r(data, data + length);
    r[4] = static_cast<BYTE>(rgb);
    r[5] = static_cast<BYTE>(rgb >> 8);
    r[6] = static_cast<BYTE>(rgb >> 16);
    r[7] = 0;
    Modified(x);
    return WriteCDRecord(r.data(), s, length, &x->Writer);
  }
  return Keep(data, s, length, x);
}

// -- merging cells ----------------------------------------------------------------------

STATUS MergeCells(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  PropertyPassState& p = x->Properties;
  if (!IsTableCell(s)) {
    if (p.MergePending != 0 && s == kParagraph) return NOERROR;  // the merged cell's own paragraphs go
    if (p.MergePending != 0 && s == kPabReference) {
      p.MergePending = 0;
      return NOERROR;
    }
    return Keep(data, s, length, x);
  }
  if (length < cdoff::kCellColumnSpan + 1) return Short(data, s, length, x, "cell shorter than its spans");
  const DWORD firstRow = x->SubCode, firstColumn = x->Number1, lastRow = x->Number2, lastColumn = x->Number3;
  const DWORD row = data[cdoff::kCellRow] + 1u, column = data[cdoff::kCellColumn] + 1u;
  if (row < firstRow || row > lastRow || column < firstColumn || column > lastColumn) {
    p.MergePending = 0;
    return Keep(data, s, length, x);
  }
  if ((data[cdoff::kCellFlags] & (kCellCovered | kCellCoveredLeft)) != 0 || data[cdoff::kCellRowSpan] > 1 ||
      data[cdoff::kCellColumnSpan] > 1) {
    AddInLogMessageText("Cells of row %lu, column %lu are merged already", nnstatus::kGeneralFailure,
                        static_cast<unsigned long>(row), static_cast<unsigned long>(column));
    return nnstatus::kGeneralFailure;
  }
  std::vector<BYTE> cell(data, data + length);
  if (row < lastRow) cell[cdoff::kCellFlags] = static_cast<BYTE>(cell[cdoff::kCellFlags] | kCellCovered);
  if (row == lastRow && column < lastColumn) {
    cell[cdoff::kCellFlags] = static_cast<BYTE>(cell[cdoff::kCellFlags] | kCellCoveredLeft);
  }
  cell[cdoff::kCellRowSpan] = 1;
  cell[cdoff::kCellColumnSpan] = 1;
  Modified(x);
  if (row == firstRow && column == firstColumn) {
    // The first column's paragraph definition, as the writer took it from
    // the table's first row; the walk's current one when it has none.
    const WriterBook& book = x->Writer.Book;
    const BYTE* kept = book.Levels[std::clamp(book.TableDepth, 0, kWriterMaxTableDepth)].ColumnPabDefs[
        std::min<DWORD>(column - 1, kWriterTableColumns - 1)];
    const bool empty = recfield::Word(kept, kWriterPabDefSize, 0) != kPabDefinition;
    std::memcpy(p.MergeDefinition, empty ? x->ParagraphDefinition : kept, sizeof p.MergeDefinition);
  }
  if (row != lastRow || column != lastColumn) return WriteCDRecord(cell.data(), s, length, &x->Writer);
  cell[cdoff::kCellRowSpan] = static_cast<BYTE>(lastRow - firstRow + 1);
  cell[cdoff::kCellColumnSpan] = static_cast<BYTE>(lastColumn - firstColumn + 1);
  p.MergePending = 1;
  x->OnceFlag = 1;
  STATUS status = WriteCDRecord(cell.data(), s, length, &x->Writer);
  if (status == NOERROR) status = WriteCDRecord(&x->ParagraphRecord, kParagraph, sizeof x->ParagraphRecord, &x->Writer);
  // The span cell's paragraph: the first column's definition under an id of its own.
  CDPABDEFEXT definition;
  CopyPabDefinition(&definition, p.MergeDefinition);
  if (definition.Length < kPabDefinitionBaseLength) {
    CopyPabDefinition(&definition, x->ParagraphDefinition);
  }
  WORD id = 0;
  if (status == NOERROR) status = NewPabId(x, &id);
  if (status != NOERROR) return status;
  definition.PABID = id;
  status = WriteCDRecord(&definition, kPabDefinition, definition.Length, &x->Writer);
  if (status != NOERROR) return status;
  CDPABREFERENCE reference = x->ParagraphReference;
  reference.PABID = id;
  return WriteCDRecord(&reference, kPabReference, sizeof reference, &x->Writer);
}

} // namespace

bool IsTableChangeOperation(WORD op) { return op == kOpCellColour || op == kOpMergeCells || op == kOpChangeTable; }

STATUS ApplyTableChangeOperation(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (x->Session == nullptr || data == nullptr) return nnstatus::kMissingArgument;
  if (IsTableCell(s) && length > cdoff::kCellColumn) {
    x->Properties.Row[DepthIndex(x)] = data[cdoff::kCellRow];
    x->Properties.Column[DepthIndex(x)] = data[cdoff::kCellColumn];
  }
  switch (x->Op) {
    case kOpChangeTable:
      return ChangeTable(data, s, length, x);
    case kOpCellColour: {
      const STATUS status = SetCellColour(data, s, length, x);
      x->InsertedFlag = 0;
      return status;
    }
    case kOpMergeCells:
      return MergeCells(data, s, length, x);
    default:
      return Keep(data, s, length, x);
  }
}

STATUS InsertPropertyStep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  switch (x->Op) {
    case kOpCellColour:
      x->OnceFlag = 0;
      return NOERROR;
    default:
      return InsertParagraphStep(data, s, length, x);
  }
}

STATUS AppendPropertyStep(const BYTE*, WORD, DWORD, ChunkPassContext* x) {
  switch (x->Op) {
    case kOpCellColour: {
      // As at a cell or the table's end: a colour record only for a colour
      // the palette has no index for.
      const RecordPassState* places = Places(x);
      if (x->OnceFlag || places == nullptr || places->CellColorRgb == 0 || places->CellColorIndex != 0) {
        return NOERROR;
      }
      x->OnceFlag = 1;
      return WriteCellColour(places->CellColorRgb, x);
    }
    default:
      return NOERROR;
  }
}

STATUS FinishPropertyWalk(ChunkPassContext* x, STATUS status) {
  if (x->Op == kOpMergeCells && status == NOERROR && !x->OnceFlag) {
    AddInLogMessageText("Cells not merged: the chunk holds no cell of row %lu, column %lu", nnstatus::kGeneralFailure,
                        static_cast<unsigned long>(x->Number2), static_cast<unsigned long>(x->Number3));
    return nnstatus::kGeneralFailure;
  }
  return status;
}
