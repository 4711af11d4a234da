#pragma once

#include "nnotes/global.h"

// The colour value of a run of text: flags (kColorFlag* bits, 0x0004 no
// colour, 0xF000 the highlight bits), then red, green and blue.
struct ColorValue {
  WORD Flags;
  BYTE Red;
  BYTE Green;
  BYTE Blue;
  BYTE Component4;
};

constexpr WORD kColorFlagNoColor = 0x0004;
constexpr WORD kColorFlagHighlightMask = 0xF000;
