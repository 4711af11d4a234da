// The running piece is set once per process, and the process-wide values
// start at their documented values. Each test runs in a process of its own.
#include "processor/running_piece.h"

#include "support/datadir.h"

#include <string>

namespace {

class RunningPieceTest : public nntest::DataDirTest {};

TEST_F(RunningPieceTest, HookLibraryUntilSetThenFixed) {
  EXPECT_STREQ(ProductTitle(), "Plenthorn Journal");
  EXPECT_EQ(HookDebugLevel.load(), 0);
  EXPECT_EQ(OutboundRendering.load(), 1);
  EXPECT_EQ(HookSession.load(), nullptr);
  EXPECT_EQ(HookSettings.load(), nullptr);

  EXPECT_TRUE(SetRunningPiece(kJrnProcPiece));
  EXPECT_STREQ(ProductTitle(), "Plenthorn JrnProc");
  EXPECT_STREQ(CurrentPiece().ShortName, "ZKJrnProc");
  EXPECT_TRUE(SetRunningPiece(kJrnProcPiece));  // the same piece again
  std::string before = Log();
  EXPECT_FALSE(SetRunningPiece(kJournalPiece));
  EXPECT_STREQ(ProductTitle(), "Plenthorn JrnProc");
  EXPECT_EQ(Log().substr(before.size()), "Plenthorn JrnProc: The process cannot run as Plenthorn Journal as well\n");
  EXPECT_FALSE(SetRunningPiece(RunningPiece{"Other", "X"}));
  EXPECT_FALSE(SetRunningPiece(RunningPiece{nullptr, nullptr}));
}

TEST_F(RunningPieceTest, ProcessLockGuardsOnlyWhenReady) {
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
