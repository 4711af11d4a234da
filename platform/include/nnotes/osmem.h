// Memory services of the platform stand-in: movable memory reached through
// handles that are locked to give an address.
//
// Two allocators exist, as on the platform: the general one (OSMemAlloc with
// OSLockObject / OSUnlockObject / OSMemFree) and the second one the engine's
// pool uses by default (OSMemoryAllocate with its own lock, unlock and free).
// Both share one backend here. Block sizes are limited to 0xFFFFFFF0 bytes.
#pragma once

#include "nnotes/global.h"

// Block type flag the engine passes for its pool memory.
constexpr WORD MEM_SHARE_POOL = 0x8000;

extern "C" {
NN_EXPORT STATUS OSMemAlloc(WORD blkType, DWORD size, DHANDLE* rethMem);
NN_EXPORT STATUS OSMemFree(DHANDLE hMem);
NN_EXPORT STATUS OSMemGetSize(DHANDLE hMem, DWORD* retSize);
// Changes the size of an unlocked block; the contents are kept up to the
// smaller of the two sizes and new bytes are zero.
NN_EXPORT STATUS OSMemRealloc(DHANDLE hMem, DWORD newSize);
// Address of the block, or null for a bad handle. Locks nest.
NN_EXPORT void* OSLockObject(DHANDLE hMem);
NN_EXPORT BOOL OSUnlockObject(DHANDLE hMem);

NN_EXPORT STATUS OSMemoryAllocate(DWORD typeFlags, DWORD size, MEMHANDLE* rethMem);
NN_EXPORT void* OSMemoryLock(MEMHANDLE hMem);
NN_EXPORT BOOL OSMemoryUnlock(MEMHANDLE hMem);
NN_EXPORT void OSMemoryFree(MEMHANDLE hMem);
NN_EXPORT DWORD OSMemoryGetSize(MEMHANDLE hMem);
}

namespace nn {
// Test hook: the next `count` allocations through either allocator fail with
// kNoMemory (0 turns it off).
NN_EXPORT void FailNextAllocations(DWORD count);
// Live blocks of both allocators (tests use it to find leaks).
NN_EXPORT DWORD CountMemoryBlocks();
} // namespace nn
