// Start and end of the platform for a process.
#pragma once

#include "nnotes/global.h"

extern "C" {
// Loads notes.ini: a leading argument "=PATH" names it, else NOTESINI,
// else ./notes.ini. Fails with kFileNotFound when the file is absent.
NN_EXPORT STATUS NotesInitExtended(int argc, char** argv);
NN_EXPORT STATUS NotesInit();
NN_EXPORT void NotesTerm();
}
