// The border record (0xFFFC, 60 bytes in host form) from the border keys of
// a property string: BorderStyle=, BorderThickness[Top|Left|Bottom|Right]=,
// Outer{Top,Left,Bottom,Right}=, BorderEffects=, BorderShadow=,
// BorderColor=, Padding{Left,Right,Top,Bottom}=. Widths, margins and
// padding are pixels.
#pragma once

#include "nnotes/global.h"

constexpr DWORD kBorderInfoSize = 60;

// Applies options to record (kBorderInfoSize bytes) when signature is
// 0xFFFC; any other signature leaves it alone. newRecord 1: the record is
// being made (shadow width 12, widths 0 first); 0: an existing record is
// changed. Unknown keys and unreadable values change nothing. Always 0.
STATUS ComposeBorderInfo(WORD signature, BYTE* record, const char* options, int newRecord);

// A border length in pixels: "thin" 2, "medium" 4, "thick" 6; a number
// with in, cm, mm, pt, px, em or ex (tested in that order, anywhere in the
// value); else a plain positive integer. Unreadable values, NaN and
// negatives read 0; above 65535, 65535.
WORD BorderLengthPixels(const char* value);
