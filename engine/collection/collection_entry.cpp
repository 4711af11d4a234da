// nurvo_collection: one entry of a collection, its iteration and release.
//
// A document entry stands for one document. A view-bound entry stands for
// the rows of a view, read one at a time while the collection is walked:
// its note UNID is that of the row last read (zero for a category row).
#include "NurvoCollection.h"

#include "nnotes/nif.h"

nurvo_collection* nurvo_collection::NextEntry(int restart, int singleRead) {
  if ((Flags & kEntryDocument) != 0) {
    if (restart != 0) return this;
    return Next;
  }
  if (Next == nullptr) return nullptr;
  return Next->NextEntry(1, singleRead);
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
