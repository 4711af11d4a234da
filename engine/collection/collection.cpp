// NurvoCollection: construction and destruction, the entry list and its
// lookups, and the database slots (registration, opening, closing).
//
// A slot holds one database by replica ID: an open handle (0 when closed)
// and, once known, the server and file parts of its path. Five are
// declared, at most four used; slots are added by building and never
// removed.
#include "NurvoCollection.h"

#include "collection/collection_events.h"
#include "collection/collection_index.h"

#include "nnotes/ini.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfnote.h"

#include <cstring>

namespace {

// The terminator is copied with the text (n + 1 bytes), so an empty string gives an allocated
// one-byte copy, not a null pointer. The text must not be null.
std::unique_ptr<char[]> CopyText(const char* text) {
  std::size_t n = std::strlen(text);
  auto copy = std::make_unique<char[]>(n + 1);
  std::memcpy(copy.get(), text, n + 1);
  return copy;
}

// A bytewise comparison of the whole TIMEDATE: replica IDs are matched for identity here, not
// ordered as times.
bool SameReplica(const TIMEDATE& a, const TIMEDATE& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Reads Next before the node is deleted and leaves the head null, so a second call on the same
// list does nothing. It closes notes, so both callers run it before they close the slot's
// database.
void FreeFormCache(CollectionFormCache** head) {
  CollectionFormCache* node = *head;
  while (node != nullptr) {
    CollectionFormCache* next = node->Next;
    if (node->FormNote != NULLHANDLE) NSFNoteClose(node->FormNote);
    delete node;
    node = next;
  }
  *head = nullptr;
}

}  // namespace

NurvoCollection::NurvoCollection(LSXLsiSession* session)
    : Session(session), Index(std::make_unique<CollectionIndex>()) {
  StoreCollectionRoutines();
}

// The order matters: the session forgets the collection first, then cached form notes and entries
// go while the databases they came from are still open, and the slot handles are closed last.
NurvoCollection::~NurvoCollection() {
  if (Session != nullptr) Session->RemoveFromCOLLList(this);
  for (int slot = 0; slot < SlotCount && slot < kSlotCount; ++slot) {
    SlotPaths[slot].reset();
    SlotServers[slot].reset();
    FreeFormCache(&FormCaches[slot]);
  }
  CollectionCategory* node = FirstCategory;
  while (node != nullptr) {
    CollectionCategory* next = node->Next;
    delete node;
    node = next;
  }
  FirstCategory = LastCategory = nullptr;
  ReleaseAll();
  // Runs over the whole array, not just SlotCount; an unused slot has handle 0 and is passed over.
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (SlotHandles[slot] != NULLHANDLE) NSFDbClose(SlotHandles[slot]);
    SlotHandles[slot] = NULLHANDLE;
  }
  CurrentSlot = 0;
  // Event return strings are numbered from 1, so the last number is kEventRetStringCount itself.
  for (int slot = 1; slot <= kEventRetStringCount; ++slot) CleanupEventRetString(slot);
}

// Every entry ever appended, those that dropped out of the sorted list too.
void NurvoCollection::ReleaseAll() {
  // Entries are released through Owned, not through the Next chain, since the chain may no longer
  // reach all of them. The lookup tables are cleared with them so that no pointer to a released
  // entry stays behind.
  if (Index != nullptr) {
    for (nurvo_collection* entry : Index->Owned) entry->Release(1);
    Index->Owned.clear();
    Index->ByUnid.clear();
    Index->Positions.clear();
    // Positions start at 1, which leaves 0 free for DocumentPosition to mean "not in the
    // collection".
    Index->NextPosition = 1;
  }
  FirstEntry = LastEntry = nullptr;
}

// -- entries --------------------------------------------------------------------------

void NurvoCollection::AppendEntry(nurvo_collection* entry) {
  // The collection takes ownership here: the entry goes into Owned and is released by ReleaseAll.
  // Count, the UNID and the replica ID must be set before the call, as the total and the index are
  // brought up to date from the entry at once.
  if (entry == nullptr) return;
  entry->Owner = this;
  entry->Next = nullptr;
  if (LastEntry == nullptr) {
    FirstEntry = entry;
  } else {
    LastEntry->Next = entry;
  }
  LastEntry = entry;
  // Adds the entry's own count, not 1: a document adds 1, while a view-bound entry of 250 rows
  // adds 250.
  EntryCount += entry->Count;
  Index->Owned.push_back(entry);
  Index->Add(entry);
}

nurvo_collection* NurvoCollection::ExistsInCollection(const UNID* unid) {
  if (unid == nullptr) return nullptr;
  return Index->Find(*unid, nullptr);
}

// Asks for the document in one given database, for callers such as AddLinked, where the same UNID
// may stand in several databases.
nurvo_collection* NurvoCollection::ExistsInCollection(const TIMEDATE* replicaId, const UNID* unid) {
  if (unid == nullptr || replicaId == nullptr) return nullptr;
  return Index->Find(*unid, replicaId);
}

DWORD NurvoCollection::DocumentPosition(const UNID* unid) {
  nurvo_collection* entry = ExistsInCollection(unid);
  return entry == nullptr ? 0 : Index->PositionOf(entry);
}

// To be called after the Next chain has been put in another order; until then PositionOf would
// answer from the old order.
void NurvoCollection::EntryListReordered() { Index->RebuildPositions(FirstEntry); }

// -- slots ----------------------------------------------------------------------------

int NurvoCollection::RegisterDatabase(DBHANDLE database) {
  // Finds or adds the slot of an open database and makes it current. The handle itself is not
  // stored: a new slot starts with handle 0, and the caller decides whether to keep its handle
  // there or close it.
  DBREPLICAINFO info{};
  if (NSFDbReplicaInfoGet(database, &info) != NOERROR) return 0;
  TIMEDATE replica{};
  std::memcpy(&replica, &info.ID, sizeof replica);
  for (WORD slot = 0; slot < SlotCount && slot < kSlotCount; ++slot) {
    if (!SameReplica(SlotReplicaIds[slot], replica)) continue;
    CurrentSlot = slot;
    return 1;
  }
  // 0 is also the number of the first slot, so after a failure the return value, not CurrentSlot,
  // tells that no slot was found.
  CurrentSlot = 0;
  if (SlotCount >= kMaxDatabases) return 0;
  const WORD slot = SlotCount++;
  SlotReplicaIds[slot] = replica;
  SlotHandles[slot] = NULLHANDLE;
  CurrentSlot = slot;
  // The path is a convenience: when it cannot be had the slot still counts as registered, and
  // SlotOpenPath later finds the database by replica ID.
  char path[MAXPATH] = "";
  if (NSFDbPathGet(database, path, nullptr) == NOERROR) RecordSlotPath(slot, path);
  return 1;
}

// Splits the path into server and file parts and stores both or, when it does not parse, leaves
// the slot as it was.
void NurvoCollection::RecordSlotPath(WORD slot, const char* networkPath) {
  char server[MAXPATH] = "";
  char file[MAXPATH] = "";
  if (OSPathNetParse(networkPath, nullptr, server, file) != NOERROR) return;
  SlotServers[slot] = CopyText(server);
  SlotPaths[slot] = CopyText(file);
}

// Reserves a slot from a replica ID alone, without opening anything. A known replica returns 1
// with CurrentSlot unchanged, so a caller that needs the slot must follow with
// GetAvailableDatabase.
int NurvoCollection::MakeDatabaseAvailable(const TIMEDATE* replicaId) {
  if (replicaId == nullptr) return 0;
  for (WORD slot = 0; slot < SlotCount && slot < kSlotCount; ++slot) {
    if (SameReplica(SlotReplicaIds[slot], *replicaId)) return 1;
  }
  if (SlotCount >= kMaxDatabases) return 0;
  const WORD slot = SlotCount++;
  SlotReplicaIds[slot] = *replicaId;
  SlotHandles[slot] = NULLHANDLE;
  SlotServers[slot].reset();
  SlotPaths[slot].reset();
  CurrentSlot = slot;
  return 1;
}

// Returns 1 when the replica has a slot, even if opening it failed; a caller that needs the
// database must also test SlotHandles[CurrentSlot].
int NurvoCollection::GetAvailableDatabase(const TIMEDATE* replicaId, int open) {
  if (replicaId != nullptr) {
    for (WORD slot = 0; slot < SlotCount && slot < kSlotCount; ++slot) {
      if (!SameReplica(SlotReplicaIds[slot], *replicaId)) continue;
      if (SlotHandles[slot] == NULLHANDLE && open != 0) OpenSlot(slot, 1);
      CurrentSlot = slot;
      return 1;
    }
  }
  CurrentSlot = 0;
  return 0;
}

// Builds the path from the recorded parts when there is a file part, else looks for a replica by
// ID. The buffer at path must hold MAXPATH bytes.
bool NurvoCollection::SlotOpenPath(WORD slot, char* path) const {
  if (SlotPaths[slot] != nullptr && SlotPaths[slot][0] != '\0') {
    const char* server = SlotServers[slot] != nullptr ? SlotServers[slot].get() : "";
    return OSPathNetConstruct(nullptr, server, SlotPaths[slot].get(), path) == NOERROR;
  }
  DBID replica{};
  std::memcpy(&replica, &SlotReplicaIds[slot], sizeof replica);
  return NSFDbLocateByReplicaID(NULLHANDLE, &replica, path, MAXPATH) == NOERROR;
}

// An open slot returns 1 at once, so its handle is not replaced and leaked.
int NurvoCollection::OpenSlot(WORD slot, int record) {
  if (slot >= SlotCount || slot >= kSlotCount) return 0;
  if (SlotHandles[slot] != NULLHANDLE) return 1;
  char path[MAXPATH] = "";
  if (!SlotOpenPath(slot, path)) return 0;
  DBHANDLE handle = NULLHANDLE;
  if (NSFDbOpen(path, &handle) != NOERROR) return 0;
  SlotHandles[slot] = handle;
  // A path found by replica ID is recorded, which spares the next opening the search. A path
  // already recorded is left alone.
  if (SlotPaths[slot] == nullptr && record != 0) RecordSlotPath(slot, path);
  return 1;
}

void NurvoCollection::OpenAllDatabases() {
  for (WORD slot = 0; slot < SlotCount && slot < kSlotCount; ++slot) {
    if (SlotHandles[slot] != NULLHANDLE) continue;
    // A path that cannot be built or a replica that cannot be located ends
    // the walk; a database that does not open only leaves its handle 0.
    char path[MAXPATH] = "";
    if (!SlotOpenPath(slot, path)) return;
    DBHANDLE handle = NULLHANDLE;
    if (NSFDbOpen(path, &handle) == NOERROR) SlotHandles[slot] = handle;
  }
}

// The slots stay registered with their replica IDs and paths, so GetAvailableDatabase can open
// them again later.
void NurvoCollection::CloseAllDatabases() {
  for (WORD slot = 0; slot < SlotCount && slot < kSlotCount; ++slot) {
    FreeFormCache(&FormCaches[slot]);
    if (SlotHandles[slot] != NULLHANDLE) NSFDbClose(SlotHandles[slot]);
    SlotHandles[slot] = NULLHANDLE;
  }
  CurrentSlot = 0;
}
