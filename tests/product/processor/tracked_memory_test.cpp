// Tracked memory of a job: reuse order, rounding, use counts, the end-of-job
// report, refusals and double releases.
#include "processor/job_context.h"
#include "processor/tracked_memory.h"

#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The tests drive the allocator through one job context held by the fixture and judge it by
// reading the job's block list and the log lines added since a saved copy. AllocTracked hands out
// a block from that list or adds one; a release clears the block but leaves it listed for later
// requests, and NurvoZKDeallocate reports and frees the whole list. The fixture adds no teardown,
// so every test calls NurvoZKDeallocate itself at its end.
class TrackedMemoryTest : public nntest::DataDirTest {
 protected:
  // Follows the links without sorting, so comparing the result checks the list's order as well as
  // its contents.
  std::vector<DWORD> Sizes() const {
    std::vector<DWORD> sizes;
    for (const TrackedBlock* b = job.TrackedBlocks; b != nullptr; b = b->Next) sizes.push_back(b->Size);
    return sizes;
  }
  // The argument must be an earlier copy of the same log: its length is the cut point, and substr
  // throws if it exceeds the current length.
  std::string LogSince(const std::string& before) const { return Log().substr(before.size()); }

  ZelkJobContext job;
};

TEST_F(TrackedMemoryTest, SmallestFittingFreeBlockIsReused) {
  TrackedBlock* big = AllocTracked(&job, 10, "ZKShared", 2048);
  TrackedBlock* small = AllocTracked(&job, 11, "ZKShared", 1000);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(job.TrackedBlocks, small);  // the list is ascending by size
  EXPECT_EQ(Sizes(), (std::vector<DWORD>{1000, 2048}));
  std::memset(big->LockedPointer, 1, 2048);  // the whole size is usable
  ReleaseTracked(&job, big);
  ReleaseTracked(&job, small);
  // The block itself may still be read after its release, because it stays in the job's list until
  // NurvoZKDeallocate.
  EXPECT_EQ(big->LockedPointer, nullptr);
  EXPECT_STREQ(big->FileTag, "");
  EXPECT_EQ(big->Line, 0);
  // 900 bytes would fit both free blocks, and the 1000-byte one wins; 1500 then fits just the
  // 2048-byte one.
  EXPECT_EQ(AllocTracked(&job, 12, "ZKcdrec", 900), small);
  EXPECT_EQ(AllocTracked(&job, 13, "ZKcdrec", 1500), big);
  // A reused block keeps its full size, not the smaller size requested.
  EXPECT_EQ(Sizes(), (std::vector<DWORD>{1000, 2048}));
  // Both held: a third request makes a block between them.
  TrackedBlock* mid = AllocTracked(&job, 14, "ZKReplace", 1200);
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(Sizes(), (std::vector<DWORD>{1000, 1200, 2048}));
  // The count is of times handed out, not of current holders: small served the 1000 and the 900
  // byte requests.
  EXPECT_EQ(small->UseCount, 2u);
  EXPECT_EQ(mid->UseCount, 1u);
  NurvoZKDeallocate(&job);
}

TEST_F(TrackedMemoryTest, OddSizesRoundUpAndTagsAreCut) {
  TrackedBlock* b = AllocTracked(&job, 7, "ZKReplaceLonger", 7);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Size, 8u);
  EXPECT_STREQ(b->FileTag, "ZKReplace");
  EXPECT_EQ(b->Line, 7);
  // The limit is 65366, already even, so rounding leaves it unchanged.
  TrackedBlock* max = AllocTracked(&job, 8, "ZKShared", kTrackedBlockMax);
  ASSERT_NE(max, nullptr);
  EXPECT_EQ(max->Size, kTrackedBlockMax);
  NurvoZKDeallocate(&job);
}

TEST_F(TrackedMemoryTest, EndOfJobReportDependsOnDebugLevel) {
  struct Case {
    WORD debugLevel;
    bool summary;
  } cases[] = {{2, false}, {3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debugLevel);
    job.DebugLevel = c.debugLevel;
    TrackedBlock* a = AllocTracked(&job, 1, "ZKShared", 100);
    ReleaseTracked(&job, a);
    AllocTracked(&job, 2, "ZKShared", 50);  // reuses a
    ReleaseTrackedByPointer(&job, a->LockedPointer);
    AllocTracked(&job, 3, "ZKShared", 500);
    TrackedBlock* leak = AllocTracked(&job, 4321, "ZKServerSide", 600);
    ASSERT_NE(leak, nullptr);
    // The list holds 100, 500 and 600 in that order, so the second entry is the 500-byte block and
    // 600 stays the one leak.
    ReleaseTracked(&job, job.TrackedBlocks->Next);  // the 500-byte block
    std::string before = Log();
    NurvoZKDeallocate(&job);
    EXPECT_EQ(job.TrackedBlocks, nullptr);
    std::string log = LogSince(before);
    EXPECT_NE(log.find("NurvoZKDeallocate all: Freeing item of size 600 allocated at line 4321 in file ZKServerS\n"),
              std::string::npos);
    EXPECT_EQ(log.find("size 100"), std::string::npos);  // released blocks are no leak
    // The 100-byte block was handed out twice, the other two once each: 4 uses over 3 blocks give
    // 1.33.
    bool hasSummary = log.find("NurvoZKDeallocate all: Total_usage=4, total_blocks=3, average=1.33\n") != std::string::npos;
    EXPECT_EQ(hasSummary, c.summary) << log;
  }
  // No blocks: no line at all, whatever the level.
  std::string before = Log();
  // The level is still 3 from the last case, so it is the empty list that keeps the summary away.
  NurvoZKDeallocate(&job);
  EXPECT_EQ(LogSince(before), "");
}

TEST_F(TrackedMemoryTest, RefusalsGiveNullAndAreReportedAtTheEnd) {
  DWORD start = nn::CountMemoryBlocks();
  std::string before = Log();
  EXPECT_EQ(AllocTracked(&job, 5, "ZKShared", kTrackedBlockMax + 1), nullptr);
  EXPECT_EQ(job.TrackedBlocks, nullptr);  // no block made
  EXPECT_NE(LogSince(before).find("Request for 65367 bytes of tracked memory refused"), std::string::npos);
  EXPECT_EQ(AllocTracked(nullptr, 5, "ZKShared", 10), nullptr);

  TrackedBlock* ok = AllocTracked(&job, 6, "ZKShared", 64);
  ASSERT_NE(ok, nullptr);
  // The 64-byte block is still held, so an equal request cannot reuse it and must run into the
  // forced failure.
  nn::FailNextAllocations(1);
  EXPECT_EQ(AllocTracked(&job, 7, "ZKcdrec", 64), nullptr);
  nn::FailNextAllocations(0);
  ASSERT_NE(job.TrackedBlocks, nullptr);
  EXPECT_EQ(job.TrackedBlocks->Size, 0u);  // the refused block, kept tagged
  EXPECT_STREQ(job.TrackedBlocks->FileTag, "ZKcdrec");
  // A later request never gets the refused block.
  ReleaseTracked(&job, job.TrackedBlocks);
  TrackedBlock* again = AllocTracked(&job, 8, "ZKShared", 2);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->LockedPointer, nullptr);
  // Occupies a 10-byte block, so that the next request for 10 needs new memory and fails.
  AllocTracked(&job, 9, "ZKcdrec", 10);
  nn::FailNextAllocations(1);
  EXPECT_EQ(AllocTracked(&job, 10, "ZKcdrec", 10), nullptr);
  nn::FailNextAllocations(0);

  before = Log();
  NurvoZKDeallocate(&job);
  EXPECT_NE(LogSince(before).find("Freeing item of size 0 allocated at line 10 in file ZKcdrec"), std::string::npos);
  EXPECT_EQ(nn::CountMemoryBlocks(), start);
}

TEST_F(TrackedMemoryTest, BadReleasesChangeNothing) {
  DWORD start = nn::CountMemoryBlocks();
  TrackedBlock* a = AllocTracked(&job, 1, "ZKShared", 32);
  ASSERT_NE(a, nullptr);
  // Saved now because the release sets LockedPointer to null, and the stale address is needed for
  // the second release below.
  void* memory = a->LockedPointer;
  ReleaseTracked(&job, nullptr);
  ReleaseTracked(nullptr, a);
  EXPECT_NE(a->LockedPointer, nullptr);
  TrackedBlock stranger;
  std::strcpy(stranger.FileTag, "x");
  ReleaseTracked(&job, &stranger);  // not of this job: untouched
  EXPECT_STREQ(stranger.FileTag, "x");
  int local = 0;
  ReleaseTrackedByPointer(&job, &local);
  ReleaseTrackedByPointer(&job, nullptr);
  EXPECT_STREQ(a->FileTag, "ZKShared");

  ReleaseTrackedByPointer(&job, memory);
  EXPECT_STREQ(a->FileTag, "");
  ReleaseTracked(&job, a);  // twice: nothing more
  ReleaseTrackedByPointer(&job, memory);
  EXPECT_EQ(AllocTracked(&job, 2, "ZKShared", 30), a);
  // One use for each of the two requests; the repeated releases did not alter the count.
  EXPECT_EQ(a->UseCount, 2u);
  ReleaseTracked(&job, a);

  std::string before = Log();
  NurvoZKDeallocate(&job);
  NurvoZKDeallocate(&job);  // an empty list: nothing freed twice
  NurvoZKDeallocate(nullptr);
  EXPECT_EQ(LogSince(before), "");
  EXPECT_EQ(nn::CountMemoryBlocks(), start);
}

} // namespace
