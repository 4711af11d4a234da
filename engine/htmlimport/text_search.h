// The text search of the chunk operations: the first occurrence of a
// pattern in a run of text in the platform character set, with the chunk's
// case, accent, whole-word and wildcard switches.
#pragma once

#include "nnotes/global.h"
#include "nnotes/nls.h"

#include <string>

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

// What one replacement over a run does.
struct TextReplacement {
  const BYTE* Search;
  WORD SearchLength;
  const BYTE* Replacement;  // null: empty
  WORD ReplacementLength;
  // Only the first match-length bytes of the replacement go in (the
  // replacement keeps the text's length); never more than it holds.
  bool KeepMatchLength;
};

// Every match of the search text in text replaced, the result in *out
// (grown as it needs). The last matched text goes, NUL-terminated, into
// lastMatch (lastMatchSize bytes, cut on a character boundary) when given.
// Returns the result's length in bytes.
DWORD ReplaceTextInRun(const BYTE* text, WORD textLength, const TextReplacement& replacement,
                       const TextSearchSwitches& switches, NLS_PINFO info, std::string* out, char* lastMatch,
                       DWORD lastMatchSize);

// The bytes of text from its start that hold whole characters and number
// at most limit.
DWORD WholeCharacterBytes(const BYTE* text, DWORD length, DWORD limit, NLS_PINFO info);
