// The session's memory pool: size classes, reuse of freed blocks, bulk
// release, and the reports of failed requests and of blocks still in use.
#include "session/memory_pool.h"

#include "LSXLsiSession.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/pool_slices.h"
#include "session/run_failures.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The text every one-byte request gets. Read-only: nobody writes into it.
const char kSharedEmptyText[1] = {'\0'};
constexpr char kConstantTag[] = "*CONSTANT";
// A pointer freed up to this many bytes past a block's end may still belong
// to it; the unknown-pointer report names such blocks.
constexpr std::uintptr_t kNearBlockSlack = 100;

SessionGlobals* StateOf(LSXLsiSession* session) {
  return session != nullptr ? session->Globals : nullptr;
}

bool IsFree(const PoolBlock* block) { return block->CallerFile[0] == '\0'; }

// Index of a size class (a result of PoolSizeClass) among the 20 classes:
// 32; 128, 256; 512 to 4096 by 512; 6144 to 16384 by 2048; 32768, 49152;
// 65406.
inline int ClassIndex(DWORD cls) {
  if (cls <= 32) return 0;
  if (cls <= 256) return static_cast<int>(cls / 128);
  if (cls <= 4096) return static_cast<int>(2 + cls / 512);
  if (cls <= 16384) return static_cast<int>(10 + (cls - 4096) / 2048);
  if (cls <= 49152) return static_cast<int>(15 + cls / 16384);
  return kPoolClassCount - 1;
}

inline void SetFreeBit(PoolClassBlocks& c, DWORD slot, bool free) {
  std::uint64_t bit = std::uint64_t{1} << (slot & 63);
  if (free) {
    c.FreeBits[slot >> 6] |= bit;
  } else {
    c.FreeBits[slot >> 6] &= ~bit;
  }
}

// Gives a new block the next place of its class (in use).
void AddToClass(SessionGlobals* g, PoolBlock* block) {
  PoolClassBlocks& c = g->Classes[ClassIndex(block->Size)];
  block->Slot = static_cast<DWORD>(c.Blocks.size());
  c.Blocks.push_back(block);
  if ((block->Slot & 63) == 0) c.FreeBits.push_back(0);
}

// Rebuilds the class index from the list, after blocks were destroyed. The
// list holds each class newest first.
void IndexClasses(SessionGlobals* g) {
  for (PoolClassBlocks& c : g->Classes) {
    c.Blocks.clear();
    c.FreeBits.clear();
  }
  std::vector<PoolBlock*> newestFirst[kPoolClassCount];
  for (PoolBlock* b = g->BlockList; b != nullptr; b = b->Next) {
    newestFirst[ClassIndex(b->Size)].push_back(b);
  }
  for (auto& blocks : newestFirst) {
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
      AddToClass(g, *it);
      if (IsFree(*it)) SetFreeBit(g->Classes[ClassIndex((*it)->Size)], (*it)->Slot, true);
    }
  }
}

void SetFileTag(PoolBlock* block, const char* file) {
  // A plain loop: tags are a few characters, shorter than a call's cost.
  int n = 0;
  for (; n < kPoolFileTagMax && file[n] != '\0'; ++n) block->CallerFile[n] = file[n];
  block->CallerFile[n] = '\0';
}

// Sets a block's locked address, keeping the address index in step.
void SetData(SessionGlobals* g, PoolBlock* block, void* data) {
  if (block->Data != nullptr) g->BlockByData.Erase(block->Data);
  block->Data = data;
  if (data != nullptr) g->BlockByData.Insert(data, block);
}

void* LockMemory(PoolBlock* block) {
  if (block->Kind == kPoolKindHandle) return OSLockObject(block->Handle);
  return OSMemoryLock(block->Handle);
}

void UnlockMemory(PoolBlock* block) {
  if (block->Kind == kPoolKindHandle) {
    OSUnlockObject(block->Handle);
    return;
  }
  OSMemoryUnlock(block->Handle);
}

void ReportFailedRequest(int line, const char* file) {
  AddInLogMessageText("Larim: Memory allocation error at %d in %s", nnstatus::kNoMemory, line,
                      file != nullptr ? file : "");
  ReportMessage("Larim: Memory allocation error");
}

// The "*CONSTANT" block, created on first use; null when no header could be
// made.
PoolBlock* ConstantBlock(LSXLsiSession* session) {
  SessionGlobals* g = session->Globals;
  if (g->ConstantBlock != nullptr) return g->ConstantBlock;
  auto* block = new (std::nothrow) PoolBlock{};
  if (block == nullptr) return nullptr;
  block->Size = 1;
  block->Kind = kPoolKindConstant;
  SetFileTag(block, kConstantTag);
  block->Owner = session;
  block->Data = const_cast<char*>(kSharedEmptyText);
  g->ConstantBlock = block;
  return block;
}

// A new block of the class with its platform memory, not yet in the list;
// null (after logging why) when either could not be had.
PoolBlock* NewBlock(SessionGlobals* g, DWORD size) {
  auto* block = new (std::nothrow) PoolBlock{};
  if (block == nullptr) {
    NoteAllocationFailure();
    return nullptr;
  }
  block->Size = size;
  STATUS status;
  if (g->MemoryModel == 1) {
    block->Kind = kPoolKindHandle;
    status = OSMemAlloc(MEM_SHARE_POOL, size, &block->Handle);
  } else {
    block->Kind = kPoolKindSecond;
    status = OSMemoryAllocate(MEM_SHARE_POOL, size, &block->Handle);
  }
  if (status == NOERROR) return block;
  if (g->MemoryModel == 1) {
    AddInLogMessageText("Larim: Unable to allocate %lu bytes of memory.", status,
                        static_cast<unsigned long>(size));
  } else {
    AddInLogMessageText("Larim: Unable to allocate %lu bytes of memory", status,
                        static_cast<unsigned long>(size));
  }
  ReportMessage("Larim: Memory allocation error");
  // The caller fails its step with a status; the run must not pass for whole.
  NoteAllocationFailure();
  delete block;
  return nullptr;
}

// Inserts before the first block whose size is not larger, so the list stays
// in descending size and the newest block of a size comes first.
void InsertBySize(SessionGlobals* g, PoolBlock* block) {
  PoolBlock** link = &g->BlockList;
  while (*link != nullptr && (*link)->Size > block->Size) link = &(*link)->Next;
  block->Next = *link;
  *link = block;
}

// The first free block of the class in list order: the newest one.
PoolBlock* FindFreeOfClass(SessionGlobals* g, DWORD size) {
  const PoolClassBlocks& c = g->Classes[ClassIndex(size)];
  for (std::size_t w = c.FreeBits.size(); w-- > 0;) {
    if (std::uint64_t bits = c.FreeBits[w]) {
      return c.Blocks[w * 64 + 63 - static_cast<std::size_t>(__builtin_clzll(bits))];
    }
  }
  return nullptr;
}

// Makes a block in use by the caller. False when its memory cannot be
// locked; the block then stays free.
bool HandOut(LSXLsiSession* session, PoolBlock* block, int line, const char* file, int zeroFill) {
  if (block->Data == nullptr && block->Handle != NULLHANDLE) {
    SetData(session->Globals, block, LockMemory(block));
  }
  if (block->Data == nullptr) return false;
  block->Owner = session;
  block->CallerLine = static_cast<WORD>(line);
  SetFileTag(block, file[0] != '\0' ? file : "?");
  block->UseCount++;
  if (zeroFill) std::memset(block->Data, 0, block->Size);
  return true;
}

void MarkFree(LSXLsiSession* session, SessionGlobals* g, PoolBlock* block) {
  if (!IsFree(block)) {
    // Marked free in the pool whose list holds the block.
    SessionGlobals* holder = block->Owner != nullptr ? StateOf(block->Owner) : nullptr;
    SetFreeBit((holder != nullptr ? holder : g)->Classes[ClassIndex(block->Size)], block->Slot,
               true);
  }
  block->Owner = session;
  block->CallerLine = 0;
  block->CallerFile[0] = '\0';
  if (g->KeepLocked == 0 && block->Handle != NULLHANDLE && block->Data != nullptr) {
    UnlockMemory(block);
    SetData(g, block, nullptr);
  }
}

// Unlinks and destroys free blocks, walking from the head (largest first).
// stopAt sees each free block in turn; when it returns true that block is
// kept and the walk ends. Blocks in use are never touched.
template <typename StopAt>
void DestroyFreeBlocks(SessionGlobals* g, StopAt stopAt) {
  PoolBlock** link = &g->BlockList;
  while (*link != nullptr) {
    PoolBlock* b = *link;
    if (!IsFree(b)) {
      link = &b->Next;
      continue;
    }
    if (stopAt(b)) break;
    *link = b->Next;
    NurvoFreeBlock(b, 1);
  }
  IndexClasses(g);
}

} // namespace

std::size_t PoolAddressIndex::Home(const void* data) const {
  // Fibonacci hashing of the address; its low bits are mostly alignment.
  auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
}

PoolBlock* PoolAddressIndex::Find(const void* data) const {
  if (slots_.empty()) return nullptr;
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = Home(data);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.Data == data) return slot.Block;
    if (slot.Data == nullptr) return nullptr;
  }
}

void PoolAddressIndex::Insert(const void* data, PoolBlock* block) {
  if ((used_ + 1) * 2 > slots_.size()) Grow();
  std::size_t mask = slots_.size() - 1;
  std::size_t i = Home(data);
  while (slots_[i].Data != nullptr && slots_[i].Data != data) i = (i + 1) & mask;
  if (slots_[i].Data == nullptr) ++used_;
  slots_[i] = Slot{data, block};
}

void PoolAddressIndex::Erase(const void* data) {
  if (slots_.empty()) return;
  std::size_t mask = slots_.size() - 1;
  std::size_t i = Home(data);
  while (slots_[i].Data != data) {
    if (slots_[i].Data == nullptr) return;
    i = (i + 1) & mask;
  }
  // Shift back the entries after the hole that would no longer be found
  // from their home slot, so that no search stops early.
  for (std::size_t j = (i + 1) & mask; slots_[j].Data != nullptr; j = (j + 1) & mask) {
    std::size_t home = Home(slots_[j].Data);
    bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (between) continue;
    slots_[i] = slots_[j];
    i = j;
  }
  slots_[i] = Slot{nullptr, nullptr};
  --used_;
}

void PoolAddressIndex::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{nullptr, nullptr});
  used_ = 0;
  for (const Slot& slot : old) {
    if (slot.Data != nullptr) Insert(slot.Data, slot.Block);
  }
}

DWORD PoolSizeClass(DWORD n) {
  auto roundUp = [n](DWORD unit) { return (n + unit - 1) / unit * unit; };
  if (n < 2 || n > kPoolLargestBlock) return 0;
  if (n <= 32) return 32;
  if (n <= 256) return roundUp(128);
  if (n <= 4096) return roundUp(512);
  if (n <= 16384) return roundUp(2048);
  if (n <= 49152) return roundUp(16384);
  return kPoolLargestBlock;
}

PoolBlock* NurvoAllocBlock(LSXLsiSession* session, int line, const char* file, DWORD size,
                           int zeroFill) {
  if (session == nullptr || file == nullptr || size == 0) return nullptr;
  SessionGlobals* g = session->Globals;
  if (g == nullptr) {
    ReportFailedRequest(line, file);
    return nullptr;
  }
  if (size == 1) {
    if (PoolBlock* constant = ConstantBlock(session)) {
      constant->UseCount++;
      return constant;
    }
    size = 32;
  }
  DWORD cls = PoolSizeClass(size);
  if (cls == 0) {
    ReportFailedRequest(line, file);
    return nullptr;
  }
  PoolBlock* block = FindFreeOfClass(g, cls);
  bool created = false;
  if (block == nullptr) {
    block = NewBlock(g, cls);
    if (block == nullptr) {
      ReportFailedRequest(line, file);
      return nullptr;
    }
    created = true;
  }
  if (!HandOut(session, block, line, file, zeroFill)) {
    if (created) NurvoFreeBlock(block, 1);
    ReportFailedRequest(line, file);
    return nullptr;
  }
  if (created) {
    AddToClass(g, block);
    InsertBySize(g, block);
  } else {
    SetFreeBit(g->Classes[ClassIndex(cls)], block->Slot, false);
  }
  return block;
}

void* NurvoAlloc(LSXLsiSession* session, int line, const char* file, DWORD size, int zeroFill) {
  PoolBlock* block = NurvoAllocBlock(session, line, file, size, zeroFill);
  return block != nullptr ? block->Data : nullptr;
}

PoolBlock* NurvoAllocLargeBlock(LSXLsiSession* session, int line, const char* file, DWORD size,
                                int zeroFill) {
  if (size > kPoolLargestBlock) return nullptr;
  return NurvoAllocBlock(session, line, file, size, zeroFill);
}

char* NurvoAllocString(LSXLsiSession* session, int line, const char* file, const char* text,
                       DWORD count) {
  if (session == nullptr || file == nullptr || text == nullptr) return nullptr;
  std::size_t length = count != 0 ? count : std::strlen(text);
  if (length >= kPoolLargestBlock) {
    ReportFailedRequest(line, file);
    return nullptr;
  }
  auto* copy = static_cast<char*>(NurvoAlloc(session, line, file, DWORD(length + 1), 0));
  if (copy == nullptr || length == 0) return copy;
  // strnlen: a count beyond the text's end pads with zeros, never reads on.
  std::size_t have = strnlen(text, length);
  std::memcpy(copy, text, have);
  std::memset(copy + have, 0, length + 1 - have);
  return copy;
}

char* NurvoAllocOptionValue(LSXLsiSession* session, int line, const char* file,
                            const char* options, const char* key) {
  if (session == nullptr) return nullptr;
  if (!GetOptionValue(options, key, session->ScratchBuffer1)) return nullptr;
  if (session->ScratchBuffer1[0] == '\0') return nullptr;
  return NurvoAllocString(session, line, file, session->ScratchBuffer1, 0);
}

void NurvoDeallocBlock(LSXLsiSession* session, PoolBlock* block) {
  SessionGlobals* g = StateOf(session);
  if (g == nullptr || block == nullptr || block->Kind == kPoolKindConstant) return;
  MarkFree(session, g, block);
}

void NurvoDealloc(LSXLsiSession* session, const void* data) {
  SessionGlobals* g = StateOf(session);
  if (g == nullptr || data == nullptr || data == kSharedEmptyText) return;
  if (PoolBlock* known = g->BlockByData.Find(data)) {
    MarkFree(session, g, known);
    return;
  }
  AddInLogMessageText("Attempted to deallocate a pointer not allocated through system.", NOERROR);
  ReportMessage("Attempted to deallocate a pointer not allocated through system.");
  // Compare as integers: the pointer may lie anywhere.
  auto at = reinterpret_cast<std::uintptr_t>(data);
  int hint = 0;
  for (PoolBlock* b = g->BlockList; b != nullptr; b = b->Next) {
    auto start = reinterpret_cast<std::uintptr_t>(b->Data);
    if (b->Data == nullptr || start >= at || at - start > b->Size + kNearBlockSlack) continue;
    std::snprintf(session->ScratchBuffer1, sizeof session->ScratchBuffer1,
                  "%d) Might be related to item of size %ld allocated at line %d in file %s",
                  ++hint, static_cast<long>(b->Size), b->CallerLine, b->CallerFile);
    AddInLogMessageText("%s", NOERROR, session->ScratchBuffer1);
  }
}

PoolBlock* NurvoFreeBlock(PoolBlock* block, int deleteFlag) {
  if (block == nullptr) return nullptr;
  if (block->Kind != kPoolKindConstant && block->Handle != NULLHANDLE) {
    if (block->Data != nullptr) UnlockMemory(block);
    if (block->Kind == kPoolKindHandle) {
      OSMemFree(block->Handle);
    } else {
      OSMemoryFree(block->Handle);
    }
  }
  block->Handle = NULLHANDLE;
  if (block->Kind != kPoolKindConstant && block->Data != nullptr && block->Owner != nullptr &&
      block->Owner->Globals != nullptr) {
    SetData(block->Owner->Globals, block, nullptr);
  }
  block->Data = nullptr;
  if ((deleteFlag & 1) == 0) return block;
  delete block;
  return nullptr;
}

void NurvoFreeUpExcess(LSXLsiSession* session, int mode, DWORD cutoff) {
  SessionGlobals* g = StateOf(session);
  if (g == nullptr) return;
  if (mode != 0) {
    DestroyFreeBlocks(g, [](const PoolBlock*) { return false; });
    return;
  }
  // Signed 64-bit sums: the walks below subtract what they counted.
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  std::int64_t large = 0;
  auto isLarge = [cutoff](const PoolBlock* b) { return cutoff != 0 && b->Size >= cutoff; };
  for (PoolBlock* b = g->BlockList; b != nullptr; b = b->Next) {
    if (!IsFree(b)) continue;
    ++count;
    bytes += b->Size;
    if (isLarge(b)) large += b->Size;
    if (large > kPoolFreeBytesMax || count > kPoolFreeBlocksMax || bytes > kPoolCountBytesMax) {
      break;
    }
  }
  if (cutoff != 0 && large > kPoolFreeBytesMax) {
    DestroyFreeBlocks(g, [&](const PoolBlock* b) {
      --count;
      bytes -= b->Size;
      if (isLarge(b)) large -= b->Size;
      return large < kPoolFreeBytesMax ||
             (count < kPoolFreeBlocksMax && bytes < kPoolCountBytesMax);
    });
  }
  if (count <= kPoolFreeBlocksMax && bytes <= kPoolFreeBytesMax) return;
  DestroyFreeBlocks(g, [](const PoolBlock*) { return false; });
}

void NurvoDeallocate(LSXLsiSession* session, int mode) {
  SessionGlobals* g = StateOf(session);
  if (g == nullptr) return;
  if (mode != 0) {
    bool inUse = false;
    for (PoolBlock* b = g->BlockList; b != nullptr && !inUse; b = b->Next) inUse = !IsFree(b);
    if (!inUse) return;
  }
  delete g->ConstantBlock;
  g->ConstantBlock = nullptr;
  // The slabs of pieces go with every other block.
  PoolSliceForget(&g->Slices);
  while (PoolBlock* b = g->BlockList) {
    g->BlockList = b->Next;
    // A block still in use at the end is the engine's own slip (a run cut
    // short by memory leaves some): worth a line to a developer, not to
    // the user whose run already said how it ended.
    if (!IsFree(b) && MessageSuppressionFlag == 0 && GetJournalDebugLevel() > 0) {
      std::snprintf(session->ScratchBuffer1, sizeof session->ScratchBuffer1,
                    "NurvoDeallocate all: Freeing item of size %ld allocated at line %d in file %s",
                    static_cast<long>(b->Size), b->CallerLine, b->CallerFile);
      AddInLogMessageText("%s", NOERROR, session->ScratchBuffer1);
    }
    NurvoFreeBlock(b, 1);
  }
  IndexClasses(g);
}
