// What every command-line program of the platform and the engine does with
// its standard output: a result that could not be written whole (a full
// disk, a closed pipe, /dev/full) fails the run instead of passing for a
// result. Checked once, at exit, after everything the program wrote, so no
// print of any command needs its own check: the stream's error flag stays
// set from the first failed write.
#pragma once

#include "nnotes/global.h"

namespace nn {

// Exit status of a program whose standard output failed.
constexpr int kExitOutputFailed = 1;

// Registers the check at exit for program (its name for the line): when
// standard output cannot be flushed or a write to it failed, one line
// "PROGRAM: cannot write standard output: REASON" goes to standard error
// and the program ends with kExitOutputFailed in place of the status it
// returned. Call first thing in main.
NN_EXPORT void CheckStandardOutputAtExit(const char* program);

} // namespace nn
