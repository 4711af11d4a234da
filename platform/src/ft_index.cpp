// The full-text index of a database's documents in an FTS5 table of its
// own file, and the searches over it (rules in ft.h).
#include "nnotes/ft.h"

#include "nnotes/cdrecords.h"
#include "nnotes/handles.h"
#include "nnotes/idtable.h"
#include "nnotes/itemvalue.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nsf_store.h"

#include <algorithm>
#include <cstring>
#include <vector>

using nn::store::Database;
using nn::store::Exec;
using nn::store::SqlFailure;
using nn::store::Stmt;

namespace {

// The id check limits nn_ft_state to a single row, the change number the index was built at. IF
// NOT EXISTS lets Refresh run this on an index that already exists. Rows of nn_ft use the note's
// row id as rowid.
constexpr const char* kSchema =
    "CREATE VIRTUAL TABLE IF NOT EXISTS nn_ft USING fts5(body, tokenize = 'unicode61 remove_diacritics 2');"
    "CREATE TABLE IF NOT EXISTS nn_ft_state(id INTEGER PRIMARY KEY CHECK (id = 1), built INTEGER NOT NULL);";

// Carries no search state; FTSearch only checks that a live handle of this kind was passed and
// keeps its results local.
struct Search {
  int unused = 0;
};

STATUS Refused(const char* what) {
  AddInLogMessageText("Full text: %s is not supported", nnstatus::kUnsupported, what);
  return nnstatus::kUnsupported;
}

// Called for each record of a rich-text item, with the output string as context. length includes
// the CDTEXT header, so a record no longer than that has no text. Other records return NOERROR to
// keep the walk going.
STATUS AppendRichText(char* record, WORD type, DWORD length, void* context) {
  if (type != SIG_CD_TEXT || length <= sizeof(CDTEXT)) return NOERROR;
  auto* text = static_cast<std::string*>(context);
  text->append(record + sizeof(CDTEXT), length - sizeof(CDTEXT));
  text->push_back('\n');
  return NOERROR;
}

// The text of a document's text, text-list and rich-text items (LMBCS).
std::string DocumentText(const Database& db, long long row) {
  std::string text;
  // The type list and the switch below belong together: a type added here without its own case
  // would be walked as rich text.
  Stmt q(db, "SELECT type, value FROM items WHERE note = ? AND type IN (1, 1280, 1281) ORDER BY ord");
  q.Bind(1, row);
  while (q.Step() == SQLITE_ROW) {
    std::vector<BYTE> value = q.Blob(1);
    switch (q.Int(0)) {
      case TYPE_TEXT:
        text.append(value.begin(), value.end());
        text.push_back('\n');
        break;
      case TYPE_TEXT_LIST: {
        std::vector<std::string> entries;
        if (nn::DecodeTextList(value.data(), value.size(), &entries)) {
          for (const std::string& e : entries) text += e + "\n";
        }
        break;
      }
      default:
        // Damaged records end the walk (logged); the text before them counts.
        nn::EnumCompositeRecords(value.data(), static_cast<DWORD>(value.size()), AppendRichText, &text);
        break;
    }
  }
  return text;
}

std::vector<long long> Rows(const Database& db, const char* sql, long long since, STATUS* s) {
  return nn::store::RowsSince(db, sql, since, s, "full-text index refresh");
}

// For statements that return no rows: SQLITE_DONE is the only success, and even a returned row
// counts as a failure.
STATUS Run(const Database& db, Stmt& st, const char* what) {
  int rc = st.Step();
  return rc == SQLITE_DONE ? NOERROR : SqlFailure(db, rc, what);
}

// True when the index was built at the database's current change number:
// a search then needs no write lock.
bool UpToDate(const Database& db) {
  // Looks the tables up by name first, since the query on nn_ft_state could not be prepared before
  // the first build.
  Stmt tables(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('nn_ft', 'nn_ft_state')");
  if (tables.Step() != SQLITE_ROW || tables.Int(0) != 2) return false;
  long long current = 0;
  // Any failure here just means "not up to date"; Refresh then meets the problem itself and can
  // report it.
  if (nn::store::CurrentChange(db, &current) != NOERROR) return false;
  Stmt q(db, "SELECT built FROM nn_ft_state WHERE id = 1");
  return q.Step() == SQLITE_ROW && q.Int(0) == current;
}

// Brings the index up to date (see ft.h).
STATUS Refresh(const Database& db, FT_INDEX_STATS* stats) {
  FT_INDEX_STATS counts{};
  if (stats) *stats = counts;
  if (UpToDate(db)) return NOERROR;
  nn::store::Transaction tx(db);
  STATUS s = tx.status();
  if (s == NOERROR) s = Exec(db, kSchema, "full-text index set-up");
  // -1 stands for an index never built and selects the full build below.
  long long current = 0, built = -1;
  if (s == NOERROR) s = nn::store::CurrentChange(db, &current);
  if (s == NOERROR) {
    Stmt q(db, "SELECT built FROM nn_ft_state WHERE id = 1");
    int rc = q.Step();
    if (rc == SQLITE_ROW) built = q.Int(0);
    else if (rc != SQLITE_DONE) s = SqlFailure(db, rc, "full-text index read");
  }
  if (s != NOERROR) return s;
  // Checked again within the transaction, because another connection may have refreshed the index
  // after UpToDate looked.
  if (built == current) {
    if (stats) *stats = counts;
    return tx.Commit();
  }
  std::vector<long long> gone, changed;
  if (built < 0) {
    s = Exec(db, "DELETE FROM nn_ft", "full-text index build");
    // The condition ?1 = ?1 holds for the 0 passed in; it gives the query the one parameter the
    // other queries have, while selecting every note of class 1.
    changed = Rows(db, "SELECT id FROM notes WHERE class = 1 AND ?1 = ?1 ORDER BY id", 0, &s);
  } else {
    // Only rows changed after the recorded number are read: with built at 40 and the database at
    // 45, changes 41 to 45.
    gone = Rows(db, "SELECT id FROM nn_deletions WHERE change > ?", built, &s);
    changed = Rows(db, "SELECT id FROM notes WHERE change > ? AND class = 1 ORDER BY id", built, &s);
  }
  for (long long row : gone) {
    if (s != NOERROR) break;
    Stmt del(db, "DELETE FROM nn_ft WHERE rowid = ?");
    del.Bind(1, row);
    s = Run(db, del, "full-text index write");
    // A deleted note may never have been indexed, so only deletes that removed a row are counted.
    if (s == NOERROR && sqlite3_changes(db.sql) > 0) ++counts.DocsDeleted;
  }
  for (long long row : changed) {
    if (s != NOERROR) break;
    Stmt del(db, "DELETE FROM nn_ft WHERE rowid = ?");
    del.Bind(1, row);
    s = Run(db, del, "full-text index write");
    // Read before the insert, which resets the change count. It tells an updated document from an
    // added one.
    bool had = s == NOERROR && sqlite3_changes(db.sql) > 0;
    // Item text is LMBCS, while the FTS5 table is given UTF-8; BytesIndexed therefore counts UTF-8
    // bytes.
    std::string text = nn::LmbcsToUtf8(DocumentText(db, row));
    if (s == NOERROR) {
      Stmt ins(db, "INSERT INTO nn_ft(rowid, body) VALUES(?, ?)");
      ins.Bind(1, row).Bind(2, text);
      s = Run(db, ins, "full-text index write");
    }
    if (s == NOERROR) {
      ++(had ? counts.DocsUpdated : counts.DocsAdded);
      counts.BytesIndexed += static_cast<DWORD>(text.size());
    }
  }
  // The new number is written in the same transaction as the rows it describes. Recorded
  // separately, a failure in between could leave changes that no later refresh would pick up.
  if (s == NOERROR) {
    Stmt up(db, "INSERT OR REPLACE INTO nn_ft_state(id, built) VALUES(1, ?)");
    up.Bind(1, current);
    s = Run(db, up, "full-text index write");
  }
  if (s == NOERROR) s = tx.Commit();
  // The counts are handed out only after the commit, so a failed refresh leaves the caller's
  // zeros.
  if (s == NOERROR && stats) *stats = counts;
  return s;
}

} // namespace

STATUS FTIndex(DBHANDLE hDB, WORD, const char*, FT_INDEX_STATS* retStats) {
  if (retStats) *retStats = FT_INDEX_STATS{};
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  return Refresh(*db, retStats);
}

STATUS FTOpenSearch(DHANDLE* rethSearch) {
  if (rethSearch == nullptr) return nnstatus::kBadArgument;
  *rethSearch = NULLHANDLE;
  return nn::RegisterHandle(nn::HandleKind::FullTextSearch, std::make_shared<Search>(), rethSearch);
}

STATUS FTCloseSearch(DHANDLE hSearch) { return nn::ReleaseHandle(hSearch, nn::HandleKind::FullTextSearch); }

STATUS FTSearch(DBHANDLE hDB, DHANDLE* phSearch, WORD hCollection, const char* query, DWORD options, WORD limit,
                DHANDLE hIDTable, DWORD* retNumDocs, DHANDLE* rethStrings, DHANDLE* rethResults) {
  // Outputs are cleared before any check, so early returns leave a zero count and a null handle.
  if (retNumDocs) *retNumDocs = 0;
  if (rethResults) *rethResults = NULLHANDLE;
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (phSearch == nullptr || !nn::LookupHandle(*phSearch, nn::HandleKind::FullTextSearch, &s)) {
    return phSearch == nullptr ? nnstatus::kBadArgument : s;
  }
  if (query == nullptr) return nnstatus::kBadArgument;
  // Refused rather than ignored, as the search below covers the whole database and would return
  // documents outside the requested set.
  if (hCollection != 0 || hIDTable != NULLHANDLE || (options & FT_SEARCH_SET_COLL)) {
    return Refused("a search within a collection or an ID table");
  }
  if (rethStrings != nullptr) return Refused("a search returning its strings");
  if ((options & FT_SEARCH_RET_IDTABLE) && rethResults == nullptr) return nnstatus::kBadArgument;
  std::string expression, why;
  std::string utf8 = nn::LmbcsToUtf8(query);
  // Translated before the refresh, so a query that cannot be run does not cause an index update.
  if (nn::TranslateFtQuery(utf8, &expression, &why) != NOERROR) {
    AddInLogMessageText("Full text: the query '%s' is not supported: %s", nnstatus::kUnsupported, utf8.c_str(),
                        why.c_str());
    return nnstatus::kUnsupported;
  }
  // Each search first brings the index up to date, so it can write to the database; a failed
  // refresh ends the search.
  s = Refresh(*db, nullptr);
  if (s != NOERROR) return s;
  // The index is read in one statement, so one search sees one state of it.
  Stmt q(*db, "SELECT rowid FROM nn_ft WHERE nn_ft MATCH ? ORDER BY rowid");
  q.Bind(1, expression);
  std::vector<long long> rows;
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW && (limit == 0 || rows.size() < limit)) rows.push_back(q.Int(0));
  // SQLITE_ROW is a normal end here: with a limit of 2 and three matches, the third step returns a
  // row and the size test stops the loop.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return SqlFailure(*db, rc, "full-text search");
  if (options & FT_SEARCH_RET_IDTABLE) {
    DHANDLE table = NULLHANDLE;
    s = IDCreateTable(sizeof(NOTEID), &table);
    for (long long row : rows) {
      if (s == NOERROR) s = IDInsert(table, nn::store::NoteIdFromRow(row), nullptr);
    }
    // The table goes to the caller only when complete; after a failed insert it is destroyed here
    // and rethResults stays null.
    if (s != NOERROR) {
      if (table != NULLHANDLE) IDDestroyTable(table);
      return s;
    }
    *rethResults = table;
  }
  // Counts the rows collected, so it never exceeds a nonzero limit even if more documents match.
  if (retNumDocs) *retNumDocs = static_cast<DWORD>(rows.size());
  return NOERROR;
}
