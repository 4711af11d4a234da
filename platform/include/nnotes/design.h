// Design notes found by name, class and design-flag pattern, and profile
// documents.
//
// A design note's kind is not stored apart: it is read at lookup time from
// the note's class and its `$Flags` text, so a note made by writing class
// and `$Flags` is found like any other. Its names are the `$TITLE` text (or
// text-list entries) split at '|': "Name|alias" is found by either; a name
// in parentheses, "(Name)", is found with or without them. Names compare
// without regard to ASCII case.
//
// A design-flag pattern is an optional '(' then clauses, each a mark and
// flag characters up to the next mark:
//   '+' flags   at least one of the flags is in $Flags (no flags: no test)
//   '-' flags   none of the flags is in $Flags
//   '*' flags   every one of the flags is in $Flags ("*" alone: any note)
// '+', '-' and '*' are marks, never flags. An empty or null pattern selects
// every note of the class. The patterns the engine uses:
//
//   pattern                    class  selects
//   "-U-W"                       4    forms: neither subform (U) nor page (W)
//   "-UW"                        4    the same
//   "-FQMUGXWy#i:|@0nK;g~%z^"    4    forms only: none of another kind's flags
//   "+U"                         4    subforms
//   "(+U-40n*"                   4    subforms not hidden from clients (4 0 n)
//   "(+-*W", "+W"                4    pages
//   "(+-*#"                      4    framesets
//   "+i"                         4    image resources
//   "(+g=-/*"                    4    file resources (g) and style sheets (=)
//   "+g-K[];`,"                  4    file resources that are no XPage, custom
//                                     control or other special file kind
//   "+="                         4    style sheets
//   "*gK"                        4    XPages
//   "*g;"                        4    custom controls
//   "*~Cg"                       4    themes
//   "*"                       1024    shared fields (any note of the class)
//   "-G40n^"                     8    views and folders
//   "(+s-jh.*"                 512    script libraries (s), not Java (j) or
//                                     JavaScript (h .)
//   "+h" / "+."                512    client- / server-side JavaScript libraries
#pragma once

#include "nnotes/global.h"

extern "C" {
// The design note of that name, class and pattern (the lowest note ID when
// several match); kNotFound when there is none.
NN_EXPORT STATUS NIFFindDesignNoteExt(DBHANDLE hDB, const char* name, WORD noteClass,
                                      const char* flagsPattern, NOTEID* retNoteID, DWORD options);
NN_EXPORT STATUS NIFFindDesignNote(DBHANDLE hDB, const char* name, WORD noteClass, NOTEID* retNoteID);

// The profile document of that name (and user; null or empty: the
// database's own). An absent profile is made in memory, stored on the
// first NSFNoteUpdate. Profile names compare without regard to case.
NN_EXPORT STATUS NSFProfileOpen(DBHANDLE hDB, const char* profileName, WORD profileNameLength,
                                const char* userName, WORD userNameLength, BOOL copyProfile,
                                NOTEHANDLE* rethProfileNote);
// Deletes a stored profile document; kNotFound when there is none.
NN_EXPORT STATUS NSFProfileDelete(DBHANDLE hDB, const char* profileName, WORD profileNameLength,
                                  const char* userName, WORD userNameLength);
}

namespace nn {
// True when a `$Flags` text satisfies a design-flag pattern.
NN_EXPORT bool DesignFlagsMatch(const char* flags, const char* pattern);
} // namespace nn
