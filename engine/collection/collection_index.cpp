// The UNID index and position map of a collection (collection_index.h).
#include "collection/collection_index.h"

UnidKey MakeUnidKey(const UNID& unid) {
  return UnidKey{{unid.File.Innards[0], unid.File.Innards[1], unid.Note.Innards[0], unid.Note.Innards[1]}};
}

namespace {

// A view-bound entry stands for its rows; a document for one position.
DWORD PositionsTaken(const nurvo_collection* entry) {
  // A view-bound entry without rows takes no position, so the entry after it gets the same number.
  if ((entry->Flags & kEntryViewBound) != 0) return entry->Count;
  return 1;
}

}  // namespace

void CollectionIndex::Add(nurvo_collection* entry) {
  if ((entry->Flags & kEntryViewBound) == 0) ByUnid[MakeUnidKey(entry->NoteUnid)].push_back(entry);
  // A document at 1 followed by a view of 5 rows at 2 puts the next entry at 7. Count must be
  // final by now, since a later change does not move the positions after it.
  Positions[entry] = NextPosition;
  NextPosition += PositionsTaken(entry);
}

// ByUnid keeps entries that have left the list; without a position here, Find passes over them.
void CollectionIndex::RebuildPositions(const nurvo_collection* first) {
  Positions.clear();
  NextPosition = 1;
  for (const nurvo_collection* e = first; e != nullptr; e = e->Next) {
    Positions[e] = NextPosition;
    NextPosition += PositionsTaken(e);
  }
}

DWORD CollectionIndex::PositionOf(const nurvo_collection* entry) const {
  auto it = Positions.find(entry);
  return it == Positions.end() ? 0 : it->second;
}

nurvo_collection* CollectionIndex::Find(const UNID& unid, const TIMEDATE* replica) const {
  auto it = ByUnid.find(MakeUnidKey(unid));
  if (it == ByUnid.end()) return nullptr;
  nurvo_collection* best = nullptr;
  DWORD bestPosition = 0;
  for (nurvo_collection* e : it->second) {
    if (replica != nullptr && std::memcmp(&e->ReplicaId, replica, sizeof *replica) != 0) continue;
    DWORD position = PositionOf(e);
    if (position == 0) continue;
    // After a sort the append order no longer tells the list order, so duplicates are compared by
    // position: of 9 and 4, the entry at 4 wins.
    if (best == nullptr || position < bestPosition) {
      best = e;
      bestPosition = position;
    }
  }
  return best;
}
