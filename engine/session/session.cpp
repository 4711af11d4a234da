// LSXLsiSession: construction and teardown, the state record, the object
// lists and the alias name space of the address lookup.
#include "LSXLsiSession.h"

#include "session/match_list_cache.h"
#include "session/memory_pool.h"
#include "session/session_globals.h"
#include "session/temp_directory.h"

#include "EngineServices.h"
#include "nnotes/nif.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cstring>
#include <new>

namespace {

constexpr char kSourceTag[] = "lsxsessi";
constexpr char kDefaultLabel[] = "Larim";
constexpr char kLookUpDomainAgain[] = "xxx";

bool IsIn(const SessionObject* head, const SessionObject* object) {
  for (const SessionObject* o = head; o != nullptr; o = o->NextInSessionList()) {
    if (o == object) return true;
  }
  return false;
}

} // namespace

SessionObject::~SessionObject() = default;

LSXLsiSession::LSXLsiSession() {
  ClearBuffers();
  SetProductLabel(kDefaultLabel);
  InitializeGlobalVariables();
  SetEngineTempDirectory();
}

LSXLsiSession::~LSXLsiSession() {
  DestroyListed(&itemList_);
  DestroyListed(&chunkList_);
  DestroyListed(&collectionList_);
  if (Globals == nullptr) return;
  SessionGlobals* g = Globals;
  CleanupXMLProperties(nullptr);
  delete g->ZipPackage;
  g->ZipPackage = nullptr;
  if (g->MatchList != nullptr) {
    delete g->MatchList;
    g->MatchList = nullptr;
    g->MatchIdentity = {};
  }
  CleanUpCachedStuff(nullptr);
  if (g->OpenViewCollection != NULLHANDLE) NIFCloseCollection(static_cast<HCOLLECTION>(g->OpenViewCollection));
  g->OpenViewCollection = NULLHANDLE;
  FreeSelectionIdArray(this);
  NurvoDeallocate(this, 0);
  g->~SessionGlobals();
  Globals = nullptr;
  OSUnlockObject(globalsHandle_);
  OSMemFree(globalsHandle_);
  globalsHandle_ = NULLHANDLE;
}

void LSXLsiSession::ClearBuffers() {
  ResultLength = 0;
  std::memset(ResultBuffer, 0, sizeof ResultBuffer);
  std::memset(MessageBuffer, 0, sizeof MessageBuffer);
  std::memset(ScratchBuffer1, 0, sizeof ScratchBuffer1);
  std::memset(ScratchBuffer2, 0, sizeof ScratchBuffer2);
  std::memset(ScratchBuffer3, 0, sizeof ScratchBuffer3);
}

void LSXLsiSession::SetProductLabel(const char* label) {
  std::size_t n = label != nullptr ? strnlen(label, kProductLabelSize - 1) : 0;
  std::memcpy(ProductLabel, label != nullptr ? label : "", n);
  std::memset(ProductLabel + n, 0, kProductLabelSize - n);
}

// The state record lives in platform memory, locked for the session's life;
// a failed allocation is tried once more before the session goes without.
void LSXLsiSession::CreateGlobals() {
  for (int attempt = 0; attempt < 2 && Globals == nullptr; ++attempt) {
    DHANDLE h = NULLHANDLE;
    if (OSMemAlloc(0, sizeof(SessionGlobals), &h) != NOERROR) continue;
    void* memory = OSLockObject(h);
    if (memory == nullptr) {
      OSMemFree(h);
      continue;
    }
    Globals = new (memory) SessionGlobals{};
    globalsHandle_ = h;
  }
  if (Globals == nullptr) {
    AddInLogMessageText("%s: Unable to allocate the session state", nnstatus::kNoMemory, ProductLabel);
    return;
  }
  Globals->KeepLocked = 1;
}

void LSXLsiSession::ReadPoolSettings() {
  if (OSGetEnvironmentLong("ZELKReleaseMemory") > 0) Globals->KeepLocked = 0;
  if (OSGetEnvironmentLong("ZELKOldMemoryModel") > 0) Globals->MemoryModel = 1;
}

void LSXLsiSession::InitializeGlobalVariables() {
  if (Globals == nullptr) {
    CreateGlobals();
    if (Globals == nullptr) return;
  } else {
    SessionGlobals* g = Globals;
    // Destroyed, not only dropped: its handles and pool arrays would
    // otherwise stay in use until the session ends.
    delete g->MatchList;
    g->MatchList = nullptr;
    g->MatchIdentity = {};
    g->Pass = {};
    std::memset(g->OneSegBuffer, 0, sizeof g->OneSegBuffer);
    std::memset(g->RecordWriterArea, 0, sizeof g->RecordWriterArea);
    ClearBuffers();
  }
  Globals->CharsetInfo = NLS_current_info();
  ReadPoolSettings();
  // The pool starts with one free block of the largest class, so the first
  // large request needs no platform call.
  if (Globals->BlockList == nullptr) {
    NurvoDealloc(this, NurvoAlloc(this, __LINE__, kSourceTag, kPoolLargestBlock, 0));
  }
}

void* LSXLsiSession::NurvoAllocPtr(int line, const char* file, DWORD size, int zeroFill) {
  return NurvoAlloc(this, line, file, size, zeroFill);
}

void LSXLsiSession::NurvoDeallocPtr(void* data) { NurvoDealloc(this, data); }

// -- object lists ------------------------------------------------------------------

// Unlinks before deleting, so a destructor that unlinks itself finds
// nothing to do and each object is destroyed exactly once. The head is read
// again each time: a destructor may destroy other listed objects.
void LSXLsiSession::DestroyListed(SessionObject** head) {
  while (SessionObject* object = *head) {
    *head = object->nextInSessionList_;
    object->nextInSessionList_ = nullptr;
    delete object;
  }
}

// An object in a list already is not added again: a second push would make
// a list a loop.
bool LSXLsiSession::IsListed(const SessionObject* object) const {
  return IsIn(itemList_, object) || IsIn(chunkList_, object) || IsIn(collectionList_, object);
}

void LSXLsiSession::Push(SessionObject** head, SessionObject* object) {
  object->nextInSessionList_ = *head;
  *head = object;
}

void LSXLsiSession::Unlink(SessionObject** head, SessionObject* object) {
  for (SessionObject** link = head; *link != nullptr; link = &(*link)->nextInSessionList_) {
    if (*link != object) continue;
    *link = object->nextInSessionList_;
    object->nextInSessionList_ = nullptr;
    return;
  }
}

void LSXLsiSession::AddToRTITEMList(SessionObject* item) {
  if (item != nullptr && !IsListed(item)) Push(&itemList_, item);
}

void LSXLsiSession::AddToRTCHUNKList(SessionObject* chunk) {
  if (chunk != nullptr && !IsListed(chunk)) Push(&chunkList_, chunk);
}

void LSXLsiSession::AddToCOLLList(SessionObject* collection) {
  if (collection != nullptr && !IsListed(collection)) Push(&collectionList_, collection);
}

void LSXLsiSession::RemoveFromRTITEMList(SessionObject* item) { Unlink(&itemList_, item); }

void LSXLsiSession::RemoveFromRTCHUNKList(SessionObject* chunk) { Unlink(&chunkList_, chunk); }

void LSXLsiSession::RemoveFromCOLLList(SessionObject* collection) {
  Unlink(&collectionList_, collection);
}

// -- alias name space ------------------------------------------------------------------

void LSXLsiSession::SetZKNameSpace(void* area) {
  if (Globals == nullptr) return;
  if (area != nullptr) {
    Globals->AliasTable = static_cast<BYTE*>(area);
    Globals->SecondAliasArea = Globals->AliasTable + kAliasTableSize;
  }
  Globals->AliasCount = 0;
  std::memcpy(Globals->InternetDomain, kLookUpDomainAgain, sizeof kLookUpDomainAgain);
}

void LSXLsiSession::ClearZKNameSpace() {
  if (Globals == nullptr) return;
  if (Globals->AliasTable != nullptr) std::memset(Globals->AliasTable, 0, kAliasTableSize);
  if (Globals->SecondAliasArea != nullptr) {
    std::memset(Globals->SecondAliasArea, 0, kSecondAliasAreaSize);
  }
  Globals->AliasCount = 0;
}

void LSXLsiSession::UnsetZKNameSpace() {
  if (Globals == nullptr) return;
  Globals->AliasTable = nullptr;
  Globals->SecondAliasArea = nullptr;
  Globals->AliasCount = 0;
}
