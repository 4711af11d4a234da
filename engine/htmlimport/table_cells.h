// Where an HTML table cell's content goes in the table records the import
// wrote for it, and two recognisers the tree walk asks about tables: an
// attribute found on an element or its enclosing row and table, and a
// nested table that is one tab of a tabbed table the system's own writer
// produced.
#pragma once

#include "nnotes/global.h"

#include <unordered_map>
#include <vector>

struct HtmlImportContext;
struct HtmlNode;
struct RecordNode;

// The attribute (name without regard to case) of the node; else of its
// nearest enclosing element named first (none: null); else of the nearest
// one named second above that. "" for an attribute without value; null
// when none has it. first and second may be null.
const char* AttributeFromNodeOrAncestor(const HtmlNode* node, const char* attribute, const char* first,
                                        const char* second);

// 1 when table is one tab of a tabbed table (a font of size 4 followed by
// the label, or one of the tab images beside a text), with the label
// (trimmed, at most 127 bytes) in label (128 bytes) when given; else 0.
WORD RecognizeTabbedTable(HtmlImportContext* context, HtmlNode* table, char* label);

// The records one converted table (all its pieces) holds, by grid place,
// and the row numbers of its HTML rows. The table conversion fills it as
// it writes the cells; the walk then finds each cell without a search.
class TableCellIndex {
 public:
  // Empties the index for a table of rows by columns whose HTML element is
  // table (a pre: no rows to number).
  void Reset(HtmlImportContext* context, HtmlNode* table, DWORD rows, DWORD columns);
  DWORD Rows() const { return rows_; }
  DWORD Columns() const { return columns_; }
  // Records the cell record of a place, and the table end that closes the
  // piece holding the places written since the last end.
  void SetCell(DWORD row, DWORD column, RecordNode* cell);
  void SetPieceEnd(RecordNode* end);
  // The cell record of a place; null outside the table or when it was not
  // written.
  RecordNode* Cell(DWORD row, DWORD column) const;
  // The last record of a place's content (the record before the next cell
  // record or the piece's end); null when not known.
  RecordNode* ContentEnd(DWORD row, DWORD column) const;
  // The 0-based number of an HTML row of the table (rows of one level of
  // row groups counted in order, tab header rows left out when the table
  // is tabbed); false when the row is not one of them.
  bool RowNumber(const HtmlNode* row, DWORD* number);
  // The place columns of the cells of one row, remembered for the row
  // asked last (each cell's first column, before its own span).
  bool CachedColumn(const HtmlNode* row, const HtmlNode* cell, DWORD* column) const;
  void CacheRow(const HtmlNode* row, std::unordered_map<const HtmlNode*, DWORD>&& columns);
  const HtmlNode* Table() const { return table_; }

 private:
  HtmlImportContext* context_ = nullptr;
  HtmlNode* table_ = nullptr;
  DWORD rows_ = 0;
  DWORD columns_ = 0;
  std::vector<RecordNode*> cells_;
  std::vector<DWORD> pieceOf_;         // per place: the piece its cell record belongs to
  std::vector<RecordNode*> pieceEnds_;
  DWORD written_ = 0;                  // places recorded since the last piece end
  bool rowsNumbered_ = false;
  std::unordered_map<const HtmlNode*, DWORD> rowNumbers_;
  const HtmlNode* cachedRow_ = nullptr;
  std::unordered_map<const HtmlNode*, DWORD> cachedColumns_;
};

// The index of the context's current table nesting level, made on first
// use; null outside 1..kSpanGridLevels - 1. Freed with the span grids.
TableCellIndex* CurrentCellIndex(HtmlImportContext* context);

// Place of a cell (td or th) or row (its first cell) in the current
// level's grid: the bottom-right place of the cell's span, row and column
// cut to the table's last (rows numbered as TableRowWalk numbers them). With row or column given, fills them (and cut, when
// given, tells whether the cell was put into the last column from past it) and
// returns null (cut: the cell starts past the last column); with neither,
// returns the last record of that place's
// content, or null. A node that is no cell or row of the level's table
// gives null and leaves the outputs unchanged.
RecordNode* LocateTableCell(HtmlNode* node, HtmlImportContext* context, DWORD* row, DWORD* column,
                            bool* cut = nullptr);
