// The note store's shared pieces: handle lookups, value blocks, the SQLite
// statement and transaction helpers and reading a stored note.
#include "nsf_store.h"

#include "nnotes/log.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <cerrno>
#include <cstring>

namespace nn::store {

namespace {
// Bounds of a database's idle statements: the store uses a few dozen texts,
// and as many copies of one as threads use it at once.
constexpr std::size_t kMaxIdleStatements = 256;
constexpr std::size_t kMaxIdleCopies = 8;
} // namespace

// The idle statements are finalized before the close. sqlite3_close_v2 also accepts statements
// still in use and puts off the real close until they are finalized.
Database::~Database() {
  for (auto& [text, stmts] : idle) {
    for (sqlite3_stmt* stmt : stmts) sqlite3_finalize(stmt);
  }
  if (sql != nullptr) sqlite3_close_v2(sql);
}

// The note owns the item. The pointer survives additions to the note, because the vector holds
// pointers to items and not the items themselves.
Item* Note::FindItem(BLOCK itemId) const {
  const long i = IndexOf(itemId);
  return i < 0 ? nullptr : items[static_cast<std::size_t>(i)].get();
}

// The map from id to index is only a cache: a hit counts if the item at that index still has the
// id, otherwise the map is rebuilt from items. With ids 1, 2, 3 and the first removed, id 3 is
// still recorded at index 2, beyond the new size, and the rebuild finds it at 1.
long Note::IndexOf(BLOCK id) const {
  std::lock_guard<std::mutex> hold(placeLock);
  const auto at = [&]() -> long {
    const auto found = place.find(id);
    if (found == place.end() || found->second >= items.size() || items[found->second]->id != id) return -1;
    return static_cast<long>(found->second);
  };
  if (const long i = at(); i >= 0) return i;
  // An id that is not in the note also comes this way, so each failed lookup costs a full rebuild
  // before the -1.
  place.clear();
  for (std::size_t i = 0; i < items.size(); ++i) place.emplace(items[i]->id, i);
  return at();
}

// An empty name matches any item, and case is ignored. To walk all items of one name, pass the
// last index plus one as from.
long Note::FindByName(std::string_view name, std::size_t from) const {
  for (std::size_t i = from; i < items.size(); ++i) {
    if (name.empty() || EqualsNoCase(items[i]->name, name)) return static_cast<long>(i);
  }
  return -1;
}

// Scratch objects still listed as the note's own go away with it. Whoever hands such an object on
// must take it out of ownedScratch first, or it is freed here.
Note::~Note() { FreeScratchObjectsOf(std::vector<DWORD>(ownedScratch.begin(), ownedScratch.end())); }

Item* Note::AddItem(WORD itemFlags, std::string_view name, std::vector<BYTE> value) {
  // The object ID must be read before value is moved into the item below.
  if (DWORD object = FileObjectId(value); IsScratchObject(object)) ownedScratch.insert(object);
  auto item = std::make_unique<Item>();
  item->id = nextItemId++;
  item->flags = itemFlags;
  item->name = std::string(name);
  item->value = std::move(value);
  items.push_back(std::move(item));
  std::lock_guard<std::mutex> hold(placeLock);
  place.emplace(items.back()->id, items.size() - 1);
  return items.back().get();
}

std::shared_ptr<Database> LookupDb(DBHANDLE h, STATUS* status) {
  return LookupHandleAs<Database>(h, HandleKind::Database, status);
}

// The shared pointer returned keeps the note alive while the caller works with it, even if the
// handle is closed meanwhile.
std::shared_ptr<Note> LookupNote(NOTEHANDLE h, STATUS* status) {
  return LookupHandleAs<Note>(h, HandleKind::Note, status);
}

STATUS RegisterNote(std::shared_ptr<Note> note, NOTEHANDLE* out) {
  // The move below empties note, so the raw pointer is kept to store the new handle in self; that
  // happens only on success.
  Note* raw = note.get();
  STATUS s = RegisterHandle(HandleKind::Note, std::move(note), out);
  if (s == NOERROR) raw->self = *out;
  return s;
}

// SQLite maps its shared-memory index with mmap; under an address-space
// limit that fails with ENOMEM, and SQLite calls it a disk I/O error. It is
// memory that ran out, not the disk.
static bool OutOfMemory(const Database& db, int rc) {
  const int extended = db.sql != nullptr ? sqlite3_extended_errcode(db.sql) : rc;
  // The low byte of an SQLite code is its primary code. SQLITE_IOERR_NOMEM has SQLITE_IOERR there,
  // so the mask alone would miss it.
  if ((rc & 0xFF) == SQLITE_NOMEM || rc == SQLITE_IOERR_NOMEM || extended == SQLITE_IOERR_NOMEM) return true;
  return extended == SQLITE_IOERR_SHMMAP && db.sql != nullptr && sqlite3_system_errno(db.sql) == ENOMEM;
}

// Logs the failure and turns it into a status. Call it before anything else runs on the
// connection, since the message and the extended code are those of the last call.
STATUS SqlFailure(const Database& db, int rc, const char* what) {
  // Must come before the I/O test below, because some memory failures arrive as SQLITE_IOERR.
  if (OutOfMemory(db, rc)) {
    AddInLogMessageText("Note store: %s failed on %s: out of memory", 0, what, db.file.c_str());
    return nnstatus::kNoMemory;
  }
  AddInLogMessageText("Note store: %s failed on %s: %s", 0, what, db.file.c_str(),
                      db.sql ? sqlite3_errmsg(db.sql) : sqlite3_errstr(rc));
  int primary = rc & 0xFF;
  if (primary == SQLITE_IOERR || primary == SQLITE_BUSY || primary == SQLITE_LOCKED ||
      primary == SQLITE_FULL || primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) {
    return nnstatus::kFileIo;
  }
  return nnstatus::kGeneralFailure;
}

// Takes an idle statement with the same text, or prepares one. It leaves the pool while in use, so
// two Stmt objects never share it. A failed prepare is kept in rc_ and comes back from Step, so
// callers check only there. The database must outlive the Stmt.
Stmt::Stmt(const Database& db, const char* sql) : db_(&db) {
  {
    std::lock_guard<std::mutex> g(db.idleLock);
    auto it = db.idle.find(std::string_view(sql));
    if (it != db.idle.end() && !it->second.empty()) {
      stmt_ = it->second.back();
      it->second.pop_back();
      --db.idleCount;
      return;
    }
  }
  // Runs outside idleLock, so other threads can use the pool while SQLite parses.
  rc_ = sqlite3_prepare_v3(db.sql, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
}

Stmt::~Stmt() {
  if (stmt_ == nullptr) return;
  // Reset ends the statement's read, so a kept statement never pins an old
  // snapshot: the next use sees what other connections wrote meanwhile.
  sqlite3_reset(stmt_);
  // A reset keeps the bound values; without this the next user of the statement would inherit
  // them.
  sqlite3_clear_bindings(stmt_);
  {
    std::lock_guard<std::mutex> g(db_->idleLock);
    const char* text = sqlite3_sql(stmt_);
    if (text != nullptr && db_->idleCount < kMaxIdleStatements) {
      auto it = db_->idle.find(std::string_view(text));
      if (it == db_->idle.end()) it = db_->idle.emplace(text, std::vector<sqlite3_stmt*>()).first;
      // The copies are limited per text and the statements in total; one over either limit is
      // finalized at the end.
      if (it->second.size() < kMaxIdleCopies) {
        it->second.push_back(stmt_);
        ++db_->idleCount;
        return;
      }
    }
  }
  sqlite3_finalize(stmt_);
}

Stmt& Stmt::Bind(int i, long long v) {
  // The first error sticks: later binds are skipped and Step returns it, so calls can be chained
  // unchecked.
  if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, i, v);
  return *this;
}

Stmt& Stmt::Bind(int i, std::string_view text) {
  if (rc_ == SQLITE_OK) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once. Callers rely on it, as with Bind(1,
    // UnidText(unid)), whose string is gone before Step.
    rc_ = sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT);
  }
  return *this;
}

Stmt& Stmt::BindBlob(int i, const void* data, std::size_t size) {
  static const BYTE kEmpty = 0;
  if (rc_ == SQLITE_OK) {
    // SQLite binds NULL for a null pointer, so an empty value passes the address of a dummy byte
    // and is stored as an empty blob.
    rc_ = sqlite3_bind_blob64(stmt_, i, size ? data : &kEmpty, size, SQLITE_TRANSIENT);
  }
  return *this;
}

int Stmt::Step() {
  if (rc_ != SQLITE_OK) return rc_;
  // The result is not kept in rc_, so Step can be called again after each row.
  return sqlite3_step(stmt_);
}

long long Stmt::Int(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string Stmt::Text(int col) const {
  // The text is fetched before its size, because fetching may convert the value and change its
  // length. The copy is needed as the pointer dies with the next step. NULL gives an empty string.
  const unsigned char* t = sqlite3_column_text(stmt_, col);
  return t ? std::string(reinterpret_cast<const char*>(t),
                         static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
           : std::string();
}

std::vector<BYTE> Stmt::Blob(int col) const {
  const BYTE* p = static_cast<const BYTE*>(sqlite3_column_blob(stmt_, col));
  int n = sqlite3_column_bytes(stmt_, col);
  return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
}

STATUS Exec(const Database& db, const char* sql, const char* what) {
  int rc = sqlite3_exec(db.sql, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? NOERROR : SqlFailure(db, rc, what);
}

STATUS CheckCallerTransaction(const Database& db) {
  // Autocommit being on means that no transaction is open: SQLite has rolled the caller's back by
  // itself. Going on would make a savepoint start a transaction of its own, whose release commits
  // apart from the caller's lost writes.
  if (!db.callerTransaction || sqlite3_get_autocommit(db.sql) == 0) return NOERROR;
  AddInLogMessageText("Note store: the transaction on %s was rolled back after a failed write", 0,
                      db.file.c_str());
  return nnstatus::kFileIo;
}

// Inside a caller's transaction this is a savepoint, since SQLite does not nest BEGIN. Otherwise
// BEGIN IMMEDIATE takes the write lock now, so a conflict shows here and not halfway through the
// writes.
Transaction::Transaction(const Database& db) : db_(db), nested_(db.callerTransaction) {
  if (nested_) {
    status_ = CheckCallerTransaction(db_);
    if (status_ == NOERROR) status_ = Exec(db_, "SAVEPOINT nn_write", "begin transaction");
  } else {
    status_ = Exec(db_, "BEGIN IMMEDIATE", "begin transaction");
  }
  open_ = status_ == NOERROR;
}

// Undoes whatever was not committed, so a method can return early on an error. After a successful
// Commit or a failed begin there is nothing to do.
Transaction::~Transaction() {
  if (!open_) return;
  if (!nested_) {
    sqlite3_exec(db_.sql, "ROLLBACK", nullptr, nullptr, nullptr);
    return;
  }
  // A failed write may have ended the caller's transaction already: then
  // there is no savepoint left to go back to.
  if (sqlite3_get_autocommit(db_.sql) == 0) {
    // ROLLBACK TO leaves the savepoint in place, so it must be released as well.
    sqlite3_exec(db_.sql, "ROLLBACK TO nn_write; RELEASE nn_write", nullptr, nullptr, nullptr);
  }
}

// A failed begin is returned here again. A failed commit leaves open_ set, and the destructor then
// rolls back. When nested, the writes become durable only with the caller's own commit.
STATUS Transaction::Commit() {
  if (!open_) return status_;
  if (nested_) {
    status_ = CheckCallerTransaction(db_);
    if (status_ == NOERROR) status_ = Exec(db_, "RELEASE nn_write", "commit");
  } else {
    status_ = Exec(db_, "COMMIT", "commit");
  }
  if (status_ == NOERROR) open_ = false;
  return status_;
}

std::string UnidText(const UNID& unid) {
  char text[UNID_TEXT_SIZE];
  UnidToText(&unid, text);
  return text;
}

UNID UnidOfOid(const ORIGINATORID& oid) {
  UNID unid;
  unid.File = oid.File;
  unid.Note = oid.Note;
  return unid;
}

std::vector<BYTE> MakeValue(WORD type, const void* data, std::size_t length) {
  // Built from the bytes rather than zero-filled and then overwritten.
  std::vector<BYTE> value(2);
  value.reserve(2 + length);
  PutWord(value.data(), type);
  const auto* bytes = static_cast<const BYTE*>(data);
  // With a length of 0 data may be null, as for an empty blob read by LoadNote.
  if (length != 0) value.insert(value.end(), bytes, bytes + length);
  return value;
}

std::string_view NameArg(const char* name, WORD nameLength) {
  if (name == nullptr) return {};
  // 0xFFFF marks a NUL-terminated name; with another length no terminator is needed.
  if (nameLength == 0xFFFF) return std::string_view(name);
  return std::string_view(name, nameLength);
}

// $FILE value: type word, then FILEOBJECT whose object ID (RRV) follows
// the object type word.
constexpr std::size_t kRrvOffset = 2 + 2;

// Returns 0 for a value that is not an object or is shorter than 8 bytes: type word, object type
// word, then the four-byte ID at offset 4.
DWORD FileObjectId(const std::vector<BYTE>& value) {
  if (value.size() < kRrvOffset + 4 || GetWord(value.data()) != TYPE_OBJECT) return 0;
  return GetDword(value.data() + kRrvOffset);
}

void SetFileObjectId(std::vector<BYTE>* value, DWORD id) {
  // Only the size is tested, so the caller must know that the value is an object.
  if (value->size() < kRrvOffset + 4) return;
  PutDword(value->data() + kRrvOffset, id);
}

// A missing note is not an error: the status is NOERROR and the id stays 0.
STATUS FindNoteByUnid(const Database& db, const UNID& unid, NOTEID* id) {
  *id = 0;
  Stmt q(db, "SELECT id FROM notes WHERE unid = ?");
  q.Bind(1, UnidText(unid));
  int rc = q.Step();
  if (rc == SQLITE_ROW) *id = NoteIdFromRow(q.Int(0));
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return NOERROR;
  return SqlFailure(db, rc, "note lookup by UNID");
}

// Valid note IDs are non-zero multiples of 4. If reading the items fails, the note is already
// partly filled and must not be used.
STATUS LoadNote(const std::shared_ptr<Database>& db, NOTEID id, Note* note) {
  if (id == 0 || id % 4 != 0) return nnstatus::kNotFound;
  Stmt q(*db, "SELECT unid, class, isdefault, seq, seqtime0, seqtime1, mod0, mod1, "
              "added0, added1 FROM notes WHERE id = ?");
  q.Bind(1, RowFromNoteId(id));
  int rc = q.Step();
  if (rc == SQLITE_DONE) return nnstatus::kNotFound;
  if (rc != SQLITE_ROW) return SqlFailure(*db, rc, "note read");
  UNID unid{};
  if (!TextToUnid(q.Text(0).c_str(), &unid)) {
    AddInLogMessageText("Note store: note 0x%X of %s has a malformed UNID", 0, id,
                        db->file.c_str());
    return nnstatus::kGeneralFailure;
  }
  note->db = db;
  note->objectDb = db;
  note->id = id;
  note->oid.File = unid.File;
  note->oid.Note = unid.Note;
  note->noteClass = static_cast<WORD>(q.Int(1) | (q.Int(2) ? NOTE_CLASS_DEFAULT : 0));
  note->oid.Sequence = static_cast<DWORD>(q.Int(3));
  note->oid.SequenceTime = {{static_cast<DWORD>(q.Int(4)), static_cast<DWORD>(q.Int(5))}};
  note->modified = {{static_cast<DWORD>(q.Int(6)), static_cast<DWORD>(q.Int(7))}};
  note->added = {{static_cast<DWORD>(q.Int(8)), static_cast<DWORD>(q.Int(9))}};
  note->readFile = db->file;
  note->readRow = RowFromNoteId(id);
  note->readSequence = note->oid.Sequence;

  // The order matters: AddItem numbers the items as they come, and FindByName returns the first
  // match.
  Stmt items(*db, "SELECT name, flags, type, value FROM items WHERE note = ? ORDER BY ord");
  items.Bind(1, RowFromNoteId(id));
  while ((rc = items.Step()) == SQLITE_ROW) {
    std::vector<BYTE> data = items.Blob(3);
    note->AddItem(static_cast<WORD>(items.Int(1)), items.Text(0),
                  MakeValue(static_cast<WORD>(items.Int(2)), data.data(), data.size()));
  }
  // The loop also ends on an error, so without this test a partly read note would pass as
  // complete.
  if (rc != SQLITE_DONE) return SqlFailure(*db, rc, "item read");
  note->ownedScratch.clear();  // a stored value owns no scratch object
  return NOERROR;
}

} // namespace nn::store

using nn::store::kValueBit;

// A NULLBLOCK means that the pool is a plain memory object. Otherwise the pool is a note handle
// and the block an item ID with kValueBit set; without that bit the answer is null.
void* OSLockBlock(BLOCKID block) {
  if (block.block == NULLBLOCK) return OSLockObject(block.pool);
  auto note = nn::store::LookupNote(block.pool, nullptr);
  if (!note || (block.block & kValueBit) == 0) return nullptr;
  nn::store::Item* item = note->FindItem(block.block & ~kValueBit);
  // Points into the item's own value, so it holds only until that value is resized or replaced or
  // the note goes away; the local reference to the note ends on return.
  return item ? item->value.data() : nullptr;
}

void OSUnlockBlock(BLOCKID block) {
  // Item values are not locked above, so only a memory object has something to release.
  if (block.block == NULLBLOCK) OSUnlockObject(block.pool);
}
