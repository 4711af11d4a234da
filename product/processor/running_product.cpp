// The running product and the process-wide values (see running_product.h).
#include "processor/running_product.h"

#include "nnotes/log.h"

#include <string_view>

std::atomic<WORD> HookDebugLevel{0};
std::atomic<int> OutboundRendering{1};
std::atomic<LSXLsiSession*> HookSession{nullptr};
std::atomic<ZelkSettings*> HookSettings{nullptr};

static std::atomic<const RunningProduct*> g_product{nullptr};

// The two records the process may run as; CurrentProduct hands out one of
// these, never a caller's copy.
static const RunningProduct* CanonicalProduct(const RunningProduct& product) {
  // Static storage keeps the addresses valid after the return; g_product holds one of them for the
  // rest of the process.
  static constexpr RunningProduct kProducts[] = {kJournalProduct, kJrnProcProduct};
  for (const RunningProduct& p : kProducts) {
    if (product.ProductTitle != nullptr && std::string_view(p.ProductTitle) == product.ProductTitle) return &p;
  }
  return nullptr;
}

bool SetRunningProduct(const RunningProduct& product) {
  const RunningProduct* wanted = CanonicalProduct(product);
  if (wanted == nullptr) return false;
  // Must start as null, so that the exchange stores wanted only while no product is set. With
  // kJournalProduct recorded, a call for kJrnProcProduct leaves the stored pointer alone.
  const RunningProduct* expected = nullptr;
  if (g_product.compare_exchange_strong(expected, wanted) || expected == wanted) return true;
  AddInLogMessageText("%s: The process cannot run as %s as well", 0, expected->ProductTitle, wanted->ProductTitle);
  return false;
}

const RunningProduct& CurrentProduct() {
  const RunningProduct* p = g_product.load();
  return p != nullptr ? *p : kJournalProduct;
}

const char* ProductTitle() { return CurrentProduct().ProductTitle; }

static std::mutex g_processLock;
// InitProcessLock and DeleteProcessLock change only this flag; the mutex itself is neither made
// nor destroyed by them.
static std::atomic<bool> g_processLockReady{false};

void InitProcessLock() { g_processLockReady.store(true); }
void DeleteProcessLock() { g_processLockReady.store(false); }
bool ProcessLockReady() { return g_processLockReady.load(); }

// The flag is read once: a guard built before InitProcessLock unlocks nothing later, even if the
// flag is set meanwhile. The mutex is not recursive, so a thread must not build a second guard
// while its first one holds it.
ProcessLockGuard::ProcessLockGuard() : held_(g_processLockReady.load()) {
  if (held_) g_processLock.lock();
}

ProcessLockGuard::~ProcessLockGuard() {
  if (held_) g_processLock.unlock();
}
