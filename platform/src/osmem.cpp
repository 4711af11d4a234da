// Memory services: handle-addressed blocks with a lock count.
#include "nnotes/osmem.h"

#include "nnotes/handles.h"
#include "nnotes/status.h"
#include "osmem_internal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

struct MemBlock {
  // Never empty (a block of size 0 holds one byte), so data() is an address.
  std::vector<BYTE> data;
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

// Sets the bytes of a block to size (at least one), new bytes zero; false
// when the memory cannot be had.
bool Resize(std::vector<BYTE>* data, DWORD size) {
  try {
    data->resize(size == 0 ? 1 : size);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

STATUS Allocate(WORD type, DWORD size, DHANDLE* out) {
  if (out == nullptr) return nnstatus::kBadArgument;
  *out = NULLHANDLE;
  if (size > kMaxBlockSize) return nnstatus::kNoMemory;
  if (ShouldFail()) return nnstatus::kNoMemory;
  auto block = std::make_shared<MemBlock>();
  // Zero-filled, so a block never leaks old bytes into stored data.
  if (!Resize(&block->data, size)) return nnstatus::kNoMemory;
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
  return b->data.data();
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
  if (!Resize(&b->data, newSize)) return nnstatus::kNoMemory;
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
bool TakeMemoryBlock(DHANDLE hMem, DWORD length, std::vector<BYTE>* out) {
  auto b = Find(hMem);
  if (!b) return false;
  {
    std::lock_guard<std::mutex> g(b->lock);
    // A locked block is in use at its address; a short value in a large
    // block is better copied than kept with all the block's memory.
    if (b->locks != 0 || length > b->size || length < b->size / 2) return false;
    *out = std::move(b->data);
    b->data.assign(1, 0);
  }
  out->resize(length);
  ReleaseHandle(hMem, HandleKind::Memory);
  return true;
}

void FailNextAllocations(DWORD count) { FailCounter().store(count); }
DWORD CountMemoryBlocks() { return CountHandles(HandleKind::Memory); }
} // namespace nn
