// How items hold chunks: DefineChunk, the item's default chunk (defined,
// attached, detached, destroyed) and the destruction of every chunk of an
// item.
#include "item/item_chunks.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_definition.h"
#include "chunk/chunk_state.h"

namespace {
constexpr const char* kEverything = "Everything";
} // namespace

NurvoRTChunk* NurvoRTItem::DefineChunk(const char* definition) {
  // Tested before anything is allocated: an item that is not connected gets no chunk.
  if (IsConnected == 0) return nullptr;
  auto* chunk = new NurvoRTChunk(Session, this);
  if (chunk->SetDefinition(definition) == NOERROR) return chunk;
  // A definition that is refused takes the new chunk with it, so the caller sees either a chunk
  // with a definition or null.
  delete chunk;
  return nullptr;
}

NurvoRTChunk* DefineDefaultChunk(NurvoRTItem* item) { return item->DefineChunk(kEverything); }

void AttachChunkToItem(NurvoRTChunk* chunk, NurvoRTItem* item) {
  chunk->Item = item;
  // A refused definition undoes the link set above, so the chunk does not stay attached half set
  // up.
  if (chunk->SetDefinition(kEverything) != NOERROR) chunk->Item = nullptr;
}

void DetachChunk(NurvoRTChunk* chunk) {
  chunk->Item = nullptr;
  chunk->DropTargetStarts();
  FreeChunkDefinition(chunk->State->Clauses);
  // The chunk and its state live on after detaching, so the freed list must not stay reachable.
  chunk->State->Clauses = nullptr;
  chunk->Definition.clear();
  chunk->UnzoomedDefinition.reset();
  // Slots are numbered from 1, and the last one is included.
  for (int slot = 1; slot <= NurvoRTChunk::kEventRetStringCount; ++slot) chunk->CleanupEventRetString(slot);
}

void DestroyChunk(NurvoRTChunk* chunk) { delete chunk; }

void DestroyChunksOfItem(LSXLsiSession* session, NurvoRTItem* item) {
  if (session == nullptr) return;
  SessionObject* object = session->FirstRTCHUNK();
  while (object != nullptr) {
    // Read before the delete, because the link to the next chunk lies in the object about to go.
    SessionObject* next = object->NextInSessionList();
    // The session's chunk list holds chunks only.
    auto* chunk = static_cast<NurvoRTChunk*>(object);
    if (chunk->Item == item) delete chunk;
    object = next;
  }
}
