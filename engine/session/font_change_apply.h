// Font changes: a parsed font description applied to the font of a run of
// text (new text of the chunk operations, composed records, imported text).
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"
#include "session/font_change_text.h"

// Byte positions of a font ID's parts.
constexpr unsigned kFontIdFace = 0;
constexpr unsigned kFontIdAttributes = 1;
constexpr unsigned kFontIdColor = 2;
constexpr unsigned kFontIdSize = 3;

// Replaces one byte of *fontId (index: one of the positions above).
inline void SetFontIdByte(FONTID* fontId, unsigned index, BYTE value) {
  const unsigned shift = 8u * index;
  *fontId = (*fontId & ~(FONTID{0xFF} << shift)) | FONTID{value} << shift;
}

// Applies the given parts of the parsed font change to *fontId (face, attributes, colour
// index, point size from the low byte up), in this order: face; size;
// colour index, with *colour := its Rgb (0x00BBGGRR); exact colour flags,
// with *colourFlags := their highlight bits (0xF000); exact attributes;
// attributes to add; attributes to remove (cleared as named, effects and
// positions alike). Outs whose part is not given are left as they are.
// Always 0.
STATUS ApplyFontChange(FONTID* fontId, DWORD* colour, WORD* colourFlags, const FontChangeSpec& spec,
                       const FontChangeFlags& given);
