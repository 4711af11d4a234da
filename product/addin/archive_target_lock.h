// The lock of an archive's target database.
//
// An archive run reads once which documents its target already holds
// copies of, and copies the rest. Two runs into one target at once would
// both read the target before either had copied, and copy everything
// twice. So each run holds the target's lock from that read to its last
// copy, and a second run waits for the first to end: it then finds the
// first run's copies and copies only what is missing, as it does when it
// runs after it.
//
// The lock belongs to the target file, not to a data folder: runs whose
// notes.ini name different data folders write the same file and must take
// the same lock. It is an exclusive flock on a lock file beside the target
// (its real path, links resolved, plus kArchiveLockSuffix), so every
// spelling of the target (relative, absolute, "..", a link) meets on it,
// and a run that ends however it ends (killed too) lets go of it.
#pragma once

#include "nnotes/global.h"

#include <string>

// Ending of the lock file's name, after the target's own name.
constexpr const char* kArchiveLockSuffix = "-archive.lock";

class ArchiveTargetLock {
 public:
  ArchiveTargetLock() = default;
  // Lets go of the lock; the lock file goes with it while it is ours.
  ~ArchiveTargetLock();
  ArchiveTargetLock(const ArchiveTargetLock&) = delete;
  ArchiveTargetLock& operator=(const ArchiveTargetLock&) = delete;

  // Takes the lock of the open target database, waiting while another run
  // holds it (said once in the log). NOERROR once held; the stop status
  // when the task is asked to stop while it waits; the failure's status
  // (logged) when the lock cannot be had.
  STATUS Take(DBHANDLE target);

 private:
  enum class Try { Held, Busy, Replaced, NotALockFile, Failed };  // Failed: errno says why
  Try TryOnce();

  std::string path_;  // the lock file
  int fd_ = -1;       // open and locked while held
};
