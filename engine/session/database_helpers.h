// Database, note and item helpers of the engine: directory paths, opening a
// database by server and path, notes by universal ID, design elements by
// name (optionally as a fresh copy under a free name), item data types, and
// the file data of file-resource items.
//
// Messages for the user begin "LARIM: " and go through ReportMessage; the
// only suppressible one is "Unable to find design element". The platform's
// text of a failing status is left in the session's MessageBuffer (database
// opens) or ScratchBuffer2 (note opens).
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"

#include <cstddef>
#include <string>

class LSXLsiSession;

// Longest database path or directory path the helpers take, in bytes.
constexpr std::size_t kMaxPathLength = 256;
// Copy names try the name itself, then name1 .. name9998.
constexpr int kMaxCopyNameSuffix = 9998;

// 1 when the directory exists afterwards (missing levels are created), 0
// otherwise; failures are logged. '\' counts as a separator too.
int CreateDirectoryPath(const char* path);

// Opens "server!!path" (server empty or starting with a blank: path on this
// machine). 1028 for a null or empty path.
STATUS OpenDatabaseByName(LSXLsiSession* session, const char* server, const char* path,
                          DBHANDLE* retDb);
// Closes the note, then the database (either may be 0). Always 0.
STATUS CloseNoteAndDatabase(DBHANDLE db, NOTEHANDLE note);

// Opens a note by UNID; with decrypt set a sealed note is decrypted with key
// (24 bytes, filled by the platform).
STATUS OpenNoteByUnid(DBHANDLE db, const UNID* unid, NOTEHANDLE* retNote, WORD openFlags,
                      int decrypt, void* key);

// The note ID of the design note of that name, class and design-flag
// pattern (as OpenDesignNote finds it); when there is none, the platform's
// status and the message "Unable to find design element" unless suppressed.
STATUS FindDesignNote(LSXLsiSession* session, DBHANDLE db, const char* name, const char* pattern,
                      NOTEID* noteId);
// Opens the design note of that name (null or empty: noteId), class and
// design-flag pattern ("*" alone: shared fields, else forms). With a copy
// name the result is a new, unsaved copy titled with the first free name of
// copyName, copyName1, ... copyName9998; when all are taken the call fails
// with 257 and a log line.
STATUS OpenDesignNote(LSXLsiSession* session, DBHANDLE db, NOTEID noteId, const char* name,
                      const char* pattern, const char* copyName, NOTEHANDLE* retNote,
                      DWORD openFlags, int decrypt, void* key);
// The first of copyName, copyName1 .. copyName<maxSuffix> that no design
// element of the form class and the pattern bears; 257 (logged) when every
// one is taken.
STATUS FreeCopyName(DBHANDLE db, const char* copyName, const char* pattern, int maxSuffix,
                    std::string* out);
// OpenDatabaseByName, then OpenDesignNote; on a failure after the database
// open the database is closed again and both handles are 0.
STATUS OpenDatabaseAndDesignNote(LSXLsiSession* session, const char* server, const char* path,
                                 NOTEID noteId, const char* name, const char* pattern,
                                 const char* copyName, DBHANDLE* retDb, NOTEHANDLE* retNote,
                                 DWORD openFlags, int decrypt, void* key);

// Data type of the first item of the name, 0 when there is none.
WORD GetItemDataType(NOTEHANDLE note, const char* name);
// The note's UNID (its originator ID's file and note parts) as 32
// upper-case hex digits, as the exports name documents and their files:
// how a log line about a note says which document it is ("document %s").
// A copy of a note made in memory keeps its identity, so it names the
// document it was made of.
std::string NoteUnidText(NOTEHANDLE note);
// 1 when the database holds a form (no subform, page or other design kind)
// of that name or alias, its note ID in *noteId (may be null); else 0.
int FindFormNote(LSXLsiSession* session, DBHANDLE db, const char* name, NOTEID* noteId);
// The other design kinds, each by name (or alias), note class and its
// design-flag pattern, with the same answer: 1 and the note ID in *noteId
// (may be null) when found, else 0. A JavaScript library is the
// client-side one with clientSide set, else the server-side one.
int FindXPageNote(LSXLsiSession* session, DBHANDLE db, const char* name, NOTEID* noteId);
int FindThemeNote(LSXLsiSession* session, DBHANDLE db, const char* name, NOTEID* noteId);
int FindSubformNote(LSXLsiSession* session, DBHANDLE db, const char* name, NOTEID* noteId);
int FindStyleSheetNote(LSXLsiSession* session, DBHANDLE db, const char* name, NOTEID* noteId);
int FindSharedFieldNote(LSXLsiSession* session, DBHANDLE db, const char* name, NOTEID* noteId);
int FindPageNote(LSXLsiSession* session, DBHANDLE db, const char* name, NOTEID* noteId);
int FindJavaScriptLibraryNote(LSXLsiSession* session, DBHANDLE db, const char* name, NOTEID* noteId, int clientSide);
int FindLotusScriptLibraryNote(LSXLsiSession* session, DBHANDLE db, const char* name, NOTEID* noteId);
int FindFileResourceNote(LSXLsiSession* session, DBHANDLE db, const char* name, NOTEID* noteId);
int FindCustomControlNote(LSXLsiSession* session, DBHANDLE db, const char* name, NOTEID* noteId);
// 1 when the note has an item of that data type, else 0.
int NoteHasItemType(NOTEHANDLE note, WORD dataType);

