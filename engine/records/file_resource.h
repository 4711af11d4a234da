// The file data of file-resource items: read into memory or written to a file.
#pragma once

#include "nnotes/global.h"

// Reads the file data of a file-resource item (every item of the name, in
// order) into *buffer: the caller's buffer when *length leaves room for the
// data and a terminating zero, else a new block (new[]) the caller frees with
// delete[]. *length becomes the file's size from its file header; the data
// are zero-terminated (and may be shorter after stripping). stripComments
// removes /* */ comments; blankControls turns zero, tab, LF and CR into
// blanks; both then drop trailing blanks. 263 for a null argument, 257 for
// a piece that is not rich text.
STATUS ReadCompositeItemContent(NOTEHANDLE note, const char* itemName, char** buffer, DWORD* length,
                                int blankControls, int stripComments);
// Writes the file data of the note's $FileData to a file (replaced when it
// exists). The data are written whole to a new file in the same folder that
// then replaces the target, so the target is never written through a link
// and stays as it was when the export fails. 257 for no path, a file that
// cannot be created or put in place, or a piece that is not rich text; 267
// when writing fails.
STATUS ExportFileResource(NOTEHANDLE note, const char* path);
