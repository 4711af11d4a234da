// BuildCollection and its per-document routines: the documents a formula,
// a full-text query or a view selects become entries of a collection. A
// view is read whole, from a key's first row, as one response thread, or
// bound lazily as one entry whose rows are read when it is walked.
#include "NurvoCollection.h"

#include "collection/collection_documents.h"

#include "session/messages.h"
#include "session/option_string.h"
#include "session/selection_ids.h"

#include "nnotes/design.h"
#include "nnotes/ft.h"
#include "nnotes/idtable.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfnote.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// A row is the note ID (4 bytes), the UNID (16) and the indent level (2), 22 bytes in this order.
// AddRows relies on that layout, so the mask and the size must change together.
constexpr DWORD kRowMask = READ_MASK_NOTEID | READ_MASK_NOTEUNID | READ_MASK_INDENTLEVELS;
constexpr DWORD kRowSize = sizeof(NOTEID) + sizeof(UNID) + sizeof(WORD);

// The names a mail database's folders go by, and the views behind them.
constexpr struct {
  const char* name;
  const char* view;
} kViewAliases[] = {{"All Documents", "($All)"}, {"Inbox", "($InBox)"}, {"To Do", "($ToDo)"},
                    {"Sent", "($Sent)"},         {"Drafts", "($Drafts)"}, {"Trash", "($Trash)"}};

void ReportCount(const char* format, DWORD count) __attribute__((format(printf, 1, 0)));
void ReportCount(const char* format, DWORD count) {
  char line[128];
  // The formats use %ld, so the count is cast to long to match. A line longer than the buffer is
  // cut, not overrun.
  std::snprintf(line, sizeof line, format, static_cast<long>(count));
  ReportMessage(line);
}

void ReportProgress(const CollectionSearchContext* context) {
  const DWORD count = context->Collection->EntryCount;
  // The interval is tested first, as a remainder by 0 is undefined. With an interval of 100 a line
  // appears at 100, 200 and so on, counted over the whole collection and not just this build.
  if (context->ReportInterval > 0 && count % context->ReportInterval == 0) {
    ReportCount("Collection now has %ld entries", count);
  }
}

// Counts the template's document, passes it while documents are skipped,
// adds it unless its UNID is present, reports progress.
STATUS TakeDocument(CollectionSearchContext* context, WORD indentLevel) {
  NurvoCollection* collection = context->Collection;
  ++collection->ProcessedCount;
  // Skipping comes before the duplicate test, so a document already present uses up a skip too.
  // With SkipCount 2, documents A, B and C raise ProcessedCount to 3 and only C can be added.
  if (context->SkipCount > 0) {
    --context->SkipCount;
    return NOERROR;
  }
  // A duplicate is no error: the test ends early, nothing is appended and the caller's search goes
  // on.
  if ((context->AllowDuplicates != 0 || collection->ExistsInCollection(&context->Template.NoteUnid) == nullptr) &&
      !AppendDocumentEntry(collection, context->Template.ReplicaId, context->Template.ViewUnid,
                           context->Template.NoteUnid, indentLevel)) {
    return nnstatus::kNoMemory;
  }
  ReportProgress(context);
  return NOERROR;
}

STATUS SearchFullText(CollectionSearchContext* context, const char* query) {
  DHANDLE search = NULLHANDLE;
  STATUS s = FTOpenSearch(&search);
  if (s != NOERROR) return s;
  DHANDLE results = NULLHANDLE;
  s = FTSearch(context->Database, &search, 0, query, FT_SEARCH_RET_IDTABLE, 0, NULLHANDLE, nullptr, nullptr,
               &results);
  // The hits are in an ID table of their own, so the search can be closed before they are read,
  // and on failure as well.
  FTCloseSearch(search);
  if (s != NOERROR) return s;
  NOTEID id;
  for (BOOL first = TRUE; s == NOERROR && IDScan(results, first, &id); first = FALSE) {
    NurvoCollection* collection = context->Collection;
    // The same counting as in TakeDocument, done here to save looking up note information for a
    // document that would be dropped.
    if (context->SkipCount > 0) {
      ++collection->ProcessedCount;
      --context->SkipCount;
      continue;
    }
    ORIGINATORID oid{};
    s = NSFDbGetNoteInfo(context->Database, id, &oid, nullptr, nullptr);
    // Leaves the loop, not the function, so that the ID table is still destroyed below.
    if (s != NOERROR) break;
    context->Template.NoteUnid = UNID{oid.File, oid.Note};
    s = TakeDocument(context, 0);
  }
  IDDestroyTable(results);
  return s;
}

// NSFSearch calls AddSearchMatch for the notes it finds, with context passed through as its
// parameter. The compiled formula is freed whether or not the search succeeded.
STATUS SearchFormula(CollectionSearchContext* context, const char* selection) {
  FORMULAHANDLE formula = NULLHANDLE;
  STATUS s = CompileSelectionFormula(selection, &formula);
  if (s != NOERROR) return s;
  s = NSFSearch(context->Database, formula, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, AddSearchMatch, context,
                nullptr);
  if (formula != NULLHANDLE) OSMemFree(formula);
  if (s != NOERROR) ReportSelectionSearchFailure(s, selection);
  return s;
}

// The view a selection names: a UNID of 32 hex digits, else a name, else a
// folder's usual name for its view.
STATUS FindView(DBHANDLE db, const char* selection, NOTEID* viewId) {
  const std::size_t length = std::strlen(selection);
  UNID unid{};
  // The UNID must belong to a view. That of a document, or one not in this database, falls through
  // to the search by name, so a view named with 32 hex digits can still be found.
  if (length == 32 && IsHexString(selection, 32) && TextToUnid(selection, &unid)) {
    WORD noteClass = 0;
    if (NSFDbGetNoteInfoByUNID(db, &unid, viewId, nullptr, nullptr, &noteClass) == NOERROR &&
        (noteClass & NOTE_CLASS_ALL) == NOTE_CLASS_VIEW) {
      return NOERROR;
    }
  }
  STATUS s = NIFFindDesignNoteExt(db, selection, NOTE_CLASS_VIEW, "-G40n^", viewId, 0);
  if (s == NOERROR) return NOERROR;
  AddInLogMessageText("Failed to find '%s' view", s, selection);
  // Reached after the search by name has failed, so a real view called "Inbox" wins over the
  // alias. Case is ignored: "inbox" leads to "($InBox)".
  for (const auto& alias : kViewAliases) {
    if (strcasecmp(selection, alias.name) == 0) return FindSelectionView(db, alias.view, viewId);
  }
  if (length == 32 && !IsHexString(selection, 32)) {
    // Neither a view of that name nor a UNID.
    AddInLogMessageText("LARIM: '%s' is no view name and no view UNID", nnstatus::kMissingArgument, selection);
    return nnstatus::kMissingArgument;
  }
  std::string line = "LARIM: View '" + std::string(selection) + "' not found";
  ReportMessage(line.c_str());
  return s;
}

// Adds the rows of one read buffer (category rows passed over).
STATUS AddRows(CollectionSearchContext* context, DHANDLE buffer, DWORD rows) {
  // The buffer stays the caller's: it is locked and unlocked here but freed in ReadAndAdd.
  const auto* p = static_cast<const BYTE*>(OSLockObject(buffer));
  STATUS s = NOERROR;
  // Rows are packed without padding, so fields are copied out with memcpy, not read through typed
  // pointers. Row 1 starts at byte 22, its UNID at 26 and its indent level at 42.
  for (DWORD i = 0; i < rows && s == NOERROR; ++i, p += kRowSize) {
    NOTEID id;
    std::memcpy(&id, p, sizeof id);
    if ((id & NOTEID_CATEGORY) != 0) continue;
    WORD indent;
    std::memcpy(&context->Template.NoteUnid, p + sizeof id, sizeof(UNID));
    std::memcpy(&indent, p + sizeof id + sizeof(UNID), sizeof indent);
    // Note ID 0 tells AddViewEntry that the UNID is already in the template, so the note need not
    // be opened.
    s = AddViewEntry(context, 0, indent);
  }
  OSUnlockObject(buffer);
  return s;
}

// One read from the position; the rows are added. *more tells whether the
// view signals more rows.
STATUS ReadAndAdd(CollectionSearchContext* context, HCOLLECTION view, COLLECTIONPOSITION* position, WORD navigator,
                  DWORD skip, DWORD count, DWORD* returned, bool* more) {
  DHANDLE buffer = NULLHANDLE;
  WORD signal = 0;
  *returned = 0;
  STATUS s = NIFReadEntries(view, position, navigator, skip, navigator, count, kRowMask, &buffer, nullptr, nullptr,
                            returned, &signal);
  *more = s == NOERROR && (signal & SIGNAL_MORE_TO_DO) != 0;
  // Success without a buffer means that there is nothing to add.
  if (s != NOERROR || buffer == NULLHANDLE) return s;
  s = AddRows(context, buffer, *returned);
  // Freed before the status of AddRows is returned, so a failed add does not leak the buffer.
  OSMemFree(buffer);
  return s;
}

// The 1-based row of the thread's root: note IDs read in batches from the
// first row; 0 when it is not in the view.
STATUS FindThreadRow(HCOLLECTION view, NOTEID root, DWORD* row) {
  *row = 0;
  COLLECTIONPOSITION position{};
  DWORD before = 0;
  for (bool more = true; more;) {
    DHANDLE buffer = NULLHANDLE;
    DWORD returned = 0;
    WORD signal = 0;
    // Asks for note IDs alone, which makes the rows small and lets more of them fit into one
    // buffer.
    STATUS s = NIFReadEntries(view, &position, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF, READ_MASK_NOTEID,
                              &buffer, nullptr, nullptr, &returned, &signal);
    if (s != NOERROR) return s;
    if (buffer == NULLHANDLE) break;
    const auto* ids = static_cast<const NOTEID*>(OSLockObject(buffer));
    for (DWORD i = 0; i < returned && *row == 0; ++i) {
      // Category rows cannot match but still count, since ReadThread skips by rows of any kind. If
      // earlier batches held 1000 rows, a root at index 4 of this one is row 1000 + 4 + 1 = 1005.
      if ((ids[i] & NOTEID_CATEGORY) == 0 && ids[i] == root) *row = before + i + 1;
    }
    OSUnlockObject(buffer);
    OSMemFree(buffer);
    if (*row != 0) break;
    before += returned;
    more = (signal & SIGNAL_MORE_TO_DO) != 0;
  }
  return NOERROR;
}

// Finds the root's row by number, reads that single row, then reads the descendants from the
// position this leaves.
STATUS ReadThread(CollectionSearchContext* context, HCOLLECTION view, NOTEID root) {
  DWORD row = 0;
  STATUS s = FindThreadRow(view, root, &row);
  if (s != NOERROR || row == 0) return s;  // a thread that is not there adds nothing
  COLLECTIONPOSITION position{};
  DWORD returned = 0;
  bool more = false;
  // The zeroed position stands before the first row, so skipping row rows lands on the root
  // itself; row 1 is the first row.
  s = ReadAndAdd(context, view, &position, NAVIGATE_NEXT, row, 1, &returned, &more);
  if (s != NOERROR || returned == 0) return s;
  do {
    s = ReadAndAdd(context, view, &position, NAVIGATE_ALL_DESCENDANTS, 1, 0xFFFFFFFF, &returned, &more);
  } while (s == NOERROR && more && returned > 0);
  return s;
}

// The key search gives the first matching row and the number of matches, and the rows are then
// read on from there.
STATUS ReadKey(CollectionSearchContext* context, HCOLLECTION view, const char* key) {
  COLLECTIONPOSITION position{};
  DWORD matches = 0;
  STATUS s = NIFFindByKey(view, key, FIND_FIRST_EQUAL | FIND_CASE_INSENSITIVE, &position, &matches);
  if (s == nnstatus::kNotFound) return NOERROR;  // a key that matches nothing adds nothing
  if (s != NOERROR) return s;
  // The found row itself first, then on from the row last read.
  for (DWORD skip = 0; s == NOERROR && matches > 0; skip = 1) {
    DWORD returned = 0;
    bool more = false;
    // Asking for no more than matches keeps the read from running past the key's rows. With 250
    // matches and a first read of 200, the second skips the row last read and asks for 50.
    s = ReadAndAdd(context, view, &position, NAVIGATE_NEXT, skip, matches, &returned, &more);
    // A read that returns no rows would leave matches as it was and repeat without end.
    if (returned == 0) break;
    matches -= returned;
  }
  return s;
}

STATUS ReadWholeView(CollectionSearchContext* context, HCOLLECTION view) {
  COLLECTIONPOSITION position{};
  STATUS s;
  bool more = false;
  do {
    DWORD returned = 0;
    // The skip is 1 from the start, unlike in ReadKey: the zeroed position stands before the first
    // row, and later it stands on the row last read.
    s = ReadAndAdd(context, view, &position, NAVIGATE_NEXT, 1, 0xFFFFFFFF, &returned, &more);
    if (returned == 0) break;
  } while (s == NOERROR && more);
  return s;
}

// Late binding: one view-bound entry standing for the view's rows (a key's
// rows when a key is given), counted now and read when walked.
STATUS BindView(CollectionSearchContext* context, HCOLLECTION view, const char* key, const char* options,
                bool* keepView) {
  NurvoCollection* collection = context->Collection;
  collection->ProcessedCount = 0;
  const bool keyed = key != nullptr && key[0] != '\0';
  // The key must fit with its terminator. A longer one is refused, as a shortened key could match
  // other rows.
  if (keyed && std::strlen(key) >= CollectionViewState::kKeySize) {
    AddInLogMessageText("LARIM: A late-binding key of more than %d characters cannot be kept",
                        nnstatus::kMissingArgument, CollectionViewState::kKeySize - 1);
    return nnstatus::kMissingArgument;
  }
  COLLECTIONPOSITION first{};
  DWORD keyRows = 0;
  if (keyed) {
    STATUS s = NIFFindByKey(view, key, FIND_FIRST_EQUAL | FIND_CASE_INSENSITIVE, &first, &keyRows);
    // A key without matches is a success that adds no entry; *keepView stays false, so
    // BuildFromView closes the view.
    if (s == nnstatus::kNotFound) return NOERROR;
    if (s != NOERROR) return s;
  } else {
    first.Tumbler[0] = 1;
  }
  // The first row, for the entry's note UNID.
  COLLECTIONPOSITION position = first;
  DHANDLE buffer = NULLHANDLE;
  DWORD returned = 0;
  // Skip 0 reads the row at the position itself, and one row is enough.
  STATUS s = NIFReadEntries(view, &position, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 1, READ_MASK_NOTEID | READ_MASK_NOTEUNID,
                            &buffer, nullptr, nullptr, &returned, nullptr);
  if (s != NOERROR) return s;
  if (buffer == NULLHANDLE || returned == 0) return nnstatus::kMissingArgument;
  // The row holds the note ID and then the UNID, as the mask asks, so the UNID starts after
  // sizeof(NOTEID) bytes.
  std::memcpy(&context->Template.NoteUnid, static_cast<const BYTE*>(OSLockObject(buffer)) + sizeof(NOTEID),
              sizeof(UNID));
  OSUnlockObject(buffer);
  OSMemFree(buffer);

  auto* state = new (std::nothrow) CollectionViewState{};
  auto* entry = new (std::nothrow) nurvo_collection{};
  if (state == nullptr || entry == nullptr) {
    delete state;
    delete entry;
    return nnstatus::kMissingArgument;
  }
  state->View = view;
  if (keyed) std::snprintf(state->Key, sizeof state->Key, "%s", key);
  // Starts empty, so without the option FormName is "" and no form is named.
  char form[kOptionValueSize] = "";
  if (options != nullptr) GetOptionValue(options, "RestrictToForm=", form);
  std::snprintf(state->FormName, sizeof state->FormName, "%s", form);
  // The count is made from rows without looking at forms, so the message says that it may be too
  // high. A form restriction takes precedence over a key in the wording.
  const char* format = state->FormName[0] != '\0' ? "Collection now has %ld entries, though not all may match form"
                       : keyed                    ? "Collection now has %ld entries, though not all may match key"
                                                  : "Collection now has %ld entries";
  // Every row counts, category rows too.
  DWORD rows = 0;
  if (keyed) {
    // The key search has already counted the rows, so no second pass over the view is needed.
    rows = keyRows;
    state->KeyFirstRow = first.Tumbler[0];
    state->KeyRowCount = keyRows;
    ReportCount(format, collection->EntryCount + rows);
  } else {
    // Counts with a position of its own and no row buffer, just the number returned. EntryCount
    // does not change until the entry is appended, so rows is added for the message: 10 entries
    // and batches of 500 and 200 report 510 and 710.
    COLLECTIONPOSITION counting{};
    for (bool more = true; more;) {
      WORD signal = 0;
      s = NIFReadEntries(view, &counting, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF, READ_MASK_NOTEID, nullptr,
                         nullptr, nullptr, &returned, &signal);
      if (s != NOERROR || returned == 0) break;
      rows += returned;
      ReportCount(format, collection->EntryCount + rows);
      more = (signal & SIGNAL_MORE_TO_DO) != 0;
    }
    if (s != NOERROR) {
      delete state;
      delete entry;
      return s;
    }
  }
  state->Position = first;
  entry->Data = state;
  entry->Flags = kEntryViewBound;
  entry->ReplicaId = context->Template.ReplicaId;
  entry->NoteUnid = context->Template.NoteUnid;
  // Set before AppendEntry, which adds it to EntryCount: the one entry counts for as many as the
  // view has rows.
  entry->Count = rows;
  collection->AppendEntry(entry);
  *keepView = true;
  return NOERROR;
}

STATUS BuildFromView(CollectionSearchContext* context, const char* selection, const char* key, NOTEID* threadNoteId,
                     bool lateBinding, const char* options) {
  NOTEID viewId = 0;
  STATUS s = FindView(context->Database, selection, &viewId);
  if (s != NOERROR) return s;
  HCOLLECTION view = 0;
  s = NIFOpenCollection(context->Database, context->Database, viewId, 0, NULLHANDLE, &view, nullptr, nullptr,
                        nullptr, nullptr);
  if (s != NOERROR) return s;
  // Both the marker and the note ID are needed; without the ID, "<Thread>" is looked up as an
  // ordinary key.
  const bool thread = threadNoteId != nullptr && key != nullptr && std::strcmp(key, "<Thread>") == 0;
  bool keepView = false;
  if (lateBinding && thread) {
    AddInLogMessageText("LARIM: LateBinding= does not apply to a thread; its documents are added now", NOERROR);
  }
  // Just one of the four ways is taken. A thread comes before a key because its key is the marker,
  // not text to look for in the view.
  if (lateBinding && !thread) {
    s = BindView(context, view, key, options, &keepView);
  } else if (thread) {
    s = ReadThread(context, view, *threadNoteId);
  } else if (key != nullptr && key[0] != '\0') {
    s = ReadKey(context, view, key);
  } else {
    s = ReadWholeView(context, view);
  }
  // A bound view stays open, since its handle is now in the entry's state. After the other ways,
  // and after a failed binding, it is closed here.
  if (!keepView) NIFCloseCollection(view);
  return s;
}

} // namespace

STATUS AddSearchMatch(void* context, SEARCH_MATCH* match, ITEM_TABLE*) {
  auto* search = static_cast<CollectionSearchContext*>(context);
  // A note that does not match the formula is passed over with NOERROR, because any other status
  // returned from here ends the search.
  if (search == nullptr || match == nullptr || (match->SERetFlags & SE_FMATCH) == 0) return NOERROR;
  search->Template.NoteUnid = UNID{match->OriginatorID.File, match->OriginatorID.Note};
  return TakeDocument(search, 0);
}

// With a note ID the note is opened just long enough to read its UNID; with 0 the template must
// already hold the UNID.
STATUS AddViewEntry(CollectionSearchContext* context, NOTEID noteId, WORD indentLevel) {
  if (noteId != 0) {
    NOTEHANDLE note = NULLHANDLE;
    STATUS s = NSFNoteOpen(context->Database, noteId, 0, &note);
    if (s != NOERROR) return s;
    ORIGINATORID oid{};
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    NSFNoteClose(note);
    context->Template.NoteUnid = UNID{oid.File, oid.Note};
  }
  return TakeDocument(context, indentLevel);
}

// Sets up a context with a template entry, which the search routines fill with one UNID after
// another, then chooses full text, formula or view. Entries added before a failure stay in the
// collection.
STATUS BuildCollection(LSXLsiSession*, NurvoCollection* collection, DBHANDLE database, const char* selection,
                       const char* key, NOTEID* threadNoteId, int fullText, const char* options) {
  if (collection == nullptr || selection == nullptr) return nnstatus::kMissingArgument;
  CollectionSearchContext context{};
  context.Collection = collection;
  context.Database = database;
  DBREPLICAINFO replica{};
  STATUS s = NSFDbReplicaInfoGet(database, &replica);
  if (s != NOERROR) return s;
  // Set once from the database, so the entries made from this template carry its replica ID.
  std::memcpy(&context.Template.ReplicaId, &replica.ID, sizeof context.Template.ReplicaId);
  context.StartCount = collection->EntryCount;
  // A copy is counted down, so the collection's own SkipCount is unchanged and applies again to
  // the next build.
  context.SkipCount = collection->SkipCount;
  collection->ProcessedCount = 0;
  bool lateBinding = false;
  if (options != nullptr) {
    char value[kOptionValueSize];
    // A value that is not a number becomes 0, which turns the progress lines off.
    if (GetOptionValue(options, "ReportInterval=", value)) {
      context.ReportInterval = static_cast<DWORD>(std::strtoul(value, nullptr, 10));
    }
    // SkipChecks= is read and changes nothing: duplicates are never allowed.
    lateBinding = GetOptionValue(options, "LateBinding=", value) && strcasecmp(value, "Yes") == 0;
  }
  // The order decides: a full-text request goes first, so a query that looks like a formula is
  // still searched as text. What is neither a query nor a formula is taken as a view.
  if (fullText != 0 && selection[0] != '\0') return SearchFullText(&context, selection);
  if (IsSelectionFormula(selection)) return SearchFormula(&context, selection);
  return BuildFromView(&context, selection, key, threadNoteId, lateBinding, options);
}
