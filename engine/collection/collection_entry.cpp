// nurvo_collection: one entry of a collection, its iteration and release.
//
// A document entry stands for one document. A view-bound entry stands for
// the rows of a view, read one at a time while the collection is walked:
// its note UNID is that of the row last read (zero for a category row). A
// view-bound entry with a key starts at the key's first row and holds its
// matching rows only (the building counted them).
#include "NurvoCollection.h"

#include "nnotes/nif.h"
#include "nnotes/osmem.h"

#include <cstring>

namespace {

bool IsZeroUnid(const UNID& unid) {
  static constexpr UNID kZero{};
  return std::memcmp(&unid, &kZero, sizeof unid) == 0;
}

}  // namespace

// Reads the view's row at the position (restart: its first row) or after
// it into NoteUnid; passes category rows unless singleRead. False when no
// row came back (the end, the key's last row, or a read error).
bool nurvo_collection::ReadViewRow(int restart, int singleRead) {
  CollectionViewState* v = View();
  if (v == nullptr) return false;
  std::memset(&NoteUnid, 0, sizeof(DWORD));
  DWORD skip = 1;
  if (restart != 0) {
    v->RowsRead = 0;
    if (v->ThreadNoteId == 0) {
      v->Position = COLLECTIONPOSITION{};
      v->Position.Tumbler[0] = v->KeyFirstRow != 0 ? v->KeyFirstRow : 1;
    }
    skip = 0;
  }
  for (;;) {
    if (v->Key[0] != '\0' && v->RowsRead >= v->KeyRowCount) return false;
    DHANDLE buffer = NULLHANDLE;
    DWORD returned = 0;
    STATUS s = NIFReadEntries(v->View, &v->Position, NAVIGATE_NEXT, skip, NAVIGATE_NEXT, 1,
                              READ_MASK_NOTEID | READ_MASK_NOTEUNID, &buffer, nullptr, nullptr, &returned, nullptr);
    if (s != NOERROR || buffer == NULLHANDLE || returned == 0) {
      if (buffer != NULLHANDLE) OSMemFree(buffer);
      return false;
    }
    std::memcpy(&NoteUnid, static_cast<const BYTE*>(OSLockObject(buffer)) + sizeof(NOTEID), sizeof NoteUnid);
    OSUnlockObject(buffer);
    OSMemFree(buffer);
    ++v->RowsRead;
    if (singleRead != 0 || !IsZeroUnid(NoteUnid)) return true;
    skip = 1;
  }
}

nurvo_collection* nurvo_collection::NextEntry(int restart, int singleRead) {
  nurvo_collection* e = this;
  bool fresh = restart != 0;
  while (e != nullptr) {
    if ((e->Flags & kEntryDocument) != 0) return fresh ? e : e->Next;
    if ((e->Flags & kEntryViewBound) != 0 && e->ReadViewRow(fresh ? 1 : 0, singleRead)) return e;
    // An entry with no (more) documents: the next one, from its start.
    e = e->Next;
    fresh = true;
  }
  return nullptr;
}

void nurvo_collection::Release(int deleteEntry) {
  if ((Flags & kEntryDocument) != 0 && Data != nullptr) {
    delete static_cast<CollectionTitleBlock*>(Data);
  } else if ((Flags & kEntryViewBound) != 0 && Data != nullptr) {
    auto* view = static_cast<CollectionViewState*>(Data);
    if (view->View != 0) NIFCloseCollection(view->View);
    delete view;
  }
  Data = nullptr;
  Flags = 0;
  Count = 0;
  if (deleteEntry != 0) delete this;
}
