// Slices carved from pool blocks: where each size comes from, reuse, the
// return of the slabs, freeing without the session, and the leak report.
#include "session_fixture.h"

#include "session/memory_pool.h"
#include "session/pool_slices.h"

#include "nnotes/osmem.h"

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

TEST_F(SessionTest, SlicesStillInUseAreReportedWhenTheSessionEnds) {
  ASSERT_NE(PoolSliceAlloc(Session(), 42, "rtproc4", 48, 0), nullptr);
  ASSERT_NE(PoolSliceAlloc(Session(), 43, "rtproc4", 5000, 0), nullptr);
  EndSession();
  EXPECT_EQ(LogCount("Freeing item of size 16384 allocated at line 42 in file rtproc4"), 1)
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
