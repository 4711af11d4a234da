// Message helpers every engine subsystem uses: a line for the user through
// the host's message routine, the debug level, and the process-wide switch
// that silences the suppressible messages.
#pragma once

#include "nnotes/global.h"

// Message code the host's message routine gets for engine messages.
constexpr WORD kEngineMessageCode = 6;

// Process-wide, written without a lock by whichever code runs: every item
// construction sets it from the item's SuppressMessages setting. While it is
// non-zero the suppressible "LARIM: " messages and the pool's leak report
// are not shown.
extern WORD MessageSuppressionFlag;

// Process-wide debug level from notes.ini ZelkJournalDebug, stored by the
// code that reads it: 0 quiet, above 1 information, above 2 steps, above 3
// per-record trace.
extern long JournalDebugLevel;

// Shows one line through the host's message routine (code 6). Without a
// host routine the line goes to the server log instead.
void ReportMessage(const char* text);

// notes.ini ZelkJournalDebug as a number, 0 when absent.
long GetJournalDebugLevel();
