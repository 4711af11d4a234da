// Searches of an item's records outside a pass's own walk: which text run
// or named element matches a text (behind FindTextChunk and
// FindNamedChunk), and which merged cell covers a cell (the target row and
// column of a cell inside a merge).
//
// Records are numbered from 1 in the item's record list, as the pass
// numbers them. A search "within" examines the records numbered first to
// last; otherwise only those after last (a search after the chunk).
#pragma once

#include "htmlimport/text_search.h"
#include "nnotes/global.h"
#include "nnotes/nls.h"

class NurvoRTChunk;
struct ChunkPassContext;
struct ParsedFont;

// Match modes of the chunk definition language.
constexpr int kMatchModeAny = 0;
constexpr int kMatchModeExact = 1;
constexpr int kMatchModeStarts = 2;
constexpr int kMatchModeEnds = 3;
constexpr int kMatchModeContains = 4;
constexpr int kMatchModeNotFont = 9;  // the run's font must not pass the filter

// 1 when text matches pattern under mode (0 any; 1 the whole text; 2 at
// its start; 3 at its end, the first occurrence deciding; 4 anywhere; 5
// and above any), else 0. An empty pattern is found at offset 0 with length
// 0. *matchLength (may be null) takes the length matched.
int MatchTextByMode(const BYTE* text, WORD length, const BYTE* pattern, WORD patternLength, int mode,
                    const TextSearchSwitches& switches, WORD* matchLength, NLS_PINFO info);

// The number of the first text run (a CDBEGIN for text with its records,
// or a CDTEXT outside one) whose text record matches text under mode with
// the chunk's search switches and whose font passes filter (null: every
// font; mode 9 takes the runs that do not pass it). Each text record is
// searched by itself. 0 when none, or when first or last is 0.
DWORD FindTextInRecords(NurvoRTChunk* chunk, int within, DWORD first, DWORD last, const char* text, WORD length,
                        int mode, const ParsedFont* filter);

// The number of the first element of elementType (Table 1, Button 3,
// Layer 29; no other kind has a name) whose name matches under mode:
// a table's or layer's name is the identifier of the first CDIDNAME before
// the END of its BEGIN group, a button's its label. Elements without a
// name are counted, never found. 0 when none, or when first or last is 0.
DWORD FindNamedElement(NurvoRTChunk* chunk, int within, DWORD first, DWORD last, const char* name, WORD length,
                       int mode, WORD elementType);

// The merged cell that covers the cell record numbered cellIndex (a cell
// whose spans reach back over it): its row and column (1-based) in the
// pass's sub-code and first number; both 0 when no cell of its table
// covers it. Always 0.
STATUS FindTableCellSpan(DWORD cellIndex, ChunkPassContext* context);

// What the insert step answers at a range's first record for the target
// queries: 2330 its signature (RecordType); 2601 "TRUE" or "FALSE" in
// work buffer 3 for a cell inside a merge (CellIsMerged); 2602 and 2603 a
// cell's column and row, those of the merged cell covering it for a cell
// inside a merge (TargetColumn, TargetRow); 2615 the found counter raised
// inside a hotspot (InsideHotspot).
bool IsTargetQueryOperation(WORD op);
STATUS InsertTargetQuery(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
