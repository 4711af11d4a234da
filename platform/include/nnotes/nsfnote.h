// Notes of the note store: create, open, update, delete, copy, note
// information and the test hooks of the failure paths.
//
// An open note is an in-memory copy of the stored note; nothing reaches the
// file before NSFNoteUpdate, which stores the whole note in one transaction
// (all of it or nothing). Of two writers updating one note, the second
// finds it changed since it was read and gets kNoteConflict (nothing
// stored), unless it forces its version over the other (UPDATE_FORCE).
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"
#include "nnotes/nsfdata.h"

// -- open flags (accepted; the store always holds the whole note) --------------
constexpr WORD OPEN_SUMMARY = 0x0001;
constexpr WORD OPEN_NOVERIFYDEFAULT = 0x0002;
constexpr WORD OPEN_EXPAND = 0x0004;
constexpr WORD OPEN_NOOBJECTS = 0x0008;
constexpr WORD OPEN_SHARE = 0x0020;
constexpr WORD OPEN_CANONICAL = 0x0040;
constexpr WORD OPEN_MARK_READ = 0x0100;
constexpr WORD OPEN_ABSTRACT = 0x0200;
constexpr WORD OPEN_RESPONSE_ID_TABLE = 0x1000;
// Extended flags: MIME parts and RFC 822 headers stay as stored. The store
// never converts MIME, so these only document the caller's intent.
constexpr DWORD OPEN_RAW_RFC822_TEXT = 0x01000000;
constexpr DWORD OPEN_RAW_MIME_PART = 0x02000000;
constexpr DWORD OPEN_RAW_MIME = OPEN_RAW_RFC822_TEXT | OPEN_RAW_MIME_PART;

// -- update and delete flags ----------------------------------------------------
// Stores the note even when another writer changed it since it was read.
constexpr WORD UPDATE_FORCE = 0x0001;
constexpr WORD UPDATE_NAME_KEY_WARNING = 0x0002;
// Stores the note but skips the flush to disk (the next commit flushes).
constexpr WORD UPDATE_NOCOMMIT = 0x0004;
constexpr WORD UPDATE_NOREVISION = 0x0100;

// -- note information -------------------------------------------------------------
constexpr WORD _NOTE_DB = 0;        // DBHANDLE
constexpr WORD _NOTE_ID = 1;        // NOTEID (0 until first stored)
constexpr WORD _NOTE_OID = 2;       // ORIGINATORID (UNID, sequence, sequence time)
constexpr WORD _NOTE_CLASS = 3;     // WORD
constexpr WORD _NOTE_MODIFIED = 4;  // TIMEDATE of the last update
constexpr WORD _NOTE_FLAGS = 7;     // WORD
constexpr WORD _NOTE_ACCESSED = 8;  // TIMEDATE
constexpr WORD _NOTE_ADDED_TO_FILE = 13;  // TIMEDATE

// Note flags (_NOTE_FLAGS).
constexpr WORD NOTE_FLAG_READONLY = 0x0001;

extern "C" {
// A new, empty document of the database (class 1, fresh OID, note ID 0).
NN_EXPORT STATUS NSFNoteCreate(DBHANDLE hDB, NOTEHANDLE* rethNote);
// Opens a stored note; noteID may be NOTE_ID_SPECIAL + a note class.
// kNotFound for a note that is not there (never stored, or deleted).
NN_EXPORT STATUS NSFNoteOpen(DBHANDLE hDB, NOTEID noteID, WORD flags, NOTEHANDLE* rethNote);
NN_EXPORT STATUS NSFNoteOpenExt(DBHANDLE hDB, NOTEID noteID, DWORD flags, NOTEHANDLE* rethNote);
NN_EXPORT STATUS NSFNoteOpenByUNID(DBHANDLE hDB, const UNID* unid, WORD flags,
                                   NOTEHANDLE* rethNote);
NN_EXPORT STATUS NSFNoteClose(NOTEHANDLE hNote);
// Stores the whole note in one transaction; a note of note ID 0 becomes a
// new note (or replaces the stored note of the same UNID). The sequence
// grows by one and the modified time is now. kNoteConflict (logged,
// nothing stored) when the note was read from the file and its stored
// version has changed since, unless flags hold UPDATE_FORCE.
NN_EXPORT STATUS NSFNoteUpdate(NOTEHANDLE hNote, WORD flags);
// Removes a stored note with its items and their attachment objects.
NN_EXPORT STATUS NSFNoteDelete(DBHANDLE hDB, NOTEID noteID, WORD flags);
// An in-memory copy of a note: same database, items, class and OID. The
// caller sets the copy's OID, note ID or database (NSFNoteSetInfo) before
// storing it; a copy into another database gets new attachment objects
// there when it is stored.
NN_EXPORT STATUS NSFNoteCopy(NOTEHANDLE hSrc, NOTEHANDLE* rethDst);
// Copies a stored note into another database as it stands: every item in
// order with its flags, type and value, the attachment objects its $FILE
// items name, its class and UNID; the copy gets a note ID of the target
// (*retNoteID, may be null). The database and replica IDs (any may be
// null) name both sides for the platform's replication bookkeeping, which
// the store keeps none of; flags are accepted and not used. kNoteExists
// (logged, nothing written) when the target holds a live note of that
// UNID; a deleted one leaves nothing behind, so the copy is stored afresh.
NN_EXPORT STATUS NSFDbCopyNote(DBHANDLE hSrcDB, const DBID* srcDbID, const DBID* srcReplicaID, NOTEID srcNoteID,
                               DBHANDLE hDstDB, const DBID* dstDbID, const DBID* dstReplicaID, WORD flags,
                               NOTEID* retNoteID);

NN_EXPORT void NSFNoteGetInfo(NOTEHANDLE hNote, WORD type, void* value);
NN_EXPORT void NSFNoteSetInfo(NOTEHANDLE hNote, WORD type, const void* value);

// Note ID, OID, modified time and class of a stored note by UNID (any out
// argument may be null). kNotFound when there is none.
NN_EXPORT STATUS NSFDbGetNoteInfoByUNID(DBHANDLE hDB, const UNID* unid, NOTEID* retNoteID,
                                        ORIGINATORID* retOID, TIMEDATE* retModified,
                                        WORD* retClass);
// OID, modified time and class of a stored note by note ID, read without
// its items (any out argument may be null). kNotFound when there is none.
NN_EXPORT STATUS NSFDbGetNoteInfo(DBHANDLE hDB, NOTEID noteID, ORIGINATORID* retOID, TIMEDATE* retModified,
                                  WORD* retClass);
// Signed when the note has a $Signature item, sealed when it has $Seal or
// $SealData (opaque bytes; the stand-in has no cryptography, and nothing
// else makes a note count as either). TRUE when either holds; any out
// argument may be null.
NN_EXPORT BOOL NSFNoteIsSignedOrSealed(NOTEHANDLE hNote, BOOL* retSigned, BOOL* retSealed);
// Sealed items stay as stored, so decrypting succeeds and changes nothing.
NN_EXPORT STATUS NSFNoteDecrypt(NOTEHANDLE hNote, WORD flags, void* key);
}

namespace nn {
// Test hooks: the next `count` item appends (NSFItemAppend and its
// variants) / note updates fail with kGeneralFailure and change nothing.
NN_EXPORT void FailNextItemAppends(DWORD count);
// The same after `passing` appends have succeeded.
NN_EXPORT void FailItemAppendsAfter(DWORD passing, DWORD count);
NN_EXPORT void FailNextNoteUpdates(DWORD count);
// Test hook: called inside every note update after the old items are gone
// and before the commit (null removes it); a test kills its process there
// to show that the stored note stays as it was.
NN_EXPORT void SetNoteUpdateInterruptHook(void (*hook)());
// Test hook: called at the start of every note delete, before anything is
// removed (null removes it); a test kills its process there to leave what
// was saved before the delete.
NN_EXPORT void SetNoteDeleteInterruptHook(void (*hook)());
// Deletes a stored note only while its sequence number is `sequence`, in
// one transaction; *deleted (may be null) tells whether it went. kNotFound
// when the note is not there.
NN_EXPORT STATUS DeleteNoteIfSequence(DBHANDLE hDB, NOTEID noteID, DWORD sequence, bool* deleted);
// Test hooks: the next `count` note deletes fail with kGeneralFailure and
// delete nothing; every open of noteID (by ID or UNID) fails with status
// until FailNoteOpen(noteID, NOERROR) clears it (a search still reads it).
NN_EXPORT void FailNextNoteDeletes(DWORD count);
// Test hook: the next `count` NSFDbCopyNote calls fail with
// kGeneralFailure and write nothing.
NN_EXPORT void FailNextNoteCopies(DWORD count);
// Test hook: the next `count` reads of an attachment object's bytes (a
// note update copying it from another database or from the note's scratch
// objects, NSFDbReadObject, an extraction) fail with kNoMemory and read
// nothing, as SQLite fails them when it cannot hold the object.
NN_EXPORT void FailNextObjectReads(DWORD count);
NN_EXPORT void FailNoteOpen(NOTEID noteID, STATUS status);
} // namespace nn
