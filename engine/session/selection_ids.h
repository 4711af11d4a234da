// Selection texts of the collection builders and ID tables: a formula
// ("SELECT " with "@" or "="), compiled with an empty text after it, or a
// view name; and the session's array of collected note IDs.
#pragma once

#include "EngineServices.h"
#include "nnotes/formula.h"
#include "nnotes/global.h"
#include "nnotes/nif.h"

class LSXLsiSession;

// True for a selection formula: starts with "SELECT " (any case) and holds
// "@" or "=".
bool IsSelectionFormula(const char* selection);
// Compiles a selection formula as the builders run it: "SELECT @All" (any
// case) gives no formula (NULLHANDLE: every document); any other one is
// compiled followed by `; ""`. A compile failure is reported ("LARIM:
// Selection formula '%s' does not compile") and its status returned.
STATUS CompileSelectionFormula(const char* selection, FORMULAHANDLE* retFormula);
// Reports a failed search: "LARIM: ", the status's text (at most 200
// characters) and " with formula '%s'".
void ReportSelectionSearchFailure(STATUS status, const char* selection);
// The view of that name (design-flag pattern "-G40n^"); its status, and
// "LARIM: View '%s' not found" reported, when there is none.
STATUS FindSelectionView(DBHANDLE db, const char* name, NOTEID* viewId);
