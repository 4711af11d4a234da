// Notes of the note store: create, open, update in one transaction,
// delete, copy and note information.
#include "nnotes/nsfnote.h"

#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"
#include "nsf_store.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

using nn::store::Database;
using nn::store::Note;
using nn::store::SqlFailure;
using nn::store::Stmt;

namespace {

// Process-wide switches with which tests make store operations fail or run code in the middle of
// one. The counters and function pointers are atomics and need no lock; openLock guards failOpens
// alone.
struct Hooks {
  std::atomic<DWORD> failAppends{0};
  std::atomic<DWORD> passAppends{0};
  std::atomic<DWORD> failUpdates{0};
  std::atomic<void (*)()> interrupt{nullptr};
  std::atomic<void (*)()> deleteInterrupt{nullptr};
  std::atomic<DWORD> failDeletes{0};
  std::atomic<DWORD> failCopies{0};
  std::atomic<DWORD> failObjectReads{0};
  std::mutex openLock;
  std::map<NOTEID, STATUS> failOpens;
};

Hooks& TheHooks() {
  // Allocated once and never freed, so the hooks stay usable while other static objects are being
  // destroyed at exit.
  static Hooks* hooks = new Hooks;
  return *hooks;
}

// Takes one unit from the counter and tells whether there was one. A failed exchange reloads n, so
// the loop looks at the current value again. If two threads meet a counter of 1, one gets true and
// the other false, and the counter never drops below zero.
bool Consume(std::atomic<DWORD>& counter) {
  DWORD n = counter.load();
  while (n != 0) {
    if (counter.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

// A read snapshot: both the note row and its items come from one version.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(const Database& db) : db_(db) {
    // BEGIN fails if the connection is already inside a transaction. open_ then stays false and
    // the destructor leaves that outer transaction alone instead of committing it.
    open_ = sqlite3_exec(db_.sql, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~ReadSnapshot() {
    if (open_) sqlite3_exec(db_.sql, "COMMIT", nullptr, nullptr, nullptr);
  }

 private:
  const Database& db_;
  bool open_ = false;
};

// The way in for NSFNoteOpen, NSFNoteOpenExt, NSFNoteOpenByUNID and NSFDbCopyNote, so a failure
// set by FailNoteOpen reaches them all. It matches on the note ID alone, whatever the database,
// and before special IDs are translated.
STATUS OpenStored(DBHANDLE hDB, NOTEID noteID, NOTEHANDLE* rethNote) {
  if (rethNote == nullptr) return nnstatus::kBadArgument;
  *rethNote = NULLHANDLE;
  {
    Hooks& h = TheHooks();
    std::lock_guard<std::mutex> g(h.openLock);
    if (auto it = h.failOpens.find(noteID); it != h.failOpens.end()) {
      AddInLogMessageText("Note store: open of note 0x%X failed (test hook)", it->second, noteID);
      return it->second;
    }
  }
  return nn::store::OpenNoteUnhooked(hDB, noteID, rethNote);
}

} // namespace

STATUS nn::store::OpenNoteUnhooked(DBHANDLE hDB, NOTEID noteID, NOTEHANDLE* rethNote) {
  if (rethNote == nullptr) return nnstatus::kBadArgument;
  *rethNote = NULLHANDLE;
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  // With all special bits set, the rest of the ID names a note class and not a row. The lookup
  // overwrites noteID with the real ID, which the load below then uses.
  if ((noteID & NOTE_ID_SPECIAL) == NOTE_ID_SPECIAL) {
    s = NSFDbGetSpecialNoteID(hDB, static_cast<WORD>(SPECIAL_ID_NOTE | (noteID & NOTE_CLASS_ALL)),
                              &noteID);
    if (s != NOERROR) return s;
  }
  auto note = std::make_shared<Note>();
  {
    ReadSnapshot snapshot(*db);
    s = nn::store::LoadNote(db, noteID, note.get());
  }
  if (s != NOERROR) return s;
  note->hdb = hDB;
  // The note gets its handle only after a complete load. On any earlier return the caller is left
  // with NULLHANDLE and nothing to close.
  return nn::store::RegisterNote(std::move(note), rethNote);
}

namespace {

TIMEDATE Now() {
  TIMEDATE now;
  OSCurrentTIMEDATE(&now);
  return now;
}

// Records row as the owner of an object (see object_owners in nsf_store.h).
STATUS SetObjectOwner(const Database& db, long long objectId, long long row) {
  Stmt claim(db, "INSERT OR REPLACE INTO object_owners(id, owner) VALUES(?, ?)");
  claim.Bind(1, objectId).Bind(2, row);
  int rc = claim.Step();
  return rc == SQLITE_DONE ? NOERROR : SqlFailure(db, rc, "object claim");
}

// Makes the objects named by the note's $FILE items the note's own in its
// database: objects still in another database are copied over, objects
// another note owns are duplicated, unowned ones are claimed. Changed object
// IDs land in `renumbered` (item id -> object id); objects the note owned
// and no longer names are freed.
STATUS SettleObjects(const Note& note, long long row, std::map<BLOCK, DWORD>* renumbered,
                     std::map<DWORD, long long>* moved) {
  const Database& db = *note.db;
  // Compared by file and not by pointer, so two Database objects on the same file count as one and
  // their objects are not copied.
  bool foreign = note.objectDb && note.objectDb->file != db.file;
  // Object IDs in this database that the note will name once stored. It serves twice: to notice a
  // second item naming the same object, and to find the owned objects that are no longer named.
  std::set<long long> kept;
  for (const auto& item : note.items) {
    DWORD id = nn::store::FileObjectId(item->value);
    if (id == 0) continue;
    long long newId = id;
    if (nn::store::IsScratchObject(id) || foreign) {
      // Copied over from where it lives: the note's scratch object, or an
      // object of the database the note was read from.
      STATUS s = NOERROR;
      std::shared_ptr<const Database> from = note.objectDb;
      long long fromRow = id;
      if (nn::store::IsScratchObject(id)) {
        // A scratch ID counts only if this note owns it. ObjectHome then supplies the database and
        // the row to read from, which can differ from the ID in the item. Otherwise the item is
        // skipped and keeps its ID.
        from = note.ownedScratch.count(id) != 0 ? nn::store::ObjectHome(db, id, &fromRow, &s) : nullptr;
        if (s != NOERROR) return s;
        if (!from) {
          AddInLogMessageText("Note store: attachment object %u is none of this note's; left as it is", 0, id);
          continue;
        }
      }
      Stmt read(*from, "SELECT class, privs, data FROM objects WHERE id = ?");
      read.Bind(1, fromRow);
      int rc = nn::store::ConsumeObjectReadFailure() ? SQLITE_NOMEM : read.Step();
      if (rc == SQLITE_DONE) {
        AddInLogMessageText("Note store: attachment object %u of %s is missing", 0, id, from->file.c_str());
        continue;
      }
      // An object that is there but could not be read (no memory for it, an
      // I/O error) fails the update: a copy stored without it would have
      // lost the file for good.
      if (rc != SQLITE_ROW) {
        const std::string what = "read of attachment object " + std::to_string(id);
        return SqlFailure(*from, rc, what.c_str());
      }
      // Bound straight from the row: SQLite's own copy fails as a status,
      // where a copy of ours would throw.
      const void* data = sqlite3_column_blob(read.get(), 2);
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(read.get(), 2));
      // The owner column is always written as 0 here. Real ownership is kept in object_owners and
      // is recorded right after the insert.
      Stmt ins(db, "INSERT INTO objects(owner, class, privs, data) VALUES(0, ?, ?, ?)");
      ins.Bind(1, read.Int(0)).Bind(2, read.Int(1)).BindBlob(3, data, size);
      if ((rc = ins.Step()) != SQLITE_DONE) return SqlFailure(db, rc, "object copy");
      // Read before SetObjectOwner, whose own insert on this connection can change the last row
      // ID.
      newId = sqlite3_last_insert_rowid(db.sql);
      if ((s = SetObjectOwner(db, newId, row)) != NOERROR) return s;
      // Only scratch objects are noted in moved. NSFNoteUpdate publishes the list after the
      // commit, when the new rows are certain to exist.
      if (nn::store::IsScratchObject(id)) (*moved)[id] = newId;
    } else {
      // The left join tells three cases apart: no row means the object does not exist, 0 means it
      // exists but nobody owns it, and any other value is the owning note's row.
      Stmt owner(db, "SELECT coalesce(o.owner, 0) FROM objects AS b "
                     "LEFT JOIN object_owners AS o ON o.id = b.id WHERE b.id = ?");
      owner.Bind(1, id);
      int rc = owner.Step();
      if (rc == SQLITE_DONE) continue;  // a dangling ID stays as it is
      if (rc != SQLITE_ROW) return SqlFailure(db, rc, "object owner read");
      long long current = owner.Int(0);
      if (current == 0) {
        if (STATUS s = SetObjectOwner(db, id, row); s != NOERROR) return s;
      } else if (current != row || kept.count(id) != 0) {
        // Reached for another note's object and also for this note's own object when an earlier
        // item already named it. If two items name the unowned object 12, the first claims it; the
        // second then finds this row as owner and 12 in kept, and gets a copy under a new ID. Each
        // item so ends up with an object of its own.
        Stmt dup(db, "INSERT INTO objects(owner, class, privs, data) "
                     "SELECT 0, class, privs, data FROM objects WHERE id = ?");
        dup.Bind(1, id);
        if ((rc = dup.Step()) != SQLITE_DONE) return SqlFailure(db, rc, "object duplicate");
        newId = sqlite3_last_insert_rowid(db.sql);
        if (STATUS s = SetObjectOwner(db, newId, row); s != NOERROR) return s;
      }
    }
    kept.insert(newId);
    // The note itself is not touched, since the transaction can still fail. WriteItems uses the
    // map for the stored values, and NSFNoteUpdate applies it to the open note after the commit.
    if (newId != id) (*renumbered)[item->id] = static_cast<DWORD>(newId);
  }
  // Must follow the loop, because kept is complete only then. Run earlier, it would free objects
  // that later items still name.
  Stmt owned(db, "SELECT id FROM object_owners WHERE owner = ?");
  owned.Bind(1, row);
  std::vector<long long> drop;
  int rc;
  while ((rc = owned.Step()) == SQLITE_ROW) {
    // The IDs are collected first and freed after the query has ended, so rows are not removed
    // from a table while it is being read.
    if (kept.count(owned.Int(0)) == 0) drop.push_back(owned.Int(0));
  }
  if (rc != SQLITE_DONE) return SqlFailure(db, rc, "object list");
  for (long long id : drop) {
    if (STATUS s = nn::store::FreeObjectRow(db, id); s != NOERROR) return s;
  }
  return NOERROR;
}

// Replaces all stored items of the row instead of comparing them. It needs the map from
// SettleObjects, so it runs second, and it relies on the caller's transaction to keep the delete
// and the inserts together.
STATUS WriteItems(const Note& note, long long row, const std::map<BLOCK, DWORD>& renumbered) {
  const Database& db = *note.db;
  Stmt del(db, "DELETE FROM items WHERE note = ?");
  del.Bind(1, row);
  int rc = del.Step();
  if (rc != SQLITE_DONE) return SqlFailure(db, rc, "item delete");
  // Called at the point where the old items are deleted and the new ones not yet written, inside
  // the open transaction. A test can check here that a break leaves the old version in place.
  if (void (*hook)() = TheHooks().interrupt.load()) hook();
  long long ord = 0;
  for (const auto& item : note.items) {
    // A copy is patched with the new object ID, so the open note keeps its old IDs if a later
    // insert or the commit fails.
    std::vector<BYTE> value = item->value;
    auto re = renumbered.find(item->id);
    if (re != renumbered.end()) nn::store::SetFileObjectId(&value, re->second);
    Stmt ins(db, "INSERT INTO items(note, ord, name, flags, type, value) VALUES(?, ?, ?, ?, ?, ?)");
    ins.Bind(1, row).Bind(2, ord++).Bind(3, item->name).Bind(4, item->flags).Bind(5, item->Type());
    // The value starts with its two-byte type word. That goes into the type column, so the blob
    // holds only what follows: a 10-byte value stores 8 bytes.
    ins.BindBlob(6, value.data() + 2, value.size() - 2);
    if ((rc = ins.Step()) != SQLITE_DONE) return SqlFailure(db, rc, "item write");
  }
  return NOERROR;
}

} // namespace

namespace nn {
void FailNextItemAppends(DWORD count) {
  // Clears a pass count left over from FailItemAppendsAfter, which would otherwise let some
  // appends through before the first failure.
  TheHooks().passAppends = 0;
  TheHooks().failAppends = count;
}
void FailItemAppendsAfter(DWORD passing, DWORD count) {
  // The pass count is set before the fail count, so an append on another thread cannot meet the
  // failures first. With passing 2 and count 1, two appends succeed, the third fails and the
  // fourth succeeds.
  TheHooks().passAppends = passing;
  TheHooks().failAppends = count;
}
void FailNextNoteUpdates(DWORD count) { TheHooks().failUpdates = count; }
void SetNoteUpdateInterruptHook(void (*hook)()) { TheHooks().interrupt = hook; }
void SetNoteDeleteInterruptHook(void (*hook)()) { TheHooks().deleteInterrupt = hook; }
void FailNextNoteDeletes(DWORD count) { TheHooks().failDeletes = count; }
void FailNextNoteCopies(DWORD count) { TheHooks().failCopies = count; }
void FailNextObjectReads(DWORD count) { TheHooks().failObjectReads = count; }
void FailNoteOpen(NOTEID noteID, STATUS status) {
  Hooks& h = TheHooks();
  std::lock_guard<std::mutex> g(h.openLock);
  // NOERROR lifts the failure. Any other status stays in force for every open of that ID until
  // then; it is not used up like the counters.
  if (status == NOERROR) {
    h.failOpens.erase(noteID);
  } else {
    h.failOpens[noteID] = status;
  }
}
} // namespace nn

bool nn::store::ConsumeObjectReadFailure() {
  // SettleObjects asks this before stepping its read and treats true as SQLITE_NOMEM, so a test
  // goes through the same error path as a real lack of memory.
  if (!Consume(TheHooks().failObjectReads)) return false;
  AddInLogMessageText("Note store: read of an attachment object failed (test hook)", nnstatus::kNoMemory);
  return true;
}

bool nn::store::ConsumeItemAppendFailure() {
  Hooks& h = TheHooks();
  // Tested first so that appends do not use up the pass count while no failure is pending.
  if (h.failAppends.load() == 0) return false;
  if (Consume(h.passAppends)) return false;
  return Consume(h.failAppends);
}

// Creates the note in memory only; no row is written until NSFNoteUpdate. The originator ID is
// generated here, so the caller can read the UNID before the first store.
STATUS NSFNoteCreate(DBHANDLE hDB, NOTEHANDLE* rethNote) {
  if (rethNote == nullptr) return nnstatus::kBadArgument;
  *rethNote = NULLHANDLE;
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  auto note = std::make_shared<Note>();
  note->db = db;
  note->objectDb = db;
  note->hdb = hDB;
  NSFDbGenerateOID(hDB, &note->oid);
  return nn::store::RegisterNote(std::move(note), rethNote);
}

STATUS NSFNoteOpen(DBHANDLE hDB, NOTEID noteID, WORD, NOTEHANDLE* rethNote) {
  return OpenStored(hDB, noteID, rethNote);
}

STATUS NSFNoteOpenExt(DBHANDLE hDB, NOTEID noteID, DWORD, NOTEHANDLE* rethNote) {
  return OpenStored(hDB, noteID, rethNote);
}

STATUS NSFNoteOpenByUNID(DBHANDLE hDB, const UNID* unid, WORD flags, NOTEHANDLE* rethNote) {
  if (unid == nullptr || rethNote == nullptr) return nnstatus::kBadArgument;
  *rethNote = NULLHANDLE;
  NOTEID id = 0;
  STATUS s = NSFDbGetNoteInfoByUNID(hDB, unid, &id, nullptr, nullptr, nullptr);
  if (s != NOERROR) return s;
  // Lookup and open are two separate steps. If the note is deleted between them, the open reports
  // it.
  return OpenStored(hDB, id, rethNote);
}

STATUS NSFNoteClose(NOTEHANDLE hNote) { return nn::ReleaseHandle(hNote, nn::HandleKind::Note); }

// Stores the open note in one transaction: find its row, check for a conflict, write the row,
// settle the attachment objects, write the items, commit. The Note object is changed only after
// the commit succeeded, so a return on error leaves its IDs, sequence and items as they were.
STATUS NSFNoteUpdate(NOTEHANDLE hNote, WORD flags) {
  STATUS s;
  auto note = nn::store::LookupNote(hNote, &s);
  if (!note) return s;
  if (Consume(TheHooks().failUpdates)) {
    AddInLogMessageText("Note store: note update failed (test hook)", 0);
    return nnstatus::kGeneralFailure;
  }
  const Database& db = *note->db;
  nn::store::Transaction tx(db);
  if (tx.status() != NOERROR) return tx.status();

  NOTEID id = note->id;
  // Without an ID the note is looked up by UNID, so a note already stored under that UNID is
  // updated. If the ID is still 0 afterwards, the code below inserts a new row.
  if (id == 0) {
    s = nn::store::FindNoteByUnid(db, nn::store::UnidOfOid(note->oid), &id);
    if (s != NOERROR) return s;
  }
  TIMEDATE now = Now();
  DWORD sequence = note->oid.Sequence;
  // Kept in a local until the commit. An update writes the known value back, and only an insert
  // replaces it with the current time.
  TIMEDATE added = note->added;
  int rc;
  if (id != 0) {
    Stmt cur(db, "SELECT seq, unid FROM notes WHERE id = ?");
    cur.Bind(1, nn::store::RowFromNoteId(id));
    rc = cur.Step();
    if (rc == SQLITE_DONE) return nnstatus::kNotFound;  // deleted meanwhile
    if (rc != SQLITE_ROW) return SqlFailure(db, rc, "note read");
    // The sequence number now in the file. It is compared only if the note was read from this same
    // row and file, since otherwise there is no earlier version to compare with. Read at 5 and now
    // 6 means someone else stored in between, which is a conflict unless UPDATE_FORCE is set.
    const DWORD stored = static_cast<DWORD>(cur.Int(0));
    // Storing over another writer's version would lose its changes
    // silently; only a caller that means to replace it forces.
    if ((flags & UPDATE_FORCE) == 0 && note->readRow == nn::store::RowFromNoteId(id) &&
        note->readFile == db.file && stored != note->readSequence) {
      AddInLogMessageText("Note store: note 0x%X of %s was changed by another writer since it was opened "
                          "(sequence %u, now %u); not stored",
                          nnstatus::kNoteConflict, id, db.file.c_str(), note->readSequence, stored);
      return nnstatus::kNoteConflict;
    }
    // The new number must lie above both versions. A forced store of a note at 5 over a stored 6
    // takes 6 here and becomes 7 below, so other holders of version 6 can still notice the change.
    sequence = std::max<DWORD>(sequence, stored);
  } else {
    added = now;
  }
  ++sequence;
  std::string unid = nn::store::UnidText(nn::store::UnidOfOid(note->oid));
  // The class bits and the default flag go into separate columns; ReadNoteInfo puts them together
  // again.
  WORD noteClass = note->noteClass & NOTE_CLASS_ALL;
  bool isDefault = (note->noteClass & NOTE_CLASS_DEFAULT) != 0;
  // Both statements use the same numbered parameters, so one set of binds serves either. ?5 and ?6
  // appear twice, which makes the sequence time and the modified time equal. ?9 exists only in the
  // UPDATE and is bound only for it.
  Stmt up(db, id != 0 ? "UPDATE notes SET unid = ?1, class = ?2, isdefault = ?3, seq = ?4, "
                        "seqtime0 = ?5, seqtime1 = ?6, mod0 = ?5, mod1 = ?6, added0 = ?7, "
                        "added1 = ?8 WHERE id = ?9"
                      : "INSERT INTO notes(unid, class, isdefault, seq, seqtime0, seqtime1, "
                        "mod0, mod1, added0, added1) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?5, ?6, ?7, ?8)");
  up.Bind(1, unid).Bind(2, noteClass).Bind(3, isDefault).Bind(4, sequence);
  up.Bind(5, now.Innards[0]).Bind(6, now.Innards[1]).Bind(7, added.Innards[0]).Bind(8, added.Innards[1]);
  if (id != 0) up.Bind(9, nn::store::RowFromNoteId(id));
  if ((rc = up.Step()) != SQLITE_DONE) {
    // The low byte is the primary result code, so extended codes match too: 2067, a unique
    // violation, masked with 0xFF gives 19, which is SQLITE_CONSTRAINT.
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) {
      AddInLogMessageText("Note store: UNID %s is already used by another note of %s", 0,
                          unid.c_str(), db.file.c_str());
      return nnstatus::kGeneralFailure;
    }
    return SqlFailure(db, rc, "note write");
  }
  // The last row ID has to be taken now. SettleObjects inserts objects on the same connection and
  // would change it.
  long long row = id != 0 ? nn::store::RowFromNoteId(id) : sqlite3_last_insert_rowid(db.sql);
  // Keeps at most one default note per class: storing this one as default clears the mark on every
  // other note of the class, in the same transaction.
  if (isDefault) {
    Stmt clear(db, "UPDATE notes SET isdefault = 0 WHERE class = ? AND id <> ?");
    clear.Bind(1, noteClass).Bind(2, row);
    if ((rc = clear.Step()) != SQLITE_DONE) return SqlFailure(db, rc, "default note");
  }
  std::map<BLOCK, DWORD> renumbered;
  std::map<DWORD, long long> moved;
  s = SettleObjects(*note, row, &renumbered, &moved);
  // The items go second because their values need the object IDs that SettleObjects has just
  // assigned.
  if (s == NOERROR) s = WriteItems(*note, row, renumbered);
  if (s == NOERROR) s = tx.Commit();
  if (s != NOERROR) return s;

  // Stored: the open note now mirrors the file.
  note->id = nn::store::NoteIdFromRow(row);
  note->oid.Sequence = sequence;
  note->oid.SequenceTime = now;
  note->modified = now;
  note->added = added;
  note->readFile = db.file;
  note->readRow = row;
  // Makes the stored version the new base for the conflict check. Without it the next update
  // through this handle would take its own store for another writer's.
  note->readSequence = sequence;
  // The objects copied over now live in the note's own database. With the old objectDb the next
  // update would look up their new IDs in the wrong file.
  note->objectDb = note->db;
  for (const auto& [itemId, objectId] : renumbered) {
    if (auto* item = note->FindItem(itemId)) nn::store::SetFileObjectId(&item->value, objectId);
  }
  // The database holds copies of those the note still names now.
  nn::store::RecordMovedObjects(db.file, moved);
  // Freed only after the commit, so a failed update still has the attachment contents for another
  // try. The move is recorded first, while the scratch IDs still exist.
  nn::store::FreeScratchObjectsOf(std::vector<DWORD>(note->ownedScratch.begin(), note->ownedScratch.end()));
  note->ownedScratch.clear();
  return NOERROR;
}

namespace {

// Removes a stored note with its items and objects in one transaction;
// with onlySequence set, only while the stored sequence number equals
// sequence (*deleted tells whether it went).
STATUS DeleteStoredNote(DBHANDLE hDB, NOTEID noteID, bool onlySequence, DWORD sequence, bool* deleted) {
  *deleted = false;
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (Consume(TheHooks().failDeletes)) {
    AddInLogMessageText("Note store: note delete failed (test hook)", 0);
    return nnstatus::kGeneralFailure;
  }
  // Stored notes have nonzero IDs that are multiples of 4, so 0 or 6 cannot name one and is
  // answered without a query.
  if (noteID == 0 || noteID % 4 != 0) return nnstatus::kNotFound;
  // Runs before the transaction begins, so a test can change the note here. The sequence check
  // below reads inside the transaction and sees that change.
  if (void (*hook)() = TheHooks().deleteInterrupt.load()) hook();
  long long row = nn::store::RowFromNoteId(noteID);
  nn::store::Transaction tx(*db);
  if (tx.status() != NOERROR) return tx.status();
  // Check and delete share one transaction, so no other writer can store in between unnoticed. If
  // 3 is expected and 4 is stored, the note stays and the result is NOERROR with *deleted false; a
  // missing row gives kNotFound.
  if (onlySequence) {
    Stmt cur(*db, "SELECT seq FROM notes WHERE id = ?");
    cur.Bind(1, row);
    int rc = cur.Step();
    if (rc == SQLITE_DONE) return nnstatus::kNotFound;
    if (rc != SQLITE_ROW) return SqlFailure(*db, rc, "note delete");
    if (static_cast<DWORD>(cur.Int(0)) != sequence) return NOERROR;
  }
  Stmt del(*db, "DELETE FROM notes WHERE id = ?");
  del.Bind(1, row);
  int rc = del.Step();
  if (rc != SQLITE_DONE) return SqlFailure(*db, rc, "note delete");
  // A DELETE that matches nothing still succeeds in SQL, so the row count tells whether the note
  // existed. It must be read before the next statement replaces it.
  if (sqlite3_changes(db->sql) == 0) return nnstatus::kNotFound;
  // The order matters: the objects are found through object_owners, so that table is cleared last.
  // The other way round the subquery would find nothing and the objects would stay behind.
  for (const char* sql : {"DELETE FROM items WHERE note = ?",
                          "DELETE FROM objects WHERE id IN (SELECT id FROM object_owners WHERE owner = ?)",
                          "DELETE FROM object_owners WHERE owner = ?"}) {
    Stmt q(*db, sql);
    q.Bind(1, row);
    if ((rc = q.Step()) != SQLITE_DONE) return SqlFailure(*db, rc, "note delete");
  }
  // Success is reported through *deleted only after the commit, since a failed commit leaves the
  // note in place.
  s = tx.Commit();
  *deleted = s == NOERROR;
  return s;
}

} // namespace

STATUS NSFNoteDelete(DBHANDLE hDB, NOTEID noteID, WORD) {
  bool deleted = false;
  return DeleteStoredNote(hDB, noteID, false, 0, &deleted);
}

STATUS nn::DeleteNoteIfSequence(DBHANDLE hDB, NOTEID noteID, DWORD sequence, bool* deleted) {
  bool ignored = false;
  // The caller may pass null for deleted, but then cannot tell a removed note from one kept
  // because of another sequence number.
  return DeleteStoredNote(hDB, noteID, true, sequence, deleted ? deleted : &ignored);
}

// Makes a second open note in memory and writes nothing. ID and read state are copied too, so both
// notes stand for the same stored row. If both were read at sequence 5 and one is stored as 6, an
// unforced update of the other reports a conflict.
STATUS NSFNoteCopy(NOTEHANDLE hSrc, NOTEHANDLE* rethDst) {
  if (rethDst == nullptr) return nnstatus::kBadArgument;
  *rethDst = NULLHANDLE;
  STATUS s;
  auto src = nn::store::LookupNote(hSrc, &s);
  if (!src) return s;
  auto copy = std::make_shared<Note>();
  copy->db = src->db;
  copy->objectDb = src->objectDb;
  copy->hdb = src->hdb;
  copy->id = src->id;
  copy->oid = src->oid;
  copy->noteClass = src->noteClass;
  copy->flags = src->flags;
  copy->modified = src->modified;
  copy->added = src->added;
  copy->readFile = src->readFile;
  copy->readRow = src->readRow;
  copy->readSequence = src->readSequence;
  for (const auto& item : src->items) copy->AddItem(item->flags, item->name, item->value);
  // Scratch objects belong to one note each: the copy gets copies of the
  // source's, and owns nothing else.
  copy->ownedScratch.clear();
  for (const auto& item : copy->items) {
    const DWORD id = nn::store::FileObjectId(item->value);
    // Only the source's scratch objects are duplicated here. IDs of stored objects stay shared,
    // and SettleObjects gives the copy its own if it is stored as a different note.
    if (src->ownedScratch.count(id) == 0) continue;
    DWORD fresh = 0;
    if ((s = nn::store::CopyScratchObject(id, &fresh)) != NOERROR) return s;
    nn::store::SetFileObjectId(&item->value, fresh);
    copy->ownedScratch.insert(fresh);
  }
  return nn::store::RegisterNote(std::move(copy), rethDst);
}

// Copies a stored note into another database under the same UNID. It works through an in-memory
// copy that is pointed at the target and then stored like a new note. *retNoteID stays 0 unless
// the update succeeds.
STATUS NSFDbCopyNote(DBHANDLE hSrcDB, const DBID*, const DBID*, NOTEID srcNoteID, DBHANDLE hDstDB, const DBID*,
                     const DBID*, WORD, NOTEID* retNoteID) {
  if (retNoteID != nullptr) *retNoteID = 0;
  STATUS s;
  // The second lookup runs only if the first succeeded, so s holds the status of the handle that
  // failed.
  if (!nn::store::LookupDb(hSrcDB, &s) || !nn::store::LookupDb(hDstDB, &s)) return s;
  if (Consume(TheHooks().failCopies)) {
    AddInLogMessageText("Note store: note copy failed (test hook)", 0);
    return nnstatus::kGeneralFailure;
  }
  NOTEHANDLE source = NULLHANDLE;
  if ((s = OpenStored(hSrcDB, srcNoteID, &source)) != NOERROR) return s;
  NOTEHANDLE copy = NULLHANDLE;
  s = NSFNoteCopy(source, &copy);
  // The source can be closed at once: the copy has its own items and scratch objects and holds its
  // own reference to the source database.
  NSFNoteClose(source);
  if (s != NOERROR) return s;
  ORIGINATORID oid{};
  NSFNoteGetInfo(copy, _NOTE_OID, &oid);
  const UNID unid = nn::store::UnidOfOid(oid);
  NOTEID live = 0;
  // Needed because the update below, given ID 0, would find a target note with this UNID and
  // replace it. The caller gets kNoteExists instead, and the target stays unchanged.
  if (NSFDbGetNoteInfoByUNID(hDstDB, &unid, &live, nullptr, nullptr, nullptr) == NOERROR && live != 0) {
    AddInLogMessageText("Note store: the target already holds note %s", nnstatus::kNoteExists,
                        nn::store::UnidText(unid).c_str());
    NSFNoteClose(copy);
    return nnstatus::kNoteExists;
  }
  // A new note of the target: the update stores it under the same UNID and
  // copies its attachment objects over from the source file.
  const NOTEID none = 0;
  // Switches db but leaves objectDb on the source. This difference makes SettleObjects treat the
  // attachment objects as foreign and copy their contents.
  NSFNoteSetInfo(copy, _NOTE_DB, &hDstDB);
  // The source's ID could belong to an unrelated note in the target. With 0 the update goes by
  // UNID and inserts a new row.
  NSFNoteSetInfo(copy, _NOTE_ID, &none);
  s = NSFNoteUpdate(copy, 0);
  if (s == NOERROR && retNoteID != nullptr) NSFNoteGetInfo(copy, _NOTE_ID, retNoteID);
  NSFNoteClose(copy);
  return s;
}

// There is no status to return: with an unknown handle, a null pointer or an unknown type the
// caller's variable is left untouched. It should hold a default beforehand, as oid does in
// NSFDbCopyNote. The variable must have the type that goes with the code, since the pointer is
// cast unchecked.
void NSFNoteGetInfo(NOTEHANDLE hNote, WORD type, void* value) {
  auto note = nn::store::LookupNote(hNote, nullptr);
  if (!note || value == nullptr) return;
  switch (type) {
    case _NOTE_DB: *static_cast<DBHANDLE*>(value) = note->hdb; break;
    case _NOTE_ID: *static_cast<NOTEID*>(value) = note->id; break;
    case _NOTE_OID: *static_cast<ORIGINATORID*>(value) = note->oid; break;
    case _NOTE_CLASS: *static_cast<WORD*>(value) = note->noteClass; break;
    // No separate access time is kept, so both codes answer with the modified time.
    case _NOTE_MODIFIED:
    case _NOTE_ACCESSED: *static_cast<TIMEDATE*>(value) = note->modified; break;
    case _NOTE_FLAGS: *static_cast<WORD*>(value) = note->flags; break;
    case _NOTE_ADDED_TO_FILE: *static_cast<TIMEDATE*>(value) = note->added; break;
    default: break;
  }
}

// Changes only the open note; the file follows with NSFNoteUpdate. The accessed and added times
// cannot be set here and are ignored.
void NSFNoteSetInfo(NOTEHANDLE hNote, WORD type, const void* value) {
  auto note = nn::store::LookupNote(hNote, nullptr);
  if (!note || value == nullptr) return;
  switch (type) {
    case _NOTE_DB: {
      DBHANDLE hDB = *static_cast<const DBHANDLE*>(value);
      // An unknown database handle leaves the note where it was. objectDb is not changed, because
      // the object IDs in the items still refer to the old database.
      if (auto db = nn::store::LookupDb(hDB, nullptr)) {
        note->db = std::move(db);
        note->hdb = hDB;
      }
      break;
    }
    // readRow stays as it was, so after a change of ID an update is not checked against the
    // version that was read.
    case _NOTE_ID: note->id = *static_cast<const NOTEID*>(value); break;
    case _NOTE_OID: note->oid = *static_cast<const ORIGINATORID*>(value); break;
    case _NOTE_CLASS: note->noteClass = *static_cast<const WORD*>(value); break;
    case _NOTE_MODIFIED: note->modified = *static_cast<const TIMEDATE*>(value); break;
    case _NOTE_FLAGS: note->flags = *static_cast<const WORD*>(value); break;
    default: break;
  }
}

namespace {

// Fills the out arguments from a row of "SELECT id, unid, class, isdefault,
// seq, seqtime0, seqtime1, mod0, mod1 FROM notes ...".
STATUS ReadNoteInfo(const Database& db, Stmt& q, const char* what, NOTEID* retNoteID, ORIGINATORID* retOID,
                    TIMEDATE* retModified, WORD* retClass) {
  // Steps the query once and reads the columns by position, so both callers must keep the column
  // order given above. Each out argument may be null.
  int rc = q.Step();
  if (rc == SQLITE_DONE) return nnstatus::kNotFound;
  if (rc != SQLITE_ROW) return SqlFailure(db, rc, what);
  if (retNoteID) *retNoteID = nn::store::NoteIdFromRow(q.Int(0));
  if (retClass) *retClass = static_cast<WORD>(q.Int(2) | (q.Int(3) ? NOTE_CLASS_DEFAULT : 0));
  if (retOID) {
    UNID unid{};
    // A stored UNID that does not parse is reported as a corrupt database. The note ID and class
    // may already be filled in by then, so callers must go by the status.
    if (!TextToUnid(q.Text(1).c_str(), &unid)) return SqlFailure(db, SQLITE_CORRUPT, what);
    retOID->File = unid.File;
    retOID->Note = unid.Note;
    retOID->Sequence = static_cast<DWORD>(q.Int(4));
    retOID->SequenceTime = {{static_cast<DWORD>(q.Int(5)), static_cast<DWORD>(q.Int(6))}};
  }
  if (retModified) *retModified = {{static_cast<DWORD>(q.Int(7)), static_cast<DWORD>(q.Int(8))}};
  return NOERROR;
}

} // namespace

STATUS NSFDbGetNoteInfoByUNID(DBHANDLE hDB, const UNID* unid, NOTEID* retNoteID,
                              ORIGINATORID* retOID, TIMEDATE* retModified, WORD* retClass) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (unid == nullptr) return nnstatus::kBadArgument;
  Stmt q(*db, "SELECT id, unid, class, isdefault, seq, seqtime0, seqtime1, mod0, mod1 FROM notes WHERE unid = ?");
  // Uses the same text form that NSFNoteUpdate writes to the column; the match depends on the two
  // being identical.
  q.Bind(1, nn::store::UnidText(*unid));
  return ReadNoteInfo(*db, q, "note lookup by UNID", retNoteID, retOID, retModified, retClass);
}

STATUS NSFDbGetNoteInfo(DBHANDLE hDB, NOTEID noteID, ORIGINATORID* retOID, TIMEDATE* retModified,
                        WORD* retClass) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  // The same rule as for deleting: stored IDs are nonzero multiples of 4. Special IDs are not
  // translated here, unlike in OpenNoteUnhooked.
  if (noteID == 0 || noteID % 4 != 0) return nnstatus::kNotFound;
  Stmt q(*db, "SELECT id, unid, class, isdefault, seq, seqtime0, seqtime1, mod0, mod1 FROM notes WHERE id = ?");
  q.Bind(1, nn::store::RowFromNoteId(noteID));
  return ReadNoteInfo(*db, q, "note lookup by note ID", nullptr, retOID, retModified, retClass);
}

BOOL NSFNoteIsSignedOrSealed(NOTEHANDLE hNote, BOOL* retSigned, BOOL* retSealed) {
  // The stand-in has no cryptography: the items alone say it. A closed or
  // unknown handle has none.
  BOOL isSigned = NSFItemIsPresent(hNote, "$Signature", MAXWORD);
  // Either of the two items is enough for the note to count as sealed.
  BOOL isSealed = NSFItemIsPresent(hNote, "$Seal", MAXWORD) || NSFItemIsPresent(hNote, "$SealData", MAXWORD);
  if (retSigned) *retSigned = isSigned;
  if (retSealed) *retSealed = isSealed;
  return isSigned || isSealed;
}

// Only checks the handle: an open note gives NOERROR and its items stay as they are, and otherwise
// the lookup's status is returned.
STATUS NSFNoteDecrypt(NOTEHANDLE hNote, WORD, void*) {
  STATUS s;
  return nn::store::LookupNote(hNote, &s) ? NOERROR : s;
}
