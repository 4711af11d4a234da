// A whole new table from property strings, written into the pass's record
// writer: the paragraph before it, the margin paragraph, the table's
// extension records (display mode, tabs, borders, border image, HTML
// identity), the table begin, every cell of every row with its paragraph
// definition, text, row height, labels, colours and HTML identity, a
// row-cycle timer, the table end and the paragraph after it.
//
// The table's own property string is an argument; the column strings,
// widths, table width, fixed-width flags, fit-to-window switch and hide
// formula are the session's TableComposeInputs, which the chunk's table
// operations fill.
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"

struct FaceNameList;
struct ImportPass;

// Columns and rows a composed table may have.
constexpr WORD kComposeTableMaxRows = 255;

// Writes a table of columns by rows. options (may be null) is the table's
// property string; currentText is the item's current text header, which
// TextFont= of a column changes; faces (may be null) names the faces of
// font texts. Refused before any record, logged: 1028 for columns outside
// 1..64, rows outside 1..255, widths that take a row past 65535 twips, or
// a cell text past what a record holds. Otherwise the status of the writes that decide (see the source).
STATUS ComposeTable(WORD columns, WORD rows, ImportPass* pass, const char* options, CDTEXT* currentText,
                    const FaceNameList* faces);

// The cell border byte and extended border word of a CellBorder= value
// (top, bottom, left, right: digits, S single, D double, N none).
void CellBorderBits(const char* value, BYTE* borderByte, WORD* borderWord);
