// The cross-process lock (see process_semaphore.h).
#include "processor/process_semaphore.h"

#include "processor/running_product.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/osproc.h"

#include <cstdint>

// Longest wait: just below the largest 32-bit millisecond count, so a huge
// setting stays a bounded wait.
constexpr std::uint64_t kMaxWaitMs = 0xFFFFFFFEu;

static DWORD WaitMilliseconds() {
  long seconds = OSGetEnvironmentLong("ZELKSemaphoreWait");
  if (seconds <= 0) return 0;
  if (static_cast<std::uint64_t>(seconds) > kMaxWaitMs / 1000) return static_cast<DWORD>(kMaxWaitMs);
  return static_cast<DWORD>(static_cast<std::uint64_t>(seconds) * 1000);
}

static void CloseSlot(DHANDLE* slot) {
  {
    ProcessLockGuard guard;
    OSNamedMutexClose(*slot);
  }
  *slot = NULLHANDLE;
}

int LockProcessSemaphore(DHANDLE* slot) {
  if (slot == nullptr) return 0;
  DWORD waitMs = WaitMilliseconds();
  if (waitMs == 0) return 0;
  const char* title = ProductTitle();
  DHANDLE handle = NULLHANDLE;
  BOOL existed = FALSE;
  STATUS status;
  {
    ProcessLockGuard guard;
    status = OSNamedMutexOpen(title, &handle, &existed);
  }
  *slot = status == NOERROR ? handle : NULLHANDLE;
  if (*slot == NULLHANDLE) {
    AddInLogMessageText("%s: Unable to attach to semephore - proceeding with processing", 0, title);
    return 0;
  }
  if (existed) AddInLogMessageText("%s: Attached semephore, but not initial owner", 0, title);
  long pid = static_cast<long>(OSGetProcessID());
  long tid = static_cast<long>(OSGetThreadID());
  DWORD result = OSNamedMutexWait(handle, waitMs);
  if (result == OS_WAIT_ACQUIRED) return 1;
  if (result == OS_WAIT_TIMEOUT) {
    AddInLogMessageText("%s: Locked semaphore timeout - proceeding [pid=%ld tid=%ld]", 0, title, pid, tid);
  } else if (result == OS_WAIT_ABANDONED) {
    // The owner ended holding the mutex and the wait made this thread the
    // owner. Going on unlocked, it gives that ownership back at once, or
    // every later caller would wait for a release that never comes.
    AddInLogMessageText("%s: Locked semaphore thread abandoned - proceeding [pid=%ld tid=%ld]", 0, title, pid, tid);
    if (OSNamedMutexRelease(handle) != NOERROR) AddInLogMessageText("%s: Unable to release semaphore", 0, title);
  } else {
    AddInLogMessageText("%s: Failed to lock semaphore", 0, title);
  }
  CloseSlot(slot);
  return 0;
}

void ReleaseProcessSemaphore(DHANDLE* slot, int held) {
  if (slot == nullptr) return;
  const char* title = ProductTitle();
  if (held) {
    if (*slot == NULLHANDLE) return;
    if (OSNamedMutexRelease(*slot) != NOERROR) AddInLogMessageText("%s: Unable to release semaphore", 0, title);
    CloseSlot(slot);
    return;
  }
  if (*slot != NULLHANDLE) {
    AddInLogMessageText("%s: Semaphore not locked, but semaphore handle exists.", 0, title);
    CloseSlot(slot);
  }
  *slot = NULLHANDLE;
}
