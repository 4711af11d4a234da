// The running product is set once per process, and the process-wide values
// start at their documented values. Each test runs in a process of its own.
#include "processor/running_product.h"

#include "support/datadir.h"

#include <string>

namespace {

class RunningProductTest : public nntest::DataDirTest {};

TEST_F(RunningProductTest, HookLibraryUntilSetThenFixed) {
  EXPECT_STREQ(ProductTitle(), "Plenthorn Journal");
  EXPECT_EQ(HookDebugLevel.load(), 0);
  EXPECT_EQ(OutboundRendering.load(), 1);
  EXPECT_EQ(HookSession.load(), nullptr);
  EXPECT_EQ(HookSettings.load(), nullptr);

  EXPECT_TRUE(SetRunningProduct(kJrnProcProduct));
  EXPECT_STREQ(ProductTitle(), "Plenthorn JrnProc");
  EXPECT_STREQ(CurrentProduct().ShortName, "ZKJrnProc");
  EXPECT_TRUE(SetRunningProduct(kJrnProcProduct));  // the same product again
  std::string before = Log();
  EXPECT_FALSE(SetRunningProduct(kJournalProduct));
  EXPECT_STREQ(ProductTitle(), "Plenthorn JrnProc");
  EXPECT_EQ(Log().substr(before.size()), "Plenthorn JrnProc: The process cannot run as Plenthorn Journal as well\n");
  EXPECT_FALSE(SetRunningProduct(RunningProduct{"Other", "X"}));
  EXPECT_FALSE(SetRunningProduct(RunningProduct{nullptr, nullptr}));
}

TEST_F(RunningProductTest, ProcessLockGuardsOnlyWhenReady) {
  EXPECT_FALSE(ProcessLockReady());
  {
    ProcessLockGuard outer;
    ProcessLockGuard nested;  // not ready: takes nothing, so no self-deadlock
  }
  InitProcessLock();
  EXPECT_TRUE(ProcessLockReady());
  { ProcessLockGuard guard; }
  { ProcessLockGuard again; }  // released by the first guard
  DeleteProcessLock();
  EXPECT_FALSE(ProcessLockReady());
}

} // namespace
