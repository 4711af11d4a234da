// The running piece and the process-wide values (see running_piece.h).
#include "processor/running_piece.h"

#include "nnotes/log.h"

#include <string_view>

std::atomic<WORD> HookDebugLevel{0};
std::atomic<int> OutboundRendering{1};
std::atomic<LSXLsiSession*> HookSession{nullptr};
std::atomic<ZelkSettings*> HookSettings{nullptr};

// Null until SetRunningPiece succeeds, then one element of kPieces for good, so comparing two
// pointers is enough to compare pieces.
static std::atomic<const RunningPiece*> g_piece{nullptr};

// The two records the process may run as; CurrentPiece hands out one of
// these, never a caller's copy.
static const RunningPiece* CanonicalPiece(const RunningPiece& piece) {
  static constexpr RunningPiece kPieces[] = {kJournalPiece, kJrnProcPiece};
  for (const RunningPiece& p : kPieces) {
    // Titles are compared by content; a null or unknown title matches nothing, and SetRunningPiece
    // then returns false without a log line.
    if (piece.ProductTitle != nullptr && std::string_view(p.ProductTitle) == piece.ProductTitle) return &p;
  }
  return nullptr;
}

bool SetRunningPiece(const RunningPiece& piece) {
  const RunningPiece* wanted = CanonicalPiece(piece);
  if (wanted == nullptr) return false;
  const RunningPiece* expected = nullptr;
  // A failed exchange loads the stored pointer into expected. The same piece set twice therefore
  // gives expected == wanted and true, while the other piece goes on to the log line with a
  // non-null expected.
  if (g_piece.compare_exchange_strong(expected, wanted) || expected == wanted) return true;
  AddInLogMessageText("%s: The process cannot run as %s as well", 0, expected->ProductTitle, wanted->ProductTitle);
  return false;
}

const RunningPiece& CurrentPiece() {
  const RunningPiece* p = g_piece.load();
  return p != nullptr ? *p : kJournalPiece;
}

const char* ProductTitle() { return CurrentPiece().ProductTitle; }

static std::mutex g_processLock;
static std::atomic<bool> g_processLockReady{false};

void InitProcessLock() { g_processLockReady.store(true); }
void DeleteProcessLock() { g_processLockReady.store(false); }
bool ProcessLockReady() { return g_processLockReady.load(); }

// held_ remembers what the constructor did, so a DeleteProcessLock during the guard's life does
// not keep the destructor from unlocking.
ProcessLockGuard::ProcessLockGuard() : held_(g_processLockReady.load()) {
  if (held_) g_processLock.lock();
}

ProcessLockGuard::~ProcessLockGuard() {
  if (held_) g_processLock.unlock();
}
