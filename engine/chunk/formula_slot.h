// The session's formula slot: a compiled formula in the result buffer with
// its length in ResultLength (0: none), which the paragraph, layer and
// table operations of a pass write as the hide-when formula of what they
// add.
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;

// Empties the slot (length 0, first byte 0).
void ClearFormulaSlot(LSXLsiSession* session);

// Compiles the first length bytes of formula (never past its terminator)
// and copies the compiled form into the slot; the platform's handle is
// freed at once. The slot stays empty and a line is logged when it does not
// compile (the compiler's status) or does not fit the buffer (257). 0 for
// a null or empty formula (the slot emptied).
STATUS CompileIntoFormulaSlot(LSXLsiSession* session, const char* formula, WORD length, const char* what);
