// The records of a rich-text table as the table writer reads them: named
// host-form offsets and bounded readers. Every read goes through recfield,
// so a short record reads its missing fields as 0.
//
// Host form (natural alignment; offsets from the record's start):
//   pre-table 0xFFFB (word header)
//      4 DWORD flags (0x01, 0x40 width options; 0x80 tabs shown)
//      8 BYTE rows            9 BYTE columns
//     12 DWORD sizing bits of columns 0-31 (bit n: column n has a fixed width)
//     16 DWORD sizing bits of columns 32-63
//     20 BYTE display kind (1-3, 6 animated; 4 tabbed; 5 programmable; 8 captions)
//     22 WORD minimum row height (twips)
//     28 DWORD style colour 1   32 DWORD style colour 2 (red in the low byte)
//     36 colour value: inner border colour (WORD flags, 0x0001 set; then
//        red, green, blue bytes)
//   table begin 163 / 207 (byte header)
//      2 WORD left margin     4, 6 WORD inter-cell spaces (twips)
//      8, 10 WORD version-4 horizontal and vertical inter-cell spaces (twips)
//     12 WORD flags (kTable* below)
//   cell 164 / 208 (byte header)
//      2 BYTE row             3 BYTE column (from 0)
//      4 WORD left, 6 WORD right position (twips from the table's left edge)
//      8 WORD fractional width (28800 = 100 per cent)
//     10 BYTE border: 2 bits a side (left 0-1, right 2-3, top 4-5, bottom 6-7)
//     11 BYTE flags (kCell* below)
//     12 WORD border: 4 bits a side (left 0-3, right 4-7, top 8-11, bottom 12-15)
//     14 BYTE row span        15 BYTE column span (0 counts as 1)
//     16 WORD background colour: palette index, 0 none
//   label 0xFFE3 (word header)
//      4 label text, 128 bytes, NUL-terminated; 138 WORD flags (0x0002 tab label)
//   cell colour 211 (byte header): colour values at 2 and 8 (WORD flags,
//      0x0004 no colour; red, green, blue bytes; a spare byte); a record of
//      8 bytes holds only the first
//   data flags 87 (stored as it stands; long or byte header): after the
//      header WORD count, WORD element kind (131 table cell), DWORD reserved,
//      then count DWORD flag words (0x1 column header, 0x2 row header)
//   resource link 0xFF5A / 0xFF78 (word header)
//      4 DWORD flags (0x1 the name is a stored formula)  8 WORD type (3 named)
//     10 WORD class (19 image)  12 WORD name length  14 WORD server-hint length
//     16 WORD file-hint length; from 28 the hints, for type 3 an 8-byte
//      time-date, then the name
//   background repeat 0xFFEE (word header): 4 BYTE repeat mode
//   tab options 0xFF5C (word header): 40 WORD size of the font part (14 when
//      present), 48 DWORD font id, 56 colour value
#pragma once

#include "records/record_fields.h"
#include "records/record_list.h"
#include "records/signatures.h"

namespace table {

using namespace cdsig;
using namespace cdoff;

constexpr WORD kPreTable = kPreTableBegin;
constexpr WORD kCellAttributes = kHtmlAttributes;
constexpr WORD kLabel = kTableLabel;
constexpr WORD kDataFlags = kCellDataFlags;
constexpr WORD kCellColor = kCellColors;

// Aliases of the catalogue's offsets under the names the writer uses.
constexpr DWORD kPreFlags = kPreTableFlags;
constexpr DWORD kPreColumns = kPreTableColumns;
constexpr DWORD kPreSizing1 = kPreTableSizing1;
constexpr DWORD kPreSizing2 = kPreTableSizing2;
constexpr DWORD kPreDisplayKind = kPreTableDisplayKind;
constexpr DWORD kPreMinRowHeight = kPreTableMinRowHeight;
constexpr DWORD kPreStyleColor1 = kPreTableStyleColor1;
constexpr DWORD kPreStyleColor2 = kPreTableStyleColor2;
constexpr DWORD kPreInnerBorderFlags = kPreTableInnerBorder;
constexpr DWORD kPreInnerBorderRgb = kPreTableInnerBorder + 2;
constexpr DWORD kPreFitOptions = 0x01 | 0x40;
constexpr DWORD kPreFitFirst = 0x01;
constexpr DWORD kPreTabsShown = 0x80;
constexpr WORD kColorSet = 0x0001;
constexpr DWORD kBeginV4Horizontal = kTableV4Horizontal;
constexpr DWORD kBeginV4Vertical = kTableV4Vertical;
constexpr DWORD kBeginFlags = kTableFlags;
constexpr DWORD kResFlags = kResourceFlags;
constexpr DWORD kResType = kResourceType;
constexpr DWORD kResClass = kResourceClass;
constexpr DWORD kResNameLength = kResourceNameLength;
constexpr DWORD kResServerHint = kResourceServerHint;
constexpr DWORD kResFileHint = kResourceFileHint;
constexpr DWORD kResFixed = kResourceFixed;

// Display kinds.
constexpr BYTE kKindTabbed = 4;
constexpr BYTE kKindProgrammable = 5;
constexpr BYTE kKindCaptions = 8;

// Table begin.
constexpr WORD kTableFit = 0x0001;
constexpr WORD kTableEmbossed = 0x0004;
constexpr WORD kTableExtruded = 0x0008;
constexpr WORD kTableRightToLeft = 0x0010;
constexpr WORD kTableAlignRight = 0x0020;
constexpr WORD kTableCentred = 0x1000;
constexpr WORD kStyleSolid = 0x0080 | 0x0100 | 0x0200 | 0x0400 | 0x0800 | 0x2000 | 0x4000;
constexpr WORD kStyleLeftTop = 0x0080;
constexpr WORD kStyleTop = 0x0100;
constexpr WORD kStyleLeft = 0x0200;
constexpr WORD kStyleColumns = 0x0400;
constexpr WORD kStyleRows = 0x0800;
constexpr WORD kStyleRightTop = 0x2000;
constexpr WORD kStyleRight = 0x4000;

// Cell.
constexpr BYTE kCellWideBorders = 0x02;
constexpr BYTE kCellCovered = 0x04 | 0x08;
constexpr BYTE kCellCoveredFirst = 0x04;
constexpr BYTE kCellGradient = 0x10;
constexpr BYTE kCellMiddle = 0x20;
constexpr BYTE kCellHorizontalGradient = 0x40;
constexpr BYTE kCellBottom = 0x80;
constexpr WORD kFullFraction = 28800;

// Label.
constexpr DWORD kLabelTextSize = 128;
constexpr WORD kTabLabel = 0x0002;

// Cell colour.
constexpr DWORD kOneColorRecord = 8;
constexpr WORD kNoColor = 0x0004;

// Data flags.
constexpr WORD kCellElement = 131;
constexpr DWORD kColumnHeader = 0x1;
constexpr DWORD kRowHeader = 0x2;

// Resource link.
constexpr DWORD kResTimeDate = 8;
constexpr DWORD kResFormula = 0x1;
constexpr WORD kResNamed = 3;
constexpr WORD kResImage = 19;

// Tab options.
constexpr DWORD kTabColorRecord = 62;  // records this long carry the colour

// Column slots: columns 0-63 and the terminating 0 entry.
constexpr int kColumnSlots = 65;
constexpr int kMaxColumns = 64;

constexpr bool IsBegin(WORD s) { return s == kTableBegin || s == kNestedTableBegin; }
constexpr bool IsCell(WORD s) { return s == kTableCell || s == kNestedTableCell; }
constexpr bool IsEnd(WORD s) { return s == kTableEnd || s == kNestedTableEnd; }
inline bool IsText(WORD s) { return s == kText || s == kBidiText; }

inline BYTE Byte(const RecordNode* n, DWORD offset) {
  return n == nullptr ? 0 : recfield::Byte(n->Data, n->Length, offset);
}
inline WORD Word(const RecordNode* n, DWORD offset) { return recfield::Word(n, offset); }
inline DWORD Dword(const RecordNode* n, DWORD offset) {
  return n == nullptr ? 0 : recfield::Dword(n->Data, n->Length, offset);
}

inline BYTE CellRow(const RecordNode* cell) { return Byte(cell, kCellRow); }
inline BYTE CellColumn(const RecordNode* cell) { return Byte(cell, kCellColumn); }
inline BYTE CellFlags(const RecordNode* cell) { return Byte(cell, kCellFlags); }
// Spans stored as 0 count as 1.
inline int RowSpan(const RecordNode* cell) {
  BYTE s = Byte(cell, kCellRowSpan);
  return s == 0 ? 1 : s;
}
inline int ColumnSpan(const RecordNode* cell) {
  BYTE s = Byte(cell, kCellColumnSpan);
  return s == 0 ? 1 : s;
}
inline bool IsPlaceholder(const RecordNode* cell) { return (CellFlags(cell) & kCellCovered) != 0; }
// Top-left corner of a cell's merge (its own position when it spans one).
inline int TopRow(const RecordNode* cell) { return CellRow(cell) - RowSpan(cell) + 1; }
inline int LeftColumn(const RecordNode* cell) { return CellColumn(cell) - ColumnSpan(cell) + 1; }

// The four border widths of a cell, in pixels.
struct CellBorders {
  int Top, Right, Bottom, Left;
  int Sum() const { return Top + Right + Bottom + Left; }
  bool AllEqual() const { return Top == Right && Top == Bottom && Top == Left; }
};
inline CellBorders BordersOf(const RecordNode* cell) {
  if ((CellFlags(cell) & kCellWideBorders) != 0) {
    WORD w = Word(cell, kCellBorderWord);
    return {w >> 8 & 0xF, w >> 4 & 0xF, w >> 12 & 0xF, w & 0xF};
  }
  BYTE b = Byte(cell, kCellBorderByte);
  return {b >> 4 & 3, b >> 2 & 3, b >> 6 & 3, b & 3};
}

// The pre-table and table-begin records a cell is linked to (null when the
// record list did not link them).
inline const CellSide* SideOf(const RecordNode* cell) {
  return cell != nullptr && IsCell(cell->Signature) ? static_cast<const CellSide*>(cell->SideData) : nullptr;
}

} // namespace table
