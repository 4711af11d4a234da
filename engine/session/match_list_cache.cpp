// MatchListCache release: platform handles and the two pool arrays.
#include "session/match_list_cache.h"

#include "session/memory_pool.h"

#include "nnotes/osmem.h"

// Frees what the cache holds; each handle is nulled once freed, so a rebuild and later the
// destructor can both call FreeHandles.
void MatchListCache::FreeHandles() {
  for (DHANDLE& h : ListHandles) {
    if (h == NULLHANDLE) continue;
    OSMemFree(h);
    h = NULLHANDLE;
  }
  if (NoteIdHandle != NULLHANDLE) {
    if (NoteIds != nullptr) OSUnlockObject(NoteIdHandle);
    OSMemFree(NoteIdHandle);
    NoteIdHandle = NULLHANDLE;
  }
  NoteIds = nullptr;
}

MatchListCache::~MatchListCache() {
  FreeHandles();
  // NurvoDealloc ignores null, so arrays never allocated need no test.
  NurvoDealloc(Session, WorkArray);
  NurvoDealloc(Session, FirstLetters);
}
