// Engine services the product layer calls directly, outside the exported
// classes: the data type of a note's item and the pictures of the engine's
// link icons. Product code reaches the engine through include/ only, so
// these are declared here; the engine defines them in its session folder.
#pragma once

#include "nnotes/formula.h"
#include "nnotes/global.h"

// Data type of the first item of the name, 0 when there is none.
WORD GetItemDataType(NOTEHANDLE note, const char* name);

// 1 when the directory exists afterwards (missing levels are created; '\'
// counts as a separator too), 0 otherwise; failures are logged.
int CreateDirectoryPath(const char* path);

class LSXLsiSession;
// Gives blocks of the session's pool back: with mode 1 every free block
// (cutoff is then not used).
void NurvoFreeUpExcess(LSXLsiSession* session, int mode, DWORD cutoff);

// The picture of one of the engine's link icons (the one table the
// renderers use too): GIF89a bytes and the size in pixels.
struct LinkIconPicture {
  const BYTE* Gif;
  DWORD GifSize;  // bytes
  WORD Width;     // pixels
  WORD Height;    // pixels
};

// Icon kinds, as the product's link records number them.
constexpr WORD kLinkPictureDatabase = 1;
constexpr WORD kLinkPictureView = 2;
constexpr WORD kLinkPictureDocument = 3;

// The icon of a database (1) or view (2) link; any other kind gives the
// document-link icon.
LinkIconPicture GetLinkIconPicture(WORD kind);

// Shows one line for the user through the host's message routine (the
// server log when the host has none).
void ReportMessage(const char* text);

// Writes of output (files, streams) and allocations that failed in this
// process so far: a program compares the counts before and after a run to
// tell a run that could not write its output or ran out of memory (its
// output to be removed) from one that left documents out.
DWORD OutputWriteFailures();
DWORD AllocationFailures();

// The files and folders the engine makes where a name was free, noted from
// StartOutputRecord on (a new record each time) until StopOutputRecord or
// RemoveRecordedOutput: a run that fails takes away what it made and
// nothing else. RemoveRecordedOutput removes them, newest first (a folder
// only when it is empty by then), ends the record and gives the number
// removed.
void StartOutputRecord();
void StopOutputRecord();
DWORD RemoveRecordedOutput();

// MD5 digest of count bytes as 32 lower-case hexadecimal digits and a NUL
// into destination (33 bytes). 257 for null bytes or destination.
STATUS Md5HexOfBytes(const void* bytes, DWORD count, char* destination);

// -- services of the message processor ------------------------------------------------
class LSXLsiSession;
class NurvoRTItem;

// 1 when the item's text records hold multi-byte characters (firstOnly:
// the first one found decides), else 0.
int RichTextHasMultibyteText(NurvoRTItem* item, int firstOnly);
// Removes a stored form from a note (options as "RemoveFields='Yes'
// Form='Memo'"; keep 1 leaves the fields a message relies on).
STATUS RemoveStoredFormFields(LSXLsiSession* session, NOTEHANDLE note, const char* options, int keep);
// Makes one $FILE attachment fileName of target from the named session
// cache; references to attachments of source are resolved there.
STATUS AttachCachedOutput(LSXLsiSession* session, DBHANDLE db, NOTEHANDLE target, NOTEHANDLE source,
                          const char* fileName, const char* cacheName);
// 1 when the database holds a form of that name, its note ID in *noteId.
int FindFormNote(LSXLsiSession* session, DBHANDLE db, const char* name, NOTEID* noteId);
// Platform text into a character set (171 UTF-8) in a bounded buffer;
// dropControls leaves out NUL, CR and LF. Returns the length written.
WORD TranslateLmbcsForOutput(LSXLsiSession* session, const char* source, WORD sourceLength, char* buffer,
                             WORD bufferSize, WORD charset, int dropControls);

// -- services of the Message Store -----------------------------------------------------
// Room a kind name of FindElementOfKinds needs, terminator included.
constexpr WORD kElementKindNameSize = 32;
// 1 when the item's stored values hold an element of a kind the selector
// names ("*" every kind, "+" buttons, action hotspots and OLE objects;
// digits: 2 tabbed or animated table, 3 button or action hotspot, 4 OLE
// object, 6 section, 7 popup, 8 computed text, 9 layout region), the kind's
// name ("Button", "Section", ...) into name when given; else 0. 257 for a
// missing item or an empty selector, 263 without memory.
STATUS FindElementOfKinds(NurvoRTItem* item, const char* selector, char* name);

// -- selection ID tables and the design collection -------------------------------------
// Most note IDs a collecting BuildSelectionIdTable keeps in the array.
constexpr WORD kSelectionIdLimit = 16350;
// The note IDs a collecting call found, in table order (view order for a
// view); one array per session, replaced by each collecting call.
struct SelectionIdArray {
  WORD Count;
  NOTEID Ids[kSelectionIdLimit];
};

// An ID table (the caller frees it) of the documents a selection picks: a
// formula ("SELECT " with "@" or "="; "SELECT @All" every document), or a
// view's rows (category rows passed over), those under a key when one is
// given (case-blind; none matching: an empty table). A view opened without
// a key becomes the session's shared view, one opened with a key only when
// there is none; with a key and a shared view, that view is read and the
// selection is not looked at. With collect set the first 16350 IDs also go
// into the session's SelectionIdArray. Failures give their status (the
// table freed) with a message for the user; threadNoteId is not used.
STATUS BuildSelectionIdTable(LSXLsiSession* session, DBHANDLE db, const char* selection, const char* key,
                             const NOTEID* threadNoteId, DHANDLE* retTable, int collect);
// Search callback (NSFSEARCHPROC) of BuildSelectionIdTable: table points at
// an ID table handle; a matching note's ID is inserted.
STATUS InsertSearchMatchId(void* table, SEARCH_MATCH* match, ITEM_TABLE* summary);
// The session's collected note IDs; null when there are none.
SelectionIdArray* GetSelectionIdArray(LSXLsiSession* session);
void FreeSelectionIdArray(LSXLsiSession* session);

// Brings the database's design collection up to date (after design notes
// were saved); the status of the open or update.
STATUS RefreshDesignCollection(DBHANDLE db);
