// A scratch note outside the tests (see scratch_note.h).
#include "support/scratch_note.h"

#include "nnotes/nnotes.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace nntest {

namespace {
// The destructor's rmdir removes only an empty directory, so a file newly left there must be added
// to this list.
const char* const kFiles[] = {"scratch.nsf", "notes.ini", "log.txt"};
} // namespace

bool ScratchNote::Open() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/nnscratch-XXXXXX";
  // mkdtemp fills in the X's within tmpl itself. dir_ is set only after it succeeds, so a failure
  // leaves the destructor nothing to delete.
  if (!::mkdtemp(tmpl.data())) return false;
  dir_ = tmpl;
  std::string ini = dir_ + "/notes.ini";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // NotesInit.
  std::ofstream(ini) << "Directory=" << dir_ << "\n";
  ::setenv("NOTESINI", ini.c_str(), 1);
  status_ = NotesInit();
  if (status_ != NOERROR) return false;
  started_ = true;
  nn::SetLogEcho(false);
  std::string db = dir_ + "/scratch.nsf";
  status_ = NSFDbCreate(db.c_str(), 0, TRUE);
  // Each step runs only after a success, so status_ keeps the first failure.
  if (status_ == NOERROR) status_ = NSFDbOpen(db.c_str(), &db_);
  if (status_ == NOERROR) status_ = NSFNoteCreate(db_, &note_);
  return status_ == NOERROR;
}

ScratchNote::~ScratchNote() {
  if (note_) NSFNoteClose(note_);
  if (db_) NSFDbClose(db_);
  if (started_) NotesTerm();
  if (dir_.empty()) return;
  for (const char* f : kFiles) std::remove((dir_ + "/" + f).c_str());
  ::rmdir(dir_.c_str());
}

} // namespace nntest
