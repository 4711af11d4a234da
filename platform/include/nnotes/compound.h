// Compound text: a note rendered through a form into a rich-text item.
//
// Stand-in rules. The form is the form note given, else the note's stored
// form (`$TITLE` with a rich-text `$Body_StoredForm` or `$Body`), else the
// form its `Form` item names in its database, else the database's default
// form; with none the add fails (kNotFound and a log line). The form's
// `$Body` records are copied as they stand, except that a field record
// becomes the note's value of that field: a text, number or time value one
// text record in the field's font (entries joined by ", "), a rich-text
// value that item's records, an absent field nothing. Nothing of the form
// is evaluated: no hide-when formula, subform, computed text or action.
//
// Close writes the records into the item named at create, replacing every
// item of that name, cut between records into several items when they pass
// one item's size. A close that fails (or follows a failed add) writes
// nothing.
#pragma once

#include "nnotes/global.h"

extern "C" {
// A compound text that Close writes into itemName of hNote.
NN_EXPORT STATUS CompoundTextCreate(NOTEHANDLE hNote, const char* itemName, DHANDLE* rethCompound);
// Adds hNote rendered through hFormNote (NULLHANDLE: found as above).
// flags are accepted and change nothing.
NN_EXPORT STATUS CompoundTextAddRenderedNote(DHANDLE hCompound, NOTEHANDLE hNote, NOTEHANDLE hFormNote,
                                             DWORD flags);
// Writes the item and frees the compound text. The return buffer and file
// arguments serve compound texts that are not on a note: they must be null
// (their sizes are set to 0 when given).
NN_EXPORT STATUS CompoundTextClose(DHANDLE hCompound, DHANDLE* rethReturnBuffer, DWORD* retReturnBufferSize,
                                   char* returnFile, WORD returnFileSize);
// Frees the compound text without writing anything.
NN_EXPORT STATUS CompoundTextDiscard(DHANDLE hCompound);
}

namespace nn {
enum class CompoundStep { Create, Add, Close };
// Test hook: the next `count` calls of that step fail with kGeneralFailure
// and change nothing.
NN_EXPORT void FailNextCompoundText(CompoundStep step, DWORD count);
} // namespace nn
