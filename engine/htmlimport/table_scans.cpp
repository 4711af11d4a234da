/*
 * Turns the node tree of an HTML table into row and column counts, a grid of span flags, a verdict
 * on tab header rows and neighbour cells. TableRowWalk supplies the rows for both
 * ScanTableDimensions and BuildSpanGrid, and it asks FindTabbedTableHeader which of them are tab
 * headers to pass over. The grids belong to the context, one per nesting level, so building one
 * for a table replaces that of the previous table at the same depth. tableDepth therefore has to
 * be set before BuildSpanGrid runs. The neighbour lookups use only the tree, neither the grid nor
 * the context.
 */
#include "htmlimport/table_scans.h"

#include "htmlimport/import_context.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/table_cells.h"
#include "htmlimport/tree_search.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

// The image the system's writer puts into the tab of a tabbed table.
constexpr const char* kTabImage =
    "data:image/gif;base64,R0lGODlhCgAJAMIAAMyZZv/MM//MZv/Mmf//mcyZZsyZZsyZZiH5BAEKAAcALAAAAAAKAAkAAAMbeAegrm09CBmDJOtoOwdDKDaMYJ4kEKzs5x0JADs=";

// Accepts null, so results such as firstChild or NextElement can be tested without a check of
// their own.
bool IsElement(const HtmlNode* n) {
  return n != nullptr && (n->type == NodeStartTag || n->type == NodeEmptyTag) && n->element != nullptr &&
         n->element[0] != '\0';
}
bool Named(const HtmlNode* n, const char* name) { return IsElement(n) && ParserSameName(n->element, name); }
bool IsCell(const HtmlNode* n) { return Named(n, "td") || Named(n, "th"); }
bool IsRowGroup(const HtmlNode* n) { return Named(n, "tbody") || Named(n, "thead") || Named(n, "tfoot"); }

// The leading integer of a span attribute, cut to cap; 0 when the
// attribute is absent, has no value, or holds no number above 0.
DWORD SpanValue(const HtmlNode* cell, const char* name, DWORD cap, bool* present = nullptr) {
  const char* v = NodeAttributeValue(cell, name);
  if (present != nullptr) *present = v != nullptr;
  if (v == nullptr) return 0;
  while (*v == ' ' || *v == '\t' || *v == '\n' || *v == '\r') ++v;
  // A plus sign is passed over; a minus sign is no digit, so a negative span ends as 0.
  if (*v == '+') ++v;
  DWORD n = 0;
  for (; std::isdigit(static_cast<unsigned char>(*v)); ++v) {
    n = n * 10 + static_cast<DWORD>(*v - '0');
    // Cutting after each digit keeps n * 10 from overflowing on long numbers. With cap 1000,
    // "99999" runs 9, 99, 999, 1000, 1000.
    if (n > cap) n = cap;
  }
  return n;
}

// The enclosing cell of node below its row, or null.
HtmlNode* EnclosingCell(HtmlNode* node) {
  for (HtmlNode* n = node; n != nullptr; n = n->parent) {
    if (IsCell(n)) return n;
    // Without this stop, a row of a nested table would be answered with the outer table's cell.
    if (Named(n, "tr")) return nullptr;
  }
  return nullptr;
}

// Siblings skipping text and comments between cells and rows.
HtmlNode* NextElement(HtmlNode* n, bool forward) {
  for (n = forward ? n->next : n->prev; n != nullptr && !IsElement(n); n = forward ? n->next : n->prev) {
  }
  return n;
}

// Only a td counts as a neighbour: before a th, as at the end of the row, the cell itself comes
// back.
HtmlNode* CellBeside(HtmlNode* node, bool forward) {
  HtmlNode* cell = EnclosingCell(node);
  if (cell == nullptr) return nullptr;
  HtmlNode* other = NextElement(cell, forward);
  return Named(other, "td") ? other : cell;
}

// Matches cells by their ordinal in the row, not by grid column, so colspans do not shift the
// result. For the third cell, position becomes 3 and the third cell of the other row is returned.
HtmlNode* CellInNextRow(HtmlNode* node, bool forward) {
  HtmlNode* row = node;
  HtmlNode* cell = nullptr;
  while (row != nullptr && !Named(row, "tr")) {
    // Overwritten on the way up, so the outermost cell below the row is the one kept.
    if (IsCell(row)) cell = row;
    row = row->parent;
  }
  if (row == nullptr || cell == nullptr) return nullptr;
  HtmlNode* other = NextElement(row, forward);
  // Only direct siblings are looked at, so the last row of a tbody has no row below it even when
  // another group follows.
  if (!Named(other, "tr")) return nullptr;
  DWORD position = 0;
  for (HtmlNode* c = row->firstChild; c != nullptr; c = c->next) {
    if (IsCell(c)) ++position;
    if (c == cell) break;
  }
  for (HtmlNode* c = other->firstChild; c != nullptr; c = c->next) {
    if (IsCell(c) && --position == 0) return c;
  }
  return nullptr;
}

bool HasText(const HtmlNode* n) { return n->type == NodeText && n->textEnd > n->textStart; }

}  // namespace

// The whole table is searched for a tab header only once, here; Next tests single rows only when
// that search succeeded.
TableRowWalk::TableRowWalk(HtmlImportContext* context, HtmlNode* first, bool leaveOutTabs)
    : context_(context), node_(first) {
  // Asked of the table itself when there is one: its first child may be a
  // colgroup, below which no header row is found.
  HtmlNode* whole = first != nullptr && Named(first->parent, "table") ? first->parent : first;
  tabbed_ = leaveOutTabs && whole != nullptr && FindTabbedTableHeader(context, whole, nullptr, nullptr) != 0;
}

// node_ is the next node to look at. While a group's children are walked, resume_ holds the
// sibling after the group, and the walk goes back to it when the children run out.
HtmlNode* TableRowWalk::Next() {
  for (;;) {
    if (node_ == nullptr) {
      if (resume_ == nullptr) return nullptr;
      node_ = resume_;
      resume_ = nullptr;
    }
    HtmlNode* n = node_;
    node_ = n->next;
    // A group inside a group is not entered; it falls through to the tr test and is passed over.
    if (IsRowGroup(n) && !inGroup_) {
      resume_ = n->next;
      node_ = n->firstChild;
      inGroup_ = true;
      continue;
    }
    // The group's last child is in hand and siblings follow the group, so the flag is cleared now
    // to let a following group be entered.
    if (node_ == nullptr && resume_ != nullptr) inGroup_ = false;
    if (!Named(n, "tr")) continue;
    if (tabbed_ && FindTabbedTableHeader(context_, n, nullptr, nullptr) != 0) continue;
    return n;
  }
}

DWORD CellColumnSpan(const HtmlNode* cell) {
  const DWORD span = SpanValue(cell, "colspan", kMaxColumnSpan);
  return span > 0 ? span : 1;
}

DWORD CellRowSpan(const HtmlNode* cell) {
  const DWORD span = SpanValue(cell, "rowspan", kMaxRowSpan);
  return span > 0 ? span : 1;
}

// For row 250, span 10 and 300 rows, the piece ends at 255 and the span is cut to 5. For row 255
// and span 3 the piece would end at 510, the table ends at 300, and the span stays 3.
DWORD CutRowSpan(DWORD row, DWORD span, DWORD rows) {
  if (row >= rows) return 1;
  const DWORD pieceEnd = (row / kTablePieceRows + 1) * kTablePieceRows;
  const DWORD end = pieceEnd < rows ? pieceEnd : rows;
  return row + span > end ? end - row : span;
}

void TableSpanGrid::Clear(DWORD rows) {
  rows_.assign(rows, {});
  columns_ = 0;
}

SpanPlace TableSpanGrid::At(DWORD row, DWORD column) const {
  if (row >= rows_.size() || column >= rows_[row].size()) return SpanPlace{};
  return rows_[row][column];
}

// Widening may move the row's storage, so a pointer from an earlier call for the same row must not
// be used after a later call.
SpanPlace* TableSpanGrid::Place(DWORD row, DWORD column) {
  if (row >= rows_.size()) return nullptr;
  std::vector<SpanPlace>& places = rows_[row];
  if (column >= places.size()) {
    places.resize(column + 1, SpanPlace{});
    if (column + 1 > columns_) columns_ = column + 1;
  }
  return &places[column];
}

TableSpanGrid* CurrentSpanGrid(HtmlImportContext* context) {
  if (context == nullptr || context->tableDepth < 1 || context->tableDepth >= kSpanGridLevels) return nullptr;
  // A reference to the context's slot, so the new grid is stored there and the context owns it.
  TableSpanGrid*& grid = context->spanGrids[context->tableDepth];
  if (grid == nullptr) grid = new TableSpanGrid;
  return grid;
}

void FreeSpanGrids(HtmlImportContext* context) {
  for (TableSpanGrid*& grid : context->spanGrids) {
    delete grid;
    // Set to null so that a second call deletes nothing and CurrentSpanGrid can make a new grid.
    grid = nullptr;
  }
  for (TableCellIndex*& index : context->cellIndexes) {
    delete index;
    index = nullptr;
  }
}

// A row counts as many rows as its least rowspan. With rowspans 2 and 3, rowCount grows by 2 and
// pending becomes 1, so one following row holding a single childless element is skipped as already
// counted. A table without rows gives 0 rows and 1 column.
void ScanTableDimensions(HtmlImportContext* context, HtmlNode* first, DWORD* rows, DWORD* columns) {
  DWORD columnCount = 1;
  DWORD rowCount = 0;
  DWORD pending = 0;
  TableRowWalk walk(context, first, true);
  for (HtmlNode* row; (row = walk.Next()) != nullptr;) {
    // An empty continuation row of a row span.
    HtmlNode* only = row->firstChild;
    if (pending > 0 && only != nullptr && only->next == nullptr && IsElement(only) && only->firstChild == nullptr) {
      --pending;
      continue;
    }
    DWORD cells = 0;
    // 0 means that no cell has been seen yet; a cell without a usable rowspan sets it to 1, the
    // least possible.
    DWORD leastSpan = 0;
    for (HtmlNode* c = row->firstChild; c != nullptr; c = c->next) {
      if (Named(c, "table")) continue;
      if (Named(c, "tr")) break;
      if (!IsCell(c)) continue;
      bool present = false;
      const DWORD span = SpanValue(c, "colspan", kMaxColumnSpan, &present);
      cells += span > 1 ? span : 1;
      const DWORD down = SpanValue(c, "rowspan", kMaxRowSpan);
      if (down == 0) {
        leastSpan = 1;
      } else if (leastSpan == 0 || leastSpan > down) {
        leastSpan = down;
      }
    }
    // A row without cells still counts as one row.
    if (leastSpan == 0) leastSpan = 1;
    pending = leastSpan - 1;
    if (cells > columnCount) columnCount = cells;
    rowCount += leastSpan;
  }
  if (rows != nullptr) *rows = rowCount;
  if (columns != nullptr) *columns = columnCount;
}

// Two passes are needed, because CutRowSpan must know the number of rows before any span is
// placed. Cells spanning one row and one column leave no mark: an empty place reads as a plain
// cell.
DWORD BuildSpanGrid(HtmlImportContext* context, HtmlNode* first) {
  TableSpanGrid* grid = CurrentSpanGrid(context);
  if (grid == nullptr) return 0;
  DWORD rowCount = 0;
  {
    TableRowWalk count(context, first, true);
    while (count.Next() != nullptr) ++rowCount;
  }
  grid->Clear(rowCount);
  TableRowWalk walk(context, first, true);
  DWORD r = 0;
  for (HtmlNode* row; (row = walk.Next()) != nullptr; ++r) {
    // The columns taken by this row's earlier cells, not counting places covered by spans from
    // rows above.
    DWORD index = 0;
    for (HtmlNode* cell = row->firstChild; cell != nullptr; cell = cell->next) {
      if (!IsCell(cell)) continue;
      DWORD c = CellColumnSpan(cell);
      const DWORD s = CutRowSpan(r, CellRowSpan(cell), rowCount);
      if (c <= 1 && s <= 1) {
        ++index;
        continue;
      }
      DWORD covered = 0;
      // The bound grows with each covered place found. Below a one-column cell with rowspan 3 in
      // column 0, the next row finds place 0 hidden, tests place 1 as well and lands there; the
      // span's last row is known by the rowSpan in its corner.
      for (DWORD i = 0; i <= index + covered; ++i) {
        const SpanPlace place = grid->At(r, i);
        if ((place.flags & kSpanFirstPlace) == 0 && ((place.flags & kSpanHiddenByRow) != 0 || place.rowSpan > 1)) {
          ++covered;
        }
      }
      const DWORD p = index + covered;
      grid->Place(r, p)->flags |= kSpanFirstPlace;
      index += c;
      // A span of 5 starting at column 62 is cut to 2.
      if (p < kTableColumns && p + c > kTableColumns) c = kTableColumns - p;
      // The cut row span keeps r + s - 1 inside the grid, so Place returns no null here. A span of
      // 2 columns and 3 rows at row 0, column 1 has its corner at row 2, column 2.
      SpanPlace* corner = grid->Place(r + s - 1, p + c - 1);
      corner->columnSpan = c;
      corner->rowSpan = s;
      // Hides every column of the span but the last, in all its rows.
      if (c > 1) {
        for (DWORD y = r; y < r + s; ++y) {
          for (DWORD x = p; x + 1 < p + c; ++x) {
            SpanPlace* place = grid->Place(y, x);
            if ((place->flags & kSpanHiddenByRow) == 0) place->flags |= kSpanHiddenByColumn;
          }
        }
      }
      // Hides every row but the last and takes back the column flag there, so a place carries one
      // hiding flag at most. After both passes the corner is the one place of the span left
      // unhidden.
      if (s > 1) {
        for (DWORD y = r; y + 1 < r + s; ++y) {
          for (DWORD x = p; x < p + c; ++x) {
            SpanPlace* place = grid->Place(y, x);
            place->flags = static_cast<WORD>((place->flags | kSpanHiddenByRow) & ~kSpanHiddenByColumn);
          }
        }
      }
    }
  }
  return rowCount;
}

// Looks for a table that comes first in a td, directly or inside a leading div, and then for a
// mark of a tab in that cell. label is written only when a text is found, so a 1 can come back
// with label untouched.
WORD FindTabbedTableHeader(HtmlImportContext* context, HtmlNode* node, char* label, HtmlNode** labelNode) {
  if (labelNode != nullptr) *labelNode = nullptr;
  if (node == nullptr || node->firstChild == nullptr) return 0;
  // A leading row holding one empty cell comes before the header row.
  auto emptyLead = [](const HtmlNode* row) {
    return Named(row, "tr") && row->attributes == nullptr && Named(row->firstChild, "td") &&
           row->firstChild->firstChild == nullptr && row->next != nullptr && row->next->firstChild != nullptr;
  };
  HtmlNode* start = node->firstChild;
  if (Named(node, "table") && emptyLead(start)) {
    start = start->next->firstChild;
  } else if (emptyLead(node)) {
    start = node->next->firstChild;
  }
  int passed = 0;
  HtmlNode* inner = FindElementByName(start, "table", nullptr, nullptr, &passed);
  if (!Named(inner, "table")) return 0;
  HtmlNode* up = inner->parent;
  HtmlNode* tabCell = nullptr;
  if (Named(up, "td") && up->firstChild == inner) {
    tabCell = up;
  } else if (Named(up, "div") && up->firstChild == inner && Named(up->parent, "td") &&
             up->parent->firstChild == up) {
    tabCell = up->parent;
  }
  if (tabCell == nullptr || tabCell->firstChild == nullptr) return 0;

  HtmlNode* candidate = nullptr;
  HtmlNode* font = FindElementByAttribute(context, tabCell, "font", "size", "4", 0);
  // The first form of a tab: the label is expected right after a font element of size 4.
  if (font != nullptr && font->next != nullptr) {
    candidate = font->next;
  } else {
    HtmlNode* inside = tabCell->firstChild;
    // The second form needs one of the known tab images; without any, the inner table is ordinary
    // content.
    if (FindElementByAttribute(context, inside, "img", "src", kTabImage, 0) == nullptr &&
        FindElementByAttribute(context, inside, "img", "src", "_a_tabletab", 1) == nullptr &&
        FindElementByAttribute(context, inside, "img", "src", "icons/folderp.gif", 1) == nullptr &&
        FindElementByAttribute(context, inside, "img", "alt", "TableTab", 0) == nullptr) {
      return 0;
    }
    HtmlNode* row = tabCell->parent;
    // The label need not be in the tab cell, so the whole row is searched from its first cell on.
    for (HtmlNode* c = row != nullptr ? row->firstChild : nullptr; c != nullptr && candidate == nullptr;
         c = c->next) {
      candidate = HasText(c) ? c : NextTextNode(c, nullptr, 0);
    }
    if (candidate == nullptr) return 0;
  }
  if (HasText(candidate)) {
    if (labelNode != nullptr) {
      HtmlNode* parent = candidate->parent;
      if (Named(parent, "span")) {
        *labelNode = parent;
      } else if (parent != nullptr && Named(parent->parent, "span")) {
        *labelNode = parent->parent;
      }
    }
    if (label != nullptr) CopyNodeText(context, candidate, label, 128, "", 1, 0);
  }
  return 1;
}

HtmlNode* CellToRight(HtmlNode* node) { return CellBeside(node, true); }
HtmlNode* CellToLeft(HtmlNode* node) { return CellBeside(node, false); }
HtmlNode* CellBelow(HtmlNode* node) { return CellInNextRow(node, true); }
HtmlNode* CellAbove(HtmlNode* node) { return CellInNextRow(node, false); }
