// The scratch object store (see nsf_store.h): objects of notes not stored
// yet, in a private temporary SQLite file of the process. SQLite removes
// such a file as soon as it is opened, so it goes with the process however
// that ends and is never seen in the data directory.
#include "nsf_store.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <unistd.h>

#include <map>
#include <mutex>

namespace nn::store {

namespace {

constexpr const char* kScratchSchema =
    "CREATE TABLE objects(id INTEGER PRIMARY KEY AUTOINCREMENT, class INTEGER, privs INTEGER,"
    " data BLOB NOT NULL)";

// A forked child makes its own: the parent's connection is not its to use.
struct ScratchStore {
  std::mutex lock;
  pid_t owner = 0;
  std::shared_ptr<Database> db;
  // Scratch IDs whose object a note update moved into a database: the
  // file and the object's ID there. A caller that made the object, stored
  // the note and then writes the bytes (the engine's attachment copy does)
  // reaches the stored object through the ID it was given.
  std::map<DWORD, std::pair<std::string, long long>> moved;
};

ScratchStore& TheScratch() {
  static auto* scratch = new ScratchStore;  // lives as long as the process
  return *scratch;
}

STATUS OpenScratch(std::shared_ptr<Database>* out) {
  auto db = std::make_shared<Database>();
  db->file = "(scratch objects)";
  db->canonical = db->file;
  // An empty name: a temporary file of this connection alone.
  int rc = sqlite3_open_v2("", &db->sql, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) return SqlFailure(*db, rc, "scratch object store open");
  STATUS s = Exec(*db, kScratchSchema, "scratch object store set-up");
  if (s != NOERROR) return s;
  *out = std::move(db);
  return NOERROR;
}

} // namespace

std::shared_ptr<Database> ScratchObjects(STATUS* status) {
  ScratchStore& scratch = TheScratch();
  std::lock_guard<std::mutex> g(scratch.lock);
  if (!scratch.db || scratch.owner != ::getpid()) {
    std::shared_ptr<Database> fresh;
    *status = OpenScratch(&fresh);
    if (*status != NOERROR) return nullptr;
    if (scratch.db) new std::shared_ptr<Database>(std::move(scratch.db));  // the parent's: left alone
    scratch.db = std::move(fresh);
    scratch.owner = ::getpid();
  }
  *status = NOERROR;
  return scratch.db;
}

std::shared_ptr<const Database> ObjectHome(const Database& db, DWORD id, long long* row, STATUS* status) {
  *status = NOERROR;
  if (!IsScratchObject(id)) {
    *row = id;
    return std::shared_ptr<const Database>(std::shared_ptr<const Database>(), &db);
  }
  {
    ScratchStore& store = TheScratch();
    std::lock_guard<std::mutex> g(store.lock);
    auto it = store.owner == ::getpid() ? store.moved.find(id) : store.moved.end();
    if (it != store.moved.end() && it->second.first == db.file) {
      *row = it->second.second;
      return std::shared_ptr<const Database>(std::shared_ptr<const Database>(), &db);
    }
  }
  *row = static_cast<long long>(id - kScratchObjectBase);
  return ScratchObjects(status);
}

void RecordMovedObjects(const std::string& file, const std::map<DWORD, long long>& moves) {
  ScratchStore& store = TheScratch();
  std::lock_guard<std::mutex> g(store.lock);
  if (store.owner != ::getpid()) return;
  for (const auto& [id, stored] : moves) store.moved[id] = {file, stored};
}

} // namespace nn::store

namespace nn::store {

STATUS CopyScratchObject(DWORD id, DWORD* copy) {
  STATUS s;
  auto scratch = ScratchObjects(&s);
  if (!scratch) return s;
  // The new row's ID comes with the insert: threads share the connection.
  Stmt q(*scratch,
         "INSERT INTO objects(class, privs, data) SELECT class, privs, data FROM objects WHERE id = ? RETURNING id");
  q.Bind(1, static_cast<long long>(id - kScratchObjectBase));
  int rc = q.Step();
  if (rc == SQLITE_DONE) return nnstatus::kNotFound;
  if (rc != SQLITE_ROW) return SqlFailure(*scratch, rc, "object copy");
  *copy = kScratchObjectBase + static_cast<DWORD>(q.Int(0));
  return NOERROR;
}

void FreeScratchObjectsOf(const std::vector<DWORD>& ids) {
  if (ids.empty()) return;
  std::shared_ptr<Database> scratch;
  {
    ScratchStore& store = TheScratch();
    std::lock_guard<std::mutex> g(store.lock);
    if (store.owner != ::getpid()) return;  // none made here: nothing of ours to free
    scratch = store.db;
  }
  if (!scratch) return;
  for (DWORD id : ids) {
    Stmt q(*scratch, "DELETE FROM objects WHERE id = ?");
    q.Bind(1, static_cast<long long>(id - kScratchObjectBase));
    q.Step();
  }
}

} // namespace nn::store
