#include "chunk/table_changes.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_state.h"
#include "chunk/paragraph_operations.h"
#include "chunk/pass_context.h"
#include "chunk/property_table.h"
#include "chunk/table_properties.h"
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

#include "item/item_state.h"
#include "session/memory_pool.h"

#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using namespace cdsig;

constexpr WORD kOpRowKeys = 2;
constexpr WORD kOpSortKeys = 11;
constexpr WORD kOpFitSet = 34;
constexpr WORD kOpCellMargins = 35;
constexpr WORD kOpExtremeMargins = 36;
constexpr WORD kOpRowLabelSet = 42;
constexpr WORD kOpCellColour = 2394;
constexpr WORD kOpHtmlAttributeSet = 2422;
constexpr WORD kOpMergeCells = 2405;
constexpr WORD kOpChangeTable = 2413;

constexpr WORD kTimerInfo = 0x00E1;
constexpr DWORD kTimerSize = 16;
constexpr DWORD kTimerInterval = 4;
constexpr DWORD kCellColourSize = 8;
constexpr BYTE kCellCovered = 0x08;      // covered by the span of a cell below
constexpr BYTE kCellCoveredLeft = 0x04;  // covered by the span of a cell to the right
constexpr WORD kPropMaxRightMargin = 2604;
constexpr DWORD kLabelCharacters = 127;
constexpr DWORD kKeyBytes = 1023;
// Column 0 of SortByRow: no column at all.
constexpr DWORD kNoKeyColumn = 0xFFFF;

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


// -- row keys ---------------------------------------------------------------------------

// Bytes of text, at most limit, that end on a character boundary.
DWORD WholeCharacters(const BYTE* text, DWORD length, DWORD limit, const LSXLsiSession* session) {
  const NLS_PINFO info =
      session != nullptr && session->Globals != nullptr ? session->Globals->CharsetInfo : NLS_current_info();
  DWORD n = 0;
  while (n < length) {
    WORD step = NLS_char_size(text + n, info);
    if (step == 0) step = 1;
    if (n + step > limit || n + step > length) break;
    n += step;
  }
  return n;
}

bool KindIs(const char* kind, const char* word, bool prefix) {
  if (kind == nullptr) return false;
  return prefix ? strncasecmp(kind, word, std::strlen(word)) == 0 : strcasecmp(kind, word) == 0;
}

// The key of the current row: a pool copy of length bytes of text.
STATUS SetRowKey(const BYTE* text, DWORD length, ChunkPassContext* x) {
  std::vector<ChunkRowEntry>& rows = x->Properties.Rows;
  if (rows.empty()) return NOERROR;
  ChunkRowEntry& row = rows.back();
  // The pool serves requests of two bytes and more.
  auto* key = static_cast<char*>(NurvoAlloc(x->Session, __LINE__, "rtproc", std::max<DWORD>(length + 1, 2), 1));
  if (key == nullptr) return nnstatus::kNoMemory;
  if (length != 0) std::memcpy(key, text, length);
  key[length] = '\0';
  if (row.Key != nullptr) NurvoDealloc(x->Session, row.Key);
  row.Key = key;
  row.KeyLength = static_cast<WORD>(length);
  x->OnceFlag = 1;
  return NOERROR;
}

// The key a record gives for the pass's key kind (second text), or false.
bool KeyOf(const BYTE* data, WORD s, DWORD length, const ChunkPassContext* x, bool sorting, const BYTE** text,
           DWORD* n) {
  const char* kind = x->Text2;
  const int depth = DepthIndex(x);
  const bool column = x->SubCode == x->Properties.Column[depth];
  if (s == kText && length > cdoff::kTextStart && KindIs(kind, "TEXT", false) && column) {
    *text = data + cdoff::kTextStart;
    *n = WholeCharacters(*text, length - cdoff::kTextStart, kKeyBytes, x->Session);
    // Title rows sort by no text.
    if (sorting && x->Number1 != 0 && x->Properties.Row[depth] == 0) *n = 0;
    return true;
  }
  if (s == kBar && KindIs(kind, "SECTION", true)) {
    const DWORD fixed = (length >= 8 && (recfield::Dword(data, length, 4) & 0x04000000) != 0) ? 14 : 12;
    if (length <= fixed) return false;
    *text = data + fixed;
    *n = WholeCharacters(*text, static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(*text), length - fixed)),
                         kKeyBytes, x->Session);
    return true;
  }
  if (sorting && s == kTableLabel && (KindIs(kind, "TABLABEL", true) || KindIs(kind, "ROWLABEL", true)) && column) {
    if (length <= cdoff::kLabelText) return false;
    *text = data + cdoff::kLabelText;
    *n = static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(*text), std::min<DWORD>(length, 132) - cdoff::kLabelText));
    return true;
  }
  if (!sorting && s == kOleBegin && KindIs(kind, "OLEFileName", true)) {
    constexpr DWORD kOleNameLength = 10, kOleName = 20;
    const DWORD nameLength = recfield::Word(data, length, kOleNameLength);
    if (length < kOleName || nameLength > length - kOleName) return false;
    *text = data + kOleName;
    *n = std::min<DWORD>(nameLength, kKeyBytes);
    return true;
  }
  if (!sorting && s == kButton && KindIs(kind, "BUTTON", true)) {
    if (length <= cdoff::kButtonLabel) return false;
    *text = data + cdoff::kButtonLabel;
    *n = WholeCharacters(*text, length - cdoff::kButtonLabel, kKeyBytes, x->Session);
    return true;
  }
  return false;
}

STATUS CollectSortKeys(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  PropertyPassState& p = x->Properties;
  if (IsTableCell(s)) {
    if (length <= cdoff::kCellColumn) return NOERROR;
    if (p.WorkingTableDepth == 0) p.WorkingTableDepth = x->TableDepth;
    if (x->TableDepth != p.WorkingTableDepth) return NOERROR;
    if (data[cdoff::kCellColumn] == 0) {
      if (!p.Rows.empty()) p.Rows.back().LastRecord = x->RecordNumber - 1;
      if (p.Rows.size() >= 0xFFFF) return NOERROR;  // the row table counts in 16 bits
      ChunkRowEntry row{};
      row.FirstRecord = row.LastRecord = x->RecordNumber;
      if (x->Number1 != 0 && data[cdoff::kCellRow] < x->Number2) row.TitleFlag = 1;
      p.Rows.push_back(row);
      x->OnceFlag = 0;
    }
    return NOERROR;
  }
  if (IsTableEnd(s)) {
    if (!p.Rows.empty() && x->OuterTableDepth == p.WorkingTableDepth) p.Rows.back().LastRecord = x->RecordNumber - 1;
    return NOERROR;
  }
  if (x->OnceFlag || p.Rows.empty() || x->TableDepth != p.WorkingTableDepth) return NOERROR;
  const BYTE* text = nullptr;
  DWORD n = 0;
  if (!KeyOf(data, s, length, x, true, &text, &n)) return NOERROR;
  return SetRowKey(text, n, x);
}

// -- row labels, fit to window and margins -----------------------------------------------

STATUS SetRowLabel(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  PropertyPassState& p = x->Properties;
  if (x->TableDepth != p.WorkingTableDepth) return Keep(data, s, length, x);
  const char* text = x->Text1 != nullptr ? x->Text1 : "";
  const DWORD wanted = static_cast<DWORD>(strnlen(text, x->Number1));
  const DWORD n = WholeCharacters(reinterpret_cast<const BYTE*>(text), wanted, kLabelCharacters, x->Session);
  if (s == kTableLabel && !x->OnceFlag) {
    if (length < cdoff::kLabelText + kLabelCharacters + 1) return Short(data, s, length, x, "row label shorter than its text");
    std::vector<BYTE> label(data, data + length);
    std::memset(label.data() + cdoff::kLabelText, 0, kLabelCharacters + 1);
    std::memcpy(label.data() + cdoff::kLabelText, text, n);
    x->OnceFlag = 1;
    Modified(x);
    return WriteCDRecord(label.data(), s, length, &x->Writer);
  }
  if (IsTableCell(s) && length > cdoff::kCellColumn) {
    if (data[cdoff::kCellColumn] == 0) x->OnceFlag = 0;  // a new row
    if (data[cdoff::kCellColumn] == 1 && !x->OnceFlag) {
      // The row has no label: one goes before its second cell.
      const STATUS status = WriteTabLabelRecord(0, text, static_cast<WORD>(n), &x->Writer);
      if (status != NOERROR) return status;
      x->OnceFlag = 1;
      Modified(x);
    }
  }
  return Keep(data, s, length, x);
}

STATUS SetFitToWindow(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  PropertyPassState& p = x->Properties;
  const int depth = DepthIndex(x);
  const bool force = x->Item != nullptr && x->Item->State != nullptr && x->Item->State->ForceToWindow != 0;
  std::vector<BYTE> r(data, data + length);
  if (IsTableBegin(s)) {
    if (length < cdoff::kTableFlags + 2) return Short(data, s, length, x, "table begin shorter than its flags");
    WORD flags = recfield::Word(data, length, cdoff::kTableFlags);
    flags = static_cast<WORD>(x->Number1 != 0 ? (flags | 0x0001) : (flags & ~0x0001));
    std::memcpy(r.data() + cdoff::kTableFlags, &flags, 2);
    p.FitFlags[depth] = force ? 1 : 0;
  } else if (s == kPreTableBegin) {
    if (length < cdoff::kPreTableFlags + 4) return Short(data, s, length, x, "table properties shorter than their flags");
    DWORD flags = recfield::Dword(data, length, cdoff::kPreTableFlags);
    flags = x->Number1 != 0 ? (flags | 0x0001 | (force ? 0x0040 : 0)) : (flags & ~DWORD{0x0041});
    std::memcpy(r.data() + cdoff::kPreTableFlags, &flags, 4);
  } else if (IsTableCell(s) && p.FitFlags[depth] != 0) {
    if (length < cdoff::kCellFraction + 2) return Short(data, s, length, x, "cell shorter than its width");
    const DWORD tableWidth = x->Item != nullptr ? x->Item->DefaultTableWidth : 0;
    const WORD width = static_cast<WORD>(tableWidth * recfield::Word(data, length, cdoff::kCellFraction) / 28800);
    WORD left = recfield::Word(data, length, cdoff::kCellLeft);
    if (data[cdoff::kCellColumn] != 0) left = p.LastRightMargin[depth];
    const WORD right = static_cast<WORD>(left + width);
    std::memcpy(r.data() + cdoff::kCellLeft, &left, 2);
    std::memcpy(r.data() + cdoff::kCellRight, &right, 2);
    p.LastRightMargin[depth] = right;
  } else {
    // The end of a table ends its fitting (the depth is the table's own).
    if (IsTableEnd(s)) p.FitFlags[std::clamp<LONG>(x->OuterTableDepth, 0, kPropertyTableDepths - 1)] = 0;
    return Keep(data, s, length, x);
  }
  if (std::memcmp(r.data(), data, length) != 0) Modified(x);
  return WriteCDRecord(r.data(), s, length, &x->Writer);
}

// Op 35: the margins of the cell at row sub-code, column first number.
void FindCellMargins(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (!IsTableCell(s) || length < cdoff::kCellRight + 2) return;
  const DWORD row = data[cdoff::kCellRow] + 1u, column = data[cdoff::kCellColumn] + 1u;
  if (row < x->SubCode || row > x->Number2 || column < x->Number1 || column > x->Number3) return;
  RecordPassState* places = Places(x);
  if (places == nullptr || row != x->SubCode || column != x->Number1) return;
  places->CellLeftMargin = recfield::Word(data, length, cdoff::kCellLeft);
  places->CellRightMargin = recfield::Word(data, length, cdoff::kCellRight);
}

// Op 36: the extremes over cells and definitions; 0 counts as unset.
void TakeExtremeMargins(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  PropertyPassState& p = x->Properties;
  WORD left = 0, right = 0;
  if (IsTableCell(s)) {
    left = recfield::Word(data, length, cdoff::kCellLeft);
    right = recfield::Word(data, length, cdoff::kCellRight);
  } else if (s == kPabDefinition) {
    left = recfield::Word(data, length, offsetof(CDPABDEFEXT, LeftMargin));
    right = recfield::Word(data, length, offsetof(CDPABDEFEXT, RightMargin));
  } else {
    return;
  }
  if (left != 0 && (p.MinLeftMargin == 0 || left < p.MinLeftMargin)) p.MinLeftMargin = left;
  if (right > p.MaxRightMargin) p.MaxRightMargin = right;
}


// -- HTML attributes of tables and cells -------------------------------------------------

// The record's text slot of an attribute sub-code: 1 name, 2 id, 3 class,
// 4 style, 5 title, any other value other. The record holds id, class,
// style, title, other, name.
int AttributeSlot(DWORD subCode) {
  static constexpr int kSlot[7] = {4, 5, 0, 1, 2, 3, 4};
  return kSlot[subCode <= 5 ? subCode : 6];
}

std::string AttributeValue(const ChunkPassContext* x) { return x->Text2 != nullptr ? std::string(x->Text2) : ""; }

// A new attributes record holding the value alone.
STATUS WriteNewAttributes(WORD signature, ChunkPassContext* x) {
  const std::string value = AttributeValue(x);
  if (value.size() > 0xFFFF - cdoff::kIdNameTexts - 1) return nnstatus::kGeneralFailure;
  std::vector<BYTE> r(cdoff::kIdNameTexts + ((value.size() + 1) & ~std::size_t{1}), 0);
  const WORD n = static_cast<WORD>(value.size());
  const WORD total = static_cast<WORD>(r.size());
  std::memcpy(r.data(), &signature, 2);
  std::memcpy(r.data() + 2, &total, 2);
  std::memcpy(r.data() + cdoff::kIdNameLengths + 2 * AttributeSlot(x->SubCode), &n, 2);
  std::memcpy(r.data() + cdoff::kIdNameTexts, value.data(), n);
  Modified(x);
  return WriteCDRecord(r.data(), signature, total, &x->Writer);
}

// An existing attributes record with the value in its slot.
STATUS ReplaceAttribute(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  x->OnceFlag = 1;
  if (length < cdoff::kIdNameTexts) return Short(data, s, length, x, "attributes record shorter than its fixed part");
  const int slot = AttributeSlot(x->SubCode);
  DWORD at = cdoff::kIdNameTexts;
  for (int i = 0; i < slot; ++i) at += recfield::Word(data, length, cdoff::kIdNameLengths + 2 * i);
  const DWORD old = recfield::Word(data, length, cdoff::kIdNameLengths + 2 * slot);
  if (at + old > length) return Short(data, s, length, x, "attribute text past the record's end");
  const std::string value = AttributeValue(x);
  if (value.size() == old && std::memcmp(data + at, value.data(), old) == 0) return Keep(data, s, length, x);
  std::vector<BYTE> r(data, data + at);
  r.insert(r.end(), value.begin(), value.end());
  r.insert(r.end(), data + at + old, data + length);
  if (r.size() % 2 != 0) r.push_back(0);
  if (r.size() > 0xFFFF) return nnstatus::kGeneralFailure;
  const WORD n = static_cast<WORD>(value.size());
  const WORD total = static_cast<WORD>(r.size());
  std::memcpy(r.data() + cdoff::kIdNameLengths + 2 * slot, &n, 2);
  std::memcpy(r.data() + 2, &total, 2);
  Modified(x);
  return WriteCDRecord(r.data(), s, total, &x->Writer);
}

// A table without table properties gets a group of its own for them.
STATUS WriteTableAttributeGroup(ChunkPassContext* x) {
  STATUS status = WriteBeginRecord(kPreTableBegin, 1, &x->Writer);
  std::vector<BYTE> pre(kTablePropertiesSize, 0);
  const WORD signature = kPreTableBegin, size = static_cast<WORD>(kTablePropertiesSize);
  std::memcpy(pre.data(), &signature, 2);
  std::memcpy(pre.data() + 2, &size, 2);
  if (status == NOERROR) status = ParseTableProperties(kPreTableBegin, &pre, "", 1, nullptr);
  if (status == NOERROR) status = WriteCDRecord(pre.data(), kPreTableBegin, size, &x->Writer);
  if (status == NOERROR) status = WriteNewAttributes(kIdName, x);
  if (status == NOERROR) status = WriteEndRecord(kPreTableBegin, 1, &x->Writer);
  return status;
}

STATUS SetHtmlAttribute(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  PropertyPassState& p = x->Properties;
  const DWORD mode = x->Number1;
  if ((s == kIdName && mode != 2) || (s == kHtmlAttributes && mode != 1)) return ReplaceAttribute(data, s, length, x);
  if (mode == 1) {
    // The table's: inside its table-properties group, before the group ends.
    if (s == kPreTableBegin) p.PreTableSeen = 1;
    if (s == kEnd && recfield::Wrapped(data, length) == kPreTableBegin && !x->OnceFlag) {
      const STATUS status = WriteNewAttributes(kIdName, x);
      if (status != NOERROR) return status;
      x->OnceFlag = 1;
    } else if (IsTableBegin(s) && !x->OnceFlag && !p.PreTableSeen) {
      const STATUS status = WriteTableAttributeGroup(x);
      if (status != NOERROR) return status;
      x->OnceFlag = 1;
    }
    return Keep(data, s, length, x);
  }
  if (mode == 2 && (IsTableCell(s) || IsTableEnd(s))) {
    // A cell's record follows its content: the cell before gets one here.
    if (p.CellOpen != 0 && !x->OnceFlag) {
      const STATUS status = WriteNewAttributes(kHtmlAttributes, x);
      if (status != NOERROR) return status;
    }
    p.CellOpen = IsTableCell(s) ? 1 : 0;
    x->OnceFlag = 0;
  }
  if (IsTableBegin(s) && x->OnceFlag) x->OnceFlag = 0;
  return Keep(data, s, length, x);
}

} // namespace

bool IsTableChangeOperation(WORD op) {
  switch (op) {
    case kOpRowKeys:
    case kOpSortKeys:
    case kOpFitSet:
    case kOpCellMargins:
    case kOpExtremeMargins:
    case kOpRowLabelSet:
    case kOpCellColour:
    case kOpMergeCells:
    case kOpChangeTable:
    case kOpHtmlAttributeSet:
      return true;
    default:
      return false;
  }
}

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
    case kOpSortKeys:
      if (x->SubCode == kNoKeyColumn) {
        AddInLogMessageText("Rows not sorted: column 0 names no column", nnstatus::kGeneralFailure);
        return nnstatus::kGeneralFailure;
      }
      return CollectSortKeys(data, s, length, x);
    case kOpRowKeys: {
      const BYTE* text = nullptr;
      DWORD n = 0;
      if (!x->OnceFlag && KeyOf(data, s, length, x, false, &text, &n)) return SetRowKey(text, n, x);
      return NOERROR;
    }
    case kOpRowLabelSet:
      return SetRowLabel(data, s, length, x);
    case kOpHtmlAttributeSet:
      return SetHtmlAttribute(data, s, length, x);
    case kOpFitSet:
      return SetFitToWindow(data, s, length, x);
    case kOpCellMargins:
      FindCellMargins(data, s, length, x);
      return NOERROR;
    case kOpExtremeMargins:
      TakeExtremeMargins(data, s, length, x);
      return NOERROR;
    default:
      return Keep(data, s, length, x);
  }
}

STATUS InsertPropertyStep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  switch (x->Op) {
    case kOpCellColour:
      x->OnceFlag = 0;
      return NOERROR;
    case kOpRowKeys: {
      // One entry, and one key, for each range.
      ChunkRowEntry row{};
      row.FirstRecord = row.LastRecord = x->RecordNumber;
      if (x->Properties.Rows.size() < 0xFFFF) x->Properties.Rows.push_back(row);
      x->OnceFlag = 0;
      return NOERROR;
    }
    case kOpRowLabelSet:
      x->Properties.WorkingTableDepth = x->TableDepth;
      return NOERROR;
    case kOpPassthruHtml:
      return InsertPassthruMarker(x);
    case kOpPassthruRead:
      return ReadPassthruState(x);
    default:
      return InsertParagraphStep(data, s, length, x);
  }
}

STATUS AppendPropertyStep(const BYTE*, WORD, DWORD, ChunkPassContext* x) {
  switch (x->Op) {
    case kOpPassthruHtml:
      return AppendPassthruMarker(x);
    case kOpRowKeys:
      if (!x->Properties.Rows.empty()) x->Properties.Rows.back().LastRecord = x->RecordNumber;
      return NOERROR;
    case kOpHtmlAttributeSet: {
      // The range's last cell, when its record did not follow in the range.
      PropertyPassState& p = x->Properties;
      const bool cell = p.CellOpen != 0 && !x->OnceFlag && x->Number1 == 2;
      p.CellOpen = 0;
      return cell ? WriteNewAttributes(kHtmlAttributes, x) : NOERROR;
    }
    case kOpExtremeMargins: {
      const PropertyPassState& p = x->Properties;
      const WORD twips = x->SubCode == kPropMaxRightMargin ? p.MaxRightMargin : p.MinLeftMargin;
      std::snprintf(x->Session->ScratchBuffer3, LSXLsiSession::kScratchBufferSize, "%5.3f", twips / 1440.0);
      return NOERROR;
    }
    case kOpRowLabelSet: {
      // A range that met no cell of a second column: the label goes at its end.
      if (x->OnceFlag) return NOERROR;
      const char* text = x->Text1 != nullptr ? x->Text1 : "";
      const DWORD wanted = static_cast<DWORD>(strnlen(text, x->Number1));
      const DWORD n = WholeCharacters(reinterpret_cast<const BYTE*>(text), wanted, kLabelCharacters, x->Session);
      x->OnceFlag = 1;
      Modified(x);
      return WriteTabLabelRecord(0, text, static_cast<WORD>(n), &x->Writer);
    }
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
  std::vector<ChunkRowEntry>& rows = x->Properties.Rows;
  if (x->Op == kOpRowKeys || x->Op == kOpSortKeys) {
    ChunkState* state = x->Chunk != nullptr ? x->Chunk->State.get() : nullptr;
    if (status == NOERROR && state != nullptr) {
      FreeChunkRows(x->Session, state);
      if (!rows.empty()) {
        auto* table = static_cast<ChunkRowEntry*>(
            NurvoAlloc(x->Session, __LINE__, "rtproc", static_cast<DWORD>(rows.size() * sizeof(ChunkRowEntry)), 1));
        if (table == nullptr) status = nnstatus::kNoMemory;
        if (table != nullptr) {
          std::copy(rows.begin(), rows.end(), table);
          state->Rows = table;
          state->RowCount = static_cast<WORD>(rows.size());
          rows.clear();  // the chunk owns the keys now
        }
      }
    }
  }
  for (ChunkRowEntry& row : rows) {
    if (row.Key != nullptr) NurvoDealloc(x->Session, row.Key);
  }
  rows.clear();
  return status;
}
