// Slices carved from pool blocks: where each size comes from, reuse, packed
// slices, the return of the slabs, freeing without the session, and the
// leak report.
#include "session_fixture.h"

#include "session/memory_pool.h"
#include "session/pool_slices.h"

#include "nnotes/osmem.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using nntest::SessionTest;

namespace {

// Blocks in use of the size, with the file tag given.
int InUse(const PoolBlock* head, DWORD size, const char* file) {
  int n = 0;
  for (const PoolBlock* b = head; b != nullptr; b = b->Next) {
    n += b->Size == size && std::strcmp(b->CallerFile, file) == 0;
  }
  return n;
}

} // namespace

TEST_F(SessionTest, SlicesComeFromSlabsOrBlocksOfTheirOwnBySize) {
  struct {
    DWORD size;
    DWORD block;  // size of the pool block in use for it; 0: the heap
  } cases[] = {{1, 16384},    {24, 16384},    {100, 16384}, {2040, 16384},
               {2041, 2560},  {30000, 32768}, {65366, 65406}, {65400, 0},
               {200000, 0}};
  for (auto c : cases) {
    auto* slice = static_cast<BYTE*>(PoolSliceAlloc(Session(), 7, "slices", c.size, 1));
    ASSERT_NE(slice, nullptr) << c.size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slice) % 8, 0u) << c.size;
    for (DWORD i = 0; i < c.size; ++i) ASSERT_EQ(slice[i], 0) << c.size << " at " << i;
    std::memset(slice, 0xA5, c.size);
    EXPECT_EQ(InUse(Globals()->BlockList, c.block, "slices"), c.block != 0 ? 1 : 0) << c.size;
    PoolSliceFree(slice);
    EXPECT_EQ(InUse(Globals()->BlockList, c.block, "slices"), 0) << c.size;
  }
  PoolSliceFree(nullptr);
  EXPECT_EQ(Log(), "");
}

TEST_F(SessionTest, FreedSlicesAreReusedAndTheLastFreeReturnsEverySlab) {
  std::vector<void*> slices;
  for (int i = 0; i < 1000; ++i) {
    slices.push_back(PoolSliceAlloc(Session(), i, "nodes", 40 + i % 3 * 500, 0));
    ASSERT_NE(slices.back(), nullptr);
  }
  int slabs = InUse(Globals()->BlockList, kPoolSliceSlabSize, "nodes");
  EXPECT_GT(slabs, 3);
  EXPECT_LT(slabs, 60) << "slices share their slabs";
  void* freed = slices[500];
  PoolSliceFree(freed);
  void* again = PoolSliceAlloc(Session(), 1, "nodes", 40 + 500 % 3 * 500, 1);
  EXPECT_EQ(again, freed) << "a freed slice serves the next request of its size";
  slices[500] = again;
  for (std::size_t i = 0; i + 1 < slices.size(); ++i) PoolSliceFree(slices[i]);
  EXPECT_EQ(InUse(Globals()->BlockList, kPoolSliceSlabSize, "nodes"), slabs)
      << "slabs stay while a slice is in use";
  PoolSliceFree(slices.back());
  EXPECT_EQ(InUse(Globals()->BlockList, kPoolSliceSlabSize, "nodes"), 0);
  // The slabs went back to the pool as free blocks, and serve again.
  void* after = PoolSliceAlloc(Session(), 2, "nodes", 40, 0);
  EXPECT_NE(after, nullptr);
  PoolSliceFree(after);
}

TEST_F(SessionTest, SlicesAreFreedIntoTheStoreOfTheSessionThatMadeThem) {
  LSXLsiSession other;
  void* a = PoolSliceAlloc(&other, 1, "other", 64, 0);
  void* b = PoolSliceAlloc(Session(), 1, "mine", 64, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  PoolSliceFree(a);  // with no session at hand
  EXPECT_EQ(InUse(other.Globals->BlockList, kPoolSliceSlabSize, "other"), 0);
  EXPECT_EQ(InUse(Globals()->BlockList, kPoolSliceSlabSize, "mine"), 1);
  EXPECT_EQ(Globals()->Slices.Live, 1u);
  PoolSliceFree(b);
  EXPECT_EQ(Globals()->Slices.Live, 0u);
  // Without a session a slice comes from the heap and is freed there.
  void* loose = PoolSliceAlloc(nullptr, 1, "x", 100, 1);
  ASSERT_NE(loose, nullptr);
  PoolSliceFree(loose);
}

TEST_F(SessionTest, PackedSlicesLieBackToBackAndTheirSlabServesAgainOnceEmpty) {
  auto at = [](void* p) { return reinterpret_cast<std::uintptr_t>(p); };
  // Each packed slice follows the one before it: its size rounded up to 8,
  // then the next one's 16-byte header.
  std::vector<void*> first;
  const DWORD sizes[] = {57, 48, 3, 200, 1000};
  for (DWORD size : sizes) {
    auto* slice = static_cast<BYTE*>(PoolSliceAllocPacked(Session(), 5, "packed", size));
    ASSERT_NE(slice, nullptr) << size;
    EXPECT_EQ(at(slice) % 8, 0u) << size;
    std::memset(slice, 0x5A, size);
    if (!first.empty()) {
      EXPECT_EQ(at(slice), at(first.back()) + (sizes[first.size() - 1] + 7) / 8 * 8 + 16) << size;
    }
    first.push_back(slice);
  }
  EXPECT_EQ(InUse(Globals()->BlockList, kPoolSliceSlabSize, "packed"), 1);
  EXPECT_EQ(Globals()->Slices.Live, 5u);
  // A freed packed slice is only counted off: the next one still follows the last.
  PoolSliceFree(first[1]);
  EXPECT_EQ(Globals()->Slices.Live, 4u);
  void* next = PoolSliceAllocPacked(Session(), 5, "packed", 8);
  EXPECT_EQ(at(next), at(first.back()) + 1000 + 16);
  first[1] = next;

  // Fill past the first slab: a second one opens.
  std::vector<void*> second;
  while (InUse(Globals()->BlockList, kPoolSliceSlabSize, "packed") < 2) {
    second.push_back(PoolSliceAllocPacked(Session(), 6, "packed", 500));
    ASSERT_NE(second.back(), nullptr);
  }
  // Once every slice of the first slab is freed, it serves when the second
  // one is full, instead of a new block.
  void* start = first.front();
  void* opener = second.back();  // the one slice in the second slab
  second.pop_back();
  for (void* p : first) PoolSliceFree(p);
  for (void* p : second) PoolSliceFree(p);
  std::vector<void*> third;
  for (int i = 0; i < 40; ++i) {
    third.push_back(PoolSliceAllocPacked(Session(), 7, "packed", 500));
    ASSERT_NE(third.back(), nullptr);
  }
  EXPECT_EQ(InUse(Globals()->BlockList, kPoolSliceSlabSize, "packed"), 2);
  EXPECT_TRUE(std::find(third.begin(), third.end(), start) != third.end())
      << "the first slab is carved again from its start";
  PoolSliceFree(opener);
  for (void* p : third) PoolSliceFree(p);
  EXPECT_EQ(Globals()->Slices.Live, 0u);
  EXPECT_EQ(InUse(Globals()->BlockList, kPoolSliceSlabSize, "packed"), 0);

  // Larger than a slice class: a block of its own; without a session: the heap.
  void* large = PoolSliceAllocPacked(Session(), 8, "packed", 5000);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(InUse(Globals()->BlockList, 6144, "packed"), 1);
  PoolSliceFree(large);
  void* loose = PoolSliceAllocPacked(nullptr, 8, "packed", 100);
  ASSERT_NE(loose, nullptr);
  PoolSliceFree(loose);
  EXPECT_EQ(Log(), "");
}

// Freed together, slices of every kind go as each would go alone: packed
// slices of two slabs (a run broken by other kinds between them), class
// slices, a slice with a block of its own, one of the heap, and nulls.
TEST_F(SessionTest, SlicesFreedTogetherGoAsEachWouldAlone) {
  std::vector<void*> packed;
  while (InUse(Globals()->BlockList, kPoolSliceSlabSize, "together") < 2) {
    packed.push_back(PoolSliceAllocPacked(Session(), 3, "together", 700));
    ASSERT_NE(packed.back(), nullptr);
  }
  void* classSlice = PoolSliceAlloc(Session(), 3, "other", 64, 0);
  void* ownBlock = PoolSliceAlloc(Session(), 3, "other", 5000, 0);
  void* loose = PoolSliceAlloc(nullptr, 3, "other", 64, 0);
  ASSERT_TRUE(classSlice && ownBlock && loose);
  const DWORD live = Globals()->Slices.Live;

  // All but the last packed slice of the first slab, with the rest mixed in.
  std::vector<void*> batch;
  for (std::size_t i = 0; i + 2 < packed.size(); ++i) {
    batch.push_back(packed[i]);
    if (i == 3) batch.insert(batch.end(), {classSlice, nullptr, ownBlock, loose});
  }
  PoolSliceFreeMany(batch.data(), static_cast<DWORD>(batch.size()));
  EXPECT_EQ(Globals()->Slices.Live, live - (batch.size() - 4) - 1);  // the class slice
  EXPECT_EQ(InUse(Globals()->BlockList, 6144, "other"), 0);
  EXPECT_EQ(InUse(Globals()->BlockList, kPoolSliceSlabSize, "together"), 2);

  // The first slab's last slice and the second slab's one: every slab goes
  // back to the pool with the session's last slice.
  void* rest[] = {packed[packed.size() - 2], nullptr, packed.back()};
  PoolSliceFreeMany(rest, 3);
  EXPECT_EQ(Globals()->Slices.Live, 0u);
  EXPECT_EQ(InUse(Globals()->BlockList, kPoolSliceSlabSize, "together"), 0);
  EXPECT_EQ(InUse(Globals()->BlockList, kPoolSliceSlabSize, "other"), 0);
  PoolSliceFreeMany(nullptr, 0);
  EXPECT_EQ(Log(), "");
}

// A group's slices lie in slabs of its own (a slice too large for one in a
// block of its own), are accounted as slices, and all go back with the
// group, whether some were freed alone (or in a batch) before or not.
TEST_F(SessionTest, GroupedSlicesGoBackWithTheirGroup) {
  PoolSliceGroup group{};
  std::vector<void*> slices;
  const DWORD sizes[] = {57, 48, 3, 200, 1000, 20000};
  for (DWORD size : sizes) {
    auto* slice = static_cast<BYTE*>(PoolSliceAllocGrouped(Session(), 4, "group", &group, size, 1));
    ASSERT_NE(slice, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slice) % 8, 0u) << size;
    for (DWORD i = 0; i < size; ++i) ASSERT_EQ(slice[i], 0) << size << " at " << i;
    std::memset(slice, 0x5A, size);
    slices.push_back(slice);
  }
  while (InUse(Globals()->BlockList, kPoolSliceSlabSize, "group") < 2) {
    slices.push_back(PoolSliceAllocGrouped(Session(), 4, "group", &group, 700, 0));
    ASSERT_NE(slices.back(), nullptr);
  }
  EXPECT_EQ(InUse(Globals()->BlockList, 32768, "group"), 1) << "the 20000-byte slice";
  void* other = PoolSliceAlloc(Session(), 4, "other", 64, 0);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Globals()->Slices.Live, slices.size() + 1);

  // Freed alone or in a batch: counted off, the slabs stay with the group.
  PoolSliceFree(slices[1]);
  void* batch[] = {slices[2], other, slices[3]};
  PoolSliceFreeMany(batch, 3);
  EXPECT_EQ(Globals()->Slices.Live, slices.size() - 3);
  EXPECT_EQ(InUse(Globals()->BlockList, kPoolSliceSlabSize, "group"), 2);

  // A mark made through a grouped slice shows; one through another slice does not.
  void* loose = PoolSliceAlloc(Session(), 4, "other", 64, 0);
  PoolSliceMark(loose);
  PoolSliceMark(nullptr);
  EXPECT_FALSE(PoolSliceGroupMarked(&group));
  PoolSliceMark(slices[4]);
  EXPECT_TRUE(PoolSliceGroupMarked(&group));

  PoolSliceFreeGroup(&group);
  EXPECT_EQ(group.Slabs, nullptr);
  EXPECT_EQ(Globals()->Slices.Live, 1u) << "the loose slice";
  EXPECT_EQ(InUse(Globals()->BlockList, kPoolSliceSlabSize, "group"), 0);
  EXPECT_EQ(InUse(Globals()->BlockList, 32768, "group"), 0);
  PoolSliceFree(loose);
  EXPECT_EQ(InUse(Globals()->BlockList, kPoolSliceSlabSize, "other"), 0);
  PoolSliceFreeGroup(&group);  // an empty group

  // Without a session: of the heap, counted as served outside the group.
  void* outside = PoolSliceAllocGrouped(nullptr, 4, "group", &group, 100, 1);
  ASSERT_NE(outside, nullptr);
  EXPECT_EQ(group.Outside, 1u);
  EXPECT_EQ(group.Slabs, nullptr);
  PoolSliceFree(outside);
  EXPECT_EQ(Log(), "");
}

// A run carves the group's slices with the carving slab's place kept by its
// holder: the slices are the group's (aligned, usable whole, counted once
// the run ends, back with the group), a full slab goes on in a new one, the
// room the run reports past its last slice lies in that slice's slab, and a
// slice served outside the group leaves the run no room.
TEST_F(SessionTest, ARunCarvesTheGroupsSlicesAndCountsThemAtItsEnd) {
  PoolSliceGroup group{};
  PoolSliceRun run;
  PoolSliceRunBegin(&group, &run);
  EXPECT_FALSE(PoolSliceRunRoom(&run, 0)) << "no slab yet";
  std::vector<BYTE*> slices;
  DWORD size = 3;
  int roomy = 0;
  while (InUse(Globals()->BlockList, kPoolSliceSlabSize, "run") < 3) {
    auto* slice = static_cast<BYTE*>(PoolSliceRunCarve(Session(), 5, "run", &group, &run, size));
    ASSERT_NE(slice, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slice) % 8, 0u) << size;
    std::memset(slice, 0x5A, size);
    for (DWORD n : {1u, 32u, 200u}) {
      if (!PoolSliceRunRoom(&run, n)) continue;
      roomy += n == 32;
      EXPECT_GT(slice, run.Slab) << size;
      EXPECT_LE(slice + size + n, run.Slab + kPoolSliceSlabSize) << size << " " << n;
    }
    slices.push_back(slice);
    size = size * 7 % 300 + 1;
  }
  if (!kPoolSlicesSanitized) {
    EXPECT_GT(roomy, 0);
  }
  PoolSliceRunEnd(&group, &run);
  EXPECT_EQ(Globals()->Slices.Live, slices.size());
  // The group carves on after the run, in the same slab.
  void* after = PoolSliceAllocGrouped(Session(), 5, "run", &group, 40, 1);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(Globals()->Slices.Live, slices.size() + 1);
  EXPECT_EQ(InUse(Globals()->BlockList, kPoolSliceSlabSize, "run"), 3);
  PoolSliceFree(slices[5]);
  PoolSliceFreeGroup(&group);
  EXPECT_EQ(Globals()->Slices.Live, 0u);
  EXPECT_EQ(InUse(Globals()->BlockList, kPoolSliceSlabSize, "run"), 0);

  // Without a session: of the heap, outside the group, and no room.
  PoolSliceRunBegin(&group, &run);
  void* outside = PoolSliceRunCarve(nullptr, 5, "run", &group, &run, 24);
  ASSERT_NE(outside, nullptr);
  EXPECT_EQ(group.Outside, 1u);
  EXPECT_FALSE(PoolSliceRunRoom(&run, 0));
  PoolSliceRunEnd(&group, &run);
  PoolSliceFree(outside);
  EXPECT_EQ(Log(), "");
}

TEST_F(SessionTest, SlicesStillInUseAreReportedWhenTheSessionEnds) {
  SetIni("ZelkJournalDebug", "1");  // the report is a debug-level line
  ASSERT_NE(PoolSliceAlloc(Session(), 42, "rtproc4", 48, 0), nullptr);
  ASSERT_NE(PoolSliceAlloc(Session(), 43, "rtproc4", 5000, 0), nullptr);
  ASSERT_NE(PoolSliceAllocPacked(Session(), 44, "rtproc4", 48), nullptr);
  EndSession();
  EXPECT_EQ(LogCount("Freeing item of size 16384 allocated at line 42 in file rtproc4"), 1)
      << Log();
  EXPECT_EQ(LogCount("Freeing item of size 16384 allocated at line 44 in file rtproc4"), 1)
      << Log();
  EXPECT_EQ(LogCount("Freeing item of size 6144 allocated at line 43 in file rtproc4"), 1)
      << Log();
  EXPECT_EQ(nn::CountMemoryBlocks(), 0u);
}

TEST_F(SessionTest, ARefusedSlabGivesNull) {
  NurvoFreeUpExcess(Session(), 1, 0);  // no free block of the slab's class left
  nn::StartLogCapture();
  nn::FailNextAllocations(1);
  EXPECT_EQ(PoolSliceAlloc(Session(), 9, "nodes", 48, 0), nullptr);
  EXPECT_EQ(LogCount("Larim: Memory allocation error at 9 in nodes"), 1) << Log();
  EXPECT_EQ(Globals()->Slices.Live, 0u);
  void* slice = PoolSliceAlloc(Session(), 10, "nodes", 48, 0);
  EXPECT_NE(slice, nullptr);
  PoolSliceFree(slice);
}
