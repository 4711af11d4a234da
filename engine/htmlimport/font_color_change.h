// Fonts with their colour value: does a run of text match a parsed font
// description (FontMatchesFilter), and the description applied to a font
// and its colour value (ApplyFontChangeWithColor).
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"
#include "records/color_value.h"
#include "session/font_change_text.h"

// 1 when the font ID and colour value (may be null) match every given part
// of spec, else 0. A colour given by index also matches a colour value
// whose RGB is the standard colour of that index.
int FontMatchesFilter(FONTID fontId, const ColorValue* colour, const FontChangeSpec& spec,
                      const FontChangeFlags& given);

// Applies the given parts of spec to *fontId and its colour value (may be
// null). *colourInUse: 1 when the run ends with a colour value in use;
// *effect: 1 when the font ends with an effect (shadow, emboss, extrude).
// Without a colour value and with an RGB colour in spec, spec's own colour
// value becomes that colour. Removing an effect or position the font does
// not have leaves the bits it shares with what it has. Always 0.
STATUS ApplyFontChangeWithColor(FONTID* fontId, ColorValue* colour, DWORD* colourInUse, DWORD* effect,
                                FontChangeSpec& spec, const FontChangeFlags& given);
