// The lock of an archive's target database (see archive_target_lock.h).
#include "addin/archive_target_lock.h"

#include "processor/running_product.h"
#include "processor/text_helpers.h"

#include "nnotes/nnotes.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

// How long one wait lasts before the stop request is looked at again.
constexpr DWORD kWaitSliceMs = 1000;

// The lock's name: one per database file, however a run names the file
// (relative, through a link), so it is known by its device and inode.
bool LockName(const char* file, char* name, std::size_t size) {
  struct stat st {};
  if (::stat(file, &st) != 0) return false;
  const int n = std::snprintf(name, size, "%s archive target %llx:%llx", ProductTitle(),
                              static_cast<unsigned long long>(st.st_dev),
                              static_cast<unsigned long long>(st.st_ino));
  return n > 0 && static_cast<std::size_t>(n) < size;
}

}  // namespace

ArchiveTargetLock::~ArchiveTargetLock() {
  if (handle_ == NULLHANDLE) return;
  if (held_) OSNamedMutexRelease(handle_);
  OSNamedMutexClose(handle_);
}

STATUS ArchiveTargetLock::Take(DBHANDLE target) {
  char canonical[MAXPATH] = "";
  char file[MAXPATH] = "";
  STATUS s = NSFDbPathGet(target, canonical, file);
  char safe[kLogSafeTextSize];
  LogSafeText(canonical, safe, sizeof safe);
  char name[MAXMUTEXNAME + 1];
  if (s == NOERROR && !LockName(file, name, sizeof name)) s = nnstatus::kFileIo;
  if (s == NOERROR) s = OSNamedMutexOpen(name, &handle_, nullptr);
  if (s != NOERROR) {
    handle_ = NULLHANDLE;
    AddInLogMessageText("%s: Unable to lock the archive database '%s'; nothing archived", s,
                        ProductTitle(), safe);
    return s;
  }
  DWORD result = OSNamedMutexWait(handle_, 0);
  if (result == OS_WAIT_TIMEOUT) {
    AddInLogMessageText("%s: Another run is archiving into '%s'; waiting for it to end", NOERROR,
                        CurrentProduct().ShortName, safe);
  }
  while (result == OS_WAIT_TIMEOUT) {
    if (AddInShouldTerminate()) return nnstatus::kStopRequested;
    result = OSNamedMutexWait(handle_, kWaitSliceMs);
  }
  // A run that ended holding the lock (killed) left only whole copies: each
  // is stored in one transaction, and this run reads them all.
  if (result == OS_WAIT_ACQUIRED || result == OS_WAIT_ABANDONED) {
    held_ = true;
    return NOERROR;
  }
  AddInLogMessageText("%s: Unable to lock the archive database '%s'; nothing archived",
                      static_cast<STATUS>(result), ProductTitle(), safe);
  return static_cast<STATUS>(result);
}
