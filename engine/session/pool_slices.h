// Small slices of memory carved from blocks of the session's pool.
//
// Structures made by the thousand (the nodes of a record list, their record
// copies and side data) would each cost a pool block of a much larger class.
// Instead they are carved from 16384-byte pool blocks ("slabs"), one slice
// size per slab, and a freed slice goes on a free list of its size for the
// next request. The slabs are ordinary blocks in use, tagged with the source
// line and file of the request that opened them, so the pool's leak report
// names them when slices are still in use at the session's end; when the
// last slice of a session is freed every slab goes back to the pool.
//
// Each slice starts 8 bytes after a header naming its slab, so it can be
// freed without its session, by whichever code holds it last.
//
// Packed slices serve structures made one after another that mostly go
// together (the nodes of a record list as it is read): each is carved right
// after the previous one, whatever its size, from the session's packed slab,
// so they lie in memory in the order they were made. Freeing one only counts
// it (its memory is not reused on its own); a packed slab whose every slice
// is freed is carved again from its start. A slice too
// large for a slab's class takes a pool block of its own; one larger than the
// pool's largest block, or one asked for without a session, comes from the
// C library's heap (its header says so).
//
// Grouped slices are packed slices of one holder (a record list's nodes as
// it is read), carved from slabs of the holder's group, so that the whole
// group goes back at once without a look at its slices. Their header is 8
// bytes: the slice's size and its distance from its slab. A grouped slice
// freed alone is counted off its slab; its memory waits for the group. A
// slice too large for a slab gets a block of its own in the group.
#pragma once

#include "nnotes/global.h"

#include <cstdint>
#include <cstring>

// Defined in a build under the address sanitizer, which is told what
// memory of the slabs is handed out.
#if defined(__SANITIZE_ADDRESS__)
#define NN_POOL_SLICES_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NN_POOL_SLICES_SANITIZED 1
#endif
#endif
#ifdef NN_POOL_SLICES_SANITIZED
constexpr bool kPoolSlicesSanitized = true;
#else
constexpr bool kPoolSlicesSanitized = false;
#endif

class LSXLsiSession;

// Slice sizes, header included: 32 to 128 by 16, then four steps per power
// of two up to 2048.
constexpr int kPoolSliceClassCount = 23;
// Bytes of each slab: a block of the pool's 16384-byte class.
constexpr DWORD kPoolSliceSlabSize = 16384;

// Head of a slab, at the start of its pool block; its slices follow.
struct PoolSliceSlab {
  LSXLsiSession* Session;
  PoolSliceSlab* NextOfClass;
  PoolSliceSlab* NextSlab;
  // A slice class; kSingleSlice: a block holding one large slice;
  // kPackedSlab; kGroupSlab or kMarkedGroupSlab: a slab of a group
  // (NextSlab: the group's next one)
  WORD ClassIndex;
  WORD InUse;   // packed and group slabs: slices carved and not yet freed
  DWORD Carved;  // bytes of the block in use: head and slices carved so far
};

// The session's slices (in SessionGlobals; zero-initialised).
struct PoolSliceStore {
  void* FreeSlices[kPoolSliceClassCount];        // freed slices, linked through their first bytes
  PoolSliceSlab* Slabs[kPoolSliceClassCount];    // slabs of each class, the one carving first
  PoolSliceSlab* AllSlabs;                       // every slab of every class
  PoolSliceSlab* Packed;                         // the slab carving packed slices
  PoolSliceSlab* SparePacked;                    // emptied packed slabs, for the next ones
  DWORD Live;                                    // slices of slabs handed out and not yet freed
  // Kept for the record list (its nodes made one at a time with this
  // session and not yet freed); the slabs' return leaves it as it is.
  DWORD LooseNodes;
};

// The slabs of one holder's grouped slices (zero-initialised: none).
struct PoolSliceGroup {
  PoolSliceSlab* Slabs;    // the one carving first
  PoolSliceStore* Store;   // of the slabs' session
  DWORD Outside;           // grouped requests served outside the group (without a session)
};

// A slice of size bytes (8-byte aligned), zero-filled when asked, or null
// when the pool refused a block (the pool logs and reports that). line and
// file tag the slab the slice opens, if it opens one.
void* PoolSliceAlloc(LSXLsiSession* session, int line, const char* file, DWORD size, int zeroFill);
// A packed slice of size bytes (8-byte aligned, not filled), carved right
// after the session's last one; a slice larger than a slice class, or one
// asked for without a session, is made as PoolSliceAlloc makes it. Null
// when the pool refused a block.
void* PoolSliceAllocPacked(LSXLsiSession* session, int line, const char* file, DWORD size);
// A grouped slice of size bytes (8-byte aligned), zero-filled when asked,
// carved right after the group's last one; one asked for without a session
// is made as PoolSliceAlloc makes it (and counted in group->Outside). Null
// when the pool refused a block.
inline void* PoolSliceAllocGrouped(LSXLsiSession* session, int line, const char* file,
                                   PoolSliceGroup* group, DWORD size, int zeroFill);
// Frees every slice of the group's slabs, freed alone before or not, and
// gives the slabs back; the group is empty afterwards.
void PoolSliceFreeGroup(PoolSliceGroup* group);
// Marks the slab of a grouped slice, for the holder to find with
// PoolSliceGroupMarked (other slices are ignored).
void PoolSliceMark(const void* slice);
// Whether a slab of the group was marked.
bool PoolSliceGroupMarked(const PoolSliceGroup* group);
// The session whose pool holds the slice; null for a slice of the heap.
LSXLsiSession* PoolSliceSession(const void* slice);
// Frees a slice of any of the functions above (null is ignored).
void PoolSliceFree(void* slice);
// Frees count slices as PoolSliceFree frees each, in order (null entries
// are ignored); packed slices of one slab that follow each other are
// counted off it together.
void PoolSliceFreeMany(void* const* slices, DWORD count);
// Forgets every slab without freeing it: the pool is being destroyed whole.
void PoolSliceForget(PoolSliceStore* store);

// -- carving a grouped slice, made inline for the loops that make thousands

// A grouped slice's header: bit 0 set (a slab pointer is even), its
// distance from its slab in bits 1 to 31, its size in the high half.
constexpr DWORD kPoolGroupHeader = 8;
// The rest of PoolSliceAllocGrouped: a slice in a new slab of the group,
// or any under the address sanitizer.
void* PoolSliceAllocGroupedInNewSlab(LSXLsiSession* session, int line, const char* file,
                                     PoolSliceGroup* group, DWORD size, int zeroFill);

// Carves the next grouped slice of size bytes (total with its header,
// rounded up) from the slab, which has room for it, and writes its header.
inline void* CarveGroupedSlice(PoolSliceStore* store, PoolSliceSlab* slab, DWORD size, DWORD total) {
  BYTE* header = reinterpret_cast<BYTE*>(slab) + slab->Carved;
  const std::uint64_t word = 1u | static_cast<std::uint64_t>(slab->Carved + kPoolGroupHeader) << 1 |
                             static_cast<std::uint64_t>(size) << 32;
  slab->Carved += total;
  ++slab->InUse;
  ++store->Live;
  std::memcpy(header, &word, sizeof word);
  return header + kPoolGroupHeader;
}

inline void* PoolSliceAllocGrouped(LSXLsiSession* session, int line, const char* file,
                                   PoolSliceGroup* group, DWORD size, int zeroFill) {
  const DWORD total = kPoolGroupHeader + (size + 7) / 8 * 8;
  PoolSliceSlab* slab = group->Slabs;
  // The sanitizer's build takes the other way, which marks what it hands out.
  if (!kPoolSlicesSanitized && slab != nullptr && slab->Carved + total <= kPoolSliceSlabSize) {
    void* slice = CarveGroupedSlice(group->Store, slab, size, total);
    if (zeroFill) std::memset(slice, 0, size);
    return slice;
  }
  return PoolSliceAllocGroupedInNewSlab(session, line, file, group, size, zeroFill);
}

// -- carving many grouped slices in a row

// The group's carving slab as a holder carving many slices in a row (a
// record list's reader) keeps it in its own locals: PoolSliceRunBegin takes
// it from the group, PoolSliceRunCarve carves, PoolSliceRunEnd writes back
// what was carved. In between, nothing else may carve from the group or
// free a slice of the session.
struct PoolSliceRun {
  BYTE* Slab;    // the group's carving slab
  DWORD Carved;  // its bytes in use; above kPoolSliceSlabSize where the run carves nothing
  DWORD Count;   // slices carved since PoolSliceRunBegin
};

inline void PoolSliceRunBegin(const PoolSliceGroup* group, PoolSliceRun* run) {
  PoolSliceSlab* slab = group->Slabs;
  run->Slab = reinterpret_cast<BYTE*>(slab);
  // The sanitizer's build carves every slice the other way, which marks it.
  run->Carved = !kPoolSlicesSanitized && slab != nullptr ? slab->Carved : kPoolSliceSlabSize + 1;
  run->Count = 0;
}

inline void PoolSliceRunEnd(PoolSliceGroup* group, PoolSliceRun* run) {
  if (run->Count == 0) return;
  auto* slab = reinterpret_cast<PoolSliceSlab*>(run->Slab);
  slab->Carved = run->Carved;
  slab->InUse = static_cast<WORD>(slab->InUse + run->Count);
  group->Store->Live += run->Count;
  run->Count = 0;
}

// A grouped slice of size bytes, not filled, as PoolSliceAllocGrouped
// carves it; null when the pool refused a block.
inline void* PoolSliceRunCarve(LSXLsiSession* session, int line, const char* file,
                               PoolSliceGroup* group, PoolSliceRun* run, DWORD size) {
  const DWORD total = kPoolGroupHeader + (size + 7) / 8 * 8;
  if (run->Carved + total <= kPoolSliceSlabSize) {
    BYTE* header = run->Slab + run->Carved;
    const std::uint64_t word = 1u |
                               static_cast<std::uint64_t>(run->Carved + kPoolGroupHeader) << 1 |
                               static_cast<std::uint64_t>(size) << 32;
    std::memcpy(header, &word, sizeof word);
    run->Carved += total;
    ++run->Count;
    return header + kPoolGroupHeader;
  }
  PoolSliceRunEnd(group, run);
  void* slice = PoolSliceAllocGroupedInNewSlab(session, line, file, group, size, 0);
  PoolSliceRunBegin(group, run);
  // A slice made outside the group's slabs leaves the run nothing to carve.
  const auto at = reinterpret_cast<std::uintptr_t>(slice);
  const auto slab = reinterpret_cast<std::uintptr_t>(run->Slab);
  if (slice == nullptr || at < slab || at >= slab + run->Carved)
    run->Carved = kPoolSliceSlabSize + 1;
  return slice;
}

// Whether the n bytes after the run's last slice lie in its slab (not yet
// carved): the holder may write there past the slice's end (a copy of
// whole words) before it carves the next one.
inline bool PoolSliceRunRoom(const PoolSliceRun* run, DWORD n) {
  return run->Carved + n <= kPoolSliceSlabSize;
}
