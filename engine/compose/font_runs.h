// Text runs of composed records: a text record in the item's current text
// font changed by a font text ("BLUE +UNDERLINE") or a parsed font change,
// bracketed with a colour record when the change leaves an RGB colour.
#pragma once

#include "nnotes/global.h"
#include "session/font_change_text.h"

class NurvoRTItem;
struct RecordWriterState;

// The item's current text header (signature 0xFF85, length 8, font id):
// face 1 at 10 points without an item.
void CurrentTextHeader(const NurvoRTItem* item, BYTE header[8]);

// count bytes of text in the current font changed by fontText (the item's
// face names known). With bracket and a colour left by the change: BEGIN
// naming 0xFF85, the text, a colour record, END; the END's status.
// Otherwise the text record's status.
STATUS WriteFontTextRun(const char* text, WORD count, const char* fontText, bool bracket,
                        const NurvoRTItem* item, RecordWriterState* writer);
// The same with a parsed change (none: the current font).
STATUS WriteFontChangeRun(const char* text, WORD count, const FontChangeSpec* spec,
                          const FontChangeFlags* given, bool bracket, const NurvoRTItem* item,
                          RecordWriterState* writer);
