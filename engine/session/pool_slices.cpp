// Slices carved from pool blocks: size classes, slabs, free lists, and the
// return of every slab to the pool when a session's last slice is freed.
#include "session/pool_slices.h"

#include "LSXLsiSession.h"
#include "session/memory_pool.h"
#include "session/session_globals.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef NN_POOL_SLICES_SANITIZED
#include <sanitizer/asan_interface.h>
#define NN_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define NN_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define NN_POISON(p, n) ((void)(p), (void)(n))
#define NN_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr DWORD kSliceHeader = 8;  // the slab pointer before each slice
constexpr WORD kSingleSlice = 0xFFFF;
constexpr WORD kPackedSlab = 0xFFFE;
constexpr WORD kGroupSlab = 0xFFFD;
constexpr WORD kMarkedGroupSlab = 0xFFFC;
bool IsGroupSlab(const PoolSliceSlab* slab) {
  return slab->ClassIndex == kGroupSlab || slab->ClassIndex == kMarkedGroupSlab;
}
// Counted off together with others of its slab when freed in a batch.
bool IsCountedSlab(const PoolSliceSlab* slab) {
  return slab->ClassIndex == kPackedSlab || IsGroupSlab(slab);
}
constexpr DWORD kGroupHeader = kPoolGroupHeader;
// A packed slice's header: its size (a double word, then four unused
// bytes) before the slab pointer.
constexpr DWORD kPackedHeader = 16;
constexpr DWORD kSlabHead = (sizeof(PoolSliceSlab) + 15) / 16 * 16;
// A slab head of 32 bytes lets a slice of 65366 bytes take the largest block.
static_assert(kSlabHead == 32, "slab head of 32 bytes");

constexpr DWORD ClassSize(int index) {
  if (index <= 6) return 32 + 16 * static_cast<DWORD>(index);
  int k = index - 7;  // 160, 192, 224, 256, 320, ...
  DWORD base = 128u << (k / 4);
  return base + (base / 4) * static_cast<DWORD>(k % 4 + 1);
}
static_assert(ClassSize(kPoolSliceClassCount - 1) == 2048, "largest slice class");
constexpr DWORD kLargestClass = ClassSize(kPoolSliceClassCount - 1);

// Class of a slice of total bytes (header included), total <= 2048.
int ClassOf(DWORD total) {
  if (total <= 32) return 0;
  if (total <= 128) return static_cast<int>((total + 15) / 16 - 2);
  int power = 31 - __builtin_clz(total - 1);  // 2^power < total <= 2^(power+1)
  DWORD step = 1u << (power - 2);
  DWORD k = (total - (1u << power) + step - 1) / step;  // 1..4
  return static_cast<int>(7 + (power - 7) * 4 + k - 1);
}

BYTE* SliceOf(BYTE* header) { return header + kSliceHeader; }

void* WithHeader(BYTE* header, PoolSliceSlab* slab) {
  std::memcpy(header, &slab, sizeof slab);
  return SliceOf(header);
}

// The 8 bytes before a slice: its slab, or a grouped slice's header.
std::uint64_t HeaderWord(const void* slice) {
  std::uint64_t word = 0;
  const BYTE* header = static_cast<const BYTE*>(slice) - kSliceHeader;
  NN_UNPOISON(header, kSliceHeader);
  std::memcpy(&word, header, sizeof word);
  if (word != 0) NN_POISON(header, kSliceHeader);
  return word;
}

PoolSliceSlab* SlabOf(const void* slice) {
  const std::uint64_t word = HeaderWord(slice);
  if (word & 1) {
    const BYTE* at = static_cast<const BYTE*>(slice) - (static_cast<DWORD>(word) >> 1);
    return reinterpret_cast<PoolSliceSlab*>(const_cast<BYTE*>(at));
  }
  return reinterpret_cast<PoolSliceSlab*>(static_cast<std::uintptr_t>(word));
}

void* FromHeap(DWORD total) {
  auto* header = static_cast<BYTE*>(std::calloc(1, total));
  return header != nullptr ? WithHeader(header, nullptr) : nullptr;
}

// Every slab back to the pool; the store is empty afterwards (but for the
// record list's count, which is not the slabs').
void ReleaseSlabs(PoolSliceStore* store) {
  for (PoolSliceSlab* slab = store->AllSlabs; slab != nullptr;) {
    PoolSliceSlab* next = slab->NextSlab;
    NN_UNPOISON(slab, kPoolSliceSlabSize);
    NurvoDealloc(slab->Session, slab);
    slab = next;
  }
  const DWORD looseNodes = store->LooseNodes;
  PoolSliceForget(store);
  store->LooseNodes = looseNodes;
}

// A new slab of the class (or kPackedSlab) from the pool, on the list of
// every slab; null when the pool refused the block.
PoolSliceSlab* NewSlab(LSXLsiSession* session, PoolSliceStore* store, WORD cls, int line,
                       const char* file) {
  auto* block = static_cast<PoolSliceSlab*>(NurvoAlloc(session, line, file, kPoolSliceSlabSize, 0));
  if (block == nullptr) return nullptr;
  *block = PoolSliceSlab{session, nullptr, store->AllSlabs, cls, 0, kSlabHead};
  store->AllSlabs = block;
  // Under the address sanitizer only the slices handed out are readable.
  NN_POISON(reinterpret_cast<BYTE*>(block) + kSlabHead, kPoolSliceSlabSize - kSlabHead);
  return block;
}

// A new slice of the class, carved from the class's slab or from a new one.
void* Carve(LSXLsiSession* session, PoolSliceStore* store, int cls, int line, const char* file) {
  DWORD size = ClassSize(cls);
  PoolSliceSlab* slab = store->Slabs[cls];
  if (slab == nullptr || slab->Carved + size > kPoolSliceSlabSize) {
    slab = NewSlab(session, store, static_cast<WORD>(cls), line, file);
    if (slab == nullptr) return nullptr;
    slab->NextOfClass = store->Slabs[cls];
    store->Slabs[cls] = slab;
  }
  BYTE* header = reinterpret_cast<BYTE*>(slab) + slab->Carved;
  slab->Carved += size;
  NN_UNPOISON(header, kSliceHeader);
  void* slice = WithHeader(header, slab);
  NN_POISON(header, kSliceHeader);
  return slice;
}

// A packed slice of size bytes (total with its header, rounded up),
// carved next in the slab, which has room for it.
void* CarvePacked(PoolSliceStore* store, PoolSliceSlab* slab, DWORD size, DWORD total) {
  BYTE* header = reinterpret_cast<BYTE*>(slab) + slab->Carved;
  slab->Carved += total;
  ++slab->InUse;
  ++store->Live;
  NN_UNPOISON(header, kPackedHeader + size);
  std::memcpy(header, &size, sizeof size);
  std::memcpy(header + kPackedHeader - kSliceHeader, &slab, sizeof slab);
  NN_POISON(header, kPackedHeader);
  return header + kPackedHeader;
}

// Size of a packed slice, from its header.
DWORD PackedSize(const void* slice) {
  const BYTE* header = static_cast<const BYTE*>(slice) - kPackedHeader;
  DWORD size;
  NN_UNPOISON(header, sizeof size);
  std::memcpy(&size, header, sizeof size);
  NN_POISON(header, sizeof size);
  return size;
}

// Poisons a packed or grouped slice of the slab going back (under the
// address sanitizer).
void PoisonCounted(const PoolSliceSlab* slab, void* slice) {
  if (IsGroupSlab(slab)) {
    const DWORD size = static_cast<DWORD>(HeaderWord(slice) >> 32);
    NN_POISON(static_cast<BYTE*>(slice) - kGroupHeader, kGroupHeader + size);
  } else {
    NN_POISON(static_cast<BYTE*>(slice) - kPackedHeader, kPackedHeader + PackedSize(slice));
  }
}

// count packed or grouped slices of the slab going back: counted off it. A
// packed slab is carved again from its start once it holds none (the slab
// carving now keeps carving; another waits among the spares); a group's
// slab waits for its group.
void CountOffPacked(PoolSliceSlab* slab, DWORD count) {
  PoolSliceStore* store = &slab->Session->Globals->Slices;
  slab->InUse = static_cast<WORD>(slab->InUse - count);
  if (slab->InUse == 0 && slab->ClassIndex == kPackedSlab) {
    slab->Carved = kSlabHead;
    if (slab != store->Packed) {
      slab->NextOfClass = store->SparePacked;
      store->SparePacked = slab;
    }
  }
  store->Live -= count;
  if (store->Live == 0) ReleaseSlabs(store);
}

// Whether slice lies in the block of slab: then it is one of its slices
// (blocks do not overlap), found without reading the slice's header.
bool InSlab(const PoolSliceSlab* slab, const void* slice) {
  const BYTE* start = reinterpret_cast<const BYTE*>(slab);
  const BYTE* at = static_cast<const BYTE*>(slice);
  return at > start && at < start + kPoolSliceSlabSize;
}

}  // namespace

void* PoolSliceAlloc(LSXLsiSession* session, int line, const char* file, DWORD size,
                     int zeroFill) {
  DWORD total = size + kSliceHeader;
  if (session == nullptr || session->Globals == nullptr) return FromHeap(total);
  if (total > kLargestClass) {
    DWORD blockSize = kSlabHead + total;
    if (blockSize > kPoolLargestBlock) return FromHeap(total);
    auto* slab = static_cast<PoolSliceSlab*>(NurvoAlloc(session, line, file, blockSize, 0));
    if (slab == nullptr) return nullptr;
    *slab = PoolSliceSlab{session, nullptr, nullptr, kSingleSlice, 0, blockSize};
    void* slice = WithHeader(reinterpret_cast<BYTE*>(slab) + kSlabHead, slab);
    if (zeroFill) std::memset(slice, 0, size);
    return slice;
  }
  PoolSliceStore* store = &session->Globals->Slices;
  int cls = ClassOf(total);
  void* slice = store->FreeSlices[cls];
  if (slice != nullptr) {
    NN_UNPOISON(slice, sizeof(void*));
    std::memcpy(&store->FreeSlices[cls], slice, sizeof(void*));
  } else {
    slice = Carve(session, store, cls, line, file);
    if (slice == nullptr) return nullptr;
  }
  NN_UNPOISON(slice, size);
  ++store->Live;
  if (zeroFill) std::memset(slice, 0, size);
  return slice;
}

namespace {

// A packed slice of total bytes (header included) when the slab carving
// packed slices has no room for it: the next spare slab, or a new one.
[[gnu::noinline]] void* CarvePackedInNewSlab(LSXLsiSession* session, int line, const char* file,
                                             DWORD size, DWORD total) {
  PoolSliceStore* store = &session->Globals->Slices;
  PoolSliceSlab* slab = store->SparePacked;
  if (slab != nullptr) {
    store->SparePacked = slab->NextOfClass;
  } else {
    slab = NewSlab(session, store, kPackedSlab, line, file);
    if (slab == nullptr) return nullptr;
  }
  store->Packed = slab;
  return CarvePacked(store, slab, size, total);
}

}  // namespace

void* PoolSliceAllocPacked(LSXLsiSession* session, int line, const char* file, DWORD size) {
  const DWORD total = kPackedHeader + (size + 7) / 8 * 8;
  if (session == nullptr || session->Globals == nullptr || total > kLargestClass)
    return PoolSliceAlloc(session, line, file, size, 0);
  PoolSliceStore* store = &session->Globals->Slices;
  PoolSliceSlab* slab = store->Packed;
  if (slab == nullptr || slab->Carved + total > kPoolSliceSlabSize)
    return CarvePackedInNewSlab(session, line, file, size, total);
  return CarvePacked(store, slab, size, total);
}

namespace {

// A grouped slice of size bytes (total with its header, rounded up), next
// in the slab, which has room for it.
void* CarveGrouped(PoolSliceStore* store, PoolSliceSlab* slab, DWORD size, DWORD total) {
  BYTE* header = reinterpret_cast<BYTE*>(slab) + slab->Carved;
  NN_UNPOISON(header, kGroupHeader + size);
  void* slice = CarveGroupedSlice(store, slab, size, total);
  NN_POISON(header, kGroupHeader);
  return slice;
}

// A grouped slice when the group's carving slab has no room: a new slab
// (a block of its own for a slice too large for one), first in the group.
void* CarveGroupedInNewSlab(LSXLsiSession* session, int line, const char* file,
                            PoolSliceGroup* group, DWORD size, DWORD total) {
  PoolSliceStore* store = &session->Globals->Slices;
  const DWORD blockSize =
      kSlabHead + total > kPoolSliceSlabSize ? kSlabHead + total : kPoolSliceSlabSize;
  auto* slab = static_cast<PoolSliceSlab*>(NurvoAlloc(session, line, file, blockSize, 0));
  if (slab == nullptr) return nullptr;
  *slab = PoolSliceSlab{session, nullptr, group->Slabs, kGroupSlab, 0, kSlabHead};
  NN_POISON(reinterpret_cast<BYTE*>(slab) + kSlabHead, blockSize - kSlabHead);
  group->Slabs = slab;
  group->Store = store;
  void* slice = CarveGrouped(store, slab, size, total);
  // A block of its own carves nothing more.
  if (blockSize > kPoolSliceSlabSize) slab->Carved = blockSize;
  return slice;
}

}  // namespace

void* PoolSliceAllocGroupedInNewSlab(LSXLsiSession* session, int line, const char* file,
                                     PoolSliceGroup* group, DWORD size, int zeroFill) {
  const DWORD total = kGroupHeader + (size + 7) / 8 * 8;
  if (session == nullptr || session->Globals == nullptr || kSlabHead + total > kPoolLargestBlock) {
    ++group->Outside;
    return PoolSliceAlloc(session, line, file, size, zeroFill);
  }
  PoolSliceSlab* slab = group->Slabs;
  void* slice = slab != nullptr && slab->Carved + total <= kPoolSliceSlabSize
                    ? CarveGrouped(&session->Globals->Slices, slab, size, total)
                    : CarveGroupedInNewSlab(session, line, file, group, size, total);
  if (slice != nullptr && zeroFill) std::memset(slice, 0, size);
  return slice;
}

void PoolSliceFreeGroup(PoolSliceGroup* group) {
  PoolSliceStore* store = nullptr;
  for (PoolSliceSlab* slab = group->Slabs; slab != nullptr;) {
    PoolSliceSlab* next = slab->NextSlab;
    store = &slab->Session->Globals->Slices;
    store->Live -= slab->InUse;
    NN_UNPOISON(slab, slab->Carved > kPoolSliceSlabSize ? slab->Carved : kPoolSliceSlabSize);
    NurvoDealloc(slab->Session, slab);
    slab = next;
  }
  *group = PoolSliceGroup{};
  if (store != nullptr && store->Live == 0) ReleaseSlabs(store);
}

void PoolSliceMark(const void* slice) {
  if (slice == nullptr || (HeaderWord(slice) & 1) == 0) return;
  SlabOf(slice)->ClassIndex = kMarkedGroupSlab;
}

bool PoolSliceGroupMarked(const PoolSliceGroup* group) {
  for (const PoolSliceSlab* slab = group->Slabs; slab != nullptr; slab = slab->NextSlab)
    if (slab->ClassIndex == kMarkedGroupSlab) return true;
  return false;
}

LSXLsiSession* PoolSliceSession(const void* slice) {
  const PoolSliceSlab* slab = SlabOf(slice);
  return slab != nullptr ? slab->Session : nullptr;
}

void PoolSliceFree(void* slice) {
  if (slice == nullptr) return;
  PoolSliceSlab* slab = SlabOf(slice);
  if (slab == nullptr) {
    std::free(static_cast<BYTE*>(slice) - kSliceHeader);
    return;
  }
  if (IsCountedSlab(slab)) {
    PoisonCounted(slab, slice);
    CountOffPacked(slab, 1);
    return;
  }
  if (slab->ClassIndex == kSingleSlice) {
    NN_UNPOISON(static_cast<BYTE*>(slice) - kSliceHeader, kSliceHeader);  // the pool reuses it
    NurvoDealloc(slab->Session, slab);
    return;
  }
  // Freed into the store of the session whose slab holds it, whichever
  // session frees it.
  PoolSliceStore* store = &slab->Session->Globals->Slices;
  NN_POISON(slice, ClassSize(static_cast<int>(slab->ClassIndex)) - kSliceHeader);
  NN_UNPOISON(slice, sizeof(void*));
  std::memcpy(slice, &store->FreeSlices[slab->ClassIndex], sizeof(void*));
  NN_POISON(slice, sizeof(void*));
  store->FreeSlices[slab->ClassIndex] = slice;
  if (--store->Live == 0) ReleaseSlabs(store);
}

void PoolSliceFreeMany(void* const* slices, DWORD count) {
  PoolSliceSlab* run = nullptr;  // the packed slab of the slices being counted
  DWORD counted = 0;
  for (DWORD i = 0; i < count; ++i) {
    void* slice = slices[i];
    if (slice == nullptr) continue;
    if (run != nullptr && InSlab(run, slice)) {
      PoisonCounted(run, slice);
      ++counted;
      continue;
    }
    if (run != nullptr) CountOffPacked(run, counted);
    run = nullptr;
    PoolSliceSlab* slab = SlabOf(slice);
    if (slab != nullptr && IsCountedSlab(slab)) {
      PoisonCounted(slab, slice);
      run = slab;
      counted = 1;
      continue;
    }
    PoolSliceFree(slice);
  }
  if (run != nullptr) CountOffPacked(run, counted);
}

void PoolSliceForget(PoolSliceStore* store) { *store = PoolSliceStore{}; }
