// The note store when memory runs out inside SQLite: the mapping of a WAL
// database's shared-memory index fails with ENOMEM under an address-space
// limit (`ulimit -v`), which SQLite reports as a disk I/O error. The store
// must call it memory (status 263, a line that says so), not the disk. A
// wrapping VFS, installed as the default for the test, makes the mapping
// fail on demand.
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace {

std::atomic<bool> g_failMap{false};
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs{};

// A file of the wrapping VFS: the real file follows it in the same block.
struct WrappedFile {
  sqlite3_file base;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

WrappedFile* W(sqlite3_file* f) { return reinterpret_cast<WrappedFile*>(f); }
sqlite3_file* R(sqlite3_file* f) { return W(f)->real(); }

int Close(sqlite3_file* f) { return R(f)->pMethods->xClose(R(f)); }
int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return R(f)->pMethods->xRead(R(f), b, n, o); }
int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return R(f)->pMethods->xWrite(R(f), b, n, o); }
int Truncate(sqlite3_file* f, sqlite3_int64 s) { return R(f)->pMethods->xTruncate(R(f), s); }
int Sync(sqlite3_file* f, int flags) { return R(f)->pMethods->xSync(R(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* s) { return R(f)->pMethods->xFileSize(R(f), s); }
int Lock(sqlite3_file* f, int l) { return R(f)->pMethods->xLock(R(f), l); }
int Unlock(sqlite3_file* f, int l) { return R(f)->pMethods->xUnlock(R(f), l); }
int CheckLock(sqlite3_file* f, int* out) { return R(f)->pMethods->xCheckReservedLock(R(f), out); }
int Control(sqlite3_file* f, int op, void* arg) { return R(f)->pMethods->xFileControl(R(f), op, arg); }
int SectorSize(sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); }
int Device(sqlite3_file* f) { return R(f)->pMethods->xDeviceCharacteristics(R(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  if (g_failMap.load()) {
    // What mmap answers when the address space is used up.
    *out = nullptr;
    errno = ENOMEM;
    return SQLITE_IOERR_SHMMAP;
  }
  return R(f)->pMethods->xShmMap(R(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) { return R(f)->pMethods->xShmLock(R(f), offset, n, flags); }
void ShmBarrier(sqlite3_file* f) { R(f)->pMethods->xShmBarrier(R(f)); }
int ShmUnmap(sqlite3_file* f, int remove) { return R(f)->pMethods->xShmUnmap(R(f), remove); }

const sqlite3_io_methods kMethods = {2,        Close,      Read,      Write,     Truncate,   Sync,     FileSize,
                                     Lock,     Unlock,     CheckLock, Control,   SectorSize, Device,   ShmMap,
                                     ShmLock,  ShmBarrier, ShmUnmap,  nullptr,   nullptr};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  f->pMethods = nullptr;
  const int rc = g_real->xOpen(g_real, name, R(f), flags, outFlags);
  if (rc == SQLITE_OK) f->pMethods = &kMethods;
  return rc;
}
int Delete(sqlite3_vfs*, const char* name, int sync) { return g_real->xDelete(g_real, name, sync); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_real->xAccess(g_real, name, flags, out); }
int FullPath(sqlite3_vfs*, const char* name, int n, char* out) { return g_real->xFullPathname(g_real, name, n, out); }
int Randomness(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int Sleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int CurrentTime(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int LastError(sqlite3_vfs*, int n, char* out) {
  // The errno of the failed mapping, as the real VFS would give it.
  if (g_failMap.load()) return ENOMEM;
  return g_real->xGetLastError(g_real, n, out);
}

void InstallWrappingVfs() {
  if (g_real != nullptr) return;
  g_real = sqlite3_vfs_find(nullptr);
  g_vfs = *g_real;
  g_vfs.iVersion = 1;
  g_vfs.szOsFile = static_cast<int>(sizeof(WrappedFile)) + g_real->szOsFile;
  g_vfs.zName = "nntest-memory";
  g_vfs.pAppData = nullptr;
  g_vfs.xOpen = Open;
  g_vfs.xDelete = Delete;
  g_vfs.xAccess = Access;
  g_vfs.xFullPathname = FullPath;
  g_vfs.xRandomness = Randomness;
  g_vfs.xSleep = Sleep;
  g_vfs.xCurrentTime = CurrentTime;
  g_vfs.xGetLastError = LastError;
  sqlite3_vfs_register(&g_vfs, 1);
}

class StoreMemoryTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    InstallWrappingVfs();
  }
  void TearDown() override {
    g_failMap = false;
    DataDirTest::TearDown();
  }
};

TEST_F(StoreMemoryTest, SharedMemoryThatCannotBeMappedIsMemoryNotTheDisk) {
  ASSERT_EQ(NSFDbCreate(DataFile("mail/me.nsf").c_str(), DBCLASS_NOTEFILE, FALSE), NOERROR);
  g_failMap = true;
  DBHANDLE db = NULLHANDLE;
  const STATUS s = NSFDbOpen("mail/me.nsf", &db);
  g_failMap = false;
  if (db != NULLHANDLE) NSFDbClose(db);
  EXPECT_EQ(s, nnstatus::kNoMemory) << Log();
  EXPECT_NE(Log().find("out of memory"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("disk I/O error"), std::string::npos) << Log();
  // The same database opens once memory is there again.
  ASSERT_EQ(NSFDbOpen("mail/me.nsf", &db), NOERROR) << Log();
  NSFDbClose(db);
}

}  // namespace
