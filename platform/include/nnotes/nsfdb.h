// Databases of the note store: create, open, close, paths, replica and
// database information, special notes, modified-note tables and database
// objects.
//
// A database is one SQLite file (WAL mode, busy timeout) that several
// processes may open at once. Paths are relative to the data directory or
// absolute; "server!!path" names a database on a server (only the local
// server: "", " " or notes.ini ServerName); "__<16 hex digits>.nsf" names a
// database by replica ID, found by searching the data directory.
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"
#include "nnotes/nsfdata.h"

// Longest database title, in bytes (terminator not counted).
constexpr WORD NSF_INFO_SIZE = 128;
constexpr WORD MAXTITLE = NSF_INFO_SIZE - 1;

// What NSFDbInfoParse / NSFDbInfoModify read or change in the info text
// ("title\ncategories\nclass\ndesign class").
constexpr WORD INFOPARSE_TITLE = 0;
constexpr WORD INFOPARSE_CATEGORIES = 1;
constexpr WORD INFOPARSE_CLASS = 2;
constexpr WORD INFOPARSE_DESIGN_CLASS = 3;

// Database classes for NSFDbCreate (only plain databases exist here).
constexpr WORD DBCLASS_NOTEFILE = 0xFF00;
constexpr WORD DBCLASS_BY_EXTENSION = 0;

// Index for NSFDbGetSpecialNoteID: SPECIAL_ID_NOTE plus a note class.
constexpr WORD SPECIAL_ID_NOTE = 0x8000;
// NSFNoteOpen accepts NOTE_ID_SPECIAL plus a note class for the same notes.
constexpr NOTEID NOTE_ID_SPECIAL = 0xFFFF0000u;

struct DBREPLICAINFO {
  DBID ID;             // replica ID: two 32-bit words
  WORD Flags;
  WORD CutoffInterval; // days
  TIMEDATE Cutoff;
};

extern "C" {
// Builds "server!!file" (just file when the server is empty) into retPath
// of MAXPATH bytes. kBadArgument when it does not fit.
NN_EXPORT STATUS OSPathNetConstruct(const char* port, const char* server,
                                    const char* file, char* retPath);
// Splits a network path; each out buffer (may be null) holds MAXPATH bytes.
NN_EXPORT STATUS OSPathNetParse(const char* path, char* retPort, char* retServer,
                                char* retFile);

// Creates a database file (and missing folders). kFileExists when the file
// is there and force is FALSE; with force an existing file is replaced.
// The file is built under a name of its own beside the target and moved
// into place only once it reads whole: a failure (a full disk) leaves
// nothing.
NN_EXPORT STATUS NSFDbCreate(const char* path, WORD dbClass, BOOL force);
// Creates with a title and replica ID (null: a fresh one).
NN_EXPORT STATUS NSFDbCreateExtended(const char* path, const char* title,
                                     const DBID* replicaId, BOOL force);
// A database whose file or folder cannot be written opens for reading
// (writes through it fail with kFileIo and a log line).
NN_EXPORT STATUS NSFDbOpen(const char* path, DBHANDLE* rethDB);
NN_EXPORT STATUS NSFDbClose(DBHANDLE hDB);
// A second handle on the database of an open one (a connection of its own);
// closed with NSFDbClose like any other.
NN_EXPORT STATUS NSFDbReopen(DBHANDLE hDB, DBHANDLE* rethDB);
NN_EXPORT STATUS NSFDbDelete(const char* path);
// The path as opened (relative to the data directory when it lies there)
// and the full file path; either buffer (MAXPATH bytes) may be null.
NN_EXPORT STATUS NSFDbPathGet(DBHANDLE hDB, char* retCanonical, char* retExpanded);

NN_EXPORT STATUS NSFDbReplicaInfoGet(DBHANDLE hDB, DBREPLICAINFO* retInfo);
NN_EXPORT STATUS NSFDbReplicaInfoSet(DBHANDLE hDB, const DBREPLICAINFO* info);
// The database ID (its creation stamp).
NN_EXPORT STATUS NSFDbIDGet(DBHANDLE hDB, DBID* retId);
// The info text into buffer of NSF_INFO_SIZE bytes / stores it.
NN_EXPORT STATUS NSFDbInfoGet(DBHANDLE hDB, char* buffer);
NN_EXPORT STATUS NSFDbInfoSet(DBHANDLE hDB, const char* buffer);
NN_EXPORT void NSFDbInfoParse(const char* info, WORD what, char* buffer, WORD length);
NN_EXPORT void NSFDbInfoModify(char* info, WORD what, const char* buffer);

// Finds the database with a replica ID in the data directory (folders
// included); hDB is any open database or NULLHANDLE. retPath gets the path
// relative to the data directory.
NN_EXPORT STATUS NSFDbLocateByReplicaID(DBHANDLE hDB, const DBID* replicaId,
                                        char* retPath, WORD pathMax);

// Note ID of a special note: SPECIAL_ID_NOTE + NOTE_CLASS_FORM (default
// form), + NOTE_CLASS_ICON, + NOTE_CLASS_VIEW (default view), +
// NOTE_CLASS_DESIGN (design collection). kNotFound when there is none.
NN_EXPORT STATUS NSFDbGetSpecialNoteID(DBHANDLE hDB, WORD index, NOTEID* retNoteID);

// An ID table of the notes of the classes in classMask modified after
// since (null: all), in ascending note-ID order; retUntil (may be null)
// gets the current time. The caller frees the table with IDDestroyTable.
NN_EXPORT STATUS NSFDbGetModifiedNoteTable(DBHANDLE hDB, WORD classMask,
                                           const TIMEDATE* since, TIMEDATE* retUntil,
                                           DHANDLE* rethTable);

// A new originator ID (fresh UNID, sequence 0) for a note of this database.
NN_EXPORT STATUS NSFDbGenerateOID(DBHANDLE hDB, ORIGINATORID* retOID);

// -- database objects (attachment bytes) ---------------------------------------
// An object of size zero bytes, for a note of the class given. It is kept
// apart from the database until a note naming it in a $FILE item is stored
// there (so a database opened read-only takes objects for notes that are
// never stored, and one never stored leaves nothing behind); the object IDs
// of the stored note's items are then the database's own. A note let go
// unstored frees the objects its items named.
NN_EXPORT STATUS NSFDbAllocObject(DBHANDLE hDB, DWORD size, WORD noteClass,
                                  WORD privileges, DWORD* retObjectID);
// Reads length bytes at offset into a new memory block the caller frees.
NN_EXPORT STATUS NSFDbReadObject(DBHANDLE hDB, DWORD objectID, DWORD offset,
                                 DWORD length, DHANDLE* rethBuffer);
// Writes length bytes of a memory block at offset (within the object's size).
NN_EXPORT STATUS NSFDbWriteObject(DBHANDLE hDB, DWORD objectID, DHANDLE hBuffer,
                                  DWORD offset, DWORD length);
NN_EXPORT STATUS NSFDbGetObjectSize(DBHANDLE hDB, DWORD objectID, WORD objectType,
                                    DWORD* retSize, WORD* retClass, WORD* retPrivileges);
NN_EXPORT STATUS NSFDbFreeObject(DBHANDLE hDB, DWORD objectID);

// -- transactions ------------------------------------------------------------------
// Every write made through hDB between begin and commit (note updates and
// deletes, objects) reaches the file together or not at all: a rollback, a
// failed commit, a close of the handle or the end of the process drops them
// all. Other processes see none of them before the commit and wait for
// theirs. One transaction at a time per handle (kBadArgument for a second
// begin); flags are accepted and not used. A commit after the store had to
// drop the transaction (a failed write may do so) fails with kFileIo and a
// log line: nothing of it was stored.
NN_EXPORT STATUS NSFTransactionBegin(DBHANDLE hDB, DWORD flags);
NN_EXPORT STATUS NSFTransactionCommit(DBHANDLE hDB, DWORD flags);
NN_EXPORT STATUS NSFTransactionRollback(DBHANDLE hDB);
}

namespace nn {
// Test hook: opens of the database at path (as NSFDbOpen resolves it) fail
// with status after `passing` more opens of it have succeeded; status
// NOERROR clears the rule for that database.
NN_EXPORT void FailDbOpen(const char* path, STATUS status, DWORD passing);
} // namespace nn
