// Font changes: a parsed font description applied to the font of a run of
// text (new text of the chunk operations, composed records).
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"
#include "session/font_spec.h"

// Applies the given parts of spec to *fontId (face, attributes, colour
// index, point size from the low byte up), in this order: face; size;
// colour index, with *colour := spec.Rgb (0x00BBGGRR); exact colour flags,
// with *colourFlags := their highlight bits (0xF000); exact attributes;
// attributes to add; attributes to remove (cleared as named, effects and
// positions alike). Outs whose part is not given are left as they are.
// Always 0.
STATUS ApplyFontChange(FONTID* fontId, DWORD* colour, WORD* colourFlags, const FontChangeSpec& spec,
                       const FontChangeFlags& given);
