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
NN_EXPORT void GrowStack(std::size_t bytes);

// Runs a program's work, its stack grown first, and returns its exit
// status. An allocation that failed and that nothing below caught ends the
// run with one line "PROGRAM: out of memory; the run stopped before its
// end" and kExitNoMemory: the program says so instead of aborting. main is
// the last place such an exception may go; work removes what it made half
// before passing one on.
template <typename Work>
int RunCatchingNoMemory(const char* program, const Work& work) {
  GrowStack(kStackReserve);
  try {
    return work();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory; the run stopped before its end\n", program);
    return kExitNoMemory;
  }
}

} // namespace nn
