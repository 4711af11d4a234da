// Test kit: runs a helper program (python3 and the like) with an argument
// vector, never through a shell, and collects what it writes.
#pragma once

#include <string>
#include <vector>

namespace nntest {

struct ProgramResult {
  int status = -1;  // exit status; -1 when it could not be started or crashed
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs argv[0] (found on PATH) with the arguments; standard input is the
// file inputPath when given, else empty. workDir receives the output files.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& workDir,
                         const std::string& inputPath = "");

// True when python3 can be started; tests that check output against its
// standard modules skip otherwise.
bool HavePython();

// The exit status our Python check scripts give when a module they need
// (html5lib, Pillow) cannot be imported: the one failure a test reports as
// a skip. Python's own statuses (1 for an error in the script, 2 for a
// script it cannot open) stay failures.
constexpr int kModuleMissing = 3;

} // namespace nntest
