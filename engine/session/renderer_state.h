// RendererState: what the record-list renderer (PrXMLStr) keeps in a
// ConversionContext (WriterState::Frame) across the records of a document
// and across its nested calls: pending line breaks, table and layer depths,
// section bookkeeping, the per-document rule tables of the style block and
// the hidden-paragraph list the paragraph writers read.
//
// Counters are unsigned 16-bit unless said otherwise. Every text pointer in
// the rule tables is a session pool copy owned by the table; the release at
// the end of a document frees them (ReleaseDocumentTables).
#pragma once

#include "nnotes/global.h"

class NurvoRTItem;
struct RecordNode;

// Table nesting the renderer tracks: depth 0 outside tables, 1 to 8 inside.
constexpr WORD kMaxRenderTableDepth = 8;
constexpr int kRenderTableSlots = kMaxRenderTableDepth + 1;
// Cell border rules one document keeps (distinct width keys).
constexpr int kMaxBorderRules = 20;
// A border key: the four widths (0 to 15 each) as decimal digits in the
// order top, right, bottom, left, with "_" between them when one is above 9;
// up to 11 characters and the terminator.
constexpr int kBorderKeySize = 12;
// Paragraph style rules, distinct declaration texts and hidden paragraph
// ids a document keeps (the writers drop what does not fit).
constexpr WORD kMaxParagraphRules = 2048;
constexpr WORD kMaxCssTexts = 1023;
constexpr WORD kMaxHiddenParagraphs = 511;
// Paragraph ids whose first style rule is found by a look-up.
constexpr WORD kRuleIdSlots = 256;
// Paragraph ids whose hidden mark is kept as a bit (ids are numbered from 1
// in a document).
constexpr WORD kHiddenIdBits = 8192;
// Open list levels (slot 0 stays empty).
constexpr int kListLevelSlots = 50;
// Section nesting levels with an open-section slot.
constexpr int kSectionLevelSlots = 50;

// Columns whose first-row width a table keeps (0-63) and the terminating
// 0 entry.
constexpr int kTableColumnSlots = 65;
// Length of a cell colour text, terminator included ("#rrggbb" and quotes).
constexpr int kCellColorTextSize = 20;
// Tables nested deeper than this render their content without table markup.
constexpr WORD kMaxTableNesting = 100;

// The table writer's state of one nesting depth, written at a table's
// begin and used until its end, so that any call level may continue a
// table another began.
struct TableDepthState {
  WORD TableNumber;        // the document's table counter after this table's begin
  BYTE Tabbed;             // a tab box or CSS tab table
  BYTE Captions;           // a captions table shown as an accordion
  BYTE FitToWindow;        // laid out at 100 per cent
  BYTE FixedLayout;
  BYTE AlignDiv;           // an alignment div was written before the table
  BYTE NoCellBorders;      // no cell has a border width
  BYTE CoveredFirstRow;    // a first-row cell is covered by a merge
  BYTE CellEmpty;          // from a cell's start tag until content is written
  BYTE RowOpen;            // a row of this table was started
  BYTE RowAlignKnown;      // RowAlign holds the flags of the row's first cell
  BYTE RowAlign;
  WORD Row;                // the row being written (valid with RowOpen)
  WORD TableWidth;         // twips, at most 28800
  WORD CellBorderMode;     // 0xFFFF per-side borders, else one uniform border
  WORD V4Horizontal;       // twips
  WORD V4Vertical;
  WORD DataMode;           // 0-4, from LarimDataTable=
  // 1: the header ids of this data table (and the headers= naming them)
  // carry its table number, as an earlier data table of the document
  // took the plain ones; 0: plain.
  BYTE NumberedIds;
  // The rows written, planned at the table's begin: a bit per stored row
  // (0-255) that gets a cell of its own, and the last stored row. Rows
  // without a cell of their own are not written, and a row span counts
  // only the written rows it covers up to the last, so that no span
  // reaches past the table and no written row is empty. 0 in RowsPlanned
  // for a rendering that begins inside a table.
  BYTE RowsPlanned;
  BYTE LastRow;
  DWORD RowsWritten[8];
  // Where to go on after a merged cell written out of list order (null:
  // nowhere): set only when the cell spans rows.
  RecordNode* ResumeAt;
  const RecordNode* PreTable;    // the table's pre-table record, or null
  const RecordNode* Begin;       // its table-begin record
  char CellColor[kCellColorTextSize];  // the last cell colour written, or ""
  WORD ColumnWidths[kTableColumnSlots];  // twips of the first row's columns, 0-terminated
};

struct BorderRule {
  char Key[kBorderKeySize];  // e.g. "1010"
  char* Rule;                // "td.brdr1010 {...}"; pool copy
};

struct RendererState {
  // The item whose records are rendered (style mappings, evaluation note);
  // null for a bare record list.
  NurvoRTItem* Item;

  // -- line breaks ------------------------------------------------------------------
  DWORD PendingLineBreak;    // set by a paragraph record, consumed by the next paragraph or text run
  WORD BreaksSuppressed;     // 1 between 0xFF68 records with bit 0 set and clear
  // Width of the current line per table depth (points of running text);
  // reset after every line break.
  float LineWidth[kRenderTableSlots];

  // -- tables and layers ------------------------------------------------------------
  WORD TableDepth;           // 0..8
  DWORD InTable;             // a top-level table is open across calls
  DWORD InRow;               // and a row of it
  // The 16-bit words at bytes 8 and 10 of the table-begin record of each
  // depth, as the pre-scan met them.
  WORD TableWord8[kRenderTableSlots];
  WORD TableWord10[kRenderTableSlots];
  // The begin record the table writer starts from (0xFFFB kept apart).
  RecordNode* TableBegin;
  RecordNode* PreTableBegin;
  // The table writer's state of each depth.
  TableDepthState Tables[kRenderTableSlots];
  // Tables begun in this document (their numbers), and the element kind of
  // the chunk being rendered (6: a table column; no row markup).
  WORD TableCounter;
  WORD ChunkElementKind;
  // CSS tab strips and data tables with header ids written in this
  // document: the first of each writes the plain ids, later ones ids
  // carrying their table number, so that no id repeats on a page.
  WORD TabStripCounter;
  WORD IdTableCounter;
  // 1 once an encapsulating table was written in this rendering.
  DWORD EncapsulatingWritten;
  // Tables open in nested calls; past kMaxTableNesting their records are
  // rendered without table markup (one log line).
  WORD TableNesting;
  DWORD DeepTableLogged;
  // Improvements counted with LogImprovements=.
  DWORD Improvements;
  WORD LayerDepth;
  DWORD DeepGroupLogged;     // the log line on groups nested too deep was written
  WORD OutermostLayerLevel;  // nesting level of the outermost layer being rendered; 0: none

  // -- sections and links (kept by the hotspot and section writers) ------------------
  WORD SectionCounter;       // collapsible sections written in this document
  WORD SectionLevel;
  // Hotspot begins met past the deepest level: their ends lower this first,
  // and no section opens or closes among them.
  WORD SectionLevelOverflow;
  RecordNode* OpenSections[kSectionLevelSlots];
  DWORD LinkOpen;
  DWORD AttachmentLinkOpen;

  // -- lists (kept by the paragraph writer) ------------------------------------------
  WORD ListDepth;            // 0..49
  RecordNode* ListLevels[kListLevelSlots];

  // -- per-document tables, filled by the pre-scan ------------------------------------
  WORD BorderRuleCount;
  BorderRule BorderRules[kMaxBorderRules];
  // Paragraph style rules in pre-scan order: declaration text and canonical
  // id. The texts point into CssTexts.
  WORD ParagraphRuleCount;
  const char* ParagraphRuleText[kMaxParagraphRules];
  WORD ParagraphRuleId[kMaxParagraphRules];
  // For ids below kRuleIdSlots: 1 + the index of the id's first rule, kept
  // as rules are added. An entry counts only while it names a rule of this
  // document with that id (the table is not cleared with the rules).
  WORD FirstRuleOfId[kRuleIdSlots];
  // Distinct declaration texts, each stored once.
  WORD CssTextCount;
  char* CssTexts[kMaxCssTexts + 1];
  // Canonical ids of hidden paragraphs; those below kHiddenIdBits also as a
  // bit each (the paragraph CSS pre-scan keeps both).
  WORD HiddenCount;
  WORD HiddenIds[kMaxHiddenParagraphs];
  BYTE HiddenIdBits[kHiddenIdBits / 8];
  // The right margin word of the last table cell the pre-scan met, its
  // left margin word, and the table depth it was met at (0: none yet).
  WORD CellRightMargin;
  WORD CellLeftMargin;
  WORD CellDepth;

  // Set by the rendering operation: 1 when the ranges of a chunk render in
  // parts into one document; the number of ranges handed to the renderer.
  DWORD Partial;
  WORD RangesRendered;
  // 1 after a phase-1 call wrote the style block and "<body>": later
  // phase-1 calls add to the same body, and phase 2 closes it.
  DWORD DocumentOpen;

  // -- evaluation note and directives -----------------------------------------------
  // The top-level call set the item's evaluation note to the item's own
  // note; the end of the call clears it again.
  DWORD EvalNoteSetHere;
  // A note a "$hDB" directive opened (closed by the next one and at the end
  // of the rendering), and whether the navigation image was written.
  NOTEHANDLE DirectiveNote;
  DWORD NavImageWritten;
};
