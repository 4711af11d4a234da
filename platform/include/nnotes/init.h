// Start and end of the platform for a process.
#pragma once

#include "nnotes/global.h"

extern "C" {
// Loads notes.ini: a leading argument "=PATH" names it, else NOTESINI,
// else ./notes.ini. Fails with kFileNotFound when the file is absent, with
// kIniUnusable when it is a folder, empty, or holds anything but blank
// lines, [sections], ;comments and NAME=VALUE settings, and with kFileIo
// when it cannot be read; a failure writes one line naming the path and
// the reason to standard error, prefixed with the program's name (argv[0]).
NN_EXPORT STATUS NotesInitExtended(int argc, char** argv);
NN_EXPORT STATUS NotesInit();
// Closes the databases the platform kept open for its own use, so that no
// database is left open when the process ends.
NN_EXPORT void NotesTerm();
}
