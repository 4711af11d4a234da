// Tracked memory of a job: the product layer's working buffers (option
// texts, link and text buffers) come from a small per-job list of reusable
// blocks of platform memory, each tagged with the source line and file of
// its holder. A block is taken with AllocTracked, given back for reuse with
// ReleaseTracked, and NurvoZKDeallocate frees every block when the job ends
// (each journal event in the hook, the whole run in the add-in), reporting
// blocks still held as leaks.
//
// The list is kept in ascending order of size, so the first free block that
// fits is the smallest one that fits. One thread uses a job's list.
#pragma once

#include "nnotes/global.h"

struct ZelkJobContext;

// Largest block; a larger request is refused.
constexpr DWORD kTrackedBlockMax = 65366;
// Platform memory flag of the blocks (shared memory).
constexpr WORD kTrackedMemoryFlag = 0x8000;
// Source tags of the product layer's holders.
constexpr const char* kTagServer = "ZKServer";
constexpr const char* kTagShared = "ZKShared";
constexpr const char* kTagCdRecord = "ZKcdrec";
constexpr const char* kTagReplace = "ZKReplace";

struct TrackedBlock {
  DWORD Size = 0;            // usable bytes: request rounded up to even, at most 65366; 0 when refused
  DWORD UseCount = 0;        // times the block was handed out
  WORD Line = 0;             // source line of the holder; 0 when free
  char FileTag[10] = {};     // first 9 bytes of the holder's file name; empty when free
  DHANDLE MemoryHandle = 0;  // platform memory; 0 when the platform refused it
  void* LockedPointer = nullptr;  // address while handed out; null when unlocked
  TrackedBlock* Next = nullptr;
};

// A block of at least size bytes whose LockedPointer is the caller's
// memory, or null: for a null job, a request above kTrackedBlockMax (one
// log line, no block made), or memory the platform refused (the block
// stays in the list, tagged, with size 0, and is reported at the end).
TrackedBlock* AllocTracked(ZelkJobContext* job, WORD line, const char* file, DWORD size);
// Gives a block of this job back for reuse (untagged, unlocked). A null
// block, a block of another list or a free block are left alone.
void ReleaseTracked(ZelkJobContext* job, TrackedBlock* block);
// Releases the held block whose memory is at pointer; nothing when none is.
void ReleaseTrackedByPointer(ZelkJobContext* job, const void* pointer);
// Frees every block of the job and empties its list; logs each block still
// held and, above debug level 2, the usage summary.
void NurvoZKDeallocate(ZelkJobContext* job);
