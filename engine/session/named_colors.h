// NamedColorTable: the colour names the value parsers know besides the
// colour words, with their RGB as six hex digits RRGGBB.
#pragma once

#include "nnotes/global.h"

struct NamedColor {
  const char* Name;  // compared whole and without regard to ASCII case
  const char* Hex;   // RRGGBB
  WORD Index;        // palette index given with the colour: 0 for every row
};

constexpr WORD kNamedColorCount = 143;

extern const NamedColor NamedColorTable[kNamedColorCount];

// The first row (in table order) whose name equals text; null when none.
const NamedColor* FindNamedColor(const char* text);
