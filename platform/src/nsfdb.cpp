// Databases of the note store: network and replica paths, create, open,
// close, title and replica information, special notes and modified-note
// tables.
#include "nnotes/nsfdb.h"

#include "nnotes/idtable.h"
#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/names.h"
#include "nnotes/osfile.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"
#include "nsf_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

using nn::store::Database;
using nn::store::Exec;
using nn::store::IsLocalServer;
using nn::store::SqlFailure;
using nn::store::Stmt;

namespace {

constexpr std::string_view kNetSeparator = "!!";
constexpr const char* kSchema =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value);"
    "CREATE TABLE notes(id INTEGER PRIMARY KEY AUTOINCREMENT, unid TEXT NOT NULL UNIQUE,"
    " class INTEGER NOT NULL, isdefault INTEGER NOT NULL DEFAULT 0, seq INTEGER NOT NULL,"
    " seqtime0 INTEGER, seqtime1 INTEGER, mod0 INTEGER, mod1 INTEGER,"
    " added0 INTEGER, added1 INTEGER);"
    "CREATE TABLE items(note INTEGER NOT NULL, ord INTEGER NOT NULL, name TEXT NOT NULL,"
    " flags INTEGER NOT NULL, type INTEGER NOT NULL, value BLOB NOT NULL,"
    " PRIMARY KEY(note, ord));"
    "CREATE TABLE objects(id INTEGER PRIMARY KEY AUTOINCREMENT, owner INTEGER NOT NULL"
    " DEFAULT 0, class INTEGER, privs INTEGER, data BLOB NOT NULL);"
    "CREATE INDEX objects_owner ON objects(owner);";

std::string DataDirectory() {
  char dir[MAXPATH];
  OSGetDataDirectory(dir);
  return dir;
}

// Server names compare in their abbreviated form, so either form names the
// local server; a name the name service refuses compares as written.
std::string Abbreviate(std::string_view name) {
  std::string out;
  return nn::AbbreviatedName(name, &out) == NOERROR ? out : std::string(name);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// "__0123456789ABCDEF.nsf": a database named by its replica ID.
bool ParseReplicaName(std::string_view file, DBID* id) {
  constexpr std::size_t kLength = 2 + 16 + 4;
  if (file.size() != kLength || file.substr(0, 2) != "__" ||
      !nn::EqualsNoCase(file.substr(18), ".nsf")) {
    return false;
  }
  std::string hex(file.substr(2, 16));
  DBREPLICAID rid;
  if (!TextToReplicaId(hex.c_str(), &rid)) return false;
  id->Innards[0] = rid.Innards[0];
  id->Innards[1] = rid.Innards[1];
  return true;
}

std::string RelativeToData(const std::string& file) {
  std::string dir = DataDirectory() + "/";
  if (file.compare(0, dir.size(), dir) == 0) return file.substr(dir.size());
  return file;
}

std::string ReplicaText(const DBID& id) {
  DBREPLICAID rid{{id.Innards[0], id.Innards[1]}};
  char text[REPLICAID_TEXT_SIZE];
  ReplicaIdToText(&rid, text);
  return text;
}

bool ParseReplicaText(const std::string& text, DBID* id) {
  DBREPLICAID rid;
  if (!TextToReplicaId(text.c_str(), &rid)) return false;
  *id = {{rid.Innards[0], rid.Innards[1]}};
  return true;
}

STATUS ReadMeta(const Database& db, const char* key, std::string* value) {
  Stmt q(db, "SELECT value FROM meta WHERE key = ?");
  q.Bind(1, key);
  int rc = q.Step();
  if (rc == SQLITE_ROW) {
    *value = q.Text(0);
    return NOERROR;
  }
  if (rc == SQLITE_DONE) return nnstatus::kNotFound;
  return SqlFailure(db, rc, "database information read");
}

STATUS WriteMeta(const Database& db, const char* key, std::string_view value) {
  Stmt q(db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
  q.Bind(1, key).Bind(2, value);
  int rc = q.Step();
  return rc == SQLITE_DONE ? NOERROR : SqlFailure(db, rc, "database information write");
}

// Set once a file holds no object that no note owns. Objects are made in
// the scratch store and reach a file only with the note that owns them, so
// strays are what older versions left (a writer that failed or was killed
// between making an object and storing its note, an export's scratch
// notes): they are reclaimed once, at the first open for writing.
constexpr const char* kStraysReclaimed = "straysReclaimed";

STATUS ReclaimStrayObjects(const Database& db) {
  std::string done;
  if (ReadMeta(db, kStraysReclaimed, &done) == NOERROR) return NOERROR;
  nn::store::Transaction tx(db);
  if (tx.status() != NOERROR) return tx.status();
  STATUS s = Exec(db, "DELETE FROM objects WHERE id NOT IN (SELECT id FROM object_owners)", "stray object reclaim");
  const int reclaimed = s == NOERROR ? sqlite3_changes(db.sql) : 0;
  if (s == NOERROR) s = WriteMeta(db, kStraysReclaimed, "1");
  if (s == NOERROR) s = tx.Commit();
  if (s == NOERROR && reclaimed > 0) {
    AddInLogMessageText("Note store: %d objects that no note owns were reclaimed from %s", 0, reclaimed,
                        db.file.c_str());
  }
  return s;
}

// A file: URI of path, for SQLite's open parameters.
std::string FileUri(const std::string& path, const char* parameters) {
  std::string uri = "file:";
  for (char c : path) {
    if (c == '?' || c == '#' || c == '%') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri + "?" + parameters;
}

// SQLite's code for reading the database information through sql: only a
// read-only file or folder makes it SQLITE_CANTOPEN or SQLITE_READONLY
// (the shared-memory file of WAL mode cannot be made or written).
int ProbeRead(sqlite3* sql) {
  sqlite3_stmt* q = nullptr;
  int rc = sqlite3_prepare_v2(sql, "SELECT value FROM meta WHERE key = 'replica'", -1, &q, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(q);
  sqlite3_finalize(q);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

bool IsReadOnlyRefusal(int rc) {
  return (rc & 0xFF) == SQLITE_CANTOPEN || (rc & 0xFF) == SQLITE_READONLY;
}

bool OnReadOnlyFileSystem(const std::string& file) {
  struct statvfs fs {};
  return ::statvfs(file.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

// A folder this user cannot write: a copy another user owns.
bool InForeignFolder(const std::string& file) {
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  return ::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0;
}

// Opens an existing database that cannot be opened for writing (the file
// or its folder is read-only): reading needs no write access. Where the
// shared-memory file of WAL mode cannot be made there (a read-only file
// system, a folder this user cannot write), SQLite is told that the file
// does not change while it is open, which lets it read without that file.
// On a read-only file system nothing can change it; in a foreign folder
// its owner could, unseen (and a -wal file beside it is not read), which
// the log says.
int OpenReadOnly(const std::string& file, sqlite3** sql) {
  int rc = sqlite3_open_v2(FileUri(file, "mode=ro").c_str(), sql,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc == SQLITE_OK) rc = ProbeRead(*sql);
  if (!IsReadOnlyRefusal(rc)) return rc;
  const bool frozen = OnReadOnlyFileSystem(file);
  if (!frozen && !InForeignFolder(file)) return rc;
  if (!frozen) {
    AddInLogMessageText("Note store: %s is read as it stands on disk: its folder cannot be written", 0,
                        file.c_str());
  }
  sqlite3_close_v2(*sql);
  *sql = nullptr;
  rc = sqlite3_open_v2(FileUri(file, "immutable=1").c_str(), sql,
                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
  return rc == SQLITE_OK ? ProbeRead(*sql) : rc;
}

// SQLite gives the -shm and -wal files it makes the database's mode: made
// while the database was read-only, they stay read-only after it is
// writable again, and every writer then finds the shared memory read-only
// and waits. Such a file of this user's is given the database's mode back
// once this user can write the database.
void RestoreCompanionModes(const std::string& file) {
  struct stat db {};
  if (::stat(file.c_str(), &db) != 0 || ::access(file.c_str(), W_OK) != 0) return;
  for (const char* suffix : {"-shm", "-wal"}) {
    const std::string companion = file + suffix;
    if (::access(companion.c_str(), F_OK) != 0 || ::access(companion.c_str(), W_OK) == 0) continue;
    const int fd = ::open(companion.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::fchmod(fd, db.st_mode & 0777) == 0) {
      AddInLogMessageText("Note store: %s was read-only; it takes the mode of %s again", 0, companion.c_str(),
                          file.c_str());
    }
    ::close(fd);
  }
}

// Opens the SQLite file of a database; with create, makes an empty one.
STATUS OpenFile(const std::string& file, bool create, std::shared_ptr<Database>* out) {
  auto db = std::make_shared<Database>();
  db->file = file;
  db->canonical = RelativeToData(file);
  // A folder is called one, not a missing file (SQLite would say neither).
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) return nnstatus::kIsFolder;
  DWORD size = 0;
  if (!create && OSFileSize(file.c_str(), &size) == nnstatus::kFileNotFound) return nnstatus::kFileNotFound;
  if (!create) RestoreCompanionModes(file);
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(file.c_str(), &db->sql, flags, nullptr);
  if (!create && (IsReadOnlyRefusal(rc) || (rc == SQLITE_OK && IsReadOnlyRefusal(ProbeRead(db->sql))))) {
    sqlite3_close_v2(db->sql);
    db->sql = nullptr;
    rc = OpenReadOnly(file, &db->sql);
  }
  if (rc != SQLITE_OK) return SqlFailure(*db, rc, "database open");
  sqlite3_busy_timeout(db->sql, nn::store::kBusyTimeoutMs);
  // WAL keeps readers and one writer apart across processes; NORMAL
  // synchronisation in WAL mode loses nothing when a process dies.
  STATUS s = Exec(*db, create ? "PRAGMA journal_mode=WAL" : "PRAGMA synchronous=NORMAL",
                  "database set-up");
  if (s == NOERROR && create) s = Exec(*db, "PRAGMA synchronous=NORMAL", "database set-up");
  if (s != NOERROR) return s;
  if (!create) {
    std::string replica;
    const STATUS read = ReadMeta(*db, "replica", &replica);
    // A read that ran out of memory says nothing about the file.
    if (read == nnstatus::kNoMemory) return read;
    if (read != NOERROR) {
      AddInLogMessageText("Note store: %s is not a database", 0, file.c_str());
      return nnstatus::kGeneralFailure;
    }
  }
  *out = std::move(db);
  return NOERROR;
}

STATUS LocateReplica(const DBID& id, std::string* relative);

// Turns a path as callers give it into the database file's full path.
STATUS ResolvePath(const char* path, std::string* file) {
  if (path == nullptr || *path == '\0') return nnstatus::kBadArgument;
  std::string p = nn::NormalizePath(path);
  std::size_t sep = p.find(kNetSeparator);
  if (sep != std::string::npos) {
    std::string server = p.substr(0, sep);
    if (!IsLocalServer(server)) {
      AddInLogMessageText("Note store: server %s not reachable for %s", 0, server.c_str(),
                          p.c_str() + sep + kNetSeparator.size());
      return nnstatus::kServerNotReachable;
    }
    p.erase(0, sep + kNetSeparator.size());
    if (p.empty()) return nnstatus::kBadArgument;
  }
  DBID replica;
  if (ParseReplicaName(p, &replica)) {
    STATUS s = LocateReplica(replica, &p);
    if (s != NOERROR) return s;
  }
  *file = p[0] == '/' ? p : DataDirectory() + "/" + p;
  return NOERROR;
}

bool IsDatabaseFileName(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  return nn::EqualsNoCase(ext, ".nsf") || nn::EqualsNoCase(ext, ".box") ||
         nn::EqualsNoCase(ext, ".ntf");
}

STATUS LocateReplica(const DBID& id, std::string* relative) {
  namespace fs = std::filesystem;
  std::string want = ReplicaText(id);
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(DataDirectory(), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec) && IsDatabaseFileName(it->path())) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());  // the same answer every time
  for (const std::string& f : files) {
    sqlite3* sql = nullptr;
    if (sqlite3_open_v2(f.c_str(), &sql, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(sql, nn::store::kBusyTimeoutMs);
      sqlite3_stmt* q = nullptr;
      bool match = false;
      if (sqlite3_prepare_v2(sql, "SELECT value FROM meta WHERE key = 'replica'", -1, &q, nullptr) ==
              SQLITE_OK &&
          sqlite3_step(q) == SQLITE_ROW) {
        const unsigned char* v = sqlite3_column_text(q, 0);
        match = v != nullptr && nn::EqualsNoCase(reinterpret_cast<const char*>(v), want);
      }
      sqlite3_finalize(q);
      sqlite3_close_v2(sql);
      if (match) {
        *relative = RelativeToData(f);
        return NOERROR;
      }
    } else {
      sqlite3_close_v2(sql);
    }
  }
  return nnstatus::kFileNotFound;
}

// Writes a new database's schema and information into file.
STATUS BuildDatabase(const std::string& file, const char* title, const DBID* replicaId) {
  std::shared_ptr<Database> db;
  STATUS s = OpenFile(file, true, &db);
  if (s != NOERROR) return s;
  DBID replica{};
  if (replicaId != nullptr) {
    replica = *replicaId;
  } else {
    UNID fresh;
    NewUnid(&fresh);
    replica = fresh.File;
  }
  TIMEDATE now;
  OSCurrentTIMEDATE(&now);
  nn::store::Transaction tx(*db);
  if (tx.status() != NOERROR) return tx.status();
  s = Exec(*db, kSchema, "database schema");
  std::string info = title ? std::string(title).substr(0, MAXTITLE) : std::string();
  if (s == NOERROR) s = WriteMeta(*db, "info", info);
  if (s == NOERROR) s = WriteMeta(*db, "replica", ReplicaText(replica));
  if (s == NOERROR) s = WriteMeta(*db, "dbid", ReplicaText({{now.Innards[0], now.Innards[1]}}));
  if (s == NOERROR) s = WriteMeta(*db, kStraysReclaimed, "1");
  if (s == NOERROR) s = tx.Commit();
  if (s == NOERROR) s = nn::store::EnsureChangeTracking(*db);
  if (s != NOERROR) return s;
  // Until checkpointed, the schema lives in the -wal file alone, which the
  // move into place leaves behind; a checkpoint that fails for want of
  // space would otherwise go unseen (the close does it silently) and leave
  // a file without its schema.
  int logFrames = 0, copied = 0;
  int rc = sqlite3_wal_checkpoint_v2(db->sql, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
  if (rc != SQLITE_OK) return SqlFailure(*db, rc, "database checkpoint");
  if (logFrames != copied) return SqlFailure(*db, SQLITE_BUSY, "database checkpoint");
  return NOERROR;
}

// True when the file built for a new database opens and reads whole.
STATUS CheckBuiltDatabase(const std::string& file) {
  std::shared_ptr<Database> db;
  STATUS s = OpenFile(file, false, &db);
  if (s != NOERROR) return s;
  Stmt q(*db, "PRAGMA quick_check");
  int rc = q.Step();
  if (rc != SQLITE_ROW) return SqlFailure(*db, rc, "database check");
  if (q.Text(0) != "ok") {
    AddInLogMessageText("Note store: the new database %s does not read whole: %s", 0, file.c_str(),
                        q.Text(0).c_str());
    return nnstatus::kFileIo;
  }
  return NOERROR;
}

void DeleteDatabaseFiles(const std::string& file) {
  for (const char* suffix : {"", "-wal", "-shm"}) OSDeleteFile((file + suffix).c_str());
}

// A database is built under a name of its own beside the target and moved
// into place whole: no process ever opens a file without the schema, which
// a creator that dies midway, or one that another thread or process finds
// half made, would otherwise leave for good ("not a database").
STATUS CreateAt(const std::string& file, const char* title, const DBID* replicaId, BOOL force) {
  DWORD size = 0;
  if (OSFileSize(file.c_str(), &size) == NOERROR && !force) return nnstatus::kFileExists;
  std::size_t slash = file.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    STATUS s = OSCreateDirectoryPath(file.substr(0, slash).c_str());
    if (s != NOERROR) return s;
  }
  static std::atomic<unsigned> made{0};
  const std::string fresh =
      file + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(made.fetch_add(1));
  DeleteDatabaseFiles(fresh);
  STATUS s = BuildDatabase(fresh, title, replicaId);  // closed again on return
  if (s == NOERROR) s = CheckBuiltDatabase(fresh);
  if (s == NOERROR && force) {
    DeleteDatabaseFiles(file);
    if (std::rename(fresh.c_str(), file.c_str()) != 0) s = nnstatus::kFileIo;
  } else if (s == NOERROR && ::link(fresh.c_str(), file.c_str()) != 0) {
    s = errno == EEXIST ? nnstatus::kFileExists : nnstatus::kFileIo;
  }
  DeleteDatabaseFiles(fresh);
  return s;
}

std::uint64_t Instant(const TIMEDATE& td) {
  // Days then hundredths: orders two stamps of the same encoding.
  return static_cast<std::uint64_t>(td.Innards[1] & 0xFFFFFF) * 8640000u + td.Innards[0];
}

} // namespace

namespace nn::store {

bool IsLocalServer(std::string_view server) {
  server = Trim(server);
  if (server.empty()) return true;
  char configured[MAXENVVALUE];
  if (!OSGetEnvironmentString("ServerName", configured, sizeof configured)) return false;
  return nn::EqualsNoCase(Abbreviate(server), Abbreviate(Trim(configured)));
}

} // namespace nn::store

STATUS OSPathNetConstruct(const char* port, const char* server, const char* file, char* retPath) {
  if (file == nullptr || retPath == nullptr) return nnstatus::kBadArgument;
  std::string path;
  if (server != nullptr && *server != '\0') path = std::string(server) + std::string(kNetSeparator);
  path += file;
  if (path.size() >= MAXPATH) return nnstatus::kBadArgument;
  std::memcpy(retPath, path.c_str(), path.size() + 1);
  return NOERROR;
}

STATUS OSPathNetParse(const char* path, char* retPort, char* retServer, char* retFile) {
  if (path == nullptr) return nnstatus::kBadArgument;
  std::string_view p(path);
  std::size_t sep = p.find(kNetSeparator);
  std::string_view server = sep == p.npos ? std::string_view() : p.substr(0, sep);
  std::string_view file = sep == p.npos ? p : p.substr(sep + kNetSeparator.size());
  if (server.size() >= MAXPATH || file.size() >= MAXPATH) return nnstatus::kBadArgument;
  if (retPort) retPort[0] = '\0';
  if (retServer) nn::CopyBounded(retServer, MAXPATH, server);
  if (retFile) nn::CopyBounded(retFile, MAXPATH, file);
  return NOERROR;
}

STATUS NSFDbCreate(const char* path, WORD, BOOL force) {
  return NSFDbCreateExtended(path, "", nullptr, force);
}

STATUS NSFDbCreateExtended(const char* path, const char* title, const DBID* replicaId, BOOL force) {
  std::string file;
  STATUS s = ResolvePath(path, &file);
  if (s != NOERROR) return s;
  return CreateAt(file, title, replicaId, force);
}

namespace {

// Databases whose opens a test makes fail: status, and opens still let pass.
struct FailingOpen {
  STATUS status = NOERROR;
  DWORD passing = 0;
};
std::mutex g_failingOpensLock;
std::map<std::string, FailingOpen>& FailingOpens() {
  static auto* opens = new std::map<std::string, FailingOpen>;
  return *opens;
}

STATUS InjectedOpenFailure(const std::string& file) {
  std::lock_guard<std::mutex> g(g_failingOpensLock);
  auto it = FailingOpens().find(file);
  if (it == FailingOpens().end()) return NOERROR;
  if (it->second.passing > 0) {
    --it->second.passing;
    return NOERROR;
  }
  return it->second.status;
}

} // namespace

void nn::FailDbOpen(const char* path, STATUS status, DWORD passing) {
  std::string file;
  if (path == nullptr || ResolvePath(path, &file) != NOERROR) return;
  std::lock_guard<std::mutex> g(g_failingOpensLock);
  if (status == NOERROR) {
    FailingOpens().erase(file);
  } else {
    FailingOpens()[file] = FailingOpen{status, passing};
  }
}

namespace {

// Connections the platform's own short uses of a database left behind
// (see OpenKeptDatabase). Each is idle: no handle, no note and no
// transaction of it is left.
struct KeptConnection {
  std::shared_ptr<Database> db;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
};

// A forked child neither uses nor closes its parent's connections (owner).
// The set lives as long as the process, so a thread still looking names up
// while the process exits finds it whole. NotesTerm closes the connections:
// one left open at exit leaves the database's -wal and -shm files behind.
struct KeptConnections {
  std::mutex lock;
  pid_t owner = ::getpid();
  std::vector<KeptConnection> idle;
};

constexpr std::size_t kMaxKeptConnections = 8;

KeptConnections& Kept() {
  static auto* kept = new KeptConnections;
  return *kept;
}

bool SameFile(const KeptConnection& k, const struct stat& st) {
  return k.device == st.st_dev && k.inode == st.st_ino && k.size == st.st_size &&
         k.modified.tv_sec == st.st_mtim.tv_sec && k.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// An idle connection to file while the file is the very one it was opened
// on and unchanged on disk since it was kept; connections of the file that
// fail the test are closed.
std::shared_ptr<Database> TakeKept(const std::string& file) {
  struct stat st;
  bool present = ::stat(file.c_str(), &st) == 0;
  std::vector<std::shared_ptr<Database>> stale;
  std::shared_ptr<Database> found;
  {
    KeptConnections& kept = Kept();
    std::lock_guard<std::mutex> g(kept.lock);
    if (kept.owner != ::getpid()) return nullptr;
    for (std::size_t i = 0; i < kept.idle.size();) {
      KeptConnection& k = kept.idle[i];
      if (k.db->file != file) {
        ++i;
        continue;
      }
      if (!found && present && SameFile(k, st)) {
        found = std::move(k.db);
      } else if (!present || !SameFile(k, st)) {
        stale.push_back(std::move(k.db));
      } else {
        ++i;
        continue;
      }
      kept.idle.erase(kept.idle.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return found;  // the stale ones close here, outside the lock
}

STATUS OpenDatabase(const char* path, bool reuse, DBHANDLE* rethDB) {
  if (rethDB == nullptr) return nnstatus::kBadArgument;
  *rethDB = NULLHANDLE;
  std::string file;
  STATUS s = ResolvePath(path, &file);
  if (s != NOERROR) return s;
  if ((s = InjectedOpenFailure(file)) != NOERROR) return s;
  std::shared_ptr<Database> db = reuse ? TakeKept(file) : nullptr;
  if (!db) {
    s = OpenFile(file, false, &db);
    // A file opened read-only is read as it is: an older one without
    // change numbers still reads, its views and searches aside.
    if (s == NOERROR && sqlite3_db_readonly(db->sql, "main") != 1) {
      s = nn::store::EnsureChangeTracking(*db);
      // Best effort: a file that cannot take the sweep now (full, busy)
      // still opens, and the next open tries again.
      if (s == NOERROR) ReclaimStrayObjects(*db);
    }
    if (s != NOERROR) return s;
  }
  return nn::RegisterHandle(nn::HandleKind::Database, std::move(db), rethDB);
}

} // namespace

STATUS nn::store::OpenKeptDatabase(const char* path, DBHANDLE* rethDB) {
  return OpenDatabase(path, true, rethDB);
}

STATUS nn::store::CloseKeptDatabase(DBHANDLE hDB) {
  STATUS s;
  std::shared_ptr<Database> db = LookupDb(hDB, &s);
  if (!db) return s;
  s = nn::ReleaseHandle(hDB, nn::HandleKind::Database);
  // Kept only when nothing else uses it: no other handle, no open note, no
  // transaction left open.
  if (s != NOERROR || db.use_count() != 1 || sqlite3_get_autocommit(db->sql) == 0) return s;
  struct stat st;
  if (::stat(db->file.c_str(), &st) != 0) return s;
  KeptConnection k{std::move(db), st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  std::shared_ptr<Database> oldest;  // closes outside the lock
  KeptConnections& kept = Kept();
  std::lock_guard<std::mutex> g(kept.lock);
  if (kept.owner != ::getpid()) return s;
  if (kept.idle.size() >= kMaxKeptConnections) {
    oldest = std::move(kept.idle.front().db);
    kept.idle.erase(kept.idle.begin());
  }
  kept.idle.push_back(std::move(k));
  return s;
}

void nn::store::CloseKeptDatabases() {
  std::vector<KeptConnection> closing;  // closes outside the lock
  KeptConnections& kept = Kept();
  std::lock_guard<std::mutex> g(kept.lock);
  if (kept.owner != ::getpid()) return;
  closing.swap(kept.idle);
}

STATUS NSFDbOpen(const char* path, DBHANDLE* rethDB) { return OpenDatabase(path, false, rethDB); }

STATUS NSFDbReopen(DBHANDLE hDB, DBHANDLE* rethDB) {
  if (rethDB == nullptr) return nnstatus::kBadArgument;
  *rethDB = NULLHANDLE;
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  // A connection of its own, so that the new handle's notes and
  // transactions do not depend on the first one.
  return OpenDatabase(db->file.c_str(), false, rethDB);
}

STATUS NSFDbClose(DBHANDLE hDB) { return nn::ReleaseHandle(hDB, nn::HandleKind::Database); }

STATUS NSFDbDelete(const char* path) {
  std::string file;
  STATUS s = ResolvePath(path, &file);
  if (s != NOERROR) return s;
  s = OSDeleteFile(file.c_str());
  if (s != NOERROR) return s;
  for (const char* suffix : {"-wal", "-shm"}) OSDeleteFile((file + suffix).c_str());
  return NOERROR;
}

STATUS NSFDbPathGet(DBHANDLE hDB, char* retCanonical, char* retExpanded) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (retCanonical) nn::CopyBounded(retCanonical, MAXPATH, db->canonical);
  if (retExpanded) nn::CopyBounded(retExpanded, MAXPATH, db->file);
  return NOERROR;
}

STATUS NSFDbReplicaInfoGet(DBHANDLE hDB, DBREPLICAINFO* retInfo) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (retInfo == nullptr) return nnstatus::kBadArgument;
  std::string text;
  s = ReadMeta(*db, "replica", &text);
  if (s != NOERROR) return s;
  *retInfo = DBREPLICAINFO{};
  if (!ParseReplicaText(text, &retInfo->ID)) return nnstatus::kGeneralFailure;
  return NOERROR;
}

STATUS NSFDbReplicaInfoSet(DBHANDLE hDB, const DBREPLICAINFO* info) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (info == nullptr) return nnstatus::kBadArgument;
  return WriteMeta(*db, "replica", ReplicaText(info->ID));
}

STATUS NSFDbIDGet(DBHANDLE hDB, DBID* retId) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (retId == nullptr) return nnstatus::kBadArgument;
  std::string text;
  s = ReadMeta(*db, "dbid", &text);
  if (s != NOERROR) return s;
  return ParseReplicaText(text, retId) ? NOERROR : nnstatus::kGeneralFailure;
}

STATUS NSFDbInfoGet(DBHANDLE hDB, char* buffer) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (buffer == nullptr) return nnstatus::kBadArgument;
  std::string info;
  s = ReadMeta(*db, "info", &info);
  if (s != NOERROR) return s;
  nn::CopyBounded(buffer, NSF_INFO_SIZE, info);
  return NOERROR;
}

STATUS NSFDbInfoSet(DBHANDLE hDB, const char* buffer) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (buffer == nullptr) return nnstatus::kBadArgument;
  char info[NSF_INFO_SIZE];
  nn::CopyBounded(info, sizeof info, buffer);
  return WriteMeta(*db, "info", info);
}

namespace {
std::vector<std::string> SplitInfo(const char* info) {
  std::vector<std::string> parts(4);
  std::string_view rest(info ? info : "");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::size_t nl = rest.find('\n');
    parts[i] = std::string(rest.substr(0, nl));
    if (nl == rest.npos) break;
    rest.remove_prefix(nl + 1);
  }
  return parts;
}
} // namespace

void NSFDbInfoParse(const char* info, WORD what, char* buffer, WORD length) {
  if (buffer == nullptr || length == 0) return;
  std::vector<std::string> parts = SplitInfo(info);
  nn::CopyBounded(buffer, length, what < parts.size() ? parts[what] : std::string());
}

void NSFDbInfoModify(char* info, WORD what, const char* buffer) {
  if (info == nullptr || what > INFOPARSE_DESIGN_CLASS) return;
  std::vector<std::string> parts = SplitInfo(info);
  parts[what] = buffer ? buffer : "";
  while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? "\n" : "") + parts[i];
  nn::CopyBounded(info, NSF_INFO_SIZE, joined);
}

STATUS NSFDbLocateByReplicaID(DBHANDLE, const DBID* replicaId, char* retPath, WORD pathMax) {
  if (replicaId == nullptr || retPath == nullptr || pathMax == 0) return nnstatus::kBadArgument;
  std::string relative;
  STATUS s = LocateReplica(*replicaId, &relative);
  if (s != NOERROR) return s;
  if (relative.size() >= pathMax) return nnstatus::kBufferTooSmall;
  nn::CopyBounded(retPath, pathMax, relative);
  return NOERROR;
}

STATUS NSFDbGetSpecialNoteID(DBHANDLE hDB, WORD index, NOTEID* retNoteID) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (retNoteID == nullptr || (index & SPECIAL_ID_NOTE) == 0) return nnstatus::kBadArgument;
  *retNoteID = 0;
  WORD noteClass = index & NOTE_CLASS_ALL;
  // The default form and view are the notes marked default; the icon and
  // the design collection are single notes of their class.
  bool needDefault = noteClass == NOTE_CLASS_FORM || noteClass == NOTE_CLASS_VIEW;
  Stmt q(*db, needDefault ? "SELECT id FROM notes WHERE class = ? AND isdefault = 1 ORDER BY id LIMIT 1"
                          : "SELECT id FROM notes WHERE class = ? ORDER BY isdefault DESC, id LIMIT 1");
  q.Bind(1, noteClass);
  int rc = q.Step();
  if (rc == SQLITE_DONE) return nnstatus::kNotFound;
  if (rc != SQLITE_ROW) return SqlFailure(*db, rc, "special note lookup");
  *retNoteID = nn::store::NoteIdFromRow(q.Int(0));
  return NOERROR;
}

STATUS NSFDbGetModifiedNoteTable(DBHANDLE hDB, WORD classMask, const TIMEDATE* since,
                                 TIMEDATE* retUntil, DHANDLE* rethTable) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (rethTable == nullptr) return nnstatus::kBadArgument;
  *rethTable = NULLHANDLE;
  if (retUntil) OSCurrentTIMEDATE(retUntil);
  DHANDLE table;
  s = IDCreateTable(sizeof(NOTEID), &table);
  if (s != NOERROR) return s;
  Stmt q(*db, "SELECT id, class, mod0, mod1 FROM notes ORDER BY id");
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) {
    if ((static_cast<WORD>(q.Int(1)) & classMask) == 0) continue;
    TIMEDATE mod{{static_cast<DWORD>(q.Int(2)), static_cast<DWORD>(q.Int(3))}};
    if (since != nullptr && Instant(mod) <= Instant(*since)) continue;
    s = IDInsert(table, nn::store::NoteIdFromRow(q.Int(0)), nullptr);
    if (s != NOERROR) break;
  }
  if (s == NOERROR && rc != SQLITE_DONE) s = SqlFailure(*db, rc, "note table read");
  if (s != NOERROR) {
    IDDestroyTable(table);
    return s;
  }
  *rethTable = table;
  return NOERROR;
}

STATUS NSFDbGenerateOID(DBHANDLE hDB, ORIGINATORID* retOID) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (retOID == nullptr) return nnstatus::kBadArgument;
  UNID unid;
  NewUnid(&unid);
  *retOID = ORIGINATORID{};
  retOID->File = unid.File;
  retOID->Note = unid.Note;
  return NOERROR;
}

STATUS NSFTransactionBegin(DBHANDLE hDB, DWORD) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (db->callerTransaction) return nnstatus::kBadArgument;
  s = Exec(*db, "BEGIN IMMEDIATE", "begin transaction");
  if (s == NOERROR) db->callerTransaction = true;
  return s;
}

STATUS NSFTransactionCommit(DBHANDLE hDB, DWORD) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (!db->callerTransaction) return nnstatus::kBadArgument;
  s = nn::store::CheckCallerTransaction(*db);
  if (s == NOERROR) s = Exec(*db, "COMMIT", "commit");
  // A failed COMMIT leaves the transaction open: it is dropped whole, so
  // that nothing of it reaches the file later.
  if (sqlite3_get_autocommit(db->sql) == 0) sqlite3_exec(db->sql, "ROLLBACK", nullptr, nullptr, nullptr);
  db->callerTransaction = false;
  return s;
}

STATUS NSFTransactionRollback(DBHANDLE hDB) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (!db->callerTransaction) return nnstatus::kBadArgument;
  if (sqlite3_get_autocommit(db->sql) == 0) s = Exec(*db, "ROLLBACK", "rollback");
  db->callerTransaction = false;
  return s;
}
