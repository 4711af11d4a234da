// Font tags: the HTML that opens the font of a run of text.
//
// By default one span element whose style attribute holds the CSS
// declarations that differ from the document's base font (size, highlight,
// colour, decoration, shadow, family, direction), followed by "<strong>",
// "<em>", "<sup>" and "<sub>" (or "<b>" and "<i>" without WAICompliant).
// With StandardFontTags or HybridFontTags, a legacy font element with
// color, size and face attributes and "<b>", "<i>", "<u>", "<strike>",
// "<sup>", "<sub>". Every element opened has its closing tag pushed on the
// main open-tag stack.
#pragma once

#include "nnotes/global.h"

struct ConversionContext;
struct ColorValue;
struct RecordNode;

// Writes the start tags of a run's font (FONTID) and records it as the font
// written last. color: the colour value of the colour record after the run,
// or null; background: a background colour (keyword fields and buttons), or
// null. keepInScratch: leave the text in the session's work buffer 2 instead
// of appending it at the write pointer. forceSize: write the size even when
// it is the base size. rightToLeft: a right-to-left run. noDecoration: no
// text-decoration or text-shadow. declarationsOnly: the CSS declarations
// alone, without the span and the attribute elements. Returns 0.
STATUS WriteFontStartTags(DWORD font, const ColorValue* color, const ColorValue* background,
                          ConversionContext* context, int keepInScratch, int forceSize, int rightToLeft,
                          int noDecoration, int declarationsOnly);

// The font word of a text run (CDTEXT, CDBIDI_TEXT): a text effect record
// right before it (or before its BEGIN) gives the font instead.
DWORD RunFont(const RecordNode* run);
// The colour record right after a run (after its END when the run ends a
// group): true with *color filled, else false.
bool RunColor(const RecordNode* last, ColorValue* color);
