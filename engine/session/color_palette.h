// The platform's colour indexes as RGB values, and the reverse lookup.
//
// Values are 0x00BBGGRR (red in the low byte) for every entry. Indexes 0-15
// are the basic colours of the colour words: 0 black, 1 white, 2 red,
// 3 green/lime, 4 blue, 5 magenta, 6 yellow, 7 cyan, 8 dark red, 9 dark
// green, 10 navy, 11 purple, 12 olive, 13 teal, 14 gray, 15 silver.
#pragma once

#include "nnotes/global.h"

// Entries of the palette: colour indexes 0 to 239.
constexpr WORD kPaletteSize = 240;

extern const DWORD ColorPalette[kPaletteSize];

// The lowest index whose entry equals rgb (0x00BBGGRR); 0 when none does.
WORD PaletteIndexOf(DWORD rgb);
