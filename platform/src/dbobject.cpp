// Database objects: fixed-size byte stores in a database file that hold
// attachment contents. Objects are written directly, outside note updates;
// a note update claims the objects its $FILE items name.
#include "nnotes/nsfdb.h"

#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nsf_store.h"

using nn::store::Database;
using nn::store::SqlFailure;
using nn::store::Stmt;

namespace {

// Reads or writes a byte range of an object through SQLite's blob I/O.
STATUS BlobIo(const Database& in, DWORD objectID, DWORD offset, DWORD length, void* buffer, bool write) {
  // Forced failures apply to reads alone and come before the database is touched.
  if (!write && nn::store::ConsumeObjectReadFailure()) return nnstatus::kNoMemory;
  long long row = 0;
  STATUS s;
  // The object may live in this database or in the scratch store. Row is its number there, which
  // for a scratch object differs from its ID, so the code below uses home and row.
  auto home = nn::store::ObjectHome(in, objectID, &row, &s);
  if (!home) return s;
  const Database& db = *home;
  sqlite3_blob* blob = nullptr;
  int rc = sqlite3_blob_open(db.sql, "main", "objects", "data", row, write ? 1 : 0, &blob);
  if (rc != SQLITE_OK) {
    // SQLite leaves the handle null when the open fails, and closing null does nothing.
    sqlite3_blob_close(blob);
    // SQLite reports a missing row as its general error, so that one becomes not found. The mask
    // strips the extended part of the code.
    return (rc & 0xFF) == SQLITE_ERROR ? nnstatus::kNotFound : SqlFailure(db, rc, "object open");
  }
  DWORD size = static_cast<DWORD>(sqlite3_blob_bytes(blob));
  // Compared by subtraction because offset + length can wrap. With size 100, offset 90 and length
  // 0xFFFFFFF0 the sum would be 74 and pass, while 100 - 90 = 10 refuses it.
  if (offset > size || length > size - offset) {
    sqlite3_blob_close(blob);
    return nnstatus::kBadArgument;
  }
  // A length of 0 succeeds without any I/O, but only after the object was found and the offset
  // checked.
  rc = length == 0 ? SQLITE_OK
       : write     ? sqlite3_blob_write(blob, buffer, static_cast<int>(length), static_cast<int>(offset))
                   : sqlite3_blob_read(blob, buffer, static_cast<int>(length), static_cast<int>(offset));
  sqlite3_blob_close(blob);
  return rc == SQLITE_OK ? NOERROR : SqlFailure(db, rc, write ? "object write" : "object read");
}

} // namespace

namespace nn::store {
// Reads part of an object of a database (used by attachment extraction).
STATUS ReadObjectBytes(const Database& db, DWORD objectID, DWORD offset, DWORD length, void* buffer) {
  return BlobIo(db, objectID, offset, length, buffer, false);
}

STATUS WriteObjectBytes(const Database& db, DWORD objectID, DWORD offset, DWORD length, const void* buffer) {
  // The cast is sound because the write path only reads from the buffer.
  return BlobIo(db, objectID, offset, length, const_cast<void*>(buffer), true);
}

ObjectReader::~ObjectReader() {
  // Runs before the members are destroyed, so the blob is closed while home_ still holds its
  // database.
  if (blob_ != nullptr) sqlite3_blob_close(blob_);
}

STATUS ObjectReader::Read(DWORD offset, DWORD length, void* buffer) {
  if (ConsumeObjectReadFailure()) return nnstatus::kNoMemory;
  // The blob stays open between calls, so reading an object piece by piece opens it once. The
  // second round serves just the case of an expired handle.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (blob_ == nullptr) {
      long long row = 0;
      STATUS s;
      // Kept in a member because the open blob belongs to that connection and must not outlive it.
      home_ = ObjectHome(db_, id_, &row, &s);
      if (!home_) return s;
      const int rc = sqlite3_blob_open(home_->sql, "main", "objects", "data", row, 0, &blob_);
      if (rc != SQLITE_OK) {
        sqlite3_blob_close(blob_);
        // Back to null, so the next call opens the object again instead of using a dead handle.
        blob_ = nullptr;
        return (rc & 0xFF) == SQLITE_ERROR ? nnstatus::kNotFound : SqlFailure(*home_, rc, "object open");
      }
    }
    const DWORD size = static_cast<DWORD>(sqlite3_blob_bytes(blob_));
    // A bad range leaves the blob open; the next call can go on with it.
    if (offset > size || length > size - offset) return nnstatus::kBadArgument;
    if (length == 0) return NOERROR;
    const int rc = sqlite3_blob_read(blob_, buffer, static_cast<int>(length), static_cast<int>(offset));
    if (rc == SQLITE_OK) return NOERROR;
    sqlite3_blob_close(blob_);
    blob_ = nullptr;
    // A handle whose row changed is expired: open it again, once.
    if ((rc & 0xFF) != SQLITE_ABORT) return SqlFailure(*home_, rc, "object read");
  }
  // Reached when the reopened handle expired as well.
  return SqlFailure(*home_, SQLITE_ABORT, "object read");
}

STATUS FreeObjectRow(const Database& in, long long objectId, bool* freed) {
  long long row = 0;
  STATUS s;
  auto home = ObjectHome(in, static_cast<DWORD>(objectId), &row, &s);
  if (!home) return s;
  const Database& db = *home;
  Stmt q(db, "DELETE FROM objects WHERE id = ?");
  q.Bind(1, row);
  int rc = q.Step();
  if (rc != SQLITE_DONE) return SqlFailure(db, rc, "object free");
  // Deleting a row that does not exist is no error in SQLite, so this is how the caller learns of
  // it. It must be read before the second delete, which would overwrite the count.
  if (freed != nullptr) *freed = sqlite3_changes(db.sql) != 0;
  if (&db != &in) return NOERROR;  // the scratch store keeps no owners
  Stmt owner(db, "DELETE FROM object_owners WHERE id = ?");
  owner.Bind(1, objectId);
  rc = owner.Step();
  return rc == SQLITE_DONE ? NOERROR : SqlFailure(db, rc, "object free");
}

STATUS AllocObject(const Database&, DWORD size, WORD noteClass, DWORD* objectID) {
  // SQLite's blob calls take sizes and offsets as int, so a larger object could not be addressed.
  if (size > 0x7FFFFFFF) return nnstatus::kBadArgument;
  STATUS s;
  auto scratch = ScratchObjects(&s);
  if (!scratch) return s;
  // Threads share the scratch connection: the new row's ID comes with the
  // insert itself, never from the connection's last insert.
  Stmt q(*scratch, "INSERT INTO objects(class, privs, data) VALUES(?, 0, zeroblob(?)) RETURNING id");
  // The row gets its full size at once, filled with zeros, because blob writes cannot make it
  // longer later.
  q.Bind(1, noteClass).Bind(2, size);
  int rc = q.Step();
  if (rc != SQLITE_ROW) return SqlFailure(*scratch, rc, "object allocation");
  const long long row = q.Int(0);
  if (row >= static_cast<long long>(kScratchObjectBase)) return SqlFailure(*scratch, SQLITE_FULL, "object allocation");
  *objectID = kScratchObjectBase + static_cast<DWORD>(row);
  return NOERROR;
}

STATUS ObjectInfo(const Database& in, DWORD objectID, DWORD* size, WORD* noteClass, WORD* privileges) {
  long long row = 0;
  STATUS s;
  auto home = ObjectHome(in, objectID, &row, &s);
  if (!home) return s;
  Stmt q(*home, "SELECT length(data), class, privs FROM objects WHERE id = ?");
  q.Bind(1, row);
  int rc = q.Step();
  // No row means the object does not exist, which is kept apart from a failed read.
  if (rc == SQLITE_DONE) return nnstatus::kNotFound;
  if (rc != SQLITE_ROW) return SqlFailure(*home, rc, "object size");
  // The three results are optional; a null pointer skips that one.
  if (size) *size = static_cast<DWORD>(q.Int(0));
  if (noteClass) *noteClass = static_cast<WORD>(q.Int(1));
  if (privileges) *privileges = static_cast<WORD>(q.Int(2));
  return NOERROR;
}
} // namespace nn::store

STATUS NSFDbAllocObject(DBHANDLE hDB, DWORD size, WORD noteClass, WORD privileges, DWORD* retObjectID) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (retObjectID == nullptr) return nnstatus::kBadArgument;
  return nn::store::AllocObject(*db, size, noteClass, retObjectID);
}

STATUS NSFDbReadObject(DBHANDLE hDB, DWORD objectID, DWORD offset, DWORD length, DHANDLE* rethBuffer) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (rethBuffer == nullptr) return nnstatus::kBadArgument;
  *rethBuffer = NULLHANDLE;
  DHANDLE h;
  s = OSMemAlloc(0, length, &h);
  if (s != NOERROR) return s;
  s = BlobIo(*db, objectID, offset, length, OSLockObject(h), false);
  // Unlocked on both paths before the result is looked at, so the block is no longer locked when
  // it is freed.
  OSUnlockObject(h);
  if (s != NOERROR) {
    // The caller owns the buffer only on success. On failure it is freed here and the caller's
    // handle stays null.
    OSMemFree(h);
    return s;
  }
  *rethBuffer = h;
  return NOERROR;
}

STATUS NSFDbWriteObject(DBHANDLE hDB, DWORD objectID, DHANDLE hBuffer, DWORD offset, DWORD length) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  DWORD size = 0;
  s = OSMemGetSize(hBuffer, &size);
  if (s != NOERROR) return s;
  // Checks the buffer alone; BlobIo checks the range in the object. The offset applies to the
  // object, and bytes are taken from the start of the buffer: offset 100 and length 20 need a
  // buffer of 20 bytes, not 120.
  if (length > size) return nnstatus::kBadArgument;
  s = BlobIo(*db, objectID, offset, length, OSLockObject(hBuffer), true);
  OSUnlockObject(hBuffer);
  return s;
}

STATUS NSFDbGetObjectSize(DBHANDLE hDB, DWORD objectID, WORD, DWORD* retSize, WORD* retClass,
                          WORD* retPrivileges) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  return nn::store::ObjectInfo(*db, objectID, retSize, retClass, retPrivileges);
}

STATUS NSFDbFreeObject(DBHANDLE hDB, DWORD objectID) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  bool freed = false;
  s = nn::store::FreeObjectRow(*db, objectID, &freed);
  if (s != NOERROR) return s;
  // Freeing the same object a second time gives not found, since the first call removed its row.
  return freed ? NOERROR : nnstatus::kNotFound;
}
