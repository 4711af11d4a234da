// Formula items of a note (type 1536): compiling a formula text into one,
// and reading one back as text.
#pragma once

#include "nnotes/global.h"

class NurvoRTItem;

// Compiles length bytes of formula and replaces the note's item name by
// the compiled formula (padded to even). A compile error is logged (and,
// with report set, also shown to the user), sets the item's error number
// to 20017 and gives 257; the old item then stays. An append that fails
// puts the old item back and gives its status.
STATUS StoreFormulaItem(NurvoRTItem* item, const char* name, const char* formula, WORD length,
                        bool report);
// The formula text of the note's formula item name into buffer of size
// bytes (cut, zero-terminated); its length, 0 when there is none.
WORD ReadFormulaItem(NOTEHANDLE note, const char* name, char* buffer, DWORD size);
