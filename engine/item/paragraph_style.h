// The paragraph-style language: texts such as
//   Justify='Left' ShiftLeftOffset='-0.25in' +KEEP_TOGETHER BULLET
// of Key=value options and flag words, read into paragraph-definition
// values, flag masks, list masks, shifts and the flags that say what was
// given. NurvoRTItem::ParseParagraphString is this parser; the record pass
// applies its results with ApplyParagraphAttributes.
#pragma once

#include "nnotes/global.h"
#include "session/paragraph_definition.h"

// Parses the first text (required) and the second (may be null). Element 0
// of each array belongs to the first text, element 1 to the second. The six
// flag masks are ORed into the caller's values; the shifts come from the
// first text only. Keys and words not in the language are ignored and
// unreadable numbers read as 0. 0, or 1028 for a null first text.
STATUS ParseParagraphStyle(const char* text, const char* secondText, CDPABDEFEXT definitions[2],
                           WORD* flagsAdd, WORD* flagsRemove, WORD* flags2Add,
                           WORD* flags2Remove, WORD* extendedAdd, WORD* extendedRemove,
                           DWORD listSet[2], DWORD listRemoved[2], LONG* shiftLeftOffset,
                           LONG* shiftRightOffset, LONG* shiftLeftPercent,
                           LONG* shiftRightPercent, ParagraphGivenFlags given[2]);
