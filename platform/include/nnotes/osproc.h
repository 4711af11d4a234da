// Process services: process and thread IDs, named mutexes shared by the
// processes of one data directory, and the task clock their waits run on.
//
// Named mutexes. A mutex lives in a small shared-mapped file under the data
// directory's ".locks/" folder, so two data directories never share one and
// any process of the same data directory can open it by name. It is
// recursive (the owning thread may take it again and releases it as often),
// starts without an owner, and survives the death of its owner: the next
// wait then answers OS_WAIT_ABANDONED, the mutex has been made consistent
// and the waiter owns it (it must release it like any other acquisition).
// A mutex that no process has open any more starts afresh at its next open.
//
// Task clock. Waits (idle delays, mutex and process waits) are divided by
// the environment variable NN_CLOCK_SCALE (1..1000, default 1; children
// inherit it), so tests run long waits quickly; the time of day is not
// changed by it. An in-process test can switch to a manual clock instead.
#pragma once

#include "nnotes/global.h"

// Longest mutex name, in bytes.
constexpr WORD MAXMUTEXNAME = 255;

// Results of OSNamedMutexWait. Any other value is a status word (below
// 0x10000): kInvalidHandle for an unknown or closed handle, and the like.
constexpr DWORD OS_WAIT_ACQUIRED = 0;
constexpr DWORD OS_WAIT_TIMEOUT = 0x10000;
constexpr DWORD OS_WAIT_ABANDONED = 0x10001;

extern "C" {
NN_EXPORT DWORD OSGetProcessID();
// The calling thread's system-wide ID.
NN_EXPORT DWORD OSGetThreadID();

// Opens the named mutex of the current data directory, creating it when no
// process has it open; *existed (optional) tells whether one had it open.
// Never takes ownership. kBadArgument for an empty name or one over
// MAXMUTEXNAME bytes; kFileIo when the lock file cannot be made.
NN_EXPORT STATUS OSNamedMutexOpen(const char* name, DHANDLE* handle, BOOL* existed);
// Waits at most timeoutMs (task clock) for ownership; 0 tests without
// waiting. Returns OS_WAIT_ACQUIRED, OS_WAIT_TIMEOUT, OS_WAIT_ABANDONED or a
// status word.
NN_EXPORT DWORD OSNamedMutexWait(DHANDLE handle, DWORD timeoutMs);
// Gives back one ownership. kMutexNotOwned when the calling thread does not
// own the mutex (nothing changes).
NN_EXPORT STATUS OSNamedMutexRelease(DHANDLE handle);
// Closes the handle. Ownerships the calling thread still holds through it
// are given back first (with a log line), so no other process is left
// waiting on a live owner that can no longer release.
NN_EXPORT STATUS OSNamedMutexClose(DHANDLE handle);
}

namespace nn {
// The clock scale in force (1..1000). A value of NN_CLOCK_SCALE that is not
// a number in that range gives 1 and one log line.
NN_EXPORT DWORD TaskClockScale();
// Real milliseconds to wait for ms of task time (rounded up, so a non-zero
// wait stays non-zero).
NN_EXPORT DWORD ScaledWaitMs(DWORD ms);

// Test hooks. After UseManualTaskClock, OSCurrentTIMEDATE and
// OSGetCurrentTicks move only by idle delays (each advances them by its
// milliseconds and returns at once) and by AdvanceTaskClock; mutex and
// process waits stay real (scaled).
NN_EXPORT void UseManualTaskClock();
NN_EXPORT bool ManualTaskClockOn();
NN_EXPORT void AdvanceTaskClock(DWORD ms);
} // namespace nn
