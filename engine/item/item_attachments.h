// The note that holds a file an item's rich text names: a document
// rendered through its form is laid into another note (a temporary one),
// while its files stay in the document the rendering evaluates on.
#pragma once

#include "nnotes/global.h"

#include <string>

class NurvoRTItem;
struct AttachmentRef;
class NoteFileIndexes;

// Finds the attachment name (stored name, platform character set) in the
// item's note, else in the note the item evaluates on (EvalNoteHandle).
// *note gets the note searched last: the holder when found, else the
// item's own note. FindNamedAttachment's status for the item's note when
// neither holds it; 1028 without an item. With indexes (a rendering's),
// each note's files are read once for all its finds.
STATUS FindItemAttachment(const NurvoRTItem* item, const std::string& name, AttachmentRef* ref, NOTEHANDLE* note,
                          NoteFileIndexes* indexes = nullptr);
