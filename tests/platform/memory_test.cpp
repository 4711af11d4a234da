// Handles and memory blocks: misuse, locking, sizing, injected failure.
#include "nnotes/handles.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <gtest/gtest.h>

#include <cstring>

// Exercises the handle table and the two allocators on top of it, OSMemAlloc and OSMemoryAllocate,
// through misuse, exhaustion, locking, resizing and forced failure. Blocks are counted for the
// whole process, so a test that expects a count of zero relies on every earlier test in that
// process having freed its blocks.
TEST(Handles, UnknownClosedAndWrongKindHandlesAreRefused) {
  DHANDLE h = NULLHANDLE;
  ASSERT_EQ(OSMemAlloc(MEM_SHARE_POOL, 16, &h), NOERROR);
  EXPECT_GT(h, 0u);
  EXPECT_LE(h, nn::kMaxHandle);
  STATUS st = NOERROR;
  // The handle is live here, so it is the kind alone that makes the lookup and the release fail;
  // the block survives both and is freed normally below.
  EXPECT_EQ(nn::LookupHandle(h, nn::HandleKind::Database, &st), nullptr);
  EXPECT_EQ(st, nnstatus::kInvalidHandle);
  EXPECT_EQ(nn::ReleaseHandle(h, nn::HandleKind::Note), nnstatus::kInvalidHandle);
  ASSERT_EQ(OSMemFree(h), NOERROR);
  // Closed: every call refuses it, none crashes.
  EXPECT_EQ(OSMemFree(h), nnstatus::kInvalidHandle);
  EXPECT_EQ(OSLockObject(h), nullptr);
  EXPECT_FALSE(OSUnlockObject(h));
  DWORD size = 0;
  EXPECT_EQ(OSMemGetSize(h, &size), nnstatus::kInvalidHandle);
  for (DHANDLE bad : {DHANDLE(0), DHANDLE(0xFFFF), DHANDLE(0x10000), DHANDLE(0xFFFFFFFF)}) {
    EXPECT_EQ(OSLockObject(bad), nullptr) << bad;
    EXPECT_EQ(OSMemFree(bad), nnstatus::kInvalidHandle) << bad;
  }
}

TEST(Handles, ClosedHandleIsNotReusedAtOnce) {
  DHANDLE a, b;
  ASSERT_EQ(OSMemAlloc(0, 8, &a), NOERROR);
  ASSERT_EQ(OSMemFree(a), NOERROR);
  ASSERT_EQ(OSMemAlloc(0, 8, &b), NOERROR);
  EXPECT_NE(a, b);
  EXPECT_EQ(OSMemFree(b), NOERROR);
}

TEST(Handles, ManyHandlesStaySmallAndRunOutWithAStatus) {
  std::vector<DHANDLE> all;
  DHANDLE h;
  STATUS st;
  while ((st = OSMemAlloc(0, 1, &h)) == NOERROR) {
    ASSERT_LE(h, nn::kMaxHandle);
    all.push_back(h);
    // Ends the loop if allocation never reports exhaustion.
    ASSERT_LT(all.size(), 70000u);
  }
  EXPECT_EQ(st, nnstatus::kNoMemory);
  EXPECT_GE(all.size(), 60000u);
  // Later tests in the same process need these handles back, since the loop above used up the
  // supply.
  for (DHANDLE x : all) ASSERT_EQ(OSMemFree(x), NOERROR);
  EXPECT_EQ(nn::CountMemoryBlocks(), 0u);
}

TEST(Memory, BothAllocatorsGiveZeroedLockableBlocks) {
  DHANDLE h;
  ASSERT_EQ(OSMemAlloc(MEM_SHARE_POOL, 100, &h), NOERROR);
  auto* p = static_cast<unsigned char*>(OSLockObject(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  std::memset(p, 0xAB, 100);
  EXPECT_EQ(OSLockObject(h), p);  // locks nest, same address
  EXPECT_TRUE(OSUnlockObject(h));
  EXPECT_TRUE(OSUnlockObject(h));
  EXPECT_FALSE(OSUnlockObject(h));  // not locked any more
  // Both locks are released by now, which the resize needs; the refused one below shows the same
  // call on a locked block.
  ASSERT_EQ(OSMemRealloc(h, 200), NOERROR);
  DWORD size = 0;
  ASSERT_EQ(OSMemGetSize(h, &size), NOERROR);
  EXPECT_EQ(size, 200u);
  p = static_cast<unsigned char*>(OSLockObject(h));
  // Growing from 100 to 200 bytes keeps the old content up to index 99 and zeroes the new part
  // from index 100.
  EXPECT_EQ(p[99], 0xAB);
  EXPECT_EQ(p[100], 0);
  EXPECT_EQ(OSMemRealloc(h, 10), nnstatus::kBadArgument) << "a locked block must not move";
  OSUnlockObject(h);
  EXPECT_EQ(OSMemFree(h), NOERROR);

  MEMHANDLE m;
  ASSERT_EQ(OSMemoryAllocate(MEM_SHARE_POOL, 65406, &m), NOERROR);
  EXPECT_EQ(OSMemoryGetSize(m), 65406u);
  ASSERT_NE(OSMemoryLock(m), nullptr);
  EXPECT_TRUE(OSMemoryUnlock(m));
  OSMemoryFree(m);
  // A freed handle reports size 0, as this call has no status to return.
  EXPECT_EQ(OSMemoryGetSize(m), 0u);
  EXPECT_EQ(nn::CountMemoryBlocks(), 0u);
}

TEST(Memory, InjectedFailuresHitTheNextAllocationsOnly) {
  // The count is shared by both allocators: OSMemAlloc uses up the first failure, OSMemoryAllocate
  // the second, and the third request succeeds.
  nn::FailNextAllocations(2);
  DHANDLE h = 123;
  EXPECT_EQ(OSMemAlloc(0, 10, &h), nnstatus::kNoMemory);
  EXPECT_EQ(h, NULLHANDLE);
  MEMHANDLE m;
  EXPECT_EQ(OSMemoryAllocate(0, 10, &m), nnstatus::kNoMemory);
  ASSERT_EQ(OSMemAlloc(0, 10, &h), NOERROR);
  EXPECT_EQ(OSMemFree(h), NOERROR);
  EXPECT_EQ(OSMemAlloc(0, 0xFFFFFFFFu, &h), nnstatus::kNoMemory);
  EXPECT_EQ(OSMemAlloc(0, 10, nullptr), nnstatus::kBadArgument);
}
