// Text runs in the record step: a CDTEXT alone, or a CDBEGIN for text with
// everything up to its CDEND (the text, an effect record with the run's real
// font, a colour record, language spans). The step hands the run's first
// record to ProcessTextRun, which reads or rewrites the whole run and
// consumes its records.
//
//   op    what the run gives or becomes
//   13    the font text of the property id in the sub-code, work buffer 3
//   2363  runs whose font passes the second text's filter take the first
//         text's change (sub-code not 0: section bars and buttons too)
//   2372  the same with the item's highlight font
//   2373  occurrences of the second text (first number its length) take
//         the highlight font, the rest of the run keeps its own parts
//   2368  "1" in work buffer 1 when the run's font matches the first text
//   2824  the run without its language span records
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

constexpr WORD kOpFontProperty = 13;
constexpr WORD kOpChangeFont = 2363;
constexpr WORD kOpHighlight = 2372;
constexpr WORD kOpHighlightText = 2373;
constexpr WORD kOpRunFontInUse = 2368;
constexpr WORD kOpClearLanguage = 2824;

bool IsTextRunOperation(WORD op);
// Before the walk: parses the font change and filter of the operation.
STATUS PrepareTextRunPass(ChunkPassContext* context);
// The record step of these operations for the record at the cursor.
STATUS ApplyTextRunOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
// Reads or rewrites the run that starts at the cursor and sets the consume
// mark to its last record; 257 when no text record comes before a CDEND or
// the end of the list (nothing consumed).
STATUS ProcessTextRun(ChunkPassContext* context);
