// A checksum text of one item of a note: its total length, the sum of all
// its value bytes and a position-weighted sum of its first value, as fixed
// width decimal digits. Callers compare the text to see whether the item
// changed.
#pragma once

#include "nnotes/global.h"

// Writes lengthWidth + 2 x sumWidth digits and a zero into buffer (the
// last digits of each number; zeros first when an item cannot be read).
// 0 (also at the end of the item's values), or the status of reading the
// first value.
STATUS ItemChecksumString(NOTEHANDLE note, const char* itemName, char* buffer, WORD lengthWidth,
                          WORD sumWidth);
