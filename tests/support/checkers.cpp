// Test kit: finding the outside checkers, and the skip for a missing one.
#include "support/checkers.h"

#include "support/datadir.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

bool Starts(const std::vector<std::string>& argv) {
  TempDir dir;
  return RunProgram(argv, dir.path()).status == 0;
}

}  // namespace

bool HaveXmllint() { return Starts({"xmllint", "--version"}); }

bool HaveJava() { return Starts({"java", "-version"}); }

std::string EpubCheckJar() {
  static const char kJar[] = "/usr/share/java/epubcheck.jar";
  return std::ifstream(kJar).good() && HaveJava() ? kJar : "";
}

// GTEST_SKIP returns from this function only: the skip is recorded for the
// test, which goes on.
void SkipForMissingChecker(const std::string& checker) { GTEST_SKIP() << checker << " is not installed"; }

} // namespace nntest
