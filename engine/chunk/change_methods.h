// Helpers of the chunk methods that change what a chunk selects.
#pragma once

#include "nnotes/global.h"

// The mode flags ReplaceTextQuick hands the pass from its mode words: 1 text
// runs, 2 other places, 4 formulas, 8 hide-when formulas, 16 URLs ("TEXT",
// "NONTEXT", "FORMULA", "HIDEWHEN", "URL"; "EVERYTHING" all). Null or
// empty words: 1. Words are matched case-sensitively, and the "TEXT" of
// "NONTEXT" does not count as "TEXT".
WORD ReplaceModeFlags(const char* words);
