// Views: collections of a database's documents in the order of a view,
// read in batches of note IDs.
//
// Stand-in rules. A view is a design note of class NOTE_CLASS_VIEW whose
// `$Flags` passes "-G40n^", with `$TITLE`; `$Formula`, the compiled
// selection formula (absent: every document); and `$NNViewColumns`, a text
// list of one "flags|title|formula" entry per column (flags: S sorted, M one
// entry per value of a list). Entries are ordered by the sorted columns in
// collation order (accents count, case does not), then by note ID.
//
// The index of every view lives in the database's own file (tables
// nn_view_index and nn_view_entries, keys as collation sort keys) and is
// shared by every process. An open (or a directory lookup) first brings it
// up to date in one write transaction: only documents changed or deleted
// since the last build are evaluated again (a changed view note, another
// collation version or a damaged index: all of them, the last with a log
// line). A formula that does not compile fails the open with its status
// and a log line naming view and column; one that fails on a document gives
// an empty value (the selection: not selected), counted in one log line.
//
// A collection reads the snapshot taken at its open: batches neither skip
// nor repeat entries while others write; a document deleted since still
// comes, and opening it gives kNotFound.
//
// Not provided (kUnsupported with a log line when asked for): categories,
// responses, folders, column values in reads, finding by key or name,
// navigators other than NAVIGATE_NEXT, read masks other than
// READ_MASK_NOTEID, open flags, a view and data in two databases, unread,
// collapsed and selected lists, NIFUpdateCollection.
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"

#include <string>
#include <vector>

using HCOLLECTION = WORD;

// Levels a position can name (only the top level is used here).
constexpr WORD MAXTUMBLERLEVELS = 32;

// A position in a collection: Tumbler[0] is the 1-based index of an entry
// at the top level; 0 is before the first entry.
struct COLLECTIONPOSITION {
  WORD Level;
  BYTE MinLevel;
  BYTE MaxLevel;
  DWORD Tumbler[MAXTUMBLERLEVELS];
};

// Navigators of NIFReadEntries.
constexpr WORD NAVIGATE_CURRENT = 0;
constexpr WORD NAVIGATE_NEXT = 1;

// What NIFReadEntries returns per entry.
constexpr DWORD READ_MASK_NOTEID = 0x00000001;

// Signal flags of NIFReadEntries: more entries follow the last one returned.
constexpr WORD SIGNAL_MORE_TO_DO = 0x0020;

// Most bytes one read returns.
constexpr DWORD NIF_READ_MAX_BYTES = 0xFFFF;

extern "C" {
// Opens the collection of a view. hViewDB and hDataDB must be the same
// database; flags must be 0; hUnreadList, rethCollapsedList and
// rethSelectedList must be null. rethViewNote (may be null) gets the open
// view note; retViewUNID (may be null) its UNID.
NN_EXPORT STATUS NIFOpenCollection(DBHANDLE hViewDB, DBHANDLE hDataDB, NOTEID viewNoteID, WORD openFlags,
                                   DHANDLE hUnreadList, HCOLLECTION* rethCollection,
                                   NOTEHANDLE* rethViewNote, UNID* retViewUNID, DHANDLE* rethCollapsedList,
                                   DHANDLE* rethSelectedList);
// Skips skipCount entries from the position, then returns up to
// returnCount entries from there (0xFFFFFFFF: all that fit one read) as a
// memory block of NOTEIDs (the caller frees it; NULLHANDLE when nothing is
// returned). The position moves to the last entry returned (or skipped
// to). SIGNAL_MORE_TO_DO is set while entries remain after it. A read
// returns at most NIF_READ_MAX_BYTES bytes (16,383 IDs).
NN_EXPORT STATUS NIFReadEntries(HCOLLECTION hCollection, COLLECTIONPOSITION* indexPos, WORD skipNavigator,
                                DWORD skipCount, WORD returnNavigator, DWORD returnCount, DWORD returnMask,
                                DHANDLE* rethBuffer, WORD* retBufferLength, DWORD* retNumEntriesSkipped,
                                DWORD* retNumEntriesReturned, WORD* retSignalFlags);
NN_EXPORT STATUS NIFCloseCollection(HCOLLECTION hCollection);
// Not provided: kUnsupported with a log line.
NN_EXPORT STATUS NIFUpdateCollection(HCOLLECTION hCollection);
}

namespace nn {
// Test hook: at most `entries` entries per read (0: the normal limit).
NN_EXPORT void SetViewReadLimit(DWORD entries);
// Documents evaluated against views by this process so far.
NN_EXPORT DWORD ViewNotesEvaluated();
// The entries of an open collection's snapshot from position `first`
// (1-based): note ID and the text of each column (LMBCS), for tools.
struct ViewEntryText {
  NOTEID noteId;
  std::vector<std::string> values;
};
NN_EXPORT STATUS ReadViewEntryTexts(HCOLLECTION hCollection, std::vector<ViewEntryText>* out);
} // namespace nn
