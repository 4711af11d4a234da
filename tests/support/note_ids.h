// The notes of a database as a list of IDs, for tests that walk a database's
// documents: the ID table is made, scanned in ascending order and freed here.
#pragma once

#include "nnotes/global.h"
#include "nnotes/nsfdb.h"

#include <string>
#include <vector>

namespace nntest {

// IDs of the notes of the class, ascending; empty when the table cannot be
// made.
std::vector<NOTEID> NoteIds(DBHANDLE db, WORD noteClass = NOTE_CLASS_DOCUMENT);

// The same for a database opened by path and closed again; empty when it
// does not open.
std::vector<NOTEID> NoteIds(const char* path, WORD noteClass = NOTE_CLASS_DOCUMENT);

// The text of a note's item (at most 511 bytes), by the path of its
// database; "" when the database, note or item cannot be read.
std::string NoteText(const char* path, NOTEID id, const char* item);

} // namespace nntest
