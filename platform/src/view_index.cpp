// View indexes kept in the database's own file and shared by every
// process: one row per entry with its sort key, key-column key and column
// texts. Brought up to date before each use, evaluating only the documents
// changed or deleted since the last build.
#include "view_eval.h"

#include "nls_internal.h"
#include "nnotes/itemvalue.h"
#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"
#include "nsf_store.h"

#include <algorithm>
#include <cstring>

using nn::store::Database;
using nn::store::Exec;
using nn::store::SqlFailure;
using nn::store::Stmt;

namespace nn::view {
namespace {

// Stores each view's entries in two SQL tables inside the database and answers view reads from
// them. ReadSnapshot and KeyMatches go through RefreshAndRead, which calls Refresh, then
// ReadEntries, and forces one rebuild if the stored rows do not read. Refresh compares the view's
// state row with the database's change counter, the view note's own change and the collator
// version, and then does nothing, an incremental update or a full build. Entries and state row are
// written in one transaction, the state row last. ResponseParents does not use the index and reads
// the items table directly.
constexpr const char* kIndexSchema =
    "CREATE TABLE IF NOT EXISTS nn_view_index(view INTEGER PRIMARY KEY, built INTEGER NOT NULL,"
    " viewchange INTEGER NOT NULL, collator TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS nn_view_entries(view INTEGER NOT NULL, note INTEGER NOT NULL,"
    " ord INTEGER NOT NULL, sortkey BLOB NOT NULL, keycol BLOB NOT NULL, vals BLOB NOT NULL,"
    " PRIMARY KEY(view, note, ord));"
    "CREATE INDEX IF NOT EXISTS nn_view_entries_order ON nn_view_entries(view, sortkey, note, ord);"
    // Key lookups come in view order straight from this index.
    "DROP INDEX IF EXISTS nn_view_entries_key;"
    "CREATE INDEX IF NOT EXISTS nn_view_entries_lookup ON nn_view_entries(view, keycol, sortkey, note, ord);";

// Both tables hold the rows of every view in the database, so dropping them empties the other
// views' indexes too. Those views then have no state row and are built in full at their next
// refresh.
constexpr const char* kDropIndex = "DROP TABLE IF EXISTS nn_view_entries; DROP TABLE IF EXISTS nn_view_index;";

// What the state row says about the last build. built is the database change counter that the
// entries reflect, viewChange the change of the view note they were made from; the -1 defaults
// stand for a view that was never built.
struct IndexState {
  bool present = false;  // the view has been built
  bool damaged = false;
  long long built = -1;
  long long viewChange = -1;
  std::string collator;
};

int TableCount(const Database& db) {
  Stmt q(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('nn_view_index', 'nn_view_entries')");
  return q.Step() == SQLITE_ROW ? static_cast<int>(q.Int(0)) : -1;
}

STATUS ReadState(const Database& db, NOTEID view, IndexState* st) {
  *st = IndexState();
  int tables = TableCount(db);
  if (tables == 0) return NOERROR;
  // One table without the other cannot be a usable index, so it counts as damage and leads to a
  // rebuild.
  if (tables != 2) {
    st->damaged = true;
    return NOERROR;
  }
  Stmt q(db, "SELECT typeof(built), typeof(viewchange), built, viewchange, collator FROM nn_view_index WHERE view = ?");
  q.Bind(1, nn::store::RowFromNoteId(view));
  int rc = q.Step();
  if (rc == SQLITE_DONE) return NOERROR;
  if (rc != SQLITE_ROW) {
    // The low byte is the primary result code; SQLite's extended codes add detail above it, as in
    // SQLITE_IOERR_READ, 266, where 266 & 0xFF is 10, SQLITE_IOERR. Busy and I/O errors say
    // nothing about the contents, so they go to the caller; other codes mark the index as damaged.
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_IOERR) return SqlFailure(db, rc, "view index read");
    st->damaged = true;
    return NOERROR;
  }
  st->present = true;
  // SQLite does not enforce declared column types, so a text can sit in an INTEGER column. The
  // stored type is checked before the numbers are relied on.
  st->damaged = q.Text(0) != "integer" || q.Text(1) != "integer";
  st->built = q.Int(2);
  st->viewChange = q.Int(3);
  st->collator = q.Text(4);
  return NOERROR;
}

STATUS ViewNoteChange(const Database& db, NOTEID view, long long* change) {
  Stmt q(db, "SELECT change FROM notes WHERE id = ?");
  q.Bind(1, nn::store::RowFromNoteId(view));
  int rc = q.Step();
  if (rc == SQLITE_DONE) return nnstatus::kNotFound;
  if (rc != SQLITE_ROW) return SqlFailure(db, rc, "view note read");
  *change = q.Int(0);
  return NOERROR;
}

// All conditions must hold. A changed view note may mean other formulas or columns, and sort keys
// made by another collator version cannot be compared with new ones.
bool UpToDate(const IndexState& st, long long current, long long viewChange) {
  return st.present && !st.damaged && st.built == current && st.viewChange == viewChange &&
         st.collator == nls::CollatorVersion();
}

std::vector<long long> Rows(const Database& db, const char* sql, long long since, STATUS* s) {
  return nn::store::RowsSince(db, sql, since, s, "view index refresh");
}

// Evaluates one document and stores its entries.
STATUS IndexDocument(DBHANDLE hdb, const Database& db, const Definition& def, Evaluator* ev, long long row) {
  NOTEHANDLE note;
  NOTEID id = nn::store::NoteIdFromRow(row);
  STATUS s = NSFNoteOpen(hdb, id, 0, &note);
  // A note that no longer opens as found has nothing to index. Refresh has already removed its old
  // entries, so this is no error.
  if (s == nnstatus::kNotFound) return NOERROR;
  if (s != NOERROR) return s;
  bool selected = false;
  std::vector<Row> rows;
  ev->Evaluate(note, &selected, &rows);
  // The rows hold their own texts, so the note can be closed before anything is written.
  NSFNoteClose(note);
  std::size_t keyColumn = def.KeyColumn();
  for (std::size_t ord = 0; ord < rows.size(); ++ord) {
    const Row& r = rows[ord];
    std::string order;
    // The order key joins the keys of the sorted columns, each ended by a zero byte so that a
    // shorter value sorts before a longer one with the same start. Taking plain letters as keys,
    // ("a", "z") must come before ("ab", "c"): with the zero byte it does, while "az" would sort
    // after "abc". With no sorted column the key is empty, and entries follow note and ordinal.
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
      if (!def.columns[c].sorted) continue;
      order += ValueKey(r[c]);
      order += '\0';
    }
    // The size test covers a view without columns, where KeyColumn gives 0 but the row is empty.
    std::string key = keyColumn < r.size() ? ValueKey(r[keyColumn]) : std::string();
    std::vector<BYTE> vals;
    if (!EncodeTextList(r, &vals)) vals.clear();
    Stmt ins(db, "INSERT INTO nn_view_entries(view, note, ord, sortkey, keycol, vals) VALUES(?, ?, ?, ?, ?, ?)");
    ins.Bind(1, nn::store::RowFromNoteId(def.noteId)).Bind(2, row).Bind(3, static_cast<long long>(ord));
    ins.BindBlob(4, order.data(), order.size()).BindBlob(5, key.data(), key.size()).BindBlob(6, vals.data(), vals.size());
    int rc = ins.Step();
    if (rc != SQLITE_DONE) return SqlFailure(db, rc, "view index write");
  }
  return NOERROR;
}

// A negative note means all entries of the view; the second parameter then does not exist in the
// statement and is not bound.
STATUS DeleteEntries(const Database& db, long long view, long long note) {
  Stmt del(db, note < 0 ? "DELETE FROM nn_view_entries WHERE view = ?1"
                        : "DELETE FROM nn_view_entries WHERE view = ?1 AND note = ?2");
  del.Bind(1, view);
  if (note >= 0) del.Bind(2, note);
  int rc = del.Step();
  return rc == SQLITE_DONE ? NOERROR : SqlFailure(db, rc, "view index write");
}

// Brings the index of the view up to date (see nif.h).
STATUS Refresh(DBHANDLE hdb, NOTEID view, bool forceRebuild) {
  STATUS s;
  auto db = nn::store::LookupDb(hdb, &s);
  if (!db) return s;
  long long current = 0, viewChange = 0;
  IndexState st;
  s = nn::store::CurrentChange(*db, &current);
  if (s == NOERROR) s = ViewNoteChange(*db, view, &viewChange);
  if (s == NOERROR) s = ReadState(*db, view, &st);
  if (s != NOERROR) return s;
  // The usual case ends here, without loading the definition or opening a transaction.
  if (!forceRebuild && UpToDate(st, current, viewChange)) return NOERROR;

  // Definition and formulas are prepared before the transaction opens, so a view that does not
  // load or compile returns with the index untouched.
  Definition def;
  s = LoadDefinition(hdb, view, &def);
  if (s != NOERROR) return s;
  Evaluator ev;
  s = ev.Start(def);
  if (s != NOERROR) return s;

  nn::store::Transaction tx(*db);
  if (tx.status() != NOERROR) return tx.status();
  // Another process may have brought it up to date while this one waited.
  s = nn::store::CurrentChange(*db, &current);
  if (s == NOERROR) s = ReadState(*db, view, &st);
  if (s != NOERROR) return s;
  if (!forceRebuild && UpToDate(st, current, viewChange)) return tx.Commit();
  if (st.damaged || forceRebuild) {
    AddInLogMessageText("Views: the index of view '%s' in %s is damaged; rebuilding it", nnstatus::kGeneralFailure,
                        def.title.c_str(), db->file.c_str());
    // The drop has to come before the schema, whose IF NOT EXISTS would otherwise keep the damaged
    // tables. Resetting st afterwards makes the build below a full one.
    s = Exec(*db, kDropIndex, "view index rebuild");
    st = IndexState();
  }
  if (s == NOERROR) s = Exec(*db, kIndexSchema, "view index set-up");
  long long viewRow = nn::store::RowFromNoteId(view);
  bool full = !st.present || st.viewChange != viewChange || st.collator != nls::CollatorVersion();
  std::vector<long long> documents;
  if (s == NOERROR && full) {
    s = DeleteEntries(*db, viewRow, -1);
    // The condition ?1 = ?1 filters nothing; it gives the helper's since value a parameter to bind
    // to.
    if (s == NOERROR) documents = Rows(*db, "SELECT id FROM notes WHERE class = 1 AND ?1 = ?1 ORDER BY id", 0, &s);
  } else if (s == NOERROR) {
    std::vector<long long> gone = Rows(*db, "SELECT id FROM nn_deletions WHERE change > ?", st.built, &s);
    // There is no class filter here, unlike in the query for documents below: a note that has
    // changed to another class must still lose its old entries. With built at 40, notes with
    // change 41 or higher are cleared, and those of class 1 among them are evaluated again.
    std::vector<long long> changed = Rows(*db, "SELECT id FROM notes WHERE change > ? ORDER BY id", st.built, &s);
    for (long long row : gone) {
      if (s == NOERROR) s = DeleteEntries(*db, viewRow, row);
    }
    for (long long row : changed) {
      // Old entries go before new ones are inserted. They would collide on the key (view, note,
      // ord), and a document that now gives fewer rows would keep the surplus ones.
      if (s == NOERROR) s = DeleteEntries(*db, viewRow, row);
    }
    if (s == NOERROR) documents = Rows(*db, "SELECT id FROM notes WHERE change > ? AND class = 1 ORDER BY id", st.built, &s);
  }
  for (long long row : documents) {
    if (s == NOERROR) s = IndexDocument(hdb, *db, def, &ev, row);
  }
  if (s == NOERROR) {
    Stmt up(*db, "INSERT OR REPLACE INTO nn_view_index(view, built, viewchange, collator) VALUES(?, ?, ?, ?)");
    // current was read again inside the transaction, so the next refresh starts from the change
    // these entries reflect. The row is written only if every step before it succeeded.
    up.Bind(1, viewRow).Bind(2, current).Bind(3, viewChange).Bind(4, nls::CollatorVersion());
    int rc = up.Step();
    if (rc != SQLITE_DONE) s = SqlFailure(*db, rc, "view index write");
  }
  ev.ReportFailures();
  if (s == NOERROR) s = tx.Commit();
  return s;
}

// Reads entries of the view (all, or those whose key column has the key
// given) in view order. *damaged is set when a stored row does not read.
STATUS ReadEntries(DBHANDLE hdb, NOTEID view, const std::string* key, std::vector<SnapshotEntry>* out,
                   bool* damaged) {
  STATUS s;
  auto db = nn::store::LookupDb(hdb, &s);
  if (!db) return s;
  out->clear();
  *damaged = false;
  // The index is brought up to date first, so every entry's note is there.
  Stmt q(*db, key ? "SELECT e.note, e.vals, n.unid FROM nn_view_entries e JOIN notes n ON n.id = e.note"
                    " WHERE e.view = ?1 AND e.keycol = ?2 ORDER BY e.sortkey, e.note, e.ord"
                  : "SELECT e.note, e.vals, n.unid FROM nn_view_entries e JOIN notes n ON n.id = e.note"
                    " WHERE e.view = ?1 ORDER BY e.sortkey, e.note, e.ord");
  q.Bind(1, nn::store::RowFromNoteId(view));
  if (key) q.BindBlob(2, key->data(), key->size());
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) {
    SnapshotEntry e{nn::store::NoteIdFromRow(q.Int(0)), {}, {}};
    std::vector<BYTE> vals = q.Blob(1);
    // A row that does not decode is reported through *damaged with NOERROR, which tells
    // RefreshAndRead to rebuild rather than give up. Entries read so far stay in out until the
    // next call clears it.
    if (sqlite3_column_type(q.get(), 0) != SQLITE_INTEGER || !DecodeTextList(vals.data(), vals.size(), &e.values) ||
        !TextToUnid(q.Text(2).c_str(), &e.unid)) {
      *damaged = true;
      return NOERROR;
    }
    out->push_back(std::move(e));
  }
  if (rc == SQLITE_DONE) return NOERROR;
  if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_IOERR) return SqlFailure(*db, rc, "view read");
  *damaged = true;
  return NOERROR;
}

// Refresh then read; a damaged index is rebuilt once.
STATUS RefreshAndRead(DBHANDLE hdb, NOTEID view, const std::string* key, std::vector<SnapshotEntry>* out) {
  bool damaged = false;
  STATUS s = Refresh(hdb, view, false);
  if (s == NOERROR) s = ReadEntries(hdb, view, key, out, &damaged);
  if (s == NOERROR && damaged) {
    // The forced refresh skips both up-to-date checks, since the state row may look right while
    // the entries are not. If the new index does not read either, the call fails instead of
    // looping.
    s = Refresh(hdb, view, true);
    if (s == NOERROR) s = ReadEntries(hdb, view, key, out, &damaged);
    if (s == NOERROR && damaged) s = nnstatus::kGeneralFailure;
  }
  return s;
}

} // namespace

STATUS ReadSnapshot(DBHANDLE db, NOTEID view, std::vector<SnapshotEntry>* entries) {
  return RefreshAndRead(db, view, nullptr, entries);
}

STATUS ResponseParents(DBHANDLE hdb, std::vector<std::pair<NOTEID, UNID>>* parents) {
  STATUS s;
  auto db = nn::store::LookupDb(hdb, &s);
  if (!db) return s;
  parents->clear();
  Stmt q(*db, "SELECT i.note, i.value FROM items i JOIN notes n ON n.id = i.note"
              " WHERE n.class = 1 AND i.type = 4 AND lower(i.name) = '$ref' ORDER BY i.note, i.ord");
  int rc;
  // Rows arrive by note and item order, and last is the note whose parent has been taken. An item
  // that is too short or has a count of zero is skipped without setting it, so a later item of the
  // same note can still supply the parent.
  long long last = -1;
  while ((rc = q.Step()) == SQLITE_ROW) {
    long long row = q.Int(0);
    std::vector<BYTE> value = q.Blob(1);
    // A list: a WORD count, then the UNIDs; the first one is the parent.
    if (row == last || value.size() < 2 + sizeof(UNID) || nn::store::GetWord(value.data()) == 0) continue;
    last = row;
    UNID parent;
    // The UNID starts two bytes into the buffer, where it may not be aligned, so it is copied
    // rather than read through a pointer.
    std::memcpy(&parent, value.data() + 2, sizeof parent);
    parents->emplace_back(nn::store::NoteIdFromRow(row), parent);
  }
  return rc == SQLITE_DONE ? NOERROR : SqlFailure(*db, rc, "response read");
}

STATUS KeyMatches(DBHANDLE db, NOTEID view, std::string_view key, std::vector<NOTEID>* ids) {
  ids->clear();
  std::string want = ValueKey(key);
  std::vector<SnapshotEntry> entries;
  STATUS s = RefreshAndRead(db, view, &want, &entries);
  // A document can match with several entries: notes 5, 8, 5 give 5, 8. The linear search keeps
  // the order of first appearance. The loop also runs after a failure, so ids counts only together
  // with NOERROR.
  for (const SnapshotEntry& e : entries) {
    if (std::find(ids->begin(), ids->end(), e.noteId) == ids->end()) ids->push_back(e.noteId);
  }
  return s;
}

} // namespace nn::view
