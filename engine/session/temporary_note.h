// A note the engine makes for its own use in a database and never stores:
// the capsule and contents documents of a collection export and the notes
// its documents are rendered into through their forms. Rich text copied into
// one brings the files its hotspots name along (CopyAttachmentUnique), and
// such a copy saves an ordinary note; while a note is held here it is left
// unsaved instead, so an export leaves nothing in the database it reads.
//
// The attachments of a temporary note are copies whose objects no stored
// note owns: letting the note go detaches them, which frees those objects,
// then closes it.
#pragma once

#include "session/copy_names.h"

#include "nnotes/global.h"

#include <memory>

class TemporaryNote {
 public:
  TemporaryNote() = default;
  ~TemporaryNote() { Discard(); }
  TemporaryNote(const TemporaryNote&) = delete;
  TemporaryNote& operator=(const TemporaryNote&) = delete;

  // A new note in db, held here. A note held before is let go first. The
  // platform's status; the handle stays 0 on failure.
  STATUS Create(DBHANDLE db);
  // A copy of source in memory (its items and identity), held as a note
  // made by Create is, for changes that must not reach source. The
  // platform's status; the handle stays 0 on failure.
  STATUS CopyOf(NOTEHANDLE source);
  NOTEHANDLE Handle() const { return note_; }
  // Detaches its attachments and closes it; nothing when none is held.
  void Discard();
  // From now until it is let go, the note keeps the names of its files, so
  // that each copy into it (AttachmentCopier) claims a name without reading
  // every file the note holds: a capsule that many documents join. The
  // session's attachment calls keep the names up to date; the note must
  // take files no other way.
  void KeepFileNames();

 private:
  friend bool IsTemporaryNote(NOTEHANDLE note);
  friend CopyNameSet* KeptFileNames(NOTEHANDLE note);
  // Holds note when made is 0; made, either way.
  STATUS Hold(STATUS made, NOTEHANDLE note);
  NOTEHANDLE note_ = NULLHANDLE;
  TemporaryNote* outer_ = nullptr;  // the one held before on this thread
  std::unique_ptr<CopyNameSet> fileNames_;
};

// True while note is held by a TemporaryNote of this thread.
bool IsTemporaryNote(NOTEHANDLE note);

// The names of its files a note held here keeps (KeepFileNames); null when
// it keeps none.
CopyNameSet* KeptFileNames(NOTEHANDLE note);
