// HTML tables to rich text: one table (or a pre, as a table of one cell)
// written into the import list as its whole skeleton at once: the
// paragraph holding it, the table properties, the table begin, an empty
// cell with its own paragraph definition for every grid place, the table
// end and the paragraph after it. The walk then fills the cells.
//
// A table of more than 255 rows becomes consecutive tables of at most 255
// rows with the same columns; a table keeps at most 64 columns.
#pragma once

#include "htmlimport/table_scans.h"
#include "nnotes/global.h"

struct HtmlImportContext;
struct HtmlNode;
struct ImportPass;

// Table levels the import writes as tables; deeper tables and pre
// elements keep their content without table records.
constexpr LONG kMaxImportTableLevel = 9;
// Columns a rich-text table holds.
constexpr DWORD kMaxImportTableColumns = kTableColumns;

// Writes the skeleton of the table (or pre) node of columns by rows
// (columns cut to 64, at least 1 of each) at the context's current table
// level, which the caller has raised and whose span grid it has built.
// The options are the context's option text (parse.optionCopy) with the
// keys the caller added for this table. A pre's children are converted
// into its cell at depth + 1. Fills the level's cell index, tabbed flag,
// table width, table-end record and restore point. Always 0.
STATUS ConvertTable(DWORD columns, DWORD rows, ImportPass* pass, HtmlImportContext* context, HtmlNode* node,
                    WORD depth);
