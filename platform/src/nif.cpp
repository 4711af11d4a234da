// Collections of views: opened on a snapshot of the view's index and read
// in batches of note IDs (rules in nif.h).
#include "nnotes/nif.h"

#include "nnotes/handles.h"
#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nsf_store.h"
#include "view_eval.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

// Process-wide cap on the entries one read returns, set by SetViewReadLimit; 0 leaves only the
// buffer size as the limit. It is atomic because reads may run on other threads while it changes.
std::atomic<DWORD> gReadLimit{0};

// One row of a collection as its readers see it.
struct Row {
  NOTEID noteId;  // NOTEID_CATEGORY for a category row
  UNID unid;
  WORD indent;
  // Zero-based and exclusive, so it is also the 1-based position of the last descendant.
  // NIFReadEntries relies on this to bound a subtree. A first row with two descendants has end 3
  // and covers positions 1 to 3.
  DWORD end;      // index after the row's last descendant
  bool category;
  // One value per view column. A category row fills only its own column, and a design row has
  // none.
  std::vector<std::string> values;
};

// A collection reads through a handle of its own on the database, so that
// it stays usable when the caller closes the handle it was opened with.
struct Collection {
  DBHANDLE db = NULLHANDLE;
  NOTEID view = 0;
  std::vector<Row> rows;
  // Also runs when an open fails before the collection is registered, since the local shared
  // pointer is then the only owner.
  ~Collection() {
    if (db != NULLHANDLE) nn::ReleaseHandle(db, nn::HandleKind::Database);
  }
};

// This ID selects the list of design notes instead of a stored view, so no view definition is
// loaded and no view note is opened for it.
bool IsDesignCollection(NOTEID id) { return id == NOTE_ID_SPECIAL + NOTE_CLASS_DESIGN; }

STATUS NotProvided(const char* what) {
  AddInLogMessageText("Views: %s is not supported", nnstatus::kUnsupported, what);
  return nnstatus::kUnsupported;
}

// Fields are packed in this order without padding. NIFReadEntries must write exactly the same
// fields, or the buffer size and its contents disagree.
DWORD EntrySize(DWORD mask) {
  return sizeof(NOTEID) + ((mask & READ_MASK_NOTEUNID) ? sizeof(UNID) : 0) +
         ((mask & READ_MASK_INDENTLEVELS) ? sizeof(WORD) : 0);
}

// The resulting byte length is returned in a WORD, so NIF_READ_MAX_BYTES has to stay within 65535.
// The limit is copied once so that the test and the result use the same value.
DWORD EntriesPerRead(DWORD mask) {
  DWORD most = NIF_READ_MAX_BYTES / EntrySize(mask);
  DWORD limit = gReadLimit;
  return limit != 0 && limit < most ? limit : most;
}

std::shared_ptr<Collection> LookupCollection(HCOLLECTION h, STATUS* s) {
  return nn::LookupHandleAs<Collection>(h, nn::HandleKind::Collection, s);
}

// Sets every row's end from the rows' tree levels (preorder).
void SetEnds(std::vector<Row>* rows, const std::vector<DWORD>& levels) {
  // Stack of rows whose subtree is still open, with levels rising towards the top. A row closes at
  // the next row that is not deeper. For levels 0, 1, 2, 1 the fourth row closes the third and
  // second with end 3, and the first and fourth get end 4 after the loop.
  std::vector<DWORD> open;
  for (DWORD i = 0; i < rows->size(); ++i) {
    while (!open.empty() && levels[open.back()] >= levels[i]) {
      (*rows)[open.back()].end = i;
      open.pop_back();
    }
    open.push_back(i);
  }
  for (DWORD i : open) (*rows)[i].end = static_cast<DWORD>(rows->size());
}

// Builds the rows of a view from its index: categories and responses as
// nif.h describes them.
STATUS ViewRows(DBHANDLE db, NOTEID view, std::vector<Row>* out) {
  nn::view::Definition def;
  STATUS s = nn::view::LoadDefinition(db, view, &def);
  std::vector<nn::view::SnapshotEntry> entries;
  if (s == NOERROR) s = nn::view::ReadSnapshot(db, view, &entries);
  if (s != NOERROR) return s;
  std::vector<std::size_t> categories;
  for (std::size_t c = 0; c < def.columns.size(); ++c) {
    if (def.columns[c].categorized) categories.push_back(c);
  }
  // Responses: children of each entry (by index), in view order; only the
  // first entry of a note takes its responses.
  std::vector<std::vector<std::size_t>> children(entries.size());
  // Marks each entry that must not start a tree in the main pass, including repeat entries of a
  // response that are never placed under a parent.
  std::vector<bool> isResponse(entries.size(), false);
  if (def.responses) {
    std::vector<std::pair<NOTEID, UNID>> parents;
    s = nn::view::ResponseParents(db, &parents);
    if (s != NOERROR) return s;
    std::unordered_map<NOTEID, UNID> parentOf(parents.begin(), parents.end());
    std::unordered_map<std::string, std::size_t> firstByUnid;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // emplace keeps the first index for a UNID, so a note listed several times collects its
      // responses under its first entry.
      firstByUnid.emplace(std::string(reinterpret_cast<const char*>(&entries[i].unid), sizeof(UNID)), i);
    }
    std::unordered_set<NOTEID> placed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      auto p = parentOf.find(entries[i].noteId);
      if (p == parentOf.end()) continue;
      auto parent = firstByUnid.find(std::string(reinterpret_cast<const char*>(&p->second), sizeof(UNID)));
      // A response whose parent is not in the view, or that names itself as parent, stays unmarked
      // and is shown as a main document.
      if (parent == firstByUnid.end() || entries[parent->second].noteId == entries[i].noteId) continue;
      isResponse[i] = true;
      if (placed.insert(entries[i].noteId).second) children[parent->second].push_back(i);
    }
  }
  out->clear();
  std::vector<DWORD> levels;
  // Documents lie below all category levels in the tree, although their indent starts again at 0.
  // With two category columns a main document has indent 0 but level 2, which keeps it inside both
  // categories when SetEnds runs.
  const DWORD depthBase = static_cast<DWORD>(categories.size());
  std::vector<bool> emitted(entries.size(), false);
  // Depth-first emission of an entry and its responses; a note already
  // emitted (a loop of $REF items) is not emitted again.
  std::vector<std::pair<std::size_t, WORD>> stack;
  // Uses an explicit stack instead of recursion, so a long chain of responses cannot exhaust the
  // call stack. Rows and levels must be appended together, because SetEnds pairs them by index.
  auto emitTree = [&](std::size_t root) {
    stack.assign(1, {root, 0});
    while (!stack.empty()) {
      auto [i, depth] = stack.back();
      stack.pop_back();
      if (emitted[i]) continue;
      emitted[i] = true;
      out->push_back(Row{entries[i].noteId, entries[i].unid, depth, 0, false, entries[i].values});
      levels.push_back(depthBase + depth);
      // Pushed in reverse so that the first response is popped first and view order is kept.
      for (auto c = children[i].rbegin(); c != children[i].rend(); ++c) {
        stack.emplace_back(*c, static_cast<WORD>(depth + 1));
      }
    }
  };
  std::vector<std::string> current;  // the open categories' sort keys
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (isResponse[i]) continue;
    const auto& values = entries[i].values;
    std::size_t same = 0;
    // Counts the leading categories shared with the previous main entry; only those after them get
    // new rows. With two category columns, going from A/X to A/Y gives 1 and opens Y alone, while
    // going on to B/Y gives 0 and opens both B and Y.
    while (same < current.size() && categories[same] < values.size() &&
           current[same] == nn::view::ValueKey(values[categories[same]])) {
      ++same;
    }
    current.resize(same);
    for (std::size_t k = same; k < categories.size(); ++k) {
      std::string text = categories[k] < values.size() ? values[categories[k]] : std::string();
      current.push_back(nn::view::ValueKey(text));
      // Sized like the entry's own values so that column numbers mean the same in category and
      // document rows.
      std::vector<std::string> rowValues(values.size());
      if (categories[k] < rowValues.size()) rowValues[categories[k]] = text;
      out->push_back(Row{NOTEID_CATEGORY, UNID{}, static_cast<WORD>(k), 0, true, std::move(rowValues)});
      levels.push_back(static_cast<DWORD>(k));
    }
    emitTree(i);
  }
  // Responses in a loop of $REF items reach no main document: each such
  // note is shown as a main document once.
  std::unordered_set<NOTEID> shown;
  for (const Row& r : *out) shown.insert(r.noteId);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The shown set works by note and the emitted flags by entry. Both are needed, since repeat
    // entries of a response already shown are still unemitted here.
    if (!emitted[i] && isResponse[i] && shown.insert(entries[i].noteId).second) {
      std::size_t before = out->size();
      emitTree(i);
      for (std::size_t k = before; k < out->size(); ++k) shown.insert((*out)[k].noteId);
    }
  }
  // Runs last because ends are row indices and the final row count closes whatever is still open.
  SetEnds(out, levels);
  return NOERROR;
}

// Every design note in note-ID order.
STATUS DesignRows(DBHANDLE db, std::vector<Row>* out) {
  out->clear();
  STATUS s;
  auto store = nn::store::LookupDb(db, &s);
  if (!store) return s;
  nn::store::Stmt q(*store, "SELECT id, unid FROM notes WHERE class <> 1 ORDER BY id");
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) {
    Row r{nn::store::NoteIdFromRow(q.Int(0)), UNID{}, 0, 0, false, {}};
    // One unreadable UNID fails the whole read instead of leaving a row out.
    if (!TextToUnid(q.Text(1).c_str(), &r.unid)) return nn::store::SqlFailure(*store, SQLITE_CORRUPT, "design read");
    out->push_back(std::move(r));
  }
  // Any result other than done means the list may be incomplete, so it is reported as a failure.
  if (rc != SQLITE_DONE) return nn::store::SqlFailure(*store, rc, "design read");
  // The list is flat: each row's subtree is the row itself.
  for (DWORD i = 0; i < out->size(); ++i) (*out)[i].end = i + 1;
  return NOERROR;
}

STATUS ReadRows(DBHANDLE db, NOTEID view, std::vector<Row>* rows) {
  return IsDesignCollection(view) ? DesignRows(db, rows) : ViewRows(db, view, rows);
}

} // namespace

STATUS NIFOpenCollection(DBHANDLE hViewDB, DBHANDLE hDataDB, NOTEID viewNoteID, WORD openFlags, DHANDLE hUnreadList,
                         HCOLLECTION* rethCollection, NOTEHANDLE* rethViewNote, UNID* retViewUNID,
                         DHANDLE* rethCollapsedList, DHANDLE* rethSelectedList) {
  if (rethCollection == nullptr) return nnstatus::kBadArgument;
  *rethCollection = 0;
  if (rethViewNote != nullptr) *rethViewNote = NULLHANDLE;
  if (hViewDB != hDataDB) return NotProvided("a view and its documents in two databases");
  if (openFlags != 0) return NotProvided("a collection open flag");
  if (hUnreadList != NULLHANDLE || rethCollapsedList != nullptr || rethSelectedList != nullptr) {
    return NotProvided("an unread, collapsed or selected list");
  }
  STATUS s;
  auto store = nn::store::LookupDb(hViewDB, &s);
  if (!store) return s;
  auto c = std::make_shared<Collection>();
  // Registers a second handle on the same store. From here the Collection destructor releases it
  // on every failure path.
  s = nn::RegisterHandle(nn::HandleKind::Database, store, &c->db);
  if (s != NOERROR) return s;
  c->view = viewNoteID;
  // The rows are read before the view note is opened, so a failure here leaves no note to close.
  s = ReadRows(c->db, c->view, &c->rows);
  if (s != NOERROR) return s;
  NOTEHANDLE viewNote = NULLHANDLE;
  if (!IsDesignCollection(viewNoteID) && (rethViewNote != nullptr || retViewUNID != nullptr)) {
    // Opened through the caller's handle, not the collection's own, and also when only the UNID is
    // wanted; in that case it is closed again before returning.
    s = NSFNoteOpen(hViewDB, viewNoteID, 0, &viewNote);
    if (s != NOERROR) return s;
    if (retViewUNID != nullptr) {
      ORIGINATORID oid;
      NSFNoteGetInfo(viewNote, _NOTE_OID, &oid);
      retViewUNID->File = oid.File;
      retViewUNID->Note = oid.Note;
    }
  } else if (retViewUNID != nullptr) {
    *retViewUNID = UNID{};
  }
  DHANDLE h = NULLHANDLE;
  s = nn::RegisterHandle(nn::HandleKind::Collection, c, &h);
  // The handle is returned as an HCOLLECTION, so a value above 16 bits is given back and reported
  // as lack of memory.
  if (s == NOERROR && h > 0xFFFF) {
    nn::ReleaseHandle(h, nn::HandleKind::Collection);
    s = nnstatus::kNoMemory;
  }
  if (s != NOERROR) {
    if (viewNote != NULLHANDLE) NSFNoteClose(viewNote);
    return s;
  }
  *rethCollection = static_cast<HCOLLECTION>(h);
  // The open note passes to the caller, who must close it. For the design collection it is
  // NULLHANDLE.
  if (rethViewNote != nullptr) {
    *rethViewNote = viewNote;
  } else if (viewNote != NULLHANDLE) {
    NSFNoteClose(viewNote);
  }
  return NOERROR;
}

// Positions are 1-based row numbers in Tumbler[0], with 0 meaning before the first row. The
// position left behind is the last row returned, so a caller continues with a skip of 1. With five
// rows, starting at 0, skipping 1 and asking for 2 returns rows 1 and 2 and leaves 2; the same
// call again returns 3 and 4.
STATUS NIFReadEntries(HCOLLECTION hCollection, COLLECTIONPOSITION* indexPos, WORD skipNavigator, DWORD skipCount,
                      WORD returnNavigator, DWORD returnCount, DWORD returnMask, DHANDLE* rethBuffer,
                      WORD* retBufferLength, DWORD* retNumEntriesSkipped, DWORD* retNumEntriesReturned,
                      WORD* retSignalFlags) {
  // Outputs are cleared before any check, so a failed call leaves no stale handle or count.
  if (rethBuffer != nullptr) *rethBuffer = NULLHANDLE;
  if (retBufferLength != nullptr) *retBufferLength = 0;
  if (retNumEntriesSkipped != nullptr) *retNumEntriesSkipped = 0;
  if (retNumEntriesReturned != nullptr) *retNumEntriesReturned = 0;
  if (retSignalFlags != nullptr) *retSignalFlags = 0;
  STATUS s;
  auto c = LookupCollection(hCollection, &s);
  if (!c) return s;
  if (indexPos == nullptr) return nnstatus::kBadArgument;
  auto known = [](WORD n) { return n == NAVIGATE_NEXT || n == NAVIGATE_ALL_DESCENDANTS; };
  if ((skipCount != 0 && !known(skipNavigator)) || !known(returnNavigator)) {
    return NotProvided("a navigator other than next and all descendants");
  }
  const DWORD allowed = READ_MASK_NOTEID | READ_MASK_NOTEUNID | READ_MASK_INDENTLEVELS;
  if ((returnMask & READ_MASK_NOTEID) == 0 || (returnMask & ~allowed) != 0) {
    return NotProvided("a read mask other than note IDs, UNIDs and indent levels");
  }
  if (indexPos->Level != 0 && indexPos->Tumbler[0] != 0) return NotProvided("a position below the top level");
  const DWORD total = static_cast<DWORD>(c->rows.size());
  // One past the last row is kept as a valid position meaning the end.
  DWORD position = std::min(indexPos->Tumbler[0], total + 1);
  // Under the descendants navigation the rows end with the subtree of the
  // row it started from.
  DWORD bound = total;
  if (skipNavigator == NAVIGATE_ALL_DESCENDANTS || returnNavigator == NAVIGATE_ALL_DESCENDANTS) {
    // MinLevel 0 marks the first call of a descendants read. The starting row is then remembered
    // in Tumbler[1], because Tumbler[0] moves with each batch. The caller must pass the same
    // position back unchanged, and reset MinLevel to start from another row.
    if (indexPos->MinLevel == 0) {
      indexPos->MinLevel = 1;
      indexPos->Tumbler[1] = position;
    }
    DWORD root = indexPos->Tumbler[1];
    // A root outside the rows gives bound 0, so no entries are returned.
    bound = root >= 1 && root <= total ? c->rows[root - 1].end : 0;
  }
  // A skip may stop one past the bound, but no further. From position 3 with bound 5, a skip of 10
  // counts 3 and lands on 6, where nothing is available.
  DWORD skipped = position <= bound ? std::min<DWORD>(skipCount, bound + 1 - position) : 0;
  position += skipped;
  if (position == 0) position = 1;  // reading from before the first entry starts at it
  DWORD available = position <= bound ? bound - position + 1 : 0;
  DWORD count = std::min({returnCount, available, EntriesPerRead(returnMask)});
  // Without a buffer pointer the entries are still counted and the position still advances.
  if (count > 0 && rethBuffer != nullptr) {
    const DWORD size = EntrySize(returnMask);
    DHANDLE h;
    s = OSMemAlloc(0, count * size, &h);
    if (s != NOERROR) return s;
    auto* out = static_cast<BYTE*>(OSLockObject(h));
    for (DWORD i = 0; i < count; ++i) {
      const Row& r = c->rows[position - 1 + i];
      // Copied bytewise because packed entries may leave later fields unaligned.
      std::memcpy(out, &r.noteId, sizeof r.noteId);
      out += sizeof r.noteId;
      if (returnMask & READ_MASK_NOTEUNID) {
        std::memcpy(out, &r.unid, sizeof r.unid);
        out += sizeof r.unid;
      }
      if (returnMask & READ_MASK_INDENTLEVELS) {
        std::memcpy(out, &r.indent, sizeof r.indent);
        out += sizeof r.indent;
      }
    }
    OSUnlockObject(h);
    *rethBuffer = h;
    if (retBufferLength != nullptr) *retBufferLength = static_cast<WORD>(count * size);
  }
  // When nothing is read, the position is pulled back to the last row at most.
  DWORD last = count > 0 ? position + count - 1 : std::min(position, total);
  indexPos->Level = 0;
  indexPos->Tumbler[0] = last;
  if (retNumEntriesSkipped != nullptr) *retNumEntriesSkipped = skipped;
  if (retNumEntriesReturned != nullptr) *retNumEntriesReturned = count;
  // Compared with the bound, not the row total, so a descendants read stops signalling at the end
  // of its subtree.
  if (retSignalFlags != nullptr && last < bound) *retSignalFlags = SIGNAL_MORE_TO_DO;
  return NOERROR;
}

// A call still running on the collection holds its own shared pointer, so the rows outlive the
// release until it returns.
STATUS NIFCloseCollection(HCOLLECTION hCollection) {
  return nn::ReleaseHandle(hCollection, nn::HandleKind::Collection);
}

STATUS NIFUpdateCollection(HCOLLECTION hCollection) {
  STATUS s;
  auto c = LookupCollection(hCollection, &s);
  if (!c) return s;
  // Built aside so that a failed read keeps the old rows. Positions saved earlier are plain row
  // numbers and may name other rows after the swap.
  std::vector<Row> fresh;
  s = ReadRows(c->db, c->view, &fresh);
  if (s == NOERROR) c->rows = std::move(fresh);
  return s;
}

// The count is the span from the first match to the last descendant of any match, so it includes
// responses. If rows 4 and 5 match and row 5 has two responses, end is 7 and the count is 7 - 3 =
// 4. The unnamed WORD argument is ignored.
STATUS NIFFindByKey(HCOLLECTION hCollection, const char* key, WORD, COLLECTIONPOSITION* retIndexPos,
                    DWORD* retNumMatches) {
  if (retNumMatches != nullptr) *retNumMatches = 0;
  STATUS s;
  auto c = LookupCollection(hCollection, &s);
  if (!c) return s;
  if (key == nullptr || retIndexPos == nullptr) return nnstatus::kBadArgument;
  // Design rows carry no values, so a search in the design collection ends in kNotFound.
  std::size_t column = 0;
  if (!IsDesignCollection(c->view)) {
    nn::view::Definition def;
    s = nn::view::LoadDefinition(c->db, c->view, &def);
    if (s != NOERROR) return s;
    column = def.KeyColumn();
  }
  const std::string want = nn::view::ValueKey(key);
  DWORD first = 0, end = 0;
  for (DWORD i = 0; i < c->rows.size(); ++i) {
    const Row& r = c->rows[i];
    // Both sides go through ValueKey, the same form used to group categories. Category rows are
    // passed over even where their text equals the key.
    if (r.category || column >= r.values.size() || nn::view::ValueKey(r.values[column]) != want) continue;
    if (first == 0) first = i + 1;
    end = std::max(end, r.end);
  }
  if (first == 0) return nnstatus::kNotFound;
  *retIndexPos = COLLECTIONPOSITION{};
  retIndexPos->Tumbler[0] = first;
  if (retNumMatches != nullptr) *retNumMatches = end - (first - 1);
  return NOERROR;
}

namespace nn {

// Takes effect at the next read of every collection, including those already open.
void SetViewReadLimit(DWORD entries) { gReadLimit = entries; }

DWORD ViewNotesEvaluated() { return view::EvaluatedCount(); }

// Copies all rows at once, category rows included, without the read limit. The output is left
// untouched when the handle is not valid.
STATUS ReadViewEntryTexts(HCOLLECTION hCollection, std::vector<ViewEntryText>* out) {
  STATUS s;
  auto c = LookupCollection(hCollection, &s);
  if (!c) return s;
  out->clear();
  for (const auto& r : c->rows) out->push_back(ViewEntryText{r.noteId, r.indent, r.values});
  return NOERROR;
}

} // namespace nn
