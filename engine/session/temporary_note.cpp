// Notes the engine makes for its own use and never stores (temporary_note.h).
// The notes held on a thread form a chain from the one held last; an export
// holds a few at a time (a capsule and the note of the current document).
#include "session/temporary_note.h"

#include "nnotes/attach.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"

#include <cstring>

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
  BLOCKID file{};
  const WORD length = static_cast<WORD>(std::strlen(ITEM_NAME_ATTACHMENT));
  while (NSFItemInfo(note_, ITEM_NAME_ATTACHMENT, length, &file, nullptr, nullptr, nullptr) == NOERROR &&
         NSFNoteDetachFile(note_, file) == NOERROR) {
  }
  NSFNoteClose(note_);
  note_ = NULLHANDLE;
  for (TemporaryNote** at = &innermost; *at != nullptr; at = &(*at)->outer_) {
    if (*at == this) {
      *at = outer_;
      break;
    }
  }
  outer_ = nullptr;
}

bool IsTemporaryNote(NOTEHANDLE note) {
  if (note == NULLHANDLE) return false;
  for (const TemporaryNote* held = innermost; held != nullptr; held = held->outer_) {
    if (held->note_ == note) return true;
  }
  return false;
}
