// Views: collections of a database's documents in the order of a view,
// read in batches of note IDs.
//
// Stand-in rules. A view is a design note of class NOTE_CLASS_VIEW whose
// `$Flags` passes "-G40n^", with `$TITLE`; `$Formula`, the compiled
// selection formula (absent: every document); `$NNViewColumns`, a text
// list of one "flags|title|formula" entry per column (flags: S sorted, M one
// entry per value of a list, C categorised); and `$NNViewOptions`, a text
// whose letter R shows responses under their parents. Entries are ordered
// by the sorted columns in collation order (accents count, case does not),
// then by note ID.
//
// Rows. A categorised column puts a category row (note ID NOTEID_CATEGORY,
// zero UNID, indent level = the column's rank among the categorised ones,
// the category's text as the column's value) before each run of entries
// with equal values in it and the categorised columns before it. With R a
// document whose `$REF` names a document of the view comes right after its
// parent (and the parent's earlier responses), in view order among its
// siblings, with indent level = its depth; the other documents are main
// documents, indent 0, and only they are categorised. A response whose
// parent is not in the view is shown as a main document.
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
// A collection reads the snapshot taken at its open (or at its last
// NIFUpdateCollection): batches neither skip nor repeat rows while others
// write; a document deleted since still comes, and opening it gives
// kNotFound.
//
// The design collection (NOTE_ID_SPECIAL + NOTE_CLASS_DESIGN as the view)
// holds every design note (any class but documents) in note-ID order, at
// indent 0.
//
// Not provided (kUnsupported with a log line when asked for): folders,
// column values in reads, finding by name, navigators other than
// NAVIGATE_NEXT and NAVIGATE_ALL_DESCENDANTS, read masks other than those
// below, open flags, a view and data in two databases, unread, collapsed
// and selected lists.
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"
#include "nnotes/nsfdb.h"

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

// Navigators of NIFReadEntries. NAVIGATE_ALL_DESCENDANTS keeps to the rows
// below the row the first such navigation started from (that row's
// 1-based index is kept in the position: MinLevel 1, Tumbler[1]).
constexpr WORD NAVIGATE_CURRENT = 0;
constexpr WORD NAVIGATE_NEXT = 1;
constexpr WORD NAVIGATE_ALL_DESCENDANTS = 17;

// What NIFReadEntries returns per row, in this order: NOTEID (4 bytes),
// UNID (16 bytes), indent level (WORD). READ_MASK_NOTEID must be among them.
constexpr DWORD READ_MASK_NOTEID = 0x00000001;
constexpr DWORD READ_MASK_NOTEUNID = 0x00000002;
constexpr DWORD READ_MASK_INDENTLEVELS = 0x00000080;

// Note ID of a category row.
constexpr NOTEID NOTEID_CATEGORY = 0x80000000u;

// Flags of NIFFindByKey (matching is always case-blind, accents count).
constexpr WORD FIND_CASE_INSENSITIVE = 0x0002;
constexpr WORD FIND_FIRST_EQUAL = 0x0010;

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
// returned), each row as the mask asks. The position moves to the last
// entry returned (or skipped to). SIGNAL_MORE_TO_DO is set while rows
// remain after it (under NAVIGATE_ALL_DESCENDANTS: within the subtree). A
// read returns at most NIF_READ_MAX_BYTES bytes (16,383 note IDs alone).
NN_EXPORT STATUS NIFReadEntries(HCOLLECTION hCollection, COLLECTIONPOSITION* indexPos, WORD skipNavigator,
                                DWORD skipCount, WORD returnNavigator, DWORD returnCount, DWORD returnMask,
                                DHANDLE* rethBuffer, WORD* retBufferLength, DWORD* retNumEntriesSkipped,
                                DWORD* retNumEntriesReturned, WORD* retSignalFlags);
NN_EXPORT STATUS NIFCloseCollection(HCOLLECTION hCollection);
// Takes a new snapshot (the index brought up to date first).
NN_EXPORT STATUS NIFUpdateCollection(HCOLLECTION hCollection);
// The first document row (category rows are passed over) whose first
// sorted column (the first column when none is sorted) equals key (LMBCS,
// NUL-terminated), case-blind: its position, and in retNumMatches the
// rows from it through the last matching row's responses (category rows
// and responses among them included; with neither, the matching rows).
// kNotFound when no row matches.
NN_EXPORT STATUS NIFFindByKey(HCOLLECTION hCollection, const char* key, WORD findFlags,
                              COLLECTIONPOSITION* retIndexPos, DWORD* retNumMatches);
}

namespace nn {
// Test hook: at most `entries` entries per read (0: the normal limit).
NN_EXPORT void SetViewReadLimit(DWORD entries);
// Documents evaluated against views by this process so far.
NN_EXPORT DWORD ViewNotesEvaluated();
// The entries of an open collection's snapshot from position `first`
// (1-based): note ID and the text of each column (LMBCS), for tools.
struct ViewEntryText {
  NOTEID noteId;  // NOTEID_CATEGORY for a category row
  WORD indent;
  std::vector<std::string> values;
};
NN_EXPORT STATUS ReadViewEntryTexts(HCOLLECTION hCollection, std::vector<ViewEntryText>* out);
} // namespace nn
