// What every command-line program of the platform and the engine does with
// its standard output: a result that could not be written whole (a full
// disk, a closed pipe, /dev/full) fails the run instead of passing for a
// result. Checked once, at exit, after everything the program wrote, so no
// print of any command needs its own check: the stream's error flag stays
// set from the first failed write.
#pragma once

#include "nnotes/global.h"

#include <cstddef>
#include <cstdio>
#include <new>

namespace nn {

// Exit status of a program whose standard output failed.
constexpr int kExitOutputFailed = 1;

// Registers the check at exit for program (its name for the line): when
// standard output cannot be flushed or a write to it failed, one line
// "PROGRAM: cannot write standard output: REASON" goes to standard error
// and the program ends with kExitOutputFailed in place of the status it
// returned. Call first thing in main.
NN_EXPORT void CheckStandardOutputAtExit(const char* program);

// Exit status of a program that ran out of memory.
constexpr int kExitNoMemory = 1;

// Stack a program grows at its start (bytes): under an address-space limit
// a stack that must grow later, deep in a library (a zip writer keeps 64 KB
// of buffers on it), ends the program on a signal, where an allocation
// would have failed with a status.
constexpr std::size_t kStackReserve = 512 * 1024;

// Heap a program keeps in reserve from its start (bytes), given back when
// an allocation fails while an exception unwinds the stack: a destructor
// that allocates (a large JSON document is taken apart on a list of its
// own) then has room, where a second std::bad_alloc would abort the
// program. Room for it at the start also means the runtime made the pool
// it throws exceptions from, which it makes before main, while the program
// had at least as much room.
constexpr std::size_t kHeapReserve = 256 * 1024;

// Grows the stack by bytes; false when the system cannot map them (an
// address-space or stack limit), with the stack as it was: the growth is
// guarded, since a stack the kernel cannot grow gets a signal, not an
// error.
NN_EXPORT bool GrowStack(std::size_t bytes);

// Whether program has the room it needs to run and to report that it ran
// out of memory: the stack reserve grown, the heap reserve taken (and the
// handler that gives it back installed). It also makes a std::bad_alloc
// that cannot be caught (thrown by a destructor while another unwinds the
// stack) end the program with the out-of-memory line and kExitNoMemory
// instead of an abort.
NN_EXPORT bool HaveStartUpRoom(const char* program);

// The line of a program that ran out of memory.
NN_EXPORT void ReportNoMemory(const char* program);

// Test switch of the wrapper below: with NN_NO_MEMORY_TRIAL set to
// "unwinding", an allocation fails while a half-made output
// ("no-memory-trial.part" in the working folder) is held, and the output's
// removal needs heap while the exception unwinds the stack; with
// "noexcept", an allocation fails in a frame that may not throw. Either
// way the program must end with its out-of-memory line and kExitNoMemory
// (and, unwinding, with the output removed). Unset: nothing.
NN_EXPORT void RunNoMemoryTrial();

// Runs a program's work, its stack grown first, and returns its exit
// status. A program without the room to start, or an allocation that
// failed and that nothing below caught, ends the run with one line
// "PROGRAM: out of memory; the run stopped before its end" and
// kExitNoMemory: the program says so instead of aborting. main is the last
// place such an exception may go, and every program's main goes through
// here; work removes what it made half before passing one on.
template <typename Work>
int RunCatchingNoMemory(const char* program, const Work& work) {
  if (!HaveStartUpRoom(program)) {
    ReportNoMemory(program);
    return kExitNoMemory;
  }
  try {
    RunNoMemoryTrial();
    return work();
  } catch (const std::bad_alloc&) {
    ReportNoMemory(program);
    return kExitNoMemory;
  }
}

} // namespace nn
