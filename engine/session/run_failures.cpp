// Counts of output writes and allocations that failed in this process.
#include "session/run_failures.h"

#include "EngineServices.h"
#include "nnotes/status.h"

#include <atomic>

namespace {

// Relaxed order is enough for both counters: each is read on its own, and no other data is
// published through it.
std::atomic<DWORD> outputWriteFailures{0};
std::atomic<DWORD> allocationFailures{0};

}  // namespace

void NoteOutputWriteFailure() { outputWriteFailures.fetch_add(1, std::memory_order_relaxed); }

void NoteAllocationFailure() { allocationFailures.fetch_add(1, std::memory_order_relaxed); }

// ERR masks the status before the comparison, while the caller gets the unmasked value back.
STATUS CountNoMemory(STATUS status) {
  if (ERR(status) == nnstatus::kNoMemory) NoteAllocationFailure();
  return status;
}

DWORD OutputWriteFailures() { return outputWriteFailures.load(std::memory_order_relaxed); }

DWORD AllocationFailures() { return allocationFailures.load(std::memory_order_relaxed); }
