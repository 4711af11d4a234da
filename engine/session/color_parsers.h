// Colour texts to palette indexes and RGB values (0x00BBGGRR, red in the
// low byte): colour words (RED, NAVY, ...), #rgb and #rrggbb, bare hex,
// RGB(r, g, b), COLORn and the names of NamedColorTable.
#pragma once

#include "nnotes/global.h"

// Process-wide, 0 by default: what the colour word GREEN means (0 the web's
// dark green, index 9; 1 the client's bright green, index 3). Written by
// item construction, the item's ClientPreference property and every chunk
// operation pass; read here only.
extern int ClientColorFlag;

// Reads a colour text. index holds the incoming index (used by WINDOWTEXT)
// and receives the palette index; rgb receives the RGB value. Both are set
// to 0 first. 0 when a form was recognised (also for a null or empty text),
// 1028 when nothing was.
STATUS ParseColorName(const char* text, WORD* index, DWORD* rgb);

// A CSS colour: RGB(r, g, b), #rgb, #rrggbb, six hex digits, else whatever
// ParseColorName recognises. 0 when nothing is.
DWORD ParseCssColor(const char* text);
