// Internal to the platform: memory blocks handed over to other services.
#pragma once

#include "nnotes/global.h"

#include <vector>

namespace nn {
// Takes the first length bytes of an unlocked memory block (OSMemAlloc or
// OSMemoryAllocate) without copying them and frees its handle; false, with
// the block left as it was, for an unknown or locked handle, a length past
// the block, or one under half of it (such a value is better copied).
bool TakeMemoryBlock(DHANDLE hMem, DWORD length, std::vector<BYTE>* out);
} // namespace nn
