// ID tables of the documents a formula or a view selects, for link
// matching, image lookups and design copies, and the note-ID array a
// collecting call leaves in the session.
#include "session/selection_ids.h"

#include "LSXLsiSession.h"
#include "nnotes/design.h"
#include "nnotes/idtable.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "session/session_globals.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr const char* kViewPattern = "-G40n^";

bool StartsWithNoCase(const char* text, const char* prefix) {
  return text != nullptr && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// A fresh, empty array in the session (the old one freed); null without
// memory.
SelectionIdArray* NewSelectionIdArray(LSXLsiSession* session) {
  // The old array goes first, so pointers from an earlier GetSelectionIdArray are dead after this
  // call, even when the new allocation fails and the session is left with null.
  FreeSelectionIdArray(session);
  if (session == nullptr || session->Globals == nullptr) return nullptr;
  auto* array = new (std::nothrow) SelectionIdArray();
  session->Globals->SelectionIds = array;
  return array;
}

// The session's shared view must stay open for later look-ups by key; any other collection belongs
// to the call that opened it and is closed here.
void CloseUnlessShared(LSXLsiSession* session, HCOLLECTION view) {
  if (view == 0) return;
  if (session != nullptr && session->Globals != nullptr && session->Globals->OpenViewCollection == view) return;
  NIFCloseCollection(view);
}

// Reads the note IDs of the rows from the position (a key's match count of
// them, or all) into the table; category rows are passed over.
STATUS ReadViewIds(LSXLsiSession* session, HCOLLECTION view, COLLECTIONPOSITION position, DWORD limit,
                   DHANDLE table, SelectionIdArray* collected) {
  DWORD remaining = limit;
  // A zeroed position stands before the first row, so one entry is skipped to reach it. A position
  // from a key search already names the first match and skips none. Later rounds start on the last
  // row returned and must step past it.
  for (DWORD skip = position.Tumbler[0] == 0 ? 1 : 0;; skip = 1) {
    DHANDLE buffer = NULLHANDLE;
    DWORD returned = 0;
    WORD signal = 0;
    STATUS s = NIFReadEntries(view, &position, NAVIGATE_NEXT, skip, NAVIGATE_NEXT, remaining, READ_MASK_NOTEID,
                              &buffer, nullptr, nullptr, &returned, &signal);
    if (s != NOERROR) return s;
    if (buffer == NULLHANDLE) break;
    const auto* ids = static_cast<const NOTEID*>(OSLockObject(buffer));
    bool full = false;
    for (DWORD i = 0; i < returned && s == NOERROR && !full; ++i) {
      // A category row has no document behind it, so its ID must not reach the table or the array.
      if (ids[i] & NOTEID_CATEGORY) continue;
      if (collected != nullptr) {
        // The array takes a document once per row it has in the view, while the table holds each
        // ID once. At the limit the current ID still goes into the table, then both loops end, so
        // a collecting call also cuts the table short.
        collected->Ids[collected->Count++] = ids[i];
        full = collected->Count >= kSelectionIdLimit;
      }
      s = IDInsert(table, ids[i], nullptr);
    }
    // The buffer is released before the status is looked at, so a failed insert does not leak it.
    OSUnlockObject(buffer);
    OSMemFree(buffer);
    if (s != NOERROR) {
      // A half-filled array is dropped, so that the session does not offer it as a full result.
      if (collected != nullptr) FreeSelectionIdArray(session);
      return s;
    }
    // A key's match count runs down by the rows returned: 5 matches with 3 returned leave 2 to ask
    // for. The value 0xFFFFFFFF means no limit and is not reduced; then only the signal or an
    // empty read ends the loop.
    if (limit != 0xFFFFFFFF) remaining -= returned;
    if (full || remaining == 0 || !(signal & SIGNAL_MORE_TO_DO)) break;
  }
  return NOERROR;
}

// The search fills the table through InsertSearchMatchId, and the array is then copied from the
// table, so its IDs are distinct and in table order. A failure leaves the table to the caller to
// destroy.
STATUS SelectByFormula(LSXLsiSession* session, DBHANDLE db, const char* selection, DHANDLE table, int collect) {
  FORMULAHANDLE formula = NULLHANDLE;
  STATUS s = CompileSelectionFormula(selection, &formula);
  if (s != NOERROR) return s;
  // A null formula handle selects every document. The address of the table handle is passed, which
  // is why the callback dereferences its first argument.
  s = NSFSearch(db, formula, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, InsertSearchMatchId, &table, nullptr);
  if (formula != NULLHANDLE) OSMemFree(formula);
  if (s != NOERROR) {
    ReportSelectionSearchFailure(s, selection);
    return s;
  }
  if (collect) {
    SelectionIdArray* array = NewSelectionIdArray(session);
    if (array == nullptr) return nnstatus::kNoMemory;
    NOTEID id;
    // Only the array stops at the limit here; the table keeps all matches.
    for (BOOL first = TRUE; array->Count < kSelectionIdLimit && IDScan(table, first, &id); first = FALSE) {
      array->Ids[array->Count++] = id;
    }
  }
  return NOERROR;
}

STATUS SelectByView(LSXLsiSession* session, DBHANDLE db, const char* selection, const char* key, DHANDLE table,
                    int collect) {
  SessionGlobals* g = session != nullptr ? session->Globals : nullptr;
  HCOLLECTION view = 0;
  STATUS s;
  // With a key and a shared view open, selection is not read at all and may be null.
  if (key != nullptr && g != nullptr && g->OpenViewCollection != NULLHANDLE) {
    view = static_cast<HCOLLECTION>(g->OpenViewCollection);
  } else {
    NOTEID viewId = 0;
    s = FindSelectionView(db, selection, &viewId);
    if (s != NOERROR) return s;
    s = NIFOpenCollection(db, db, viewId, 0, NULLHANDLE, &view, nullptr, nullptr, nullptr, nullptr);
    if (s != NOERROR) return s;
    // Without a key the view always becomes the shared one (the one it
    // replaces is closed); with a key only when there is none.
    if (g != nullptr && (key == nullptr || g->OpenViewCollection == NULLHANDLE)) {
      // The old shared view is closed only after the new one has opened, so a failed open leaves
      // the session's view usable.
      if (g->OpenViewCollection != NULLHANDLE) NIFCloseCollection(static_cast<HCOLLECTION>(g->OpenViewCollection));
      g->OpenViewCollection = view;
    }
  }
  COLLECTIONPOSITION position{};
  DWORD limit = 0xFFFFFFFF;
  // An empty key skips the search and reads the whole view, yet it still counts as a key when the
  // shared view is chosen.
  if (key != nullptr && key[0] != '\0') {
    // The search sets both the first matching row and, in limit, the number of matches to read
    // from there.
    s = NIFFindByKey(view, key, FIND_FIRST_EQUAL | FIND_CASE_INSENSITIVE, &position, &limit);
    if (s != NOERROR) {
      CloseUnlessShared(session, view);
      // A key that matches nothing selects nothing.
      return s == nnstatus::kNotFound ? NOERROR : s;
    }
  }
  SelectionIdArray* collected = collect ? NewSelectionIdArray(session) : nullptr;
  if (collect && collected == nullptr) {
    CloseUnlessShared(session, view);
    return nnstatus::kNoMemory;
  }
  s = ReadViewIds(session, view, position, limit, table, collected);
  CloseUnlessShared(session, view);
  return s;
}

} // namespace

// Both tests are needed: a view named "Select Items" has the prefix but neither sign, so it is
// taken as a view name.
bool IsSelectionFormula(const char* selection) {
  return StartsWithNoCase(selection, "SELECT ") && std::strpbrk(selection, "@=") != nullptr;
}

STATUS CompileSelectionFormula(const char* selection, FORMULAHANDLE* retFormula) {
  *retFormula = NULLHANDLE;
  if (StartsWithNoCase(selection, "SELECT @All")) return NOERROR;
  std::string text = std::string(selection) + "; \"\"";
  // The length is checked before it is narrowed to a WORD for the compiler.
  STATUS s = text.size() > MAXFORMULATEXT ? nnstatus::kFormulaResultTooLarge : NOERROR;
  if (s == NOERROR) {
    WORD length = 0;
    s = NSFFormulaCompile(nullptr, 0, text.data(), static_cast<WORD>(text.size()), retFormula, &length, nullptr,
                          nullptr, nullptr, nullptr, nullptr);
  }
  if (s != NOERROR) {
    *retFormula = NULLHANDLE;
    std::string line = "LARIM: Selection formula '" + std::string(selection) + "' does not compile";
    ReportMessage(line.c_str());
  }
  return s;
}

void ReportSelectionSearchFailure(STATUS status, const char* selection) {
  char text[201];
  OSLoadString(NULLHANDLE, status, text, sizeof text);
  std::string line = "LARIM: " + std::string(text) + " with formula '" + std::string(selection) + "'";
  ReportMessage(line.c_str());
}

STATUS FindSelectionView(DBHANDLE db, const char* name, NOTEID* viewId) {
  STATUS s = NIFFindDesignNoteExt(db, name, NOTE_CLASS_VIEW, kViewPattern, viewId, 0);
  if (s != NOERROR) {
    std::string line = "LARIM: View '" + std::string(name) + "' not found";
    ReportMessage(line.c_str());
  }
  return s;
}

// Entries that do not match return NOERROR, because an error from the callback would end the
// search.
STATUS InsertSearchMatchId(void* table, SEARCH_MATCH* match, ITEM_TABLE*) {
  if (table == nullptr || match == nullptr || !(match->SERetFlags & SE_FMATCH)) return NOERROR;
  return IDInsert(*static_cast<DHANDLE*>(table), match->ID.NoteID, nullptr);
}

// On success the caller owns the table and frees it with IDDestroyTable; on failure it gets
// NULLHANDLE. Collected IDs are left in the session instead.
STATUS BuildSelectionIdTable(LSXLsiSession* session, DBHANDLE db, const char* selection, const char* key,
                             const NOTEID* /*threadNoteId: no caller passes one*/, DHANDLE* retTable, int collect) {
  if (retTable == nullptr) return nnstatus::kBadArgument;
  *retTable = NULLHANDLE;
  bool shared = key != nullptr && session != nullptr && session->Globals != nullptr &&
                session->Globals->OpenViewCollection != NULLHANDLE;
  if (!shared && (selection == nullptr || selection[0] == '\0')) {
    AddInLogMessageText("lsxsessi: an ID table needs a selection formula or a view name", nnstatus::kMissingArgument);
    return nnstatus::kMissingArgument;
  }
  DHANDLE table = NULLHANDLE;
  STATUS s = IDCreateTable(sizeof(NOTEID), &table);
  if (s != NOERROR) return s;
  // An open shared view with a key takes the view path even when selection is a formula.
  if (!shared && IsSelectionFormula(selection)) {
    s = SelectByFormula(session, db, selection, table, collect);
  } else {
    s = SelectByView(session, db, selection, key, table, collect);
  }
  if (s != NOERROR) {
    IDDestroyTable(table);
    return s;
  }
  *retTable = table;
  return NOERROR;
}

// The session keeps ownership; the pointer holds until the next collecting call or
// FreeSelectionIdArray.
SelectionIdArray* GetSelectionIdArray(LSXLsiSession* session) {
  return session != nullptr && session->Globals != nullptr ? session->Globals->SelectionIds : nullptr;
}

void FreeSelectionIdArray(LSXLsiSession* session) {
  if (session == nullptr || session->Globals == nullptr) return;
  delete session->Globals->SelectionIds;
  // Clearing the pointer makes a repeated call harmless.
  session->Globals->SelectionIds = nullptr;
}
