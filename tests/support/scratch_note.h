// A scratch note for programs outside the tests (rtdump, benchmarks): a
// temporary data directory with its notes.ini, the platform started on it,
// one database and one new note that is never stored. Everything goes when
// the object does. Needs nothing of the test framework.
#pragma once

#include "nnotes/global.h"

#include <string>

namespace nntest {

class ScratchNote {
 public:
  ScratchNote() = default;
  ~ScratchNote();
  ScratchNote(const ScratchNote&) = delete;
  ScratchNote& operator=(const ScratchNote&) = delete;

  // False when any step fails; the object then holds what it made so far,
  // and status() is the failed step's status (NOERROR when it was the
  // folder).
  bool Open();
  NOTEHANDLE note() const { return note_; }
  STATUS status() const { return status_; }

 private:
  std::string dir_;
  bool started_ = false;
  DBHANDLE db_ = NULLHANDLE;
  NOTEHANDLE note_ = NULLHANDLE;
  STATUS status_ = NOERROR;
};

} // namespace nntest
