// Test kit: the outside checkers the tests run beside python3 (xmllint,
// java and the ePub checker), whether each is installed, and the skip a
// test reports when one is not. scripts/install-deps.sh test fails where a
// checker is missing, so a green make test has run them all.
#pragma once

#include <string>

namespace nntest {

// True when xmllint can be started.
bool HaveXmllint();
// True when java can be started (the HTML and ePub checkers run on it).
bool HaveJava();
// The ePub checker's jar, as Debian's epubcheck installs it; "" when it or
// java is missing.
std::string EpubCheckJar();

// Reports the running test as skipped because the named checker is
// missing, and returns: the test's other checks still run, and a failure
// among them still fails it.
void SkipForMissingChecker(const std::string& checker);

} // namespace nntest
