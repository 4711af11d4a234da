// Colour indexes as text: the one writer of colour names, CSS rgb() texts
// and #rrggbb texts for the property strings and the HTML writer.
#pragma once

#include "nnotes/global.h"

// Bytes a colour text needs, terminator included ("rgb(255,255,255)").
constexpr int kColorTextSize = 20;

// Text forms of ColorIndexToText.
constexpr int kColorFormName = 0;  // names of the current set; #rrggbb above 15
constexpr int kColorFormRgb = 1;   // rgb(r,g,b); negative forms too
constexpr int kColorFormHex = 2;   // #rrggbb; forms above 2 too

// Writes the text of a palette index (0-239; 240 and above count as black)
// over out, which holds kColorTextSize bytes. Names follow ClientColorFlag:
// the web's names while it is 0, the client's older names while it is 1.
// Returns 0.
STATUS ColorIndexToText(int index, char* out, int form);

// Bytes of a "#rrggbb" text, terminator included.
constexpr int kHexColorSize = 8;
// Writes "#rrggbb" (lower-case hex of the low byte of each) and its
// terminator at out, which holds kHexColorSize bytes; returns out.
char* HexColorText(unsigned red, unsigned green, unsigned blue, char* out);
