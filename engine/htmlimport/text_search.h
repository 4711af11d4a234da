// The text search of the chunk operations: the first occurrence of a
// pattern in a run of text in the platform character set, with the chunk's
// case, accent, whole-word and wildcard switches.
#pragma once

#include "nnotes/global.h"
#include "nnotes/nls.h"

struct TextSearchSwitches {
  bool Wildcards;      // "?" matches one character, the first "*" any run
  bool CaseSensitive;
  bool AccentSensitive;
  bool WholeWords;     // a match starts and ends at word separators
  bool RegularExpression;  // passed along by the chunk; not used
};

// Byte offset of the first match of pattern in text, or -1; *matchLength
// (when given) becomes the bytes of text matched. Empty texts or patterns
// never match. Matches start only at character starts.
long FindTextInRun(const BYTE* text, WORD textLength, const BYTE* pattern, WORD patternLength,
                   const TextSearchSwitches& switches, WORD* matchLength, NLS_PINFO info);
