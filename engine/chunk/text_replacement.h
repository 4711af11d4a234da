// Text replacement and text searches in the record step.
//
//   op    sub-code            first number   second number  first text   second text
//   2392  replacement length  search length  mode bits      replacement  search text
//   2399  the same; the replacement keeps each match's length (its first
//         match-length bytes; a replacement shorter than the search text
//         is refused before the walk)
//   2398  -                   search length  -              -            search text
//   2385  -                   search length  -              -            search text
//
// Lengths of 0 are measured to the text's NUL. Text runs of 2392 and 2399
// go to ProcessTextRun (mode TEXT); the other records carry texts and
// formulas replaced by mode: NONTEXT button labels, section titles, table
// labels and popup and link hotspot texts; FORMULA formulas of buttons,
// hotspots and section titles; HIDEWHEN hide-when formulas; URL the URLs
// of links. 2398 leaves the last occurrence found in work buffer 1; 2385
// turns every occurrence in text outside hotspots into a link to the
// chunk's pending link target.
#pragma once

#include "htmlimport/text_search.h"
#include "nnotes/global.h"

#include <string>

class NurvoRTChunk;
struct ChunkPassContext;

constexpr WORD kOpLinkOccurrences = 2385;
constexpr WORD kOpReplaceTextQuick = 2392;
constexpr WORD kOpLastOccurrence = 2398;
constexpr WORD kOpReplaceKeepLength = 2399;

// Mode bits of ReplaceTextQuick.
constexpr DWORD kReplaceInText = 1;
constexpr DWORD kReplaceNonText = 2;
constexpr DWORD kReplaceFormula = 4;
constexpr DWORD kReplaceHideWhen = 8;
constexpr DWORD kReplaceUrl = 16;

bool IsTextReplacementOperation(WORD op);
// Before the walk: the font of replacements, the refusal of a replacement
// shorter than the search text (2399), the link target (2385).
STATUS PrepareTextReplacementPass(ChunkPassContext* context);
STATUS ApplyTextReplacementOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);

// The search text of the pass (second text, its length the first number,
// 0: to its NUL), never read past its NUL; null when there is none.
const char* PassSearchText(const ChunkPassContext* context, WORD* length);
// The replacement of ops 2392 and 2399 with the pass's search text.
TextReplacement PassReplacement(const ChunkPassContext* context);
// The chunk's search switches; wildcards only when the pattern holds one.
TextSearchSwitches ChunkSearchSwitches(const NurvoRTChunk* chunk, const char* pattern, WORD length);
// Whether the pass's mode asks for replacements in text runs.
bool ReplacesInTextRuns(const ChunkPassContext* context);
