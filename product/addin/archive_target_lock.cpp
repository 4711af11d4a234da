// The lock of an archive's target database (see archive_target_lock.h).
#include "addin/archive_target_lock.h"

#include "processor/running_product.h"
#include "processor/text_helpers.h"

#include "nnotes/nnotes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// How long one wait lasts before the lock and the stop request are looked
// at again, in milliseconds.
constexpr int kWaitSliceMs = 100;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void LogUnableToLock(STATUS s, const char* safeTarget, const char* reason) {
  AddInLogMessageText("%s: Unable to lock the archive database '%s' (%s); nothing archived", s, ProductTitle(),
                      safeTarget, reason);
}

}  // namespace

ArchiveTargetLock::~ArchiveTargetLock() {
  if (fd_ < 0) return;
  // Removed while still locked, and only while the name is still this
  // file: a waiter that opened it finds it gone once it has the lock, and
  // takes the lock again on a file of its own.
  struct stat held {}, named {};
  if (::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && SameFile(held, named)) {
    ::unlink(path_.c_str());
  }
  ::close(fd_);  // closing lets go of the flock
}

ArchiveTargetLock::Try ArchiveTargetLock::TryOnce() {
  // Opened for reading: a flock needs no more, and a lock file another
  // account made is still ours to take.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return Try::Failed;
  struct stat held {};
  if (::fstat(fd, &held) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return Try::Failed;
  }
  // Only an empty plain file is a lock file: anything else under its name
  // is not ours to lock, nor to remove afterwards.
  if (!S_ISREG(held.st_mode) || held.st_size != 0) {
    ::close(fd);
    return Try::NotALockFile;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return error == EWOULDBLOCK ? Try::Busy : Try::Failed;
  }
  // The run that held it may have removed the file meanwhile; a lock on a
  // removed file is nobody's.
  struct stat named {};
  if (::stat(path_.c_str(), &named) != 0 || !SameFile(held, named)) {
    ::close(fd);
    return Try::Replaced;
  }
  fd_ = fd;
  return Try::Held;
}

STATUS ArchiveTargetLock::Take(DBHANDLE target) {
  char canonical[MAXPATH] = "";
  char file[MAXPATH] = "";
  const STATUS s = NSFDbPathGet(target, canonical, file);
  char safe[kLogSafeTextSize];
  LogSafeText(canonical, safe, sizeof safe);
  if (s != NOERROR) {
    LogUnableToLock(s, safe, "its path is not known");
    return s;
  }
  char real[PATH_MAX];
  if (::realpath(file, real) == nullptr) {
    LogUnableToLock(nnstatus::kFileIo, safe, std::strerror(errno));
    return nnstatus::kFileIo;
  }
  path_ = std::string(real) + kArchiveLockSuffix;
  bool told = false;
  for (;;) {
    const Try result = TryOnce();
    switch (result) {
      case Try::Held:
        return NOERROR;
      case Try::Replaced:
        continue;
      case Try::Busy:
        break;
      case Try::Failed:
      case Try::NotALockFile: {
        const char* why = result == Try::Failed ? std::strerror(errno) : "not a lock file";
        char safeLock[kLogSafeTextSize];
        char reason[kLogSafeTextSize + 64];
        std::snprintf(reason, sizeof reason, "%s: %s", LogSafeText(path_.c_str(), safeLock, sizeof safeLock), why);
        LogUnableToLock(nnstatus::kFileIo, safe, reason);
        return nnstatus::kFileIo;
      }
    }
    if (!told) {
      AddInLogMessageText("%s: Another run is archiving into '%s'; waiting for it to end", NOERROR,
                          CurrentProduct().ShortName, safe);
      told = true;
    }
    if (AddInShouldTerminate()) return nnstatus::kStopRequested;
    ::poll(nullptr, 0, kWaitSliceMs);
  }
}
