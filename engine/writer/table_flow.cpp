// The table writer's flow (see table_writer.h): the main loop over a
// table's records, navigation between cells, merged cells written at their
// top-left position, hidden tables, the table begin and the table end.
//
// Every table is written by its own call: once a call met its table begin,
// records of a nested table reach the renderer with the cell's content and
// the renderer calls the writer again for them, so a call only ever meets
// the cells and the end of its own table.
#include "writer/table_writer.h"

#include "session/conversion_context.h"
#include "session/option_string.h"
#include "records/data_flags.h"
#include "records/record_header.h"
#include "writer/html_attributes.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"
#include "writer/paragraph_css.h"
#include "writer/paragraph_style_map.h"
#include "writer/record_renderer.h"
#include "writer/render_steps.h"
#include "writer/table_shared.h"
#include "records/signatures.h"
#include "records/table_records.h"
#include "writer/writer_services.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstdint>
#include <cstring>

using namespace table;

namespace {

constexpr DWORD kEmptyText = 8;
// Nesting counts kept while looking for a cell's data flags.
constexpr int kDataFlagNestingCap = 8;

// The kinds of record a cell's writers read (WalkCell): the record's
// CellRecordKind bit, 0 for the others.
[[gnu::always_inline]] constexpr unsigned KeptKind(WORD signature) {
  switch (signature) {
    case kCellAttributes:
      return kHoldsCellAttributes;
    case kCellColor:
      return kHoldsCellColor;
    case kBackgroundRepeat:
      return kHoldsBackgroundRepeat;
    case kDataFlags:
      return kHoldsDataFlags;
    case kResourceLink:
    case kResourceLink3:
      return kHoldsResourceLink;
    case kPabDefinition:
      return kHoldsParagraphDefinition;
    case kPabReference:
      return kHoldsParagraphReference;
    default:
      return 0;
  }
}

// What the walk of a table's records needs of a record, by signature: its
// kept kind (CellRecordKind bits) and its place in the table structure.
// The signatures it knows differ in their low byte, so one look-up by that
// byte and one compare find a record's role.
constexpr unsigned kRoleKinds = 0xFF;
constexpr unsigned kRoleBegin = 1u << 8;
constexpr unsigned kRoleEnd = 1u << 9;
constexpr unsigned kRoleCell = 1u << 10;

// The role of a signature as the table records' tests and KeptKind give it.
constexpr unsigned RoleByTests(WORD signature) {
  if (IsBegin(signature)) return kRoleBegin;
  if (IsEnd(signature)) return kRoleEnd;
  if (IsCell(signature)) return kRoleCell;
  return KeptKind(signature);
}

struct SignatureRole {
  WORD signature;
  std::uint16_t role;
};

constexpr std::array<SignatureRole, 256> MakeRoles() {
  std::array<SignatureRole, 256> roles{};
  for (const WORD s : {kTableBegin, kNestedTableBegin, kTableEnd, kNestedTableEnd, kTableCell, kNestedTableCell,
                       kCellAttributes, kCellColor, kBackgroundRepeat, kDataFlags, kResourceLink, kResourceLink3,
                       kPabDefinition, kPabReference}) {
    roles[s & 0xFF] = {s, static_cast<std::uint16_t>(RoleByTests(s))};
  }
  return roles;
}
constexpr std::array<SignatureRole, 256> kRoles = MakeRoles();

constexpr unsigned RoleOf(WORD signature) {
  const SignatureRole& r = kRoles[signature & 0xFF];
  return r.signature == signature ? r.role : 0;
}

// The look-up gives every signature the role the tests give it (no two
// known signatures share a low byte). Checked a sixteenth of the signatures
// at a time, to stay within every compiler's limit on a constant
// evaluation's steps.
constexpr bool RolesAgree(unsigned from) {
  for (unsigned s = from; s < from + 0x1000; ++s) {
    if (RoleOf(static_cast<WORD>(s)) != RoleByTests(static_cast<WORD>(s))) return false;
  }
  return true;
}
template <unsigned Sixteenth>
constexpr bool RolesAgreeIn() {
  static_assert(RolesAgree(Sixteenth * 0x1000u));
  return true;
}
template <unsigned... Sixteenths>
constexpr bool AllRolesAgree(std::integer_sequence<unsigned, Sixteenths...>) {
  return (RolesAgreeIn<Sixteenths>() && ...);
}
static_assert(AllRolesAgree(std::make_integer_sequence<unsigned, 16>{}));

void Advance(ConversionContext* c) {
  RecordNode*& at = c->Writer.CurrentRecord;
  if (at != nullptr) at = at->Next;
}

// Owed lists of the cell that ends here are closed, innermost first.
void CloseCellLists(ConversionContext* c, const char* barrier) {
  RendererState& f = c->Writer.Frame;
  for (const char* tag : {"</ul>", "</ol>"}) {
    while (f.ListDepth > 0 && IsTagOpenWithin(c, kMainStack, tag, barrier, "</th>") != 0) {
      CloseTagsThrough(c, kMainStack, tag, 1, 1, 0, 0, 0);
      if (f.ListDepth < kListLevelSlots) f.ListLevels[f.ListDepth] = nullptr;
      --f.ListDepth;
    }
  }
}

// The cell before is closed: its lists, a line break when it stayed empty,
// its closing tag.
void ClosePreviousCell(ConversionContext* c) {
  CloseCellLists(c, "</td>");
  bool dataCell = IsTagOpenBefore(c, "</td>", "</tr>", "</table>", nullptr) != 0;
  const bool open = dataCell || IsTagOpenBefore(c, "</th>", "</tr>", "</table>", nullptr) != 0;
  if (!open) return;
  if (c->Options.FillEmptyTableCells && CurrentTable(c).CellEmpty != 0) {
    WriteLineBreak(c, 0, 0);
    // Looked for again after the write, as before it.
    dataCell = IsTagOpenBefore(c, "</td>", "</tr>", "</table>", nullptr) != 0;
  }
  CurrentTable(c).CellEmpty = 0;
  if (dataCell) {
    CloseTagsThrough(c, kMainStack, "</td>", 1, 1, 0, 0, 0);
  } else {
    CloseTagsThrough(c, kMainStack, "</th>", 1, 1, 0, 0, 0);
  }
}

// -- hidden tables ---------------------------------------------------------------------

// The latest definition entry with id numbered before ref (0: none).
WORD DefinitionIndexFor(const ConversionContext* c, WORD id, const RecordNode* ref) {
  const PabStyleMap& map = c->Writer.Pab;
  for (WORD i = map.DefinitionCount; i > 1; --i) {
    const RecordNode* def = map.Definitions[i - 1];
    if (def != nullptr && Word(def, 4) == id && def->Number <= ref->Number) return static_cast<WORD>(i - 1);
  }
  return 0;
}

// A table is hidden when it holds paragraph references and each of them
// names a hidden definition. At the first visible reference the current
// definition index is set for it.
bool TableIsHidden(ConversionContext* c, const RecordNode* begin) {
  if (!c->Options.RespectHiddenFormulas) return false;
  int nesting = 0;
  bool anyReference = false;
  for (const RecordNode* n = begin->Next; n != nullptr; n = n->Next) {
    // Only table structure and paragraph references count here.
    const unsigned role = RoleOf(n->Signature);
    if (role == 0) continue;
    if ((role & kRoleBegin) != 0) ++nesting;
    if ((role & kRoleEnd) != 0) {
      if (nesting == 0) break;
      --nesting;
    }
    if (n->Signature != kPabReference) continue;
    anyReference = true;
    const WORD id = Word(n, 2);
    if (IsHiddenPabId(c, CanonicalPabId(c, id)) != 0) continue;
    c->Writer.Pab.CurrentDefinition = DefinitionIndexFor(c, id, n);
    return false;
  }
  return anyReference;
}

// -- closing the paragraph before a table ----------------------------------------------

bool IsBookkeeping(const RecordNode* n) {
  switch (n->Signature) {
    case kBegin:
    case kEnd:
    case kTableAttributes:
    case kTabOptions:
    case kPreTable:
    case kBorderInfo:
    case cdsig::kFormulaReference:
    case cdsig::kStyleName:
    case kPabDefinition:
    case kParagraph:
    case cdsig::kHideRegion:
      return true;
    default:
      return IsText(n->Signature) && n->Length == kEmptyText;
  }
}

const RecordNode* LookBack(const RecordNode* begin) {
  const RecordNode* n = begin->Prev;
  while (n != nullptr && IsBookkeeping(n)) n = n->Prev;
  return n;
}

// A block open inside the current cell (or outside any table).
bool OpenHere(const ConversionContext* c, const char* tag) {
  return IsTagOpenBefore(c, tag, "</td>", "</th>", "</table>") != 0;
}

void CloseParagraphBefore(ConversionContext* c, const RecordNode* begin, bool hidden) {
  const ConversionOptions& o = c->Options;
  RendererState& f = c->Writer.Frame;
  if (OpenHere(c, "</div>")) {
    const RecordNode* reached = LookBack(begin);
    const bool tabCell = o.TabbedTablesInCSS && f.TableDepth > 0 && CurrentTable(c).Tabbed != 0;
    const bool section = o.SectionsInCSS && FindOpenTagValue(c, "</div>", 0) != 0;
    const bool inParagraph = reached != nullptr && reached->Signature == kPabReference;
    if (!tabCell && !section && !inParagraph) CloseTagsThrough(c, kMainStack, "</div>", 1, 1, 0, 0, 0);
    return;
  }
  if (!OpenHere(c, "</p>")) return;
  const RecordNode* reached = LookBack(begin);
  if (reached != nullptr && reached->Signature == kPabReference) {
    if (!hidden) WriteLineBreak(c, 0, 0);
    CurrentTable(c).CellEmpty = 0;
  }
  CloseTagsThrough(c, kMainStack, "</p>", 1, 1, 0, 0, 0);
}

// -- the table begin -------------------------------------------------------------------

// The first-row widths of the table at nesting 0 (columns 0-63), of its
// walked cells.
void ScanFirstRow(TableDepthState& d, const TableCells& cells) {
  std::memset(d.ColumnWidths, 0, sizeof d.ColumnWidths);
  d.CoveredFirstRow = 0;
  for (const TableCells::Cell& entry : cells.cells) {
    const RecordNode* cell = entry.node;
    if (CellRow(cell) != 0) break;
    const int column = CellColumn(cell);
    if ((CellFlags(cell) & kCellCoveredFirst) != 0) d.CoveredFirstRow = 1;
    if (column >= kMaxColumns) continue;
    const long width = long(Word(cell, kCellRight)) - long(Word(cell, kCellLeft));
    d.ColumnWidths[column] = static_cast<WORD>(width > 0 ? width : 0);
    d.ColumnWidths[column + 1] = 0;
  }
}

// The cell written at position: its merge owner when that is written
// there (CellOwnsPosition); null for a position covered by another cell.
RecordNode* OwnerAt(const TableCall& t, RecordNode* position) {
  RecordNode* owner = FindMergeOwner(t, position);
  return owner != nullptr && CellOwnsPosition(position, owner) != 0 ? owner : nullptr;
}

// The position Cell visits after position, whose written cell is owner
// (null: none): a merged cell of one row written ahead of its record goes
// on after that record; every other position goes on to the next cell.
RecordNode* NextPosition(const TableCall& t, RecordNode* position, RecordNode* owner) {
  if (owner != nullptr && owner != position && RowSpan(owner) <= 1) return NextCell(t, owner);
  return NextCell(t, position);
}

// Plans the table's rows from its walked cells, visiting the positions as
// Cell does: the rows on which a cell is written, and the last stored row.
void PlanRows(const TableCall& t, TableDepthState& d) {
  d.RowsPlanned = 1;
  d.LastRow = 0;
  std::memset(d.RowsWritten, 0, sizeof d.RowsWritten);
  for (const TableCells::Cell& entry : t.cells.cells) d.LastRow = std::max(d.LastRow, CellRow(entry.node));
  for (RecordNode* p = FirstCell(t); p != nullptr && IsCell(p->Signature);) {
    RecordNode* owner = OwnerAt(t, p);
    if (owner != nullptr) d.RowsWritten[CellRow(p) / 32] |= DWORD{1} << (CellRow(p) % 32);
    p = NextPosition(t, p, owner);
  }
}

STATUS BeginTable(TableCall& t) {
  ConversionContext* c = t.c;
  RendererState& f = c->Writer.Frame;
  RecordNode* begin = c->Writer.CurrentRecord;
  const bool hidden = TableIsHidden(c, begin);
  CloseParagraphBefore(c, begin, hidden);
  if (hidden) {
    RecordNode* cell = begin->Next;
    while (cell != nullptr && !IsCell(cell->Signature) && !IsEnd(cell->Signature)) cell = cell->Next;
    RecordNode* end = cell != nullptr && IsCell(cell->Signature) ? FindTableEnd(cell) : cell;
    c->Writer.CurrentRecord = end != nullptr ? end->Next : nullptr;
    return NOERROR;
  }
  t.metBegin = true;
  if (f.TableDepth >= kMaxRenderTableDepth) {
    // A ninth table uses the depth-8 entry; the eighth's is put back at its end.
    t.overDepth = true;
    t.saved = f.Tables[kMaxRenderTableDepth];
    f.TableDepth = kMaxRenderTableDepth;
  } else {
    ++f.TableDepth;
  }
  TableDepthState& d = CurrentTable(c);
  ++f.TableCounter;
  d.TableNumber = f.TableCounter;
  d.RowOpen = 0;
  d.RowAlignKnown = 0;
  d.CellEmpty = 0;
  d.ResumeAt = nullptr;
  d.DataMode = 0;
  d.NumberedIds = 0;
  d.RowsPlanned = 0;
  d.Begin = begin;
  d.CellColor[0] = '\0';
  if (!t.overDepth) {
    // The depth's flags of an entry not set by a pre-table record of this table.
    if (d.PreTable == nullptr) d.Tabbed = d.Captions = 0;
  }
  WalkTableCells(t, begin);
  PlanRows(t, d);
  ScanFirstRow(d, t.cells);
  return WriteTableStart(t, begin);
}

// -- cells -----------------------------------------------------------------------------

// All later positions of the placeholder's row are covered too.
bool RestOfRowCovered(const TableCall& t, RecordNode* cell) {
  const BYTE row = CellRow(cell);
  for (RecordNode* n = NextCell(t, cell); n != nullptr && IsCell(n->Signature); n = NextCell(t, n)) {
    if (CellRow(n) != row) return true;
    if (!IsPlaceholder(n)) return false;
  }
  return true;
}

void WriteCoveredRow(ConversionContext* c) {
  TableDepthState& d = CurrentTable(c);
  if (c->Writer.Frame.ChunkElementKind == 6) return;
  ClosePreviousCell(c);
  if (IsTagOpenBefore(c, "</tr>", "</table>", nullptr, nullptr) != 0) CloseTagsThrough(c, kMainStack, "</tr>", 1, 1, 0, 0, 0);
  OutAppend(c, kSelectOutput, "<tr></tr>");
  d.RowOpen = 0;
}

STATUS Cell(TableCall& t) {
  ConversionContext* c = t.c;
  RendererState& f = c->Writer.Frame;
  TableDepthState& d = CurrentTable(c);
  if (d.ResumeAt != nullptr) {
    c->Writer.CurrentRecord = d.ResumeAt;
    d.ResumeAt = nullptr;
    if (!IsCell(c->Writer.CurrentRecord->Signature)) return NOERROR;
  }
  RecordNode* position = c->Writer.CurrentRecord;
  if (position == nullptr) return nnstatus::kGeneralFailure;
  if (!t.metBegin && f.TableDepth == 0 && c->Options.EncapsulateTable && f.EncapsulatingWritten == 0) {
    WriteEncapsulatingStart(t, position);
  }
  RecordNode* owner = nullptr;
  for (;;) {
    owner = FindMergeOwner(t, position);
    if (owner != nullptr && CellOwnsPosition(position, owner) != 0) break;
    RecordNode* next = NextCell(t, position);
    const bool orphan = owner == nullptr && IsPlaceholder(position);
    // A planned table writes no row without a cell of its own; a rendering
    // that begins at a cell writes such a row empty.
    if (d.RowsPlanned == 0 && CellColumn(position) == 0 &&
        ((next != nullptr && IsEnd(next->Signature)) ||
         (next != nullptr && CellColumn(next) == 0 && CellRow(next) == CellRow(position) + 1) ||
         (orphan && RestOfRowCovered(t, position)))) {
      WriteCoveredRow(c);
    }
    if (next == nullptr) {
      // The table's records end early: its tags close at the end of the document.
      c->Writer.CurrentRecord = nullptr;
      return NOERROR;
    }
    c->Writer.CurrentRecord = next;
    if (IsEnd(next->Signature)) return NOERROR;
    position = next;
  }
  const int row = CellRow(position);
  const int column = CellColumn(position);
  if (owner != position) {
    // A merged cell written ahead of its own record: back to the cell
    // after the placeholder once its content is written, when it spans rows.
    c->Writer.CurrentRecord = owner;
    if (RowSpan(owner) > 1) d.ResumeAt = NextCell(t, position);
  }
  if (!(row == 0 && column == 0)) ClosePreviousCell(c);
  const bool newRow = d.RowOpen == 0 || d.Row != row;
  if (newRow) WriteNewRow(t, owner, row);
  STATUS status = WriteCellStart(t, owner, row, column);
  Advance(c);
  return status;
}

// -- the table end ---------------------------------------------------------------------

STATUS EndTable(TableCall& t) {
  ConversionContext* c = t.c;
  RendererState& f = c->Writer.Frame;
  TableDepthState& d = CurrentTable(c);
  if (d.ResumeAt != nullptr) {
    c->Writer.CurrentRecord = d.ResumeAt;
    d.ResumeAt = nullptr;
    return NOERROR;
  }
  CloseCellLists(c, "</table>");
  if (c->Options.FillEmptyTableCells && d.CellEmpty != 0 &&
      (IsTagOpenBefore(c, "</td>", "</table>", nullptr, nullptr) != 0 ||
       IsTagOpenBefore(c, "</th>", "</table>", nullptr, nullptr) != 0)) {
    WriteLineBreak(c, 0, 0);
  }
  d.CellEmpty = 0;
  const bool accordion = d.Captions != 0 && c->Options.SupportRico;
  if (IsTagOpen(c, kMainStack, "</table>", 0) != 0 && (!accordion || d.RowOpen != 0)) {
    CloseTagsThrough(c, kMainStack, "</table>", 1, 1, 0, 0, 0);
  }
  if (d.AlignDiv != 0) {
    CloseTagsThrough(c, kMainStack, "</div>", 1, 1, 0, 0, 0);
    d.AlignDiv = 0;
  }
  if (accordion) {
    // The row's content and panel divs, then the accordion's own.
    for (int k = d.RowOpen != 0 ? 3 : 1; k > 0; --k) CloseTagsThrough(c, kMainStack, "</div>", 1, 1, 0, 0, 0);
    OutPrintf(c, kSelectOutput, "<script>{new Rico.Accordion( $('accordionTblDiv%d') );}</script>",
              int{d.TableNumber});
  }
  d.PreTable = nullptr;
  d.Tabbed = d.Captions = 0;
  d.RowOpen = 0;
  if (t.overDepth) {
    f.Tables[kMaxRenderTableDepth] = t.saved;
    t.overDepth = false;
  } else if (f.TableDepth > 0) {
    --f.TableDepth;
  }
  Advance(c);
  return NOERROR;
}

// Content of a cell through the renderer. 0 or its status.
STATUS Content(TableCall& t) {
  ConversionContext* c = t.c;
  return PrXMLStr(c, t.stop, static_cast<WORD>(t.depth + 1), kRenderWhole);
}

} // namespace

// -- shared helpers --------------------------------------------------------------------

TableDepthState& NextTable(ConversionContext* c) {
  RendererState& f = c->Writer.Frame;
  return f.Tables[f.TableDepth < kMaxRenderTableDepth ? f.TableDepth + 1 : kMaxRenderTableDepth];
}

void TrimTrailing(std::string& text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
}

bool HasAttribute(const std::string& text, const char* name) { return FindNoCase(text.c_str(), name) != nullptr; }

bool TakeDirective(std::string& text, const char* key, std::string* value) {
  const char* at = FindNoCase(text.c_str(), key);
  if (at == nullptr) return false;
  if (value != nullptr) {
    const char* v = at + std::strlen(key);
    char quote = (*v == '\'' || *v == '"') ? *v++ : '\0';
    const char* e = v;
    while (*e != '\0' && (quote != '\0' ? *e != quote : *e != ' ')) ++e;
    value->assign(v, e);
  }
  std::string copy = text;
  PropRemoveKey(copy.data(), key);
  text = copy.c_str();
  return true;
}

bool TakeOtherText(OtherTexts& t, const RecordNode* record, bool takeCaption) {
  HtmlAttributeTexts texts{};
  if (!ReadHtmlAttributeTexts(record, &texts)) {
    NN_CORRUPT_RECORD(record->Signature, 0, "HTML attribute lengths pass the record's end");
    return false;
  }
  if (texts.Length[kAttrOther] == 0) return true;
  t.other.assign(texts.Text[kAttrOther], texts.Length[kAttrOther]);
  // Stored text ends at a NUL byte.
  t.other.resize(std::strlen(t.other.c_str()));
  t.haveOther = true;
  std::string caption;
  if (takeCaption && TakeDirective(t.other, "Caption=", &caption) && !caption.empty()) {
    t.caption = caption;
    t.haveCaption = true;
  }
  TrimTrailing(t.other);
  if (t.other.empty()) {
    t.haveOther = false;
    t.other.clear();
  }
  return true;
}

const RecordNode* FindInCell(const RecordNode* cell, WORD signature) {
  const RecordNode* found = nullptr;
  VisitCellRecords(cell, [&](const RecordNode* n) {
    if (n->Signature == signature) found = n;
    return found != nullptr;
  });
  return found;
}

// -- navigation ------------------------------------------------------------------------

RecordNode* NextCellOrTableEnd(RecordNode* cell) {
  if (cell == nullptr || !IsCell(cell->Signature)) return nullptr;
  int nesting = 0;
  for (RecordNode* n = cell->Next; n != nullptr; n = n->Next) {
    if (IsBegin(n->Signature)) {
      ++nesting;
    } else if (IsEnd(n->Signature)) {
      if (nesting == 0) return n;
      --nesting;
    } else if (nesting == 0 && IsCell(n->Signature)) {
      return n;
    }
  }
  return nullptr;
}

RecordNode* FindTableEnd(RecordNode* cell) {
  if (cell == nullptr || !IsCell(cell->Signature)) return nullptr;
  RecordNode* n = cell;
  while (n != nullptr && IsCell(n->Signature)) n = NextCellOrTableEnd(n);
  return n;
}

namespace {

// The entry of a cell among the walked cells of a table, or null.
const TableCells::Cell* FindWalked(const TableCells& w, const RecordNode* node) {
  if (!w.built || node == nullptr) return nullptr;
  const std::size_t count = w.cells.size();
  // Cells are mostly asked for in order: the one found last or the next.
  for (std::size_t i = w.cursor; i < count && i <= w.cursor + 1; ++i) {
    if (w.cells[i].node == node) {
      w.cursor = i;
      return &w.cells[i];
    }
  }
  const auto at = std::lower_bound(w.cells.begin(), w.cells.end(), node->Number,
                                   [](const TableCells::Cell& e, DWORD number) { return e.node->Number < number; });
  if (at == w.cells.end() || at->node != node) return nullptr;
  w.cursor = static_cast<std::size_t>(at - w.cells.begin());
  return &*at;
}

// NextCellOrTableEnd of a cell, from the walked cells (null: none) when
// the cell is among them.
RecordNode* NextOf(const TableCells* w, RecordNode* cell) {
  if (w != nullptr) {
    if (const TableCells::Cell* e = FindWalked(*w, cell)) {
      const std::size_t i = static_cast<std::size_t>(e - w->cells.data()) + 1;
      return i < w->cells.size() ? w->cells[i].node : w->after;
    }
  }
  return NextCellOrTableEnd(cell);
}

RecordNode* MergeOwner(const TableCells* w, RecordNode* cell) {
  if (cell == nullptr || !IsCell(cell->Signature)) return nullptr;
  if (!IsPlaceholder(cell)) return cell;
  for (RecordNode* n = NextOf(w, cell); n != nullptr && IsCell(n->Signature); n = NextOf(w, n)) {
    if (RowSpan(n) <= 1 && ColumnSpan(n) <= 1) continue;
    if (TopRow(n) == CellRow(cell) && LeftColumn(n) == CellColumn(cell)) return n;
  }
  return nullptr;
}

}  // namespace

RecordNode* FindMergeOwner(RecordNode* cell) { return MergeOwner(nullptr, cell); }

RecordNode* FindMergeOwner(const TableCall& t, RecordNode* cell) { return MergeOwner(&t.cells, cell); }

RecordNode* NextCell(const TableCall& t, RecordNode* cell) { return NextOf(&t.cells, cell); }

int WrittenRowSpan(const TableDepthState& d, const RecordNode* cell, int row) {
  const int stored = RowSpan(cell);
  if (d.RowsPlanned == 0 || row < 0 || row > d.LastRow) return stored;
  // The written rows from row through the span's last row, cut at the
  // table's last row.
  const int last = std::min(row + stored - 1, int{d.LastRow});
  int rows = 0;
  for (int r = row; r <= last; ++r) rows += (d.RowsWritten[r / 32] >> (r % 32)) & 1;
  return std::max(rows, 1);
}

int CellOwnsPosition(const RecordNode* position, const RecordNode* candidate) {
  if (position == nullptr || candidate == nullptr) return 0;
  const bool spans = RowSpan(candidate) > 1 || ColumnSpan(candidate) > 1;
  if (candidate == position && !spans) return 1;
  return spans && TopRow(candidate) == CellRow(position) && LeftColumn(candidate) == CellColumn(position) ? 1 : 0;
}

namespace {

// The header flags of a data-flag record (the first flags of a column or
// row header); 0 for none.
DWORD CellDataFlagsOf(const RecordNode* n) {
  if (n->Signature != kDataFlags) return 0;
  DWORD at = 0;
  const WORD count = dataflags::FlagWords(n, kCellElement, &at);
  for (WORD i = 0; i < count; ++i) {
    const DWORD flags = recfield::Dword(n->Data, n->Length, at + DWORD{i} * 4);
    if ((flags & (kColumnHeader | kRowHeader)) != 0) return flags;
  }
  return 0;
}

}  // namespace

DWORD FindCellDataFlags(const RecordNode* node) {
  int nesting = 0;
  for (const RecordNode* n = node; n != nullptr; n = n->Next) {
    if (IsBegin(n->Signature)) {
      if (nesting < kDataFlagNestingCap) ++nesting;
      continue;
    }
    if (IsEnd(n->Signature)) {
      if (nesting == 0) return 0;
      --nesting;
      continue;
    }
    if (nesting != 0) continue;
    if (IsCell(n->Signature)) return 0;
    if (const DWORD flags = CellDataFlagsOf(n); flags != 0) return flags;
  }
  return 0;
}

namespace {

// Storage of walked cells that ended tables left, for the next ones.
struct SpareCellStorage {
  static constexpr std::size_t kMostKept = 16;
  std::vector<std::vector<TableCells::Cell>> cells;
  std::vector<std::vector<const RecordNode*>> kept;
};
thread_local SpareCellStorage spareCells;

template <typename T>
void TakeSpare(std::vector<std::vector<T>>& spare, std::vector<T>& into) {
  if (into.capacity() != 0 || spare.empty()) return;
  into.swap(spare.back());
  spare.pop_back();
}

template <typename T>
void GiveSpare(std::vector<std::vector<T>>& spare, std::vector<T>& from) {
  if (from.capacity() == 0 || spare.size() >= SpareCellStorage::kMostKept) return;
  from.clear();
  spare.push_back(std::move(from));
}

}  // namespace

TableCells::~TableCells() {
  GiveSpare(spareCells.cells, cells);
  GiveSpare(spareCells.kept, kept);
}

void WalkTableCells(TableCall& t, const RecordNode* begin) {
  TableCells& w = t.cells;
  w.built = true;
  TakeSpare(spareCells.cells, w.cells);
  TakeSpare(spareCells.kept, w.kept);
  w.cells.clear();
  w.kept.clear();
  w.cursor = 0;
  // The first cell as the table start finds it: the first cell or table
  // end after the begin.
  const RecordNode* n = begin->Next;
  while (n != nullptr && !IsCell(n->Signature) && !IsEnd(n->Signature)) n = n->Next;
  while (n != nullptr && IsCell(n->Signature)) {
    TableCells::Cell entry{const_cast<RecordNode*>(n), static_cast<unsigned>(w.kept.size()), 0, true, 0};
    // VisitCellRecords's walk, each record's role found by one look-up.
    int nesting = 0, deepest = 0;
    const RecordNode* m = n->Next;
    for (; m != nullptr; m = m->Next) {
      const unsigned role = RoleOf(m->Signature);
      if (role == 0) continue;
      if ((role & kRoleBegin) != 0) {
        if (++nesting > deepest) deepest = nesting;
        continue;
      }
      if ((role & kRoleEnd) != 0) {
        if (nesting == 0) break;
        --nesting;
        continue;
      }
      if (nesting != 0) continue;
      if ((role & kRoleCell) != 0) break;
      entry.kinds |= role & kRoleKinds;
      if (entry.count == CellRecords::kMostRecords) {
        entry.complete = false;
      } else {
        w.kept.push_back(m);
        ++entry.count;
      }
    }
    n = m;
    // Past the cap the data-flag search counts otherwise.
    if (deepest > kDataFlagNestingCap) entry.complete = false;
    w.cells.push_back(entry);
  }
  w.after = const_cast<RecordNode*>(n);
}

void WalkCell(TableCall& t, const RecordNode* cell) {
  CellRecords& r = t.cellRecords;
  r.cell = cell;
  if (const TableCells::Cell* e = FindWalked(t.cells, cell)) {
    r.count = e->count;
    r.complete = e->complete;
    r.kinds = e->kinds;
    r.records = t.cells.kept.data() + e->first;
    return;
  }
  r.count = 0;
  r.kinds = 0;
  r.complete = true;
  r.records = r.own;
  const int deepest = VisitCellRecords(cell, [&r](const RecordNode* n) {
    const unsigned kind = KeptKind(n->Signature);
    if (kind == 0) return false;
    if (r.count == CellRecords::kMostRecords) {
      r.complete = false;
      return true;
    }
    r.kinds |= kind;
    r.own[r.count++] = n;
    return false;
  });
  // Past the cap the data-flag search counts otherwise.
  if (deepest > kDataFlagNestingCap) r.complete = false;
}

DWORD CellDataFlags(const TableCall& t, const RecordNode* cell) {
  const CellRecords* r = WalkedCell(t, cell);
  if (r == nullptr) return FindCellDataFlags(cell->Next);
  if ((r->kinds & kHoldsDataFlags) == 0) return 0;
  for (int i = 0; i < r->count; ++i) {
    if (r->records[i]->Signature != kDataFlags) continue;
    if (const DWORD flags = CellDataFlagsOf(r->records[i]); flags != 0) return flags;
  }
  return 0;
}

const RecordNode* FindInCell(const TableCall& t, const RecordNode* cell, WORD signature) {
  const CellRecords* r = WalkedCell(t, cell);
  if (r == nullptr) return FindInCell(cell, signature);
  if ((r->kinds & KeptKind(signature)) == 0) return nullptr;
  for (int i = 0; i < r->count; ++i) {
    if (r->records[i]->Signature == signature) return r->records[i];
  }
  return nullptr;
}

// -- the main loop ---------------------------------------------------------------------

STATUS ProcessXMLTable(ConversionContext* context, WORD stopSignature, WORD depth) {
  if (context == nullptr) return nnstatus::kMissingArgument;
  TableCall t;
  t.c = context;
  t.stop = stopSignature;
  t.depth = depth;
  WriterState& w = context->Writer;
  while (w.CurrentRecord != nullptr && !PastRange(context, w.CurrentRecord)) {
    RecordNode* at = w.CurrentRecord;
    const WORD s = at->Signature;
    STATUS status = NOERROR;
    if (IsCell(s)) {
      status = Cell(t);
    } else if (IsEnd(s)) {
      return EndTable(t);
    } else if (!t.metBegin && s == kPreTable) {
      NotePreTable(t, at);
      Advance(context);
    } else if (!t.metBegin && s == kBorderInfo) {
      t.border = at;
      Advance(context);
    } else if (!t.metBegin && s == kTableAttributes) {
      t.attributes = at;
      t.haveOther = t.haveCaption = false;
      t.other.clear();
      t.caption.clear();
      TakeOtherText(t, at, true);
      Advance(context);
    } else if (!t.metBegin && IsBegin(s)) {
      status = BeginTable(t);
      // A hidden table is passed over; the renderer goes on after it.
      if (status == NOERROR && !t.metBegin) return NOERROR;
    } else if (!t.metBegin && s == kEnd) {
      Advance(context);
      return NOERROR;
    } else if (!t.metBegin && s == kTabOptions) {
      Advance(context);
    } else {
      status = Content(t);
      if (status == NOERROR && w.CurrentRecord == at) Advance(context);
      if (status == NOERROR && !t.metBegin && t.stop != 0 && t.stop != kV4HotspotBegin && t.depth >= 1 &&
          w.CurrentRecord != nullptr && w.CurrentRecord->Prev != nullptr && w.CurrentRecord->Prev->Signature == kEnd &&
          IsMatchingEnd(t.stop, recfield::Wrapped(w.CurrentRecord->Prev)) != 0) {
        return NOERROR;
      }
    }
    if (status != NOERROR) return status;
    if (w.OverflowStatus != NOERROR) return w.OverflowStatus;
  }
  return t.last;
}
