// Notes the engine makes for its own use and never stores (temporary_note.h).
// The notes held on a thread form a chain from the one held last; an export
// holds a few at a time (a capsule and the note of the current document).
#include "session/temporary_note.h"

#include "session/attachment_services.h"

#include "nnotes/attach.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"

#include <vector>

namespace {

thread_local TemporaryNote* innermost = nullptr;

}  // namespace

STATUS TemporaryNote::Create(DBHANDLE db) {
  Discard();
  NOTEHANDLE note = NULLHANDLE;
  const STATUS made = NSFNoteCreate(db, &note);
  return Hold(made, note);
}

STATUS TemporaryNote::CopyOf(NOTEHANDLE source) {
  Discard();
  NOTEHANDLE note = NULLHANDLE;
  const STATUS made = NSFNoteCopy(source, &note);
  return Hold(made, note);
}

STATUS TemporaryNote::Hold(STATUS made, NOTEHANDLE note) {
  if (made != NOERROR) return made;
  note_ = note;
  outer_ = innermost;
  innermost = this;
  return NOERROR;
}

void TemporaryNote::Discard() {
  if (note_ == NULLHANDLE) return;
  // Its attachments were copied in, each into an object of its own that no
  // stored note owns: detached, the object goes with it. (The platform
  // frees at once only an object that no stored note owns; one that a
  // stored note owns stays with that note.)
  // The last first: a note of many files is not moved up once per file.
  std::vector<BLOCKID> files;
  BLOCKID file{};
  for (STATUS s = NSFItemInfo(note_, ITEM_NAME_ATTACHMENT, MAXWORD, &file, nullptr, nullptr, nullptr); s == NOERROR;
       s = NSFItemInfoNext(note_, file, ITEM_NAME_ATTACHMENT, MAXWORD, &file, nullptr, nullptr, nullptr)) {
    files.push_back(file);
  }
  for (auto at = files.rbegin(); at != files.rend(); ++at) NSFNoteDetachFile(note_, *at);
  NSFNoteClose(note_);
  note_ = NULLHANDLE;
  fileNames_.reset();
  for (TemporaryNote** at = &innermost; *at != nullptr; at = &(*at)->outer_) {
    if (*at == this) {
      *at = outer_;
      break;
    }
  }
  outer_ = nullptr;
}

void TemporaryNote::KeepFileNames() {
  if (note_ != NULLHANDLE && fileNames_ == nullptr) fileNames_ = std::make_unique<CopyNameSet>(NoteCopyNames(note_));
}

CopyNameSet* KeptFileNames(NOTEHANDLE note) {
  if (note == NULLHANDLE) return nullptr;
  for (TemporaryNote* held = innermost; held != nullptr; held = held->outer_) {
    if (held->note_ == note) return held->fileNames_.get();
  }
  return nullptr;
}

bool IsTemporaryNote(NOTEHANDLE note) {
  if (note == NULLHANDLE) return false;
  for (const TemporaryNote* held = innermost; held != nullptr; held = held->outer_) {
    if (held->note_ == note) return true;
  }
  return false;
}
