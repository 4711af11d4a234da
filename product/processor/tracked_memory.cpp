// Tracked memory of a job (see tracked_memory.h).
#include "processor/tracked_memory.h"

#include "processor/job_context.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"

#include "nnotes/log.h"
#include "nnotes/osmem.h"

#include <new>

// An empty FileTag is what marks a block as free, which is why AllocTracked writes "?" for a
// missing file name.
static bool IsFree(const TrackedBlock* block) { return block->FileTag[0] == '\0'; }

// Compares addresses only, so a pointer that is not in this job's list is refused without being
// read.
static bool InList(const ZelkJobContext* job, const TrackedBlock* block) {
  for (const TrackedBlock* b = job->TrackedBlocks; b != nullptr; b = b->Next) {
    if (b == block) return true;
  }
  return false;
}

// Keeps the list ascending by size: the new node goes after the last block
// that is not larger.
static void InsertBySize(ZelkJobContext* job, TrackedBlock* node) {
  // Pointing at the link rather than the node lets the head and the middle be handled alike. Into
  // sizes 2, 8, 8 a new 4 goes before the first 8, and a new 8 goes last.
  TrackedBlock** link = &job->TrackedBlocks;
  while (*link != nullptr && (*link)->Size <= node->Size) link = &(*link)->Next;
  node->Next = *link;
  *link = node;
}

static TrackedBlock* MakeBlock(ZelkJobContext* job, DWORD size) {
  TrackedBlock* node = new (std::nothrow) TrackedBlock;
  if (node == nullptr) return nullptr;
  // Even sizes only; an empty request still gets memory of its own.
  DWORD rounded = size == 0 ? 2 : size + (size & 1u);
  // Rounding up may step past an odd maximum; the capped size still covers the request, because
  // AllocTracked has refused anything larger.
  if (rounded > kTrackedBlockMax) rounded = kTrackedBlockMax;
  DHANDLE handle = NULLHANDLE;
  if (OSMemAlloc(kTrackedMemoryFlag, rounded, &handle) == NOERROR && handle != NULLHANDLE) {
    node->Size = rounded;
    node->MemoryHandle = handle;
  }
  // The node is linked even when no memory was obtained, so NurvoZKDeallocate deletes it with the
  // rest.
  InsertBySize(job, node);
  return node;
}

TrackedBlock* AllocTracked(ZelkJobContext* job, WORD line, const char* file, DWORD size) {
  if (job == nullptr) return nullptr;
  if (size > kTrackedBlockMax) {
    AddInLogMessageText("%s: Request for %lu bytes of tracked memory refused (largest block %lu) at line %d", 0,
                        ProductTitle(), static_cast<unsigned long>(size),
                        static_cast<unsigned long>(kTrackedBlockMax), line);
    return nullptr;
  }
  // The list ascends by size, so the first free block that is large enough is also the smallest:
  // with free blocks of 6, 12 and 40, a request for 10 takes the 12. Blocks without memory are
  // passed over.
  TrackedBlock* block = job->TrackedBlocks;
  while (block != nullptr && !(IsFree(block) && block->MemoryHandle != NULLHANDLE && block->Size >= size)) {
    block = block->Next;
  }
  if (block == nullptr) block = MakeBlock(job, size);
  if (block == nullptr) return nullptr;
  block->Line = line;
  // A holder without a name still marks the block as held.
  CopyFixedText(block->FileTag, file != nullptr && *file != '\0' ? file : "?");
  // ReleaseTracked leaves this count alone, so it adds up every time the block is handed out, for
  // the usage total in NurvoZKDeallocate.
  ++block->UseCount;
  if (block->MemoryHandle == NULLHANDLE) return nullptr;
  if (block->LockedPointer == nullptr) block->LockedPointer = OSLockObject(block->MemoryHandle);
  return block->LockedPointer != nullptr ? block : nullptr;
}

// Clearing the pointer makes a second call do nothing, keeps ReleaseTrackedByPointer from matching
// a released block, and makes AllocTracked lock again on reuse.
static void Unlock(TrackedBlock* block) {
  if (block->LockedPointer != nullptr) {
    OSUnlockObject(block->MemoryHandle);
    block->LockedPointer = nullptr;
  }
}

// The block stays in the list with its memory, ready for a later AllocTracked; the memory is freed
// only by NurvoZKDeallocate.
void ReleaseTracked(ZelkJobContext* job, TrackedBlock* block) {
  if (job == nullptr || block == nullptr || !InList(job, block)) return;
  block->Line = 0;
  block->FileTag[0] = '\0';
  Unlock(block);
}

// Only the exact address a held block was locked at is found; a pointer further into the block
// matches nothing and the call has no effect.
void ReleaseTrackedByPointer(ZelkJobContext* job, const void* pointer) {
  if (job == nullptr || pointer == nullptr) return;
  for (TrackedBlock* b = job->TrackedBlocks; b != nullptr; b = b->Next) {
    if (b->LockedPointer == pointer) {
      ReleaseTracked(job, b);
      return;
    }
  }
}

void NurvoZKDeallocate(ZelkJobContext* job) {
  if (job == nullptr) return;
  unsigned long usage = 0, blocks = 0;
  // Takes the head block each time. Its Next must become the new head before the block is deleted,
  // and its memory is unlocked before it is freed.
  while (TrackedBlock* block = job->TrackedBlocks) {
    usage += block->UseCount;
    ++blocks;
    if (!IsFree(block)) {
      AddInLogMessageText("NurvoZKDeallocate all: Freeing item of size %ld allocated at line %d in file %s", 0,
                          static_cast<long>(block->Size), block->Line, block->FileTag);
    }
    Unlock(block);
    if (block->MemoryHandle != NULLHANDLE) OSMemFree(block->MemoryHandle);
    job->TrackedBlocks = block->Next;
    delete block;
  }
  // The test for 0 blocks also keeps the average from dividing by zero; the summary needs a debug
  // level of 3 or more. Six uses of four blocks give 1.50.
  if (blocks == 0 || job->DebugLevel <= 2) return;
  AddInLogMessageText("NurvoZKDeallocate all: Total_usage=%ld, total_blocks=%ld, average=%4.2f", 0,
                      static_cast<long>(usage), static_cast<long>(blocks),
                      static_cast<double>(usage) / static_cast<double>(blocks));
}
