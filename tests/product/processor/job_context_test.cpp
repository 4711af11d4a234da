// The job context starts at zero, whatever the memory held before, and
// carries the add-in's fields after the shared ones.
#include "processor/job_context.h"
#include "processor/text_helpers.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

namespace {

TEST(JobContextTest, StartsAtZero) {
  alignas(ZelkJobContext) unsigned char memory[sizeof(ZelkJobContext)];
  std::memset(memory, 0xAB, sizeof memory);
  ZelkJobContext* job = new (memory) ZelkJobContext;  // default-initialised, not value-initialised
  EXPECT_EQ(job->Session, nullptr);
  EXPECT_EQ(job->StopCode, 0);
  EXPECT_STREQ(job->ModeName, "");
  EXPECT_EQ(job->ModeName[33], 0);
  EXPECT_EQ(job->StoreDbHandles[5], 0u);
  EXPECT_EQ(job->ExportFile, nullptr);
  EXPECT_EQ(job->LinkTable[199].Text, nullptr);
  EXPECT_EQ(job->LinkTable[199].Length, 0);
  EXPECT_EQ(job->Counters[kCounterConverted], 0u);
  EXPECT_EQ(job->JobLabel[254], 0);
  EXPECT_EQ(job->ExportUnid[3], 0u);
  EXPECT_EQ(job->TrackedBlocks, nullptr);
  EXPECT_EQ(job->ViewName[131], 0);
  EXPECT_EQ(job->ScopeName[0], 0);
  EXPECT_EQ(job->DocLimit, 0u);
  EXPECT_EQ(job->ReportInterval, 0u);
  EXPECT_EQ(job->ScopeKind, 0);
  EXPECT_EQ(job->SecondOrigin, 0);
  job->~ZelkJobContext();
}

TEST(JobContextTest, AddInFieldsFollowTheSharedOnes) {
  EXPECT_GT(offsetof(ZelkJobContext, ViewName), offsetof(ZelkJobContext, TrackedBlocks));
  EXPECT_GT(offsetof(ZelkJobContext, SecondOrigin), offsetof(ZelkJobContext, ScopeKind));
  EXPECT_EQ(kStopOutputBufferFull, 43);
  EXPECT_EQ(kJobModeJournalMemo, 11);

  // Text fields take the add-in's longest texts through the bounded copy.
  ZelkJobContext job;
  EXPECT_EQ(CopyFixedText(job.ModeName, std::string(31, 'm')), 31u);  // the add-in's process title
  EXPECT_EQ(CopyFixedText(job.ModeName, std::string(40, 'm')), 33u);
  EXPECT_EQ(CopyFixedText(job.ExportDirectory, std::string(130, 'd')), 130u);
  EXPECT_EQ(CopyFixedText(job.ViewName, std::string(200, 'v')), 131u);
}

} // namespace
