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
// Child processes are started with posix_spawn from a path (never a shell,
// never a search of PATH) with this process's environment and standard
// output and error; they inherit no other descriptor. Only the children
// started here are ever waited for.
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

// States OSProcessWait reports.
constexpr WORD OS_PROCESS_RUNNING = 0;    // still running (the wait timed out)
constexpr WORD OS_PROCESS_EXITED = 1;     // ended; *exitCode is its exit code
constexpr WORD OS_PROCESS_SIGNALLED = 2;  // ended by a signal; *exitCode is the signal

// Most arguments a child may be given, argv[0] included.
constexpr WORD MAXPROCESSARGS = 1024;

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

// Starts program (a path) with the null-terminated argument vector argv
// (argv[0] passed as given) without waiting. kBadArgument for a missing
// program, an empty vector or more than MAXPROCESSARGS arguments;
// kProcessNotStarted when it cannot be started (nothing runs then).
NN_EXPORT STATUS OSProcessStart(const char* program, const char* const argv[], DHANDLE* handle);
// Waits at most timeoutMs (task clock; 0 only looks) for the child to end.
// *state gets OS_PROCESS_RUNNING, OS_PROCESS_EXITED or OS_PROCESS_SIGNALLED;
// an ended child's result is kept, so later waits repeat it.
NN_EXPORT STATUS OSProcessWait(DHANDLE handle, DWORD timeoutMs, WORD* state, DWORD* exitCode);
// Closes the handle; a child still running goes on (and is reaped later).
NN_EXPORT STATUS OSProcessClose(DHANDLE handle);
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
