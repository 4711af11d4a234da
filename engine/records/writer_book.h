// The bookkeeping of the record writer: what it remembers of the structure
// written so far in one pass (table levels, cells, hotspots, paragraph
// definitions and references, the last text record). Part of the writer's
// state, zeroed with the pass context; the record writer keeps it and the
// chunk operations and composers read it.
//
// Offsets below are byte offsets into records in host form (natural
// alignment), header included.
#pragma once

#include "nnotes/global.h"

struct ImportOutputList;

// Table levels: level 0 is outside any table, 1 to 8 are nested tables; a
// ninth nested table shares level 8.
constexpr int kWriterMaxTableDepth = 8;
constexpr int kWriterTableLevels = kWriterMaxTableDepth + 1;
// Column slots of a level (a table of the platform has at most 64 columns).
constexpr int kWriterTableColumns = 64;
// Columns whose bottom border the writer remembers for border inheritance.
constexpr int kWriterBorderColumns = 30;
// Bytes of a paragraph definition the writer keeps (the longest host form
// with its margin extension).
constexpr DWORD kWriterPabDefSize = 92;
// Bytes of the writer's current paragraph definition.
constexpr DWORD kWriterCurrentPabDefSize = 100;

// One table level.
struct WriterTableLevel {
  WORD BeginPabId;  // last paragraph-style id when the table began
  WORD Column;      // 0-based column of the current cell
  WORD Row;         // 0-based row of the current cell
  // One paragraph definition per column, taken from the first row; read by
  // the operations that add rows and cells.
  BYTE ColumnPabDefs[kWriterTableColumns][kWriterPabDefSize];
  WORD InnerMargin;  // the table's horizontal inner margin, twips
  WORD CellLeft;     // current cell's left margin, twips
  WORD CellRight;    // current cell's right margin, twips
  DWORD CellHidden;  // 1: the current cell is hidden (cell flags 0x0C)
  DWORD CellSpans;   // 1: the current cell spans columns
  DWORD InTable;
  DWORD AwaitingFirstCell;
  DWORD AwaitingCellPabDef;
  DWORD ForceCellMargins;               // set and cleared by the chunk operations
  WORD CellPabId;                       // paragraph-style id used in the current cell, 0 none
  BYTE RowCounter;                      // rows counted at column-0 cells (the row written)
  BYTE SavedPabDef[kWriterPabDefSize];  // current definition when the table began
  BYTE SavedPabRef[4];                  // current reference when the table began
};

// Last-text states.
constexpr BYTE kLastTextOther = 0;
constexpr BYTE kLastTextEmpty = 1;
constexpr BYTE kLastTextWithText = 2;
constexpr BYTE kLastTextEnd = 3;

struct WriterBook {
  int TableDepth;        // 0 outside tables, 1 to 8
  WORD LastPabId;        // the pass starts it at 1
  WORD ForcedNextPabId;  // 0 = none; replaces the next definition's or reference's id
  WORD ForcedRefPabId;   // 0 = none; replaces the next reference's id only
  WORD PabIdBeforeHotspot;
  WriterTableLevel Levels[kWriterTableLevels];
  WORD ColumnBottomBorder[kWriterBorderColumns];
  DWORD BorderInheritance;  // set by the chunk pass for its table operations
  DWORD HotspotOpen;
  DWORD InHtml;
  DWORD NonNestableRegion;
  DWORD FileHotspotOpen;
  DWORD V4FileHotspotOpen;
  DWORD PopupHotspotOpen;
  DWORD InsideTextBegin;
  DWORD AfterTableEnd;
  BYTE LastTextState;     // kLastText*
  NOTEHANDLE NoteHandle;  // the item's note; only its UNID is read, for a message
  WORD ErrorNumber;       // 20022 after a structure error
  // 1: paragraph definitions inside cells keep their margins unless the
  // level forces cell margins (the pass sets it for all operations but two).
  DWORD CellMarginPolicy;
  BYTE CurrentPabDef[kWriterCurrentPabDefSize];
  DWORD MarkExistingRecords;  // the next paragraph reference marks every node so far
  BYTE CurrentPabRef[4];      // {131, 4, id}
  // 1: a paragraph has begun that new text must open with its paragraph
  // and reference records.
  DWORD ParagraphStartPending;
  ImportOutputList* ImportList;  // non-null while an HTML import collects records
};
