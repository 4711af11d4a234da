// The table writer: turns the records of one rich-text table (and, through
// the record-list renderer, of the tables nested in its cells) into HTML
// table markup. The renderer hands it the pre-table record, the table begin
// and, at the top of a rendering, cell records; the writer walks the table
// itself, writes the table, row and cell tags and hands each run of cell
// content back to the renderer, which returns at the next cell or table end.
//
// All table state lives in the ConversionContext (RendererState::Tables,
// one entry per depth 0 to 8), so that any call level may continue a table
// another began. Records and their fields: table_records.h.
#pragma once

#include "nnotes/global.h"

struct ConversionContext;
struct RecordNode;

// Writes the table at the current record. stopSignature: the renderer's own;
// depth: the renderer's nesting level plus 1. 0 normally; 257 when the
// position is empty where a cell was expected; a failing content call's
// status unchanged.
STATUS ProcessXMLTable(ConversionContext* context, WORD stopSignature, WORD depth);

// Navigation over the records of one table (nested tables skipped).
// From a cell: the next cell or table end of the same table; null for a
// node that is not a cell or when the list ends.
RecordNode* NextCellOrTableEnd(RecordNode* cell);
// The table end of a cell's table; null when the chain breaks.
RecordNode* FindTableEnd(RecordNode* cell);
// The cell itself when it is not a placeholder; for a placeholder, the
// first later cell of the table that spans more than one row or column and
// whose top-left corner is the placeholder's position; null when none.
RecordNode* FindMergeOwner(RecordNode* cell);
// 1 when candidate is written at position's place: position itself when it
// spans one row and one column, or a spanning cell whose top-left corner
// is position's row and column.
int CellOwnsPosition(const RecordNode* position, const RecordNode* candidate);
// From the first node after a cell: the first flag word with bit 0x1 or 0x2
// of a table-cell data-flags record before the next cell or table end of
// the same table; 0 when none.
DWORD FindCellDataFlags(const RecordNode* node);
