// Records described as property texts, the texts the property getters
// answer and the setters read back.
#pragma once

#include "nnotes/global.h"

class NurvoRTItem;

// Property ids of the font texts DescribeFont writes.
constexpr WORD kFontPropFont = 2317;
constexpr WORD kFontPropColor = 2318;
constexpr WORD kFontPropFace = 2319;
constexpr WORD kFontPropPointSize = 2328;
constexpr WORD kFontPropAttributes = 2333;

// Bytes DescribeFont writes at most, terminator included.
constexpr int kFontTextSize = 160;

// The text of one font property of a text run: its font ID and its colour
// record (CDCOLOR of colourLength bytes; null for none), e.g. "Bold Italic
// Red 12pt Arial" for Font, "Plain" for TextAttributes. Overwrites out (of
// kFontTextSize bytes). Face names come from the item's face table.
void DescribeFont(DWORD fontId, const BYTE* colour, DWORD colourLength, const NurvoRTItem* item, char* out,
                  WORD propertyId);
