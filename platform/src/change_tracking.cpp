// Change numbers of the note store: every note write takes the next number
// of the database (kept in the note's row) and every deletion is recorded
// with its number, so a view index can catch up with only what changed.
// Triggers keep the numbers, so every writer (this process or another,
// any code path) is counted. Files made before change numbers (or before
// object owners had a table of their own) are upgraded when first opened.
#include "nsf_store.h"

#include "nnotes/status.h"

namespace nn::store {
namespace {

constexpr const char* kTrackingSchema =
    "CREATE TABLE IF NOT EXISTS nn_changes(id INTEGER PRIMARY KEY CHECK (id = 1), value INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO nn_changes VALUES(1, 0);"
    "CREATE TABLE IF NOT EXISTS nn_deletions(id INTEGER PRIMARY KEY, change INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS notes_change ON notes(change);"
    // Design lookups select by class; without it they read every note.
    "CREATE INDEX IF NOT EXISTS notes_class ON notes(class);"
    "CREATE TRIGGER IF NOT EXISTS nn_note_added AFTER INSERT ON notes BEGIN"
    " UPDATE nn_changes SET value = value + 1;"
    " UPDATE notes SET change = (SELECT value FROM nn_changes) WHERE id = NEW.id;"
    " DELETE FROM nn_deletions WHERE id = NEW.id; END;"
    "CREATE TRIGGER IF NOT EXISTS nn_note_written AFTER UPDATE OF unid, class, isdefault, seq, mod0, mod1"
    " ON notes BEGIN"
    " UPDATE nn_changes SET value = value + 1;"
    " UPDATE notes SET change = (SELECT value FROM nn_changes) WHERE id = NEW.id; END;"
    "CREATE TRIGGER IF NOT EXISTS nn_note_deleted AFTER DELETE ON notes BEGIN"
    " UPDATE nn_changes SET value = value + 1;"
    " INSERT OR REPLACE INTO nn_deletions VALUES(OLD.id, (SELECT value FROM nn_changes)); END;"
    // Object owners apart from the objects (nsf_store.h); older files kept
    // them in objects.owner.
    "CREATE TABLE IF NOT EXISTS object_owners(id INTEGER PRIMARY KEY, owner INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS object_owners_owner ON object_owners(owner);"
    "INSERT OR IGNORE INTO object_owners(id, owner) SELECT id, owner FROM objects WHERE owner <> 0;";

// Whether the file has the tracking (*has) / the change column: a check
// that could not be read (out of memory) is its failure, never a "no", or
// the upgrade would be tried on a file that has it.
STATUS HasTracking(const Database& db, bool* has) {
  Stmt q(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('nn_note_deleted', 'notes_class', "
             "'object_owners_owner')");
  const int rc = q.Step();
  if (rc != SQLITE_ROW) return SqlFailure(db, rc, "change-number check");
  *has = q.Int(0) == 3;
  return NOERROR;
}

STATUS HasChangeColumn(const Database& db, bool* has) {
  Stmt q(db, "SELECT count(*) FROM pragma_table_info('notes') WHERE name = 'change'");
  const int rc = q.Step();
  if (rc != SQLITE_ROW) return SqlFailure(db, rc, "change-number check");
  *has = q.Int(0) == 1;
  return NOERROR;
}

} // namespace

STATUS EnsureChangeTracking(const Database& db) {
  bool has = false;
  STATUS s = HasTracking(db, &has);
  if (s != NOERROR || has) return s;
  Transaction tx(db);
  if (tx.status() != NOERROR) return tx.status();
  // Another process may have upgraded the file while this one waited.
  s = HasTracking(db, &has);
  if (s != NOERROR || has) return s;
  s = HasChangeColumn(db, &has);
  if (s == NOERROR && !has) {
    s = Exec(db, "ALTER TABLE notes ADD COLUMN change INTEGER NOT NULL DEFAULT 0", "change-number upgrade");
  }
  if (s == NOERROR) s = Exec(db, kTrackingSchema, "change-number upgrade");
  if (s == NOERROR) s = tx.Commit();
  return s;
}

STATUS CurrentChange(const Database& db, long long* change) {
  Stmt q(db, "SELECT value FROM nn_changes WHERE id = 1");
  int rc = q.Step();
  if (rc != SQLITE_ROW) return SqlFailure(db, rc == SQLITE_DONE ? SQLITE_CORRUPT : rc, "change number read");
  *change = q.Int(0);
  return NOERROR;
}

std::vector<long long> RowsSince(const Database& db, const char* sql, long long since, STATUS* status,
                                 const char* what) {
  std::vector<long long> out;
  Stmt q(db, sql);
  q.Bind(1, since);
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) out.push_back(q.Int(0));
  if (rc != SQLITE_DONE && *status == NOERROR) *status = SqlFailure(db, rc, what);
  return out;
}

} // namespace nn::store
