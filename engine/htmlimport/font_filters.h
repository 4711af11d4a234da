// Font filters: does a run of text in a given font match a parsed font
// description (chunk-definition FONT and NOTFONT clauses, MatchFont=)?
#pragma once

#include "nnotes/global.h"
#include "session/font_change_text.h"

// 1 when every given part of spec holds for the font ID (face, attributes,
// colour index, point size from the low byte up): face, size, colour index
// and exact attributes equal; at least one attribute to add present; no
// attribute to remove present. A spec with no part given matches every
// font. 0 otherwise.
int FontIdMatchesFilter(DWORD fontId, const FontChangeSpec& spec, const FontChangeFlags& given);
