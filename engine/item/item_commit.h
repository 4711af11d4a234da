// Writing an item's pending records back into its note: the step behind
// NurvoRTItem::Commit and Save that the record pass calls after rewriting
// the item, returning the status so that a failure stops the pass.
#pragma once

#include "nnotes/global.h"

class NurvoRTItem;

// Replaces the item by its pending record list and frees the list (nothing
// to do without one: 0). When the item cannot be deleted first, the list is
// discarded and the deletion's status returned. When writing fails the old
// values are put back and the failure is recorded in the item state (Save
// refuses while it is) and returned; a later successful commit clears it.
STATUS CommitPendingRecords(NurvoRTItem* item);

// Test seam: called as a commit starts to write pending records, whoever
// commits them; a test may arm a platform fault there. Does nothing unless
// set.
extern void (*CommitSeamHook)();
