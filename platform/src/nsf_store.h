// Internal to the platform: the objects behind database and note handles
// and the SQLite helpers of the note store.
//
// File layout (one SQLite file per database, WAL mode):
//   meta(key TEXT PRIMARY KEY, value)     title, replica, dbid
//   notes(id INTEGER PRIMARY KEY AUTOINCREMENT, unid TEXT UNIQUE, class,
//         isdefault, seq, seqtime0, seqtime1, mod0, mod1, added0, added1)
//         the note ID is id * 4, so IDs are never reused
//   items(note, ord, name, flags, type, value BLOB)   value without type word
//   nn_changes, nn_deletions, notes.change: change numbers (change_tracking.cpp)
//   nn_view_index, nn_view_entries: view indexes (view_index.cpp)
//   objects(id INTEGER PRIMARY KEY AUTOINCREMENT, owner, class, privs, data BLOB)
//   object_owners(id INTEGER PRIMARY KEY, owner): owner is the row id of the
//         note whose $FILE item uses the object; an object without a row
//         here is a stray of an older version (objects reach the file only
//         with their note now, see the scratch object store below). Kept apart from the object's row,
//         whose rewrite would copy the whole data. (objects.owner held it in
//         older files, which are moved over when first opened; it is 0 for
//         objects made since and no longer read.)
#pragma once

#include "nnotes/handles.h"
#include "nnotes/nsfdata.h"
#include "nnotes/ids.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nn::store {

// How long a writer waits for another process's transaction, in ms.
constexpr int kBusyTimeoutMs = 30000;

struct Database {
  sqlite3* sql = nullptr;
  std::string file;       // full path of the file
  std::string canonical;  // path relative to the data directory when inside it
  // Prepared statements not in use, by their SQL text (see Stmt). Each is
  // reset, so none holds a read snapshot or a lock.
  mutable std::mutex idleLock;
  mutable std::map<std::string, std::vector<sqlite3_stmt*>, std::less<>> idle;
  mutable std::size_t idleCount = 0;
  // A caller's transaction (NSFTransactionBegin) is open on the connection:
  // the store's own transactions nest in it as savepoints.
  bool callerTransaction = false;
  ~Database();
};

struct Item {
  BLOCK id = 0;              // per note, never reused while the note is open
  WORD flags = 0;
  std::string name;
  std::vector<BYTE> value;   // type word first (little-endian)
  WORD Type() const { return value.size() < 2 ? 0 : static_cast<WORD>(value[0] | value[1] << 8); }
};

struct Note {
  std::shared_ptr<Database> db;
  DBHANDLE hdb = NULLHANDLE;
  // Where the objects named by the $FILE items live: the database the note
  // was read from, until it is stored elsewhere.
  std::shared_ptr<Database> objectDb;
  NOTEHANDLE self = NULLHANDLE;
  NOTEID id = 0;
  ORIGINATORID oid{};
  WORD noteClass = 1;  // may carry NOTE_CLASS_DEFAULT
  WORD flags = 0;
  TIMEDATE modified{};
  TIMEDATE added{};
  // The stored version this copy was read from or last stored as (file,
  // row and sequence; row 0 for a note never read from a file): an update
  // of that row finds out whether another writer changed it meanwhile.
  std::string readFile;
  long long readRow = 0;
  DWORD readSequence = 0;
  std::vector<std::unique_ptr<Item>> items;
  BLOCK nextItemId = 1;

  Note() = default;
  Note(const Note&) = delete;
  Note& operator=(const Note&) = delete;
  // The scratch objects of the note: those its items named when added
  // (never those of values read from a file). Freed when the note is
  // stored (its database then holds copies) or let go.
  std::set<DWORD> ownedScratch;
  ~Note();

  Item* FindItem(BLOCK id) const;
  // Index in items of the item with the id, or -1.
  long IndexOf(BLOCK id) const;
  // Index in items of the first item of the name after position `from`
  // (name empty: of any name), or -1.
  long FindByName(std::string_view name, std::size_t from) const;
  Item* AddItem(WORD flags, std::string_view name, std::vector<BYTE> value);

 private:
  // Where each item stood when last looked at, so that a walk of the items
  // (NSFItemInfoNext from the one before) takes one step per item, not a
  // scan from the first. A place is checked against the item there before
  // use, and the map made anew when a change moved it: ids are never
  // reused, so a stale place is never taken for another item.
  mutable std::mutex placeLock;
  mutable std::unordered_map<BLOCK, std::size_t> place;
};

std::shared_ptr<Database> LookupDb(DBHANDLE h, STATUS* status);
std::shared_ptr<Note> LookupNote(NOTEHANDLE h, STATUS* status);

// Value block ids: the item's id with this bit set names its value.
constexpr BLOCK kValueBit = 0x80000000u;

// Logs a failed SQLite call ("what" names the step) and returns the status
// that stands for it: kFileIo for I/O and lock failures, else kGeneralFailure.
STATUS SqlFailure(const Database& db, int rc, const char* what);

// A prepared statement. Preparing costs more than running most of the
// store's statements, so a statement goes back to its database's idle set
// when done (reset, its bindings cleared) and the next Stmt of the same
// text takes it from there; two Stmts of one text alive at once each get
// their own.
class Stmt {
 public:
  Stmt(const Database& db, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  int rc() const { return rc_; }
  sqlite3_stmt* get() const { return stmt_; }
  Stmt& Bind(int i, long long v);
  Stmt& Bind(int i, std::string_view text);
  Stmt& BindBlob(int i, const void* data, std::size_t size);
  // sqlite3_step: SQLITE_ROW, SQLITE_DONE or an error.
  int Step();
  long long Int(int col) const;
  std::string Text(int col) const;
  std::vector<BYTE> Blob(int col) const;

 private:
  const Database* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

STATUS Exec(const Database& db, const char* sql, const char* what);

// A write transaction (BEGIN IMMEDIATE): rolled back unless committed.
// Inside a caller's transaction it is a savepoint of that one; it fails
// when the store already dropped the caller's transaction, so that no write
// of it is stored on its own.
class Transaction {
 public:
  explicit Transaction(const Database& db);
  ~Transaction();
  STATUS status() const { return status_; }
  STATUS Commit();

 private:
  const Database& db_;
  STATUS status_ = NOERROR;
  bool open_ = false;
  bool nested_ = false;
};

// kFileIo with a log line when the caller's transaction of db was dropped
// by the store (SQLite rolls back on some failed writes); else NOERROR.
STATUS CheckCallerTransaction(const Database& db);

// Change numbers (change_tracking.cpp): makes the tables and triggers that
// number every note write and record deletions (upgrading older files),
// and reads the database's current number.
STATUS EnsureChangeTracking(const Database& db);
STATUS CurrentChange(const Database& db, long long* change);
// The integers of the first column of sql, its parameter ?1 bound to
// since (the indexes' "what changed since" reads). A failure sets *status
// (when it holds NOERROR) and logs as SqlFailure, naming what.
std::vector<long long> RowsSince(const Database& db, const char* sql, long long since, STATUS* status,
                                 const char* what);

// True for "", " " and the configured ServerName in either name form.
bool IsLocalServer(std::string_view server);

// A database for a short use by the platform itself (a directory lookup):
// it opens as NSFDbOpen does, but takes a connection that an earlier use
// gave back with CloseKeptDatabase, while the file is still the same one and
// unchanged on disk since. Reads through a kept connection see every write
// made since, by any connection or process, as a fresh one would.
STATUS OpenKeptDatabase(const char* path, DBHANDLE* rethDB);
// Closes the handle as NSFDbClose does, keeping its connection when nothing
// else holds it.
STATUS CloseKeptDatabase(DBHANDLE hDB);
// Closes every kept connection (NotesTerm): each one left open when the
// process ends leaves its database's -wal and -shm files behind.
void CloseKeptDatabases();

// Note ID <-> row id.
inline NOTEID NoteIdFromRow(long long row) { return static_cast<NOTEID>(row * 4); }
inline long long RowFromNoteId(NOTEID id) { return static_cast<long long>(id / 4); }

std::string UnidText(const UNID& unid);
UNID UnidOfOid(const ORIGINATORID& oid);

// Reads a stored note (items included) into a new Note; kNotFound when the
// row is absent.
STATUS LoadNote(const std::shared_ptr<Database>& db, NOTEID id, Note* note);
// Note ID of a UNID, 0 when absent.
STATUS FindNoteByUnid(const Database& db, const UNID& unid, NOTEID* id);

// True (once per failure asked for) when nn::FailNextItemAppends wants the
// next item append to fail.
bool ConsumeItemAppendFailure();
// True (once per failure asked for) when nn::FailNextObjectReads wants the
// next read of an object's bytes to fail as out of memory.
bool ConsumeObjectReadFailure();

// Registers a note object under a new handle.
STATUS RegisterNote(std::shared_ptr<Note> note, NOTEHANDLE* out);

// Opens a stored note as NSFNoteOpen does, but past nn::FailNoteOpen: the
// search reads every note this way, since a failed open of one note is the
// caller's business, not the search's.
STATUS OpenNoteUnhooked(DBHANDLE hDB, NOTEID noteID, NOTEHANDLE* rethNote);

// Reads a little-endian WORD/DWORD at p.
inline WORD GetWord(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
inline DWORD GetDword(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
         static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}
inline void PutWord(BYTE* p, WORD v) { p[0] = static_cast<BYTE>(v); p[1] = static_cast<BYTE>(v >> 8); }
inline void PutDword(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// A value: the type word then the data.
std::vector<BYTE> MakeValue(WORD type, const void* data, std::size_t length);

// Name of a name argument: nameLength MAXWORD (0xFFFF) means zero-terminated.
std::string_view NameArg(const char* name, WORD nameLength);

// Object ID of a $FILE value (TYPE_OBJECT + FILEOBJECT), 0 when it is not one.
DWORD FileObjectId(const std::vector<BYTE>& value);
void SetFileObjectId(std::vector<BYTE>* value, DWORD id);

// The scratch object store (scratch_objects.cpp). Objects made for notes
// (NSFDbAllocObject, attachments) live there until a note that names them
// is stored, whose update copies them into its database: so a database
// never holds an object no note owns (a writer that failed or was killed
// left such strays behind for good), and a database opened read-only
// takes attachments on notes that are never stored (an export's scratch
// notes). A note owns the scratch objects its items name: they go when it
// is stored or closed, and a copy of the note gets copies of them.
// Scratch IDs are kScratchObjectBase plus the row there; database objects
// are numbered from 1 and never reach it.
constexpr DWORD kScratchObjectBase = 0x80000000u;
inline bool IsScratchObject(DWORD id) { return id >= kScratchObjectBase; }
// The store itself; null (and *status) when it cannot be made.
std::shared_ptr<Database> ScratchObjects(STATUS* status);
// Where object id lives (db itself, or the scratch store for a scratch ID)
// and its row there; null (and *status) when the scratch store cannot be
// made.
std::shared_ptr<const Database> ObjectHome(const Database& db, DWORD id, long long* row, STATUS* status);
// A copy of scratch object id (for a note's copy); kNotFound when absent.
STATUS CopyScratchObject(DWORD id, DWORD* copy);
// Frees the scratch objects the values name (a note let go or stored).
void FreeScratchObjectsOf(const std::vector<DWORD>& ids);
// Notes scratch objects a note update copied into the database of file
// (scratch ID -> object ID there): ObjectHome sends their scratch IDs
// there from now on, as callers may still use them.
void RecordMovedObjects(const std::string& file, const std::map<DWORD, long long>& moves);

// Byte ranges of a database object (dbobject.cpp); kNotFound when there is
// no such object, kBadArgument for a range outside it.
STATUS ReadObjectBytes(const Database& db, DWORD objectID, DWORD offset, DWORD length, void* buffer);
STATUS WriteObjectBytes(const Database& db, DWORD objectID, DWORD offset, DWORD length, const void* buffer);

// Reads the bytes [offset, offset + length) of one object piece by piece
// through one blob handle, so that a large object is read once: SQLite walks
// a blob's overflow pages from its start each time a handle opens. A piece
// is read after the one before was handed on (the handle opens again when
// the row changed meanwhile).
class ObjectReader {
 public:
  // A scratch ID is read where it lives (ObjectHome).
  ObjectReader(const Database& db, DWORD objectID) : db_(db), id_(objectID) {}
  ~ObjectReader();
  ObjectReader(const ObjectReader&) = delete;
  ObjectReader& operator=(const ObjectReader&) = delete;
  STATUS Read(DWORD offset, DWORD length, void* buffer);

 private:
  const Database& db_;
  DWORD id_;
  std::shared_ptr<const Database> home_;  // where the object lives, once opened
  struct sqlite3_blob* blob_ = nullptr;
};
// A new object of size zero bytes, in the scratch store (db is where the
// caller means it to end up).
STATUS AllocObject(const Database& db, DWORD size, WORD noteClass, DWORD* objectID);
// Size, class and privileges of an object (any may be null); kNotFound
// when there is no such object.
STATUS ObjectInfo(const Database& db, DWORD objectID, DWORD* size, WORD* noteClass, WORD* privileges);
// Removes an object with its owner record; *freed (when given) tells
// whether there was such an object.
STATUS FreeObjectRow(const Database& db, long long objectId, bool* freed = nullptr);

} // namespace nn::store
