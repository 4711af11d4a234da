// The lock of an archive's target database.
//
// An archive run reads once which documents its target already holds
// copies of, and copies the rest. Two runs into one target at once would
// both read the target before either had copied, and copy everything
// twice. So each run holds the target's lock from that read to its last
// copy, and a second run waits for the first to end: it then finds the
// first run's copies and copies only what is missing, as it does when it
// runs after it.
#pragma once

#include "nnotes/global.h"

class ArchiveTargetLock {
 public:
  ArchiveTargetLock() = default;
  ~ArchiveTargetLock();
  ArchiveTargetLock(const ArchiveTargetLock&) = delete;
  ArchiveTargetLock& operator=(const ArchiveTargetLock&) = delete;

  // Takes the lock of the open target database, waiting while another run
  // holds it (said once in the log). NOERROR once held; the stop status
  // when the task is asked to stop while it waits; the failure's status
  // (logged) when the lock cannot be had.
  STATUS Take(DBHANDLE target);

 private:
  DHANDLE handle_ = NULLHANDLE;
  bool held_ = false;
};
