// Scans that turn a ragged HTML table into the regular grid rich text needs:
// its number of rows and columns, the span grid of the current nesting
// level (which places start a span, which a span hides, the span sizes),
// the header row of a tabbed table the system's own writer produced, and
// the neighbour cells used when borders of adjacent cells are merged.
//
// Rows are numbered alike in every scan: the table's rows in order, rows
// of one level of thead, tbody and tfoot groups counted as direct rows,
// the tab header rows of a tabbed table left out.
#pragma once

#include "htmlimport/import_context.h"
#include "nnotes/global.h"

#include <vector>

struct HtmlImportContext;
struct HtmlNode;

// Flags of a grid place: those of a cell record's flags byte.
constexpr WORD kSpanFirstPlace = 0x2;
constexpr WORD kSpanHiddenByColumn = 0x4;
constexpr WORD kSpanHiddenByRow = 0x8;

// Spans wider or taller than these are cut to them (the limits HTML sets).
constexpr DWORD kMaxColumnSpan = 1000;
constexpr DWORD kMaxRowSpan = 65534;

// Rows a rich-text table holds: a longer HTML table becomes consecutive
// tables of this many rows, and no row span reaches past one's end.
constexpr DWORD kTablePieceRows = 255;
// Columns a rich-text table holds: no column span reaches past the last.
constexpr DWORD kTableColumns = 64;

struct SpanPlace {
  DWORD columnSpan;  // at the bottom-right place of a span: its columns
  DWORD rowSpan;     // there: its rows
  WORD flags;        // kSpan* bits
};

// The span grid of one table: as many rows as the table has, each as wide
// as its places reach. Places outside read as empty.
class TableSpanGrid {
 public:
  void Clear(DWORD rows);
  DWORD Rows() const { return static_cast<DWORD>(rows_.size()); }
  // The widest row's width.
  DWORD Columns() const { return columns_; }
  SpanPlace At(DWORD row, DWORD column) const;
  // The place, the row widened to hold it; null for a row outside the grid.
  SpanPlace* Place(DWORD row, DWORD column);

 private:
  std::vector<std::vector<SpanPlace>> rows_;
  DWORD columns_ = 0;
};

// The grid of the context's current table nesting level, made on first use;
// null outside 1..kSpanGridLevels - 1. Freed with the context.
TableSpanGrid* CurrentSpanGrid(HtmlImportContext* context);
// Frees every grid and cell index of the context.
void FreeSpanGrids(HtmlImportContext* context);

// Walks the rows of a table from its first child: one level of thead,
// tbody and tfoot groups is entered, everything else that is no tr passed
// over, and with leaveOutTabs the tab header rows of a tabbed table too.
class TableRowWalk {
 public:
  TableRowWalk(HtmlImportContext* context, HtmlNode* first, bool leaveOutTabs);
  // The next row; null after the last.
  HtmlNode* Next();

 private:
  HtmlImportContext* context_;
  HtmlNode* node_;
  HtmlNode* resume_ = nullptr;
  bool inGroup_ = false;
  bool tabbed_ = false;
};

// A cell's colspan and rowspan: the leading number, 1 when absent, empty,
// below 1 or no number; cut to kMaxColumnSpan and kMaxRowSpan.
DWORD CellColumnSpan(const HtmlNode* cell);
DWORD CellRowSpan(const HtmlNode* cell);
// A row span starting at row cut so that it ends inside the table of rows
// rows and inside its piece of kTablePieceRows; 1 for a row outside.
DWORD CutRowSpan(DWORD row, DWORD span, DWORD rows);

// The rows and columns of the table whose first child is first: rows
// counted by their least rowspan, empty continuation rows of a span left
// out; columns the widest row with its colspans.
void ScanTableDimensions(HtmlImportContext* context, HtmlNode* first, DWORD* rows, DWORD* columns);
// Fills the current level's grid for the table whose first child is first
// (cleared first, sized to the table's rows; a rowspan is cut with
// CutRowSpan, a colspan at the last of kTableColumns columns). Returns the number of rows; 0 when the level has no grid.
DWORD BuildSpanGrid(HtmlImportContext* context, HtmlNode* first);
// 1 when node (a table, a row or the first node of a table's content) holds
// the header row of a tabbed table; its first label (trimmed, at most 127
// bytes) into label (128 bytes) and the span around it into labelNode, when
// given.
WORD FindTabbedTableHeader(HtmlImportContext* context, HtmlNode* node, char* label, HtmlNode** labelNode);

// The cell after (before) the cell holding node; the cell itself when no
// td follows (precedes) it; null when node is in no cell of a row.
HtmlNode* CellToRight(HtmlNode* node);
HtmlNode* CellToLeft(HtmlNode* node);
// The cell at the same position in the next (previous) row; null when that
// row has fewer cells or there is none.
HtmlNode* CellBelow(HtmlNode* node);
HtmlNode* CellAbove(HtmlNode* node);
