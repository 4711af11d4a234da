// The note after a capsule's marker (marked_note.h).
#include "mime/marked_note.h"

#include "writer/render_steps.h"

#include "nnotes/nsfnote.h"

// Reads marker records and keeps the note they point to. Follow borrows the handle of a note
// marker but opens a database marker's note by its UNID into opened_; only that one is owned, and
// so closed.
MarkedNote::~MarkedNote() {
  if (opened_ != NULLHANDLE) NSFNoteClose(opened_);
}

// Opens and stores nothing, so a caller can test a record before Follow changes the current note.
bool MarkedNote::IsMarker(const RecordNode* run) const {
  DWORD handle = 0;
  UNID unid{};
  const int kind = ReadRenderMarker(session_, run, &handle, &unid);
  return kind == kNoteRenderMarker || kind == kDatabaseRenderMarker;
}

void MarkedNote::Follow(const RecordNode* run) {
  DWORD handle = 0;
  UNID unid{};
  const int kind = ReadRenderMarker(session_, run, &handle, &unid);
  NOTEHANDLE note = NULLHANDLE;
  if (kind == kNoteRenderMarker) {
    note = static_cast<NOTEHANDLE>(handle);
  } else if (kind == kDatabaseRenderMarker) {
    if (opened_ != NULLHANDLE) NSFNoteClose(opened_);
    opened_ = NULLHANDLE;
    if (NSFNoteOpenByUNID(static_cast<DBHANDLE>(handle), &unid, 0, &opened_) != NOERROR) {
      opened_ = NULLHANDLE;
      return;
    }
    note = opened_;
  } else {
    return;
  }
  NSFNoteGetInfo(note, _NOTE_OID, &oid_);
  note_ = note;
  marked_ = true;
}
