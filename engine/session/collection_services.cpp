/*
 * Publishes one process-wide table pointer with release and acquire ordering, so readers see a
 * filled table; nothing is copied, so the table must outlive its readers.
 */
#include "session/collection_services.h"

#include <atomic>

namespace {
std::atomic<const CollectionServices*> g_services{nullptr};
}  // namespace

void StoreCollectionServices(const CollectionServices* services) {
  g_services.store(services, std::memory_order_release);
}

const CollectionServices* StoredCollectionServices() { return g_services.load(std::memory_order_acquire); }
