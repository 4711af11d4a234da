// Failures of a run that a program must not take for a result: output
// the engine could not write (a full disk, a read-only folder) and memory
// it could not get. Counted for the whole process; a program compares the
// counts before and after a run (OutputWriteFailures and
// AllocationFailures in EngineServices.h) to tell such a run from one that
// only left documents out, and removes what the run left half made.
#pragma once

#include "nnotes/global.h"

// Counts a write, flush or close of output that failed.
void NoteOutputWriteFailure();

// Counts an allocation that failed (a std::bad_alloc caught, or a null
// block from the pool) where the engine stops the run because of it.
void NoteAllocationFailure();
// Counts status as a failed allocation when it says memory ran out (a
// platform call, such as a read of the note store, that could not get
// memory) and gives it back unchanged.
STATUS CountNoMemory(STATUS status);
