/*
 * Recognizes tables that stand for a tab with a label, and finds where the records of an HTML
 * table cell end. The import context holds one TableCellIndex per table nesting depth; Reset must
 * size it for a table before SetCell and SetPieceEnd fill it. LocateTableCell turns a row or cell
 * node into a grid place, taking the row number from the index and the columns covered by earlier
 * rows from the span grid. It then hands back either that place or the last record before whatever
 * follows it.
 */
#include "htmlimport/table_cells.h"

#include "htmlimport/import_context.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/table_scans.h"
#include "htmlimport/tree_search.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "records/record_list.h"

#include <strings.h>

#include <cstring>

namespace {

// The image the system's writer puts into the tab of a tabbed table.
constexpr const char* kTabImage =
    "data:image/gif;base64,R0lGODlhCgAJAMIAAMyZZv/MM//MZv/Mmf//mcyZZsyZZsyZZiH5BAEKAAcALAAAAAAKAAkAAAMbeAegrm09CBmDJOtoOwdDKDaMYJ4kEKzs5x0JADs=";
constexpr DWORD kTabLabelSize = 128;

bool IsElement(const HtmlNode* n) {
  return n != nullptr && (n->type == NodeStartTag || n->type == NodeEmptyTag) && n->element != nullptr;
}
bool Named(const HtmlNode* n, const char* name) { return IsElement(n) && ParserSameName(n->element, name); }
bool IsCell(const HtmlNode* n) { return Named(n, "td") || Named(n, "th"); }
bool HasText(const HtmlNode* n) { return n != nullptr && n->type == NodeText && n->textEnd > n->textStart; }

// The nearest enclosing element named name (any node kind with the name).
const HtmlNode* Enclosing(const HtmlNode* node, const char* name) {
  // The walk starts at the parent, so a table node is never its own enclosing table.
  for (const HtmlNode* n = node != nullptr ? node->parent : nullptr; n != nullptr; n = n->parent) {
    if (Named(n, name)) return n;
  }
  return nullptr;
}

// The table a row belongs to: its parent, or the parent of its row group.
HtmlNode* TableOfRow(const HtmlNode* row) {
  HtmlNode* up = row->parent;
  // Only one level between row and table is allowed, and its element name is not checked.
  if (up != nullptr && !Named(up, "table")) up = up->parent;
  return Named(up, "table") ? up : nullptr;
}

// The first non-empty text among the children of parent, or the first
// text found inside one of them.
HtmlNode* FirstLabelText(HtmlNode* parent) {
  if (parent == nullptr) return nullptr;
  for (HtmlNode* c = parent->firstChild; c != nullptr; c = c->next) {
    if (HasText(c)) return c;
    if (HtmlNode* inside = NextTextNode(c, nullptr, 0)) return inside;
  }
  return nullptr;
}

}  // namespace

// The node's own attribute wins, then the nearest first ancestor. The search for second starts
// from that ancestor, not from the node, so second is never consulted when no first ancestor
// exists.
const char* AttributeFromNodeOrAncestor(const HtmlNode* node, const char* attribute, const char* first,
                                        const char* second) {
  if (node == nullptr || attribute == nullptr) return nullptr;
  if (const char* own = NodeAttributeValue(node, attribute)) return own;
  if (first == nullptr) return nullptr;
  const HtmlNode* one = FindStartTagAncestor(node, first, nullptr);
  if (one == nullptr) return nullptr;
  if (const char* value = NodeAttributeValue(one, attribute)) return value;
  if (second == nullptr) return nullptr;
  const HtmlNode* two = FindStartTagAncestor(one, second, nullptr);
  return two != nullptr ? NodeAttributeValue(two, attribute) : nullptr;
}

// Returns 1 when the table holds a marker: a font element of size 4, whose next sibling is the
// label, or else one of four image forms tried in turn. The label buffer must hold kTabLabelSize
// bytes; it is left untouched when the result is 0.
WORD RecognizeTabbedTable(HtmlImportContext* context, HtmlNode* table, char* label) {
  if (!Named(table, "table") || table->firstChild == nullptr) return 0;
  HtmlNode* first = table->firstChild;
  HtmlNode* marker = FindElementByAttribute(context, first, "font", "size", "4", 0);
  HtmlNode* text = nullptr;
  if (marker != nullptr) {
    // A font marker without a sibling ends the test here; the image forms are not tried.
    if (marker->next == nullptr) return 0;
    text = marker->next;
  } else {
    marker = FindElementByAttribute(context, first, "img", "src", kTabImage, 0);
    if (marker == nullptr) marker = FindElementByAttribute(context, first, "img", "src", "_a_tabletab", 1);
    if (marker == nullptr) marker = FindElementByAttribute(context, first, "img", "src", "icons/folderp.gif", 1);
    if (marker == nullptr) marker = FindElementByAttribute(context, first, "img", "alt", "TableTab", 0);
    if (marker == nullptr) return 0;
    text = FirstLabelText(marker->parent);
    if (text == nullptr) return 0;
  }
  // A marker inside a nested table belongs to that table, so it must not make the outer one count
  // as tabbed.
  if (Enclosing(marker, "table") != table) return 0;
  if (label != nullptr) {
    label[0] = '\0';
    // After a font marker the sibling may be something other than text; the table is still
    // recognized, with an empty label.
    if (HasText(text)) CopyNodeText(context, text, label, kTabLabelSize, "", 1, 0);
  }
  return 1;
}

void TableCellIndex::Reset(HtmlImportContext* context, HtmlNode* table, DWORD rows, DWORD columns) {
  context_ = context;
  table_ = table;
  rows_ = rows;
  columns_ = columns;
  // Places run row by row. Widening before the multiplication keeps the product from wrapping in
  // 32 bits where size_t is wider.
  cells_.assign(static_cast<std::size_t>(rows) * columns, nullptr);
  pieceOf_.assign(cells_.size(), 0);
  pieceEnds_.clear();
  written_ = 0;
  rowsNumbered_ = false;
  rowNumbers_.clear();
  cachedRow_ = nullptr;
  cachedColumns_.clear();
}

void TableCellIndex::SetCell(DWORD row, DWORD column, RecordNode* cell) {
  if (row >= rows_ || column >= columns_) return;
  const std::size_t place = static_cast<std::size_t>(row) * columns_ + column;
  cells_[place] = cell;
  // The number of ends recorded so far is the number of the piece being filled: 0 before the first
  // SetPieceEnd, 1 after it.
  pieceOf_[place] = static_cast<DWORD>(pieceEnds_.size());
  ++written_;
}

// Must follow the SetCell calls of the piece it closes, because cells stored afterwards are
// stamped with the next piece number.
void TableCellIndex::SetPieceEnd(RecordNode* end) {
  pieceEnds_.push_back(end);
  written_ = 0;
}

RecordNode* TableCellIndex::Cell(DWORD row, DWORD column) const {
  if (row >= rows_ || column >= columns_) return nullptr;
  return cells_[static_cast<std::size_t>(row) * columns_ + column];
}

// A cell's content ends at the record just before the next cell of the same piece. With 3 columns,
// the cell after row 0, column 2 is place 3, which is row 1, column 0. Without such a neighbour
// the piece's recorded end takes its part, and null comes back while that end is not yet set.
RecordNode* TableCellIndex::ContentEnd(DWORD row, DWORD column) const {
  if (row >= rows_ || column >= columns_) return nullptr;
  const std::size_t place = static_cast<std::size_t>(row) * columns_ + column;
  if (cells_[place] == nullptr) return nullptr;
  const DWORD piece = pieceOf_[place];
  RecordNode* after = nullptr;
  if (place + 1 < cells_.size() && pieceOf_[place + 1] == piece && cells_[place + 1] != nullptr) {
    after = cells_[place + 1];
  } else if (piece < pieceEnds_.size()) {
    after = pieceEnds_[piece];
  }
  return after != nullptr ? after->Prev : nullptr;
}

bool TableCellIndex::RowNumber(const HtmlNode* row, DWORD* number) {
  if (table_ == nullptr) return false;
  if (!rowsNumbered_) {
    // Set before the walk, so the rows are numbered once per Reset, even for a table without rows.
    // A row added to the tree later is not found.
    rowsNumbered_ = true;
    TableRowWalk walk(context_, table_->firstChild, true);
    DWORD n = 0;
    for (HtmlNode* r; (r = walk.Next()) != nullptr;) rowNumbers_.emplace(r, n++);
  }
  const auto found = rowNumbers_.find(row);
  if (found == rowNumbers_.end()) return false;
  *number = found->second;
  return true;
}

bool TableCellIndex::CachedColumn(const HtmlNode* row, const HtmlNode* cell, DWORD* column) const {
  // Only one row's columns are kept at a time; asking for another row misses until CacheRow
  // replaces them.
  if (row != cachedRow_) return false;
  const auto found = cachedColumns_.find(cell);
  if (found == cachedColumns_.end()) return false;
  *column = found->second;
  return true;
}

void TableCellIndex::CacheRow(const HtmlNode* row, std::unordered_map<const HtmlNode*, DWORD>&& columns) {
  cachedRow_ = row;
  cachedColumns_ = std::move(columns);
}

TableCellIndex* CurrentCellIndex(HtmlImportContext* context) {
  // Depth 0 means no open table, and the upper bound keeps the subscript inside cellIndexes.
  if (context == nullptr || context->tableDepth < 1 || context->tableDepth >= kSpanGridLevels) return nullptr;
  TableCellIndex*& index = context->cellIndexes[context->tableDepth];
  if (index == nullptr) index = new TableCellIndex;
  return index;
}

// With row or column given, the result is null even on success and the place goes out through the
// pointers. On an early failure these stay unwritten, so a caller must preset them.
RecordNode* LocateTableCell(HtmlNode* node, HtmlImportContext* context, DWORD* row, DWORD* column, bool* cut) {
  if (node == nullptr || context == nullptr) return nullptr;
  HtmlNode* rowNode = nullptr;
  HtmlNode* cell = nullptr;
  if (Named(node, "tr")) {
    rowNode = node;
    for (HtmlNode* c = node->firstChild; c != nullptr && cell == nullptr; c = c->next) {
      if (IsCell(c)) cell = c;
    }
  } else if (IsCell(node) && Named(node->parent, "tr")) {
    rowNode = node->parent;
    cell = node;
  }
  if (rowNode == nullptr) return nullptr;
  HtmlNode* table = TableOfRow(rowNode);
  TableCellIndex* index = CurrentCellIndex(context);
  TableSpanGrid* grid = CurrentSpanGrid(context);
  // An index is reused by tables of the same depth, so it must be checked to describe this very
  // table.
  if (table == nullptr || index == nullptr || grid == nullptr || index->Table() != table || index->Rows() == 0 ||
      index->Columns() == 0) {
    return nullptr;
  }
  DWORD r = 0;
  if (!index->RowNumber(rowNode, &r)) return nullptr;

  // The row's cells placed in one pass: each cell's first column is its
  // index among the row's places plus the places earlier rows' spans cover.
  DWORD first = 0;
  if (cell != nullptr && !index->CachedColumn(rowNode, cell, &first)) {
    std::unordered_map<const HtmlNode*, DWORD> columns;
    DWORD place = 0;
    DWORD covered = 0;
    DWORD scanned = 0;  // grid columns of the row looked at so far
    for (HtmlNode* c = rowNode->firstChild; c != nullptr; c = c->next) {
      if (!IsCell(c)) continue;
      // The bound grows with each covered column found. If a span from above covers column 0,
      // covered becomes 1, column 1 is looked at too, and the first cell lands in column 1; a
      // second cell then lands in column 2.
      for (; scanned <= place + covered; ++scanned) {
        const SpanPlace at = grid->At(r, scanned);
        if ((at.flags & kSpanFirstPlace) == 0 && ((at.flags & kSpanHiddenByRow) != 0 || at.rowSpan > 1)) ++covered;
      }
      columns.emplace(c, place + covered);
      place += CellColumnSpan(c);
    }
    index->CacheRow(rowNode, std::move(columns));
    if (!index->CachedColumn(rowNode, cell, &first)) return nullptr;
  }
  DWORD x = first;
  DWORD y = r;
  if (cell != nullptr) {
    DWORD span = CellColumnSpan(cell);
    // Testing first before subtracting keeps the unsigned difference from wrapping.
    if (first < kTableColumns && first + span > kTableColumns) span = kTableColumns - first;
    // The target is the last place the cell spans: a cell at column 1 spanning 3 ends at column 3.
    x += span - 1;
    y += CutRowSpan(r, CellRowSpan(cell), grid->Rows()) - 1;
  }
  // Taken from the first column before x is clamped, so a cell that merely reaches past the edge
  // does not count as cut.
  const bool wasCut = first >= index->Columns();
  if (x >= index->Columns()) x = index->Columns() - 1;
  if (y >= index->Rows()) y = index->Rows() - 1;
  if (row != nullptr || column != nullptr) {
    if (row != nullptr) *row = y;
    if (column != nullptr) *column = x;
    if (cut != nullptr) *cut = wasCut;
    return nullptr;
  }
  if (cut != nullptr) *cut = wasCut;
  return index->ContentEnd(y, x);
}
