/*
 * Holds one routine pointer for the whole process, null until stored; the release store pairs with
 * the acquire load across threads.
 */
#include "session/text_event.h"

#include <atomic>

namespace {
std::atomic<ChunkTextEventRoutine> g_routine{nullptr};
}  // namespace

void StoreChunkTextEvent(ChunkTextEventRoutine routine) {
  g_routine.store(routine, std::memory_order_release);
}

ChunkTextEventRoutine StoredChunkTextEvent() { return g_routine.load(std::memory_order_acquire); }
