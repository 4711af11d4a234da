// The cross-process lock with real processes: a holder program takes the
// lock and keeps it until a release file appears, while this process (or a
// third one) asks for it. NN_CLOCK_SCALE=10 makes a wait of 5 seconds last
// half a second.
#include "processor/process_semaphore.h"
#include "processor/running_product.h"

#include "nnotes/nnotes.h"
#include "support/background_program.h"
#include "support/datadir.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

class ProcessSemaphoreTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    ::setenv("NN_CLOCK_SCALE", "10", 1);
    nntest::DataDirTest::SetUp();
  }

  // Starts a holder of the product; it reports its lock result in a file
  // named after tag and releases when Release(tag) is called.
  void StartHolder(nntest::BackgroundProgram* holder, const std::string& product, const std::string& tag) {
    ASSERT_TRUE(holder->Start({ZK_LOCK_HOLDER, product, DataFile(tag + ".result"), DataFile(tag + ".release")},
                              DataFile(tag + ".out")));
  }
  // The holder's lock result ("1" or "0"), "" when it gave none in time.
  std::string HolderResult(const std::string& tag) {
    std::string path = DataFile(tag + ".result");
    nntest::WaitUntil([&] { return ::access(path.c_str(), F_OK) == 0; }, 20000);
    return nntest::ReadTextFile(path);
  }
  void Release(const std::string& tag) { nntest::WriteTextFile(DataFile(tag + ".release"), ""); }
  std::string LogSince(const std::string& before) const { return Log().substr(before.size()); }
  bool LocksFolderExists() const { return ::access(DataFile(".locks").c_str(), F_OK) == 0; }
};

TEST_F(ProcessSemaphoreTest, OffWhenTheWaitIsNotPositive) {
  for (const char* wait : {"", "0", "-5", "abc"}) {
    SCOPED_TRACE(wait);
    if (*wait != '\0') SetIni("ZELKSemaphoreWait", wait);
    DHANDLE slot = 77;
    EXPECT_EQ(LockProcessSemaphore(&slot), 0);
    EXPECT_EQ(slot, 77u);  // not touched
  }
  EXPECT_FALSE(LocksFolderExists());  // no mutex was opened
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(LockProcessSemaphore(nullptr), 0);
}

TEST_F(ProcessSemaphoreTest, SecondProcessTimesOutThenGetsTheLockAfterRelease) {
  SetIni("ZELKSemaphoreWait", "5");
  nntest::BackgroundProgram holder;
  StartHolder(&holder, "journal", "a");
  ASSERT_EQ(HolderResult("a"), "1");

  std::string before = Log();
  DHANDLE slot = NULLHANDLE;
  EXPECT_EQ(LockProcessSemaphore(&slot), 0);
  EXPECT_EQ(slot, NULLHANDLE);
  std::string expected = "Plenthorn Journal: Locked semaphore timeout - proceeding [pid=" +
                         std::to_string(::getpid()) + " tid=" + std::to_string(OSGetThreadID()) + "]\n";
  EXPECT_EQ(LogSince(before), "Plenthorn Journal: Attached semephore, but not initial owner\n" + expected);
  EXPECT_TRUE(holder.running());  // it timed out while the holder still held

  Release("a");
  ASSERT_TRUE(holder.Wait(20000));
  EXPECT_EQ(holder.exitCode(), 0);
  EXPECT_EQ(LockProcessSemaphore(&slot), 1);
  EXPECT_NE(slot, NULLHANDLE);
  ReleaseProcessSemaphore(&slot, 1);
  EXPECT_EQ(slot, NULLHANDLE);
}

TEST_F(ProcessSemaphoreTest, KilledHolderIsReportedAndOwnershipGivenBack) {
  SetIni("ZELKSemaphoreWait", "5");
  nntest::BackgroundProgram holder;
  StartHolder(&holder, "journal", "a");
  ASSERT_EQ(HolderResult("a"), "1");
  // A mutex nobody has open starts afresh; this handle keeps it (and so the
  // dead owner's mark) alive, as a second router thread would.
  DHANDLE keeper = NULLHANDLE;
  ASSERT_EQ(OSNamedMutexOpen("Plenthorn Journal", &keeper, nullptr), NOERROR);
  holder.Kill();

  std::string before = Log();
  DHANDLE slot = NULLHANDLE;
  EXPECT_EQ(LockProcessSemaphore(&slot), 0);
  EXPECT_EQ(slot, NULLHANDLE);
  std::string log = LogSince(before);
  EXPECT_NE(log.find("Plenthorn Journal: Locked semaphore thread abandoned - proceeding [pid=" +
                     std::to_string(::getpid()) + " tid=" + std::to_string(OSGetThreadID()) + "]\n"),
            std::string::npos);
  // Given back by a release of its own, not left to the close.
  EXPECT_EQ(log.find("closed while owned"), std::string::npos) << log;

  // A third process gets the lock plainly: this one kept no ownership.
  nntest::BackgroundProgram third;
  StartHolder(&third, "journal", "c");
  EXPECT_EQ(HolderResult("c"), "1");
  Release("c");
  ASSERT_TRUE(third.Wait(20000));
  OSNamedMutexClose(keeper);
}

TEST_F(ProcessSemaphoreTest, ProductsDoNotContend) {
  SetIni("ZELKSemaphoreWait", "5");
  nntest::BackgroundProgram journal, jrnproc;
  StartHolder(&journal, "journal", "a");
  ASSERT_EQ(HolderResult("a"), "1");
  StartHolder(&jrnproc, "jrnproc", "b");
  EXPECT_EQ(HolderResult("b"), "1");
  Release("a");
  Release("b");
  ASSERT_TRUE(journal.Wait(20000));
  ASSERT_TRUE(jrnproc.Wait(20000));
}

TEST_F(ProcessSemaphoreTest, NoMutexMeansGoingOnUnlocked) {
  SetIni("ZELKSemaphoreWait", "5");
  nntest::WriteTextFile(DataFile(".locks"), "a file where the lock folder belongs");
  std::string before = Log();
  DHANDLE slot = 55;
  EXPECT_EQ(LockProcessSemaphore(&slot), 0);
  EXPECT_EQ(slot, NULLHANDLE);
  EXPECT_NE(LogSince(before).find("Plenthorn Journal: Unable to attach to semephore - proceeding with processing\n"),
            std::string::npos);
}

TEST_F(ProcessSemaphoreTest, ReleaseWithoutTheLockClearsTheSlot) {
  DHANDLE slot = NULLHANDLE;
  ASSERT_EQ(OSNamedMutexOpen("Plenthorn Journal", &slot, nullptr), NOERROR);
  std::string before = Log();
  ReleaseProcessSemaphore(&slot, 0);
  EXPECT_EQ(slot, NULLHANDLE);
  EXPECT_EQ(LogSince(before), "Plenthorn Journal: Semaphore not locked, but semaphore handle exists.\n");
  before = Log();
  ReleaseProcessSemaphore(&slot, 0);  // an empty slot: nothing to say
  ReleaseProcessSemaphore(&slot, 1);
  ReleaseProcessSemaphore(nullptr, 1);
  EXPECT_EQ(LogSince(before), "");
}

// A waiting thread must not keep the owner from releasing: ProcessLock is
// held only while handles are opened and closed.
TEST_F(ProcessSemaphoreTest, WaitingThreadGetsTheLockWhenTheOwnerReleases) {
  SetIni("ZELKSemaphoreWait", "100");
  InitProcessLock();
  DHANDLE slotA = NULLHANDLE;
  ASSERT_EQ(LockProcessSemaphore(&slotA), 1);
  int resultB = -1;
  DHANDLE slotB = NULLHANDLE;
  std::thread b([&] { resultB = LockProcessSemaphore(&slotB); });
  bool attached = nntest::WaitUntil(
      [&] { return Log().find("Plenthorn Journal: Attached semephore, but not initial owner") != std::string::npos; },
      20000);
  // Let B reach its wait before A releases.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ReleaseProcessSemaphore(&slotA, 1);
  b.join();
  EXPECT_TRUE(attached);
  EXPECT_EQ(resultB, 1);
  ReleaseProcessSemaphore(&slotB, resultB);
  EXPECT_EQ(Log().find("timeout"), std::string::npos);
  DeleteProcessLock();
}

} // namespace
