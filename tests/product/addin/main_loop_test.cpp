// The task's main loop in this process on the manual task clock: passes and
// idle delays, ZELKEnabled, the mail-box switch with and without
// multiprocessing, and the ends through stop code 42 and an exception.
#include "addin_fixture.h"

#include "processor/signal_handling.h"

#include <signal.h>

#include <stdexcept>

namespace {

using addintest::AddInTest;
using addintest::MakeMailFile;
using addintest::RecordingRenderer;

using Delays = std::vector<DWORD>;

TEST_F(AddInTest, NoArgumentsRunsAJournalPassEverySecondUntilStopped) {
  ASSERT_EQ(NSFDbCreate("mailjrn.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  SetIni("ZELKJournalingDB", "mailjrn.nsf");
  RunTask({}, 3);
  EXPECT_EQ(nn::IdleDelays(), (Delays{1000, 1000, 1000}));
  // An empty journaling database: each pass ends after its search.
  EXPECT_FALSE(Logged("ZKJrnProc: Attempt to open system mail.box")) << Log();
  EXPECT_TRUE(Logged("ZKJrnProc: Program started"));
  EXPECT_EQ(LastLine(), "ZKJrnProc: Shutdown");
  // The task's status line is gone with it.
  for (const nn::TaskStatusLine& line : nn::TaskStatusLines()) EXPECT_NE(line.name, "Plenthorn");
}

TEST_F(AddInTest, ProcessingLevelFromZelkEnabled) {
  SetIni("ZELKJournalDebug", "1");
  EXPECT_EQ(RunTaskWithHook({}, [this](DWORD count) {
    if (count == 2) SetIni("ZELKEnabled", "2");
    if (count == 3) SetIni("ZELKEnabled", "0");
  }), NOERROR);
  EXPECT_EQ(nn::IdleDelays(), (Delays{1000, 1000, 1000}));
  EXPECT_TRUE(Logged("ZKJrnProc: Processing level switched to 2"));
  EXPECT_TRUE(Logged("ZKJrnProc: Processing disabled"));
  EXPECT_EQ(LastLine(), "ZKJrnProc: Shutdown");
}

// ZELKSignalHandling puts OnSignal in front while the task runs (SIGSEGV
// only above 1), and the task gives the signals back when it ends. One
// task per process: a stop request stays raised.
class SignalLevelTest : public AddInTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalLevelTest, OnSignalWhileTheTaskRuns) {
  const int level = GetParam();
  SetIni("ZELKSignalHandling", std::to_string(level));
  std::vector<bool> seen;
  EXPECT_EQ(RunTaskWithHook({}, [&seen](DWORD) {
    seen = {SignalOnProductHandler(SIGTERM), SignalOnProductHandler(SIGINT), SignalOnProductHandler(SIGABRT),
            SignalOnProductHandler(SIGSEGV)};
    nn::RequestTaskStop();
  }), NOERROR);
  EXPECT_EQ(seen, (std::vector<bool>{level > 0, level > 0, level > 0, level > 1}));
  EXPECT_FALSE(SignalOnProductHandler(SIGTERM));
  EXPECT_FALSE(SignalOnProductHandler(SIGSEGV));
}

INSTANTIATE_TEST_SUITE_P(Levels, SignalLevelTest, ::testing::Values(0, 1, 2));

// Without multiprocessing a load of a mail box becomes its monitor, a pass
// per idle delay; with it, the one-shot child runs one pass and ends.
TEST_F(AddInTest, LoadOfAMailBoxBecomesItsMonitor) {
  ASSERT_EQ(NSFDbCreate("x.box", DBCLASS_NOTEFILE, FALSE), NOERROR);
  SetIni("ZELKJournalDebug", "4");
  RunTask({"-load", "x.box"}, 3);
  EXPECT_EQ(nn::IdleDelays(), (Delays{1000, 1000, 1000}));
  EXPECT_EQ(LinesStarting("Plenthorn JrnProc: In run_job in child process 'x.box' with filename 'x.box'").size(), 3u);
  EXPECT_EQ(LinesStarting("Plenthorn JrnProc: Switching off Load mode for 'x.box'").size(), 1u);
  EXPECT_EQ(LastLine(), "ZKJrnProc: Monitor process x.box shutdown");
}

TEST_F(AddInTest, LoadOfAMailBoxAsAChildRunsOnePass) {
  ASSERT_EQ(NSFDbCreate("x.box", DBCLASS_NOTEFILE, FALSE), NOERROR);
  SetIni("ZELKJournalDebug", "4");
  SetIni("ZELKMultiProcess", "1");
  RunTask({"-load", "x.box"}, 0);
  EXPECT_TRUE(nn::IdleDelays().empty());
  EXPECT_TRUE(Logged("ZKJrnProc: About to run_job in LOAD child process 'x.box' with filename 'x.box'"));
  EXPECT_FALSE(Logged("ZKJrnProc: Program started"));
  EXPECT_EQ(LastLine(), "ZKJrnProc: Monitor process x.box shutdown");
}

// Multiprocessing without arguments starts no child: the first supervision
// pass (its own idle delay, then none alive) ends the task.
TEST_F(AddInTest, ManagerWithoutChildrenEndsAfterItsFirstPass) {
  SetIni("ZELKMultiProcess", "1");
  RunTask({}, 0);
  EXPECT_EQ(nn::IdleDelays(), (Delays{1000}));
  EXPECT_EQ(LastLine(), "ZKJrnProc: Shutdown");
}

TEST_F(AddInTest, StopCode42EndsTheTaskWithCleanup) {
  MakeMailFile(DataDir(), "mail/a.nsf", addintest::PlainMemos(3));
  RecordingRenderer::Answer() = [](ZelkJobContext* job) -> STATUS {
    job->StopCode = kStopRenderingFailed;
    return nnstatus::kGeneralFailure;
  };
  RunTask({"-scope:all", "-convert", "mail/a.nsf", "mail/b.nsf"}, 0, nnstatus::kGeneralFailure);
  EXPECT_TRUE(nn::IdleDelays().empty());
  EXPECT_FALSE(Logged("ZKJrnProc: Failed to load mail/b.nsf."));
  EXPECT_TRUE(Logged("ZKJrnProc: Cleanup initiated."));
  EXPECT_EQ(LastLine(), "ZKJrnProc: Shutdown");
}

// An exception that ends a pass ends the task, which says it failed: the
// file was not done, nor any after it.
TEST_F(AddInTest, ExceptionInAPassEndsTheLoopAndShutdownRuns) {
  MakeMailFile(DataDir(), "mail/a.nsf", addintest::PlainMemos(3));
  RecordingRenderer::Answer() = [](ZelkJobContext*) -> STATUS { throw std::runtime_error("out of order"); };
  SetIni("ZELKJournalDebug", "3");
  RunTask({"-load", "mail/a.nsf", "mail/b.nsf"}, 0, nnstatus::kGeneralFailure);
  EXPECT_TRUE(Logged("ZKJrnProc: A pass ended by an exception: out of order"));
  EXPECT_TRUE(Logged("ZKJrnProc: 'mail/a.nsf' was not processed to its end"));
  EXPECT_TRUE(Logged("ZKJrnProc: Cleanup initiated."));
  EXPECT_FALSE(Logged("Freeing item of size")) << "the pass gave its properties block back";
  EXPECT_EQ(LastLine(), "ZKJrnProc: Shutdown");
}

// A task whose session cannot be made (its state is the platform's first
// allocation) did nothing: it says memory ran out and ends as failed, in
// every action mode.
TEST_F(AddInTest, SessionThatCannotBeMadeFailsTheTaskAndNamesMemory) {
  MakeMailFile(DataDir(), "mail/a.nsf", addintest::PlainMemos(2));
  ASSERT_EQ(NSFDbCreate("mail/arc.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  const std::vector<std::vector<std::string>> commands = {
      {"-scope:all", "-convert", "mail/a.nsf"},
      {"-scope:all", "-targetdb:mail/arc.nsf", "-archive", "mail/a.nsf"},
      {"-scope:all", "-fmt:eml", "-export", "mail/a.nsf"},
      {"-scope:all", "-sendto:x@example.com", "-forward", "mail/a.nsf"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[command.size() - 2]);
    nn::StartLogCapture();
    nn::FailNextAllocations(2);  // the session state, and its second try
    EXPECT_EQ(RunTaskStatus(command, 0), nnstatus::kGeneralFailure) << Log();
    nn::FailNextAllocations(0);
    EXPECT_TRUE(Logged("Plenthorn JrnProc: Aborting because NurvoSession could not be created: Insufficient memory"))
        << Log();
    EXPECT_TRUE(RecordingRenderer::Calls().empty());
  }
}

// Files after the action option are taken one per pass, each with its own
// counters; a name too short to be a database is not run, and the task
// says it failed.
TEST_F(AddInTest, BatchOfFilesOnePerPass) {
  MakeMailFile(DataDir(), "mail/a.nsf", addintest::PlainMemos(3));
  MakeMailFile(DataDir(), "mail/b.nsf", addintest::PlainMemos(5));
  RunTask({"-scope:all", "-convert", "mail/a.nsf", "mail/b.nsf", "ab"}, 0, nnstatus::kGeneralFailure);
  EXPECT_EQ(nn::IdleDelays(), (Delays{1000, 1000}));
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/a.nsf'. 3 documents processed in 0 seconds (0/minute)."));
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/b.nsf'. 5 documents processed in 0 seconds (0/minute)."));
  EXPECT_TRUE(Logged("ZKJrnProc: 'ab' is not a database name; nothing was run"));
  EXPECT_EQ(RecordingRenderer::Calls().size(), 8u);
  EXPECT_EQ(LastLine(), "ZKJrnProc: Shutdown");
}

// A short name stands for the journaling database only in the journal and
// monitor modes; a one-shot action child given one runs nothing.
TEST_F(AddInTest, ShortNameInAnActionModeRunsNothing) {
  ASSERT_EQ(NSFDbCreate("mailjrn.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  SetIni("ZELKJournalingDB", "mailjrn.nsf");
  SetIni("ZELKMultiProcess", "1");
  RunTask({"-scope:all", "-convert", "ab"}, 0, nnstatus::kGeneralFailure);
  EXPECT_TRUE(Logged("ZKJrnProc: 'ab' is not a database name; nothing was run"));
  EXPECT_TRUE(RecordingRenderer::Calls().empty());
  EXPECT_FALSE(Logged("ZKJrnProc: DB 'mailjrn.nsf'"));
  EXPECT_EQ(LastLine(), "ZKJrnProc: Shutdown after ab completed");
}

} // namespace
