// The one evaluation wrapper of hide-when formulas: runs a stored compiled
// formula on a note and says whether it hides its paragraph.
//
// A formula hides when its result is a number (768) or a number range
// (769, its first value) other than 0. Anything else shows the paragraph:
// another result type, a formula that cannot be started or evaluated, and
// a formula compiled by another compiler (1606).
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;

// Evaluates length bytes of compiled formula on note (NULLHANDLE: no
// note). *hide is 1 or 0; it is 0 whenever the status is not 0. The
// status tells why a formula did not run (logged at debug level 3).
STATUS EvaluateHideFormula(LSXLsiSession* session, const BYTE* compiled, DWORD length, NOTEHANDLE note,
                           int* hide);
