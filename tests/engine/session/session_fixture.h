// Fixture of the session tests: a data directory with notes.ini and log
// capture, and a session made on demand (after a test has set notes.ini).
#pragma once

#include "LSXLsiSession.h"
#include "session/session_globals.h"
#include "support/datadir.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"

#include <memory>
#include <string>

namespace nntest {

class SessionTest : public DataDirTest {
 protected:
  void TearDown() override {
    session_.reset();
    DataDirTest::TearDown();
  }

  LSXLsiSession* Session() {
    if (!session_) session_ = std::make_unique<LSXLsiSession>();
    return session_.get();
  }
  SessionGlobals* Globals() { return Session()->Globals; }
  void EndSession() { session_.reset(); }

  // How often text occurs in the log captured so far.
  int LogCount(const std::string& text) const {
    std::string log = Log();
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

 private:
  std::unique_ptr<LSXLsiSession> session_;
};

} // namespace nntest
