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
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;
struct PoolSliceSlab;

// Slice sizes, header included: 32 to 128 by 16, then four steps per power
// of two up to 2048.
constexpr int kPoolSliceClassCount = 23;
// Bytes of each slab: a block of the pool's 16384-byte class.
constexpr DWORD kPoolSliceSlabSize = 16384;

// The session's slices (in SessionGlobals; zero-initialised).
struct PoolSliceStore {
  void* FreeSlices[kPoolSliceClassCount];        // freed slices, linked through their first bytes
  PoolSliceSlab* Slabs[kPoolSliceClassCount];    // slabs of each class, the one carving first
  PoolSliceSlab* AllSlabs;                       // every slab of every class
  PoolSliceSlab* Packed;                         // the slab carving packed slices
  PoolSliceSlab* SparePacked;                    // emptied packed slabs, for the next ones
  DWORD Live;                                    // slices of slabs handed out and not yet freed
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
// Frees a slice of PoolSliceAlloc or PoolSliceAllocPacked (null is ignored).
void PoolSliceFree(void* slice);
// Frees count slices as PoolSliceFree frees each, in order (null entries
// are ignored); packed slices of one slab that follow each other are
// counted off it together.
void PoolSliceFreeMany(void* const* slices, DWORD count);
// Forgets every slab without freeing it: the pool is being destroyed whole.
void PoolSliceForget(PoolSliceStore* store);
