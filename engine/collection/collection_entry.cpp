// nurvo_collection: one entry of a collection, its iteration and release.
//
// A document entry stands for one document. A view-bound entry stands for
// the rows of a view, read one at a time while the collection is walked:
// its note UNID is that of the row last read (zero for a category row).
#include "NurvoCollection.h"

#include "nnotes/nif.h"
#include "nnotes/osmem.h"

#include <cstring>

namespace {

bool IsZeroUnid(const UNID& unid) {
  static const UNID kZero{};
  return std::memcmp(&unid, &kZero, sizeof unid) == 0;
}

} // namespace

nurvo_collection* nurvo_collection::NextEntry(int restart, int singleRead) {
  if ((Flags & kEntryDocument) != 0) {
    if (restart != 0) return this;
    return Next;
  }
  CollectionViewState* view = View();
  if (view == nullptr || view->View == 0) return Next == nullptr ? nullptr : Next->NextEntry(1, singleRead);
  std::memset(&NoteUnid, 0, 4);
  bool atPosition = restart != 0;
  if (atPosition) {
    view->RowsRead = 0;
    if (view->ThreadNoteId == 0) {
      view->Position = COLLECTIONPOSITION{};
      view->Position.Tumbler[0] = view->KeyFirstRow != 0 ? view->KeyFirstRow : 1;
    }
  }
  // One row a read; category rows (zero UNID) are passed over unless one
  // read is all the caller wants. A keyed entry holds its key's rows only.
  DWORD returned = 0;
  for (;;) {
    returned = 0;
    if (view->KeyRowCount != 0 && view->RowsRead >= view->KeyRowCount) break;
    DHANDLE buffer = NULLHANDLE;
    STATUS s = NIFReadEntries(view->View, &view->Position, NAVIGATE_NEXT, atPosition ? 0 : 1, NAVIGATE_NEXT, 1,
                              READ_MASK_NOTEID | READ_MASK_NOTEUNID, &buffer, nullptr, nullptr, &returned, nullptr);
    atPosition = false;
    if (s != NOERROR) return Next == nullptr ? nullptr : Next->NextEntry(1, singleRead);
    if (buffer == NULLHANDLE || returned == 0) {
      returned = 0;
      break;
    }
    std::memcpy(&NoteUnid, static_cast<const BYTE*>(OSLockObject(buffer)) + sizeof(NOTEID), sizeof NoteUnid);
    OSUnlockObject(buffer);
    OSMemFree(buffer);
    ++view->RowsRead;
    if (singleRead != 0 || !IsZeroUnid(NoteUnid)) break;
  }
  if (returned == 0) return Next == nullptr ? nullptr : Next->NextEntry(1, singleRead);
  return this;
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
