// Memory services: handle-addressed blocks with a lock count.
#include "nnotes/osmem.h"

#include "nnotes/handles.h"
#include "nnotes/status.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

struct MemBlock {
  std::unique_ptr<unsigned char[]> data;
  DWORD size = 0;
  WORD type = 0;
  DWORD locks = 0;
  std::mutex lock;
};

constexpr DWORD kMaxBlockSize = 0xFFFFFFF0u;

std::atomic<DWORD>& FailCounter() {
  static std::atomic<DWORD>* counter = new std::atomic<DWORD>(0);
  return *counter;
}

bool ShouldFail() {
  std::atomic<DWORD>& c = FailCounter();
  DWORD n = c.load();
  while (n > 0) {
    if (c.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

STATUS Allocate(WORD type, DWORD size, DHANDLE* out) {
  if (out == nullptr) return nnstatus::kBadArgument;
  *out = NULLHANDLE;
  if (size > kMaxBlockSize) return nnstatus::kNoMemory;
  if (ShouldFail()) return nnstatus::kNoMemory;
  auto block = std::make_shared<MemBlock>();
  // Zero-filled, so a block never leaks old bytes into stored data.
  block->data.reset(new (std::nothrow) unsigned char[size == 0 ? 1 : size]());
  if (!block->data) return nnstatus::kNoMemory;
  block->size = size;
  block->type = type;
  return nn::RegisterHandle(nn::HandleKind::Memory, block, out);
}

std::shared_ptr<MemBlock> Find(DHANDLE h) {
  return nn::LookupHandleAs<MemBlock>(h, nn::HandleKind::Memory);
}

void* Lock(DHANDLE h) {
  auto b = Find(h);
  if (!b) return nullptr;
  std::lock_guard<std::mutex> g(b->lock);
  ++b->locks;
  return b->data.get();
}

BOOL Unlock(DHANDLE h) {
  auto b = Find(h);
  if (!b) return FALSE;
  std::lock_guard<std::mutex> g(b->lock);
  if (b->locks == 0) return FALSE;
  --b->locks;
  return TRUE;
}

} // namespace

STATUS OSMemAlloc(WORD blkType, DWORD size, DHANDLE* rethMem) {
  return Allocate(blkType, size, rethMem);
}

STATUS OSMemFree(DHANDLE hMem) { return nn::ReleaseHandle(hMem, nn::HandleKind::Memory); }

STATUS OSMemGetSize(DHANDLE hMem, DWORD* retSize) {
  auto b = Find(hMem);
  if (!b || retSize == nullptr) return nnstatus::kInvalidHandle;
  *retSize = b->size;
  return NOERROR;
}

STATUS OSMemRealloc(DHANDLE hMem, DWORD newSize) {
  auto b = Find(hMem);
  if (!b) return nnstatus::kInvalidHandle;
  if (newSize > kMaxBlockSize || ShouldFail()) return nnstatus::kNoMemory;
  std::lock_guard<std::mutex> g(b->lock);
  if (b->locks != 0) return nnstatus::kBadArgument;  // a locked block cannot move
  std::unique_ptr<unsigned char[]> fresh(new (std::nothrow) unsigned char[newSize == 0 ? 1 : newSize]());
  if (!fresh) return nnstatus::kNoMemory;
  std::memcpy(fresh.get(), b->data.get(), newSize < b->size ? newSize : b->size);
  b->data = std::move(fresh);
  b->size = newSize;
  return NOERROR;
}

void* OSLockObject(DHANDLE hMem) { return Lock(hMem); }
BOOL OSUnlockObject(DHANDLE hMem) { return Unlock(hMem); }

STATUS OSMemoryAllocate(DWORD typeFlags, DWORD size, MEMHANDLE* rethMem) {
  return Allocate(static_cast<WORD>(typeFlags), size, rethMem);
}
void* OSMemoryLock(MEMHANDLE hMem) { return Lock(hMem); }
BOOL OSMemoryUnlock(MEMHANDLE hMem) { return Unlock(hMem); }
void OSMemoryFree(MEMHANDLE hMem) { nn::ReleaseHandle(hMem, nn::HandleKind::Memory); }
DWORD OSMemoryGetSize(MEMHANDLE hMem) {
  DWORD size = 0;
  return OSMemGetSize(hMem, &size) == NOERROR ? size : 0;
}

namespace nn {
void FailNextAllocations(DWORD count) { FailCounter().store(count); }
DWORD CountMemoryBlocks() { return CountHandles(HandleKind::Memory); }
} // namespace nn
