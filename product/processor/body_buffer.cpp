// The rewritten body's values (BodyBuffer chain), the records held back
// while a link region is open, and the installation of the new values as
// the note's Body items (see link_rewrite.h).
#include "processor/link_rewrite.h"

#include "processor/job_context.h"
#include "processor/running_product.h"
#include "processor/tracked_memory.h"

#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

static WORD DebugLevelOf(const LinkRewriteState* state) {
  return state->Job == nullptr ? 0 : state->Job->DebugLevel;
}

static WORD ReadLe16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
static DWORD ReadLe32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

bool ReadRecordHeader(const BYTE* record, DWORD avail, WORD* signature, DWORD* length) {
  if (record == nullptr || avail < 2) return false;
  const WORD word = ReadLe16(record);
  const BYTE high = static_cast<BYTE>(word >> 8);
  DWORD header = 2;
  DWORD len = 0;
  WORD sig = word;
  if (high == 0) {
    header = 6;
    if (avail < header) return false;
    len = ReadLe32(record + 2);
  } else if (high == 0xFF) {
    header = 4;
    if (avail < header) return false;
    len = ReadLe16(record + 2);
  } else {
    len = high;
    sig = static_cast<WORD>(word & 0xFF);
  }
  if (len < header || len >= kBodyValueLimit) return false;
  *signature = sig;
  *length = len;
  return true;
}

// -- held records ------------------------------------------------------------------

static HeldRecordBlock* NewHeldBlock(DWORD capacity) {
  HeldRecordBlock* block = new (std::nothrow) HeldRecordBlock;
  if (block == nullptr) return nullptr;
  block->Data = new (std::nothrow) BYTE[capacity];
  if (block->Data == nullptr) {
    delete block;
    return nullptr;
  }
  block->Capacity = capacity;
  return block;
}

STATUS HoldRecord(const BYTE* record, DWORD length, WORD signature, LinkRewriteState* state) {
  const DWORD padded = length + (length & 1u);
  HeldRecordBlock* last = state->Held;
  while (last != nullptr && last->Next != nullptr) last = last->Next;
  if (last == nullptr || last->Capacity - last->Used < padded) {
    // A record larger than the usual area gets a block of its own size, so
    // every record of a region can be held and the order is kept.
    HeldRecordBlock* block = NewHeldBlock(padded > kHeldBlockSize ? padded : kHeldBlockSize);
    if (block == nullptr) {
      if (DebugLevelOf(state) > 1) AddInLogMessageText("Plenthorn: Memory could not be stored at CDR1661", 0);
      return nnstatus::kNoMemory;
    }
    if (last == nullptr) {
      state->Held = block;
    } else {
      last->Next = block;
    }
    last = block;
  }
  std::memcpy(last->Data + last->Used, record, length);
  if (length & 1u) last->Data[last->Used + length] = 0;
  last->Used += padded;
  if (state->FirstHeldSignature == 0) state->FirstHeldSignature = signature;
  return NOERROR;
}

// Empties the chain; its first block, when of the usual size, stays for
// the next region (a bare link holds one record at a time).
void DropHeldRecords(LinkRewriteState* state) {
  HeldRecordBlock* block = state->Held;
  state->Held = nullptr;
  if (block != nullptr && block->Capacity == kHeldBlockSize) {
    state->Held = block;
    block = block->Next;
    state->Held->Next = nullptr;
    state->Held->Used = 0;
  }
  while (block != nullptr) {
    HeldRecordBlock* next = block->Next;
    delete[] block->Data;
    delete block;
    block = next;
  }
  state->FirstHeldSignature = 0;
}

bool HasHeldRecords(const LinkRewriteState* state) { return state->Held != nullptr && state->Held->Used != 0; }

void FreeHeldRecords(LinkRewriteState* state) {
  DropHeldRecords(state);
  if (state->Held == nullptr) return;
  delete[] state->Held->Data;
  delete state->Held;
  state->Held = nullptr;
}

STATUS ReleaseHeldRecords(LinkRewriteState* state) {
  STATUS status = NOERROR;
  for (HeldRecordBlock* block = state->Held; block != nullptr && status == NOERROR; block = block->Next) {
    DWORD pos = 0;
    while (pos < block->Used) {
      WORD signature = 0;
      DWORD length = 0;
      // Held records were checked when they were read; a header that does
      // not read now would be our own fault.
      if (!ReadRecordHeader(block->Data + pos, block->Used - pos, &signature, &length) ||
          length > block->Used - pos) {
        status = nnstatus::kGeneralFailure;
        break;
      }
      status = AppendRecord(block->Data + pos, length, state);
      if (status != NOERROR) break;
      pos += length + (length & 1u);
    }
  }
  DropHeldRecords(state);
  return status;
}

// -- the new values ----------------------------------------------------------------

static void LogNoMemory(const LinkRewriteState* state, int line) {
  if (DebugLevelOf(state) > 1) {
    AddInLogMessageText("Plenthorn: Memory could not be allocated at %d in %s", 0, line, kTagCdRecord);
  } else {
    AddInLogMessageText("Plenthorn: Memory could not be allocated", 0);
  }
}

STATUS AppendRecord(const void* record, DWORD length, LinkRewriteState* state) {
  const DWORD padded = length + (length & 1u);
  // An empty value holds the type word; a record that does not fit there
  // fits nowhere.
  if (padded >= kBodyValueLimit - sizeof(WORD)) {
    if (DebugLevelOf(state) > 1) AddInLogMessageText("Plenthorn: Record would exceed total allocated spaced at CDR1385", 0);
    return nnstatus::kNoMemory;
  }
  BodyBuffer* buffer = state->Current;
  // Values stay below kBodyValueLimit, which the walk refuses.
  if (buffer == nullptr || buffer->State != kBodyBufferLocked ||
      static_cast<DWORD>(buffer->Write - buffer->Start) + padded >= kBodyValueLimit) {
    STATUS status = CreateBodyItemZK(state);
    if (status != NOERROR) {
      if (DebugLevelOf(state) > 1) AddInLogMessageText("Plenthorn: Memory could not be created at CDR1396", 0);
      return nnstatus::kNoMemory;
    }
    buffer = state->Current;
  }
  std::memcpy(buffer->Write, record, length);
  if (length & 1u) buffer->Write[length] = 0;
  buffer->Write += padded;
  return NOERROR;
}

void CloseBodyBuffer(BodyBuffer* buffer) {
  if (buffer == nullptr || buffer->State != kBodyBufferLocked) return;
  buffer->ValueLength = static_cast<DWORD>(buffer->Write - buffer->Start);
  OSUnlockObject(buffer->MemoryHandle);
  buffer->Start = nullptr;
  buffer->Write = nullptr;
  buffer->State = kBodyBufferClosed;
}

STATUS CreateBodyItemZK(LinkRewriteState* state) {
  CloseBodyBuffer(state->Current);
  TrackedBlock* block = AllocTracked(state->Job, __LINE__, kTagCdRecord, sizeof(BodyBuffer));
  if (block == nullptr || block->LockedPointer == nullptr) {
    LogNoMemory(state, __LINE__);
    ReleaseTracked(state->Job, block);
    return nnstatus::kNoMemory;
  }
  BodyBuffer* buffer = new (block->LockedPointer) BodyBuffer;
  buffer->Descriptor = block;
  buffer->Capacity = static_cast<LONG>(kBodyValueLimit);
  if (state->Current == nullptr) {
    state->First = buffer;
  } else {
    state->Current->Next = buffer;
  }
  state->Current = buffer;
  if (OSMemAlloc(kTrackedMemoryFlag, kBodyValueLimit, &buffer->MemoryHandle) != NOERROR ||
      buffer->MemoryHandle == NULLHANDLE) {
    buffer->MemoryHandle = NULLHANDLE;
    LogNoMemory(state, __LINE__);
    return nnstatus::kNoMemory;
  }
  buffer->State = kBodyBufferAllocated;
  buffer->Start = static_cast<BYTE*>(OSLockObject(buffer->MemoryHandle));
  if (buffer->Start == nullptr) {
    AddInLogMessageText("Plenthorn: Memory could not be locked", 0);
    return nnstatus::kNoMemory;
  }
  buffer->State = kBodyBufferLocked;
  buffer->Start[0] = TYPE_COMPOSITE & 0xFF;
  buffer->Start[1] = TYPE_COMPOSITE >> 8;
  buffer->Write = buffer->Start + sizeof(WORD);
  return NOERROR;
}

void FreeBodyBuffers(LinkRewriteState* state) {
  BodyBuffer* buffer = state->First;
  while (buffer != nullptr) {
    BodyBuffer* next = buffer->Next;
    if (buffer->State == kBodyBufferLocked) OSUnlockObject(buffer->MemoryHandle);
    if (buffer->State != kBodyBufferNone && buffer->MemoryHandle != NULLHANDLE) OSMemFree(buffer->MemoryHandle);
    TrackedBlock* descriptor = buffer->Descriptor;
    buffer->~BodyBuffer();
    ReleaseTracked(state->Job, descriptor);
    buffer = next;
  }
  state->First = nullptr;
  state->Current = nullptr;
}

// The item blocks of the name, in order.
static std::vector<BLOCKID> ItemsOf(NOTEHANDLE note, const char* name) {
  std::vector<BLOCKID> items;
  BLOCKID item = NULLBLOCKID;
  STATUS status = NSFItemInfo(note, name, MAXWORD, &item, nullptr, nullptr, nullptr);
  while (status == NOERROR) {
    items.push_back(item);
    status = NSFItemInfoNext(note, item, name, MAXWORD, &item, nullptr, nullptr, nullptr);
  }
  return items;
}

static void DeleteItems(NOTEHANDLE note, const std::vector<BLOCKID>& items, std::size_t from) {
  for (std::size_t i = from; i < items.size(); ++i) NSFItemDeleteByBLOCKID(note, items[i]);
}

// The new values are appended behind the old ones (appends go to the end
// of the note) and the old ones deleted only when all are in; on a failure
// the new ones are deleted and the note is as it was.
STATUS ReplaceBodyItems(LinkRewriteState* state, const char* name) {
  const std::vector<BLOCKID> old = ItemsOf(state->Note, name);
  for (BodyBuffer* buffer = state->First; buffer != nullptr; buffer = buffer->Next) {
    if (buffer->State != kBodyBufferClosed) continue;
    BLOCKID value = {buffer->MemoryHandle, NULLBLOCK};
    STATUS status = NSFItemAppendObject(state->Note, 0, name, MAXWORD, value, buffer->ValueLength, TRUE);
    if (status != NOERROR) {
      DeleteItems(state->Note, ItemsOf(state->Note, name), old.size());
      return status;
    }
    // The note owns the memory now.
    buffer->MemoryHandle = NULLHANDLE;
    buffer->State = kBodyBufferNone;
  }
  DeleteItems(state->Note, old, 0);
  return NOERROR;
}
