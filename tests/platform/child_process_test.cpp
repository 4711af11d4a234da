// Child processes: arguments passed exactly (no shell), 0 ms waits on a live
// child, endings by signal and by exit code kept for later waits, refused
// starts, and no descriptor but 0-2 reaching a child.
#include "nnotes/handles.h"
#include "nnotes/nnotes.h"
#include "support/background_program.h"
#include "support/datadir.h"

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Remembers each child started through StartAddIn so that TearDown can end and close it even when
// a failed assertion leaves a test early. A child started in another way must be added to handles_
// by the test itself.
class ChildProcessTest : public nntest::DataDirTest {
 protected:
  void TearDown() override {
    for (DHANDLE h : handles_) {
      WORD state = OS_PROCESS_RUNNING;
      DWORD pid = 0;
      // A 0 ms wait only asks for the state. A child that has already ended goes straight to the
      // close.
      if (OSProcessWait(h, 0, &state, nullptr) == NOERROR && state == OS_PROCESS_RUNNING) {
        pid = pids_[h];
        // pids_[h] gives 0 for a child whose pid PidOf never looked up. kill with pid 0 would
        // signal the test's own process group, so such a child is only waited for, up to 20 s.
        if (pid != 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
        OSProcessWait(h, 20000, &state, nullptr);
      }
      OSProcessClose(h);
    }
    DataDirTest::TearDown();
  }
  // The program's path goes first as argv[0], then the caller's arguments. The handle is kept for
  // TearDown, so a test that closes it must also take it out of handles_.
  DHANDLE StartAddIn(const std::vector<std::string>& args) {
    std::vector<std::string> all = {NN_TEST_ADDIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<const char*> argv;
    // The pointers reach into the strings of `all`, so they are taken only once it has its final
    // size, and it must outlive the start call.
    for (const std::string& a : all) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    DHANDLE h = NULLHANDLE;
    EXPECT_EQ(OSProcessStart(NN_TEST_ADDIN, argv.data(), &h), NOERROR);
    handles_.push_back(h);
    return h;
  }
  // The pid of a started add-in, from its task entry.
  DWORD PidOf(DHANDLE h) {
    DWORD pid = 0;
    nntest::WaitUntil(
        [&] {
          std::vector<nn::TaskEntry> tasks;
          nn::ListTasks(&tasks);
          // A task entry is not matched to the handle, so exactly one task may be listed. With two
          // live add-ins this never holds, and PidOf returns 0 after 20 s.
          if (tasks.size() != 1) return false;
          pid = tasks[0].pid;
          return true;
        },
        20000);
    pids_[h] = pid;
    return pid;
  }
  std::vector<DHANDLE> handles_;
  std::map<DHANDLE, DWORD> pids_;
};

TEST_F(ChildProcessTest, ArgumentsArriveAsGiven) {
  std::string out = DataFile("args.out");
  // Each text is one that a shell would split, unquote, expand, run or drop.
  const std::vector<std::string> texts = {"two words", "\"quoted\" 'single'", "a;b", "$(x)", "*", "", "`id`"};
  std::vector<std::string> args = {"args", out};
  args.insert(args.end(), texts.begin(), texts.end());
  DHANDLE h = StartAddIn(args);
  WORD state = 99;
  DWORD code = 99;
  ASSERT_EQ(OSProcessWait(h, 20000, &state, &code), NOERROR);
  EXPECT_EQ(state, OS_PROCESS_EXITED);
  EXPECT_EQ(code, 0u);
  // The add-in writes every argument, argv[0] included, with a NUL after each. The empty text thus
  // shows as two NULs in a row after "*".
  std::string expected = std::string(NN_TEST_ADDIN) + '\0' + "args" + '\0' + out + '\0';
  for (const std::string& t : texts) expected += t + '\0';
  EXPECT_EQ(nntest::ReadTextFile(out), expected);
  EXPECT_FALSE(std::filesystem::exists(DataFile("x")));
}

TEST_F(ChildProcessTest, WaitsReportRunningAndKeepTheEnding) {
  DHANDLE live = StartAddIn({"status", "up", "idle", "1000"});
  DWORD pid = PidOf(live);
  ASSERT_NE(pid, 0u);
  WORD state = 99;
  DWORD code = 99;
  ASSERT_EQ(OSProcessWait(live, 0, &state, &code), NOERROR);
  EXPECT_EQ(state, OS_PROCESS_RUNNING);
  // A wait that runs out of time is no error: it returns NOERROR with the state still running.
  ASSERT_EQ(OSProcessWait(live, 50, &state, &code), NOERROR);
  EXPECT_EQ(state, OS_PROCESS_RUNNING);
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  // The system reports a child's ending only once, so the second round passes only if the handle
  // has kept it. For a child ended by a signal the code is the signal's number, 9 for SIGKILL.
  for (int again = 0; again < 2; ++again) {
    ASSERT_EQ(OSProcessWait(live, 20000, &state, &code), NOERROR);
    EXPECT_EQ(state, OS_PROCESS_SIGNALLED);
    EXPECT_EQ(code, 9u);
  }

  DHANDLE three = StartAddIn({"exit", "3"});
  for (int again = 0; again < 2; ++again) {
    ASSERT_EQ(OSProcessWait(three, 20000, &state, &code), NOERROR);
    EXPECT_EQ(state, OS_PROCESS_EXITED);
    EXPECT_EQ(code, 3u);
  }
  ASSERT_EQ(OSProcessWait(three, 0, &state, &code), NOERROR);
  EXPECT_EQ(code, 3u);
}

TEST_F(ChildProcessTest, RefusedStartsStartNothing) {
  const char* ok[] = {"x", nullptr};
  const char* empty[] = {nullptr};
  std::vector<std::string> many(1025, "a");
  std::vector<const char*> tooMany;
  for (const std::string& a : many) tooMany.push_back(a.c_str());
  tooMany.push_back(nullptr);
  const struct {
    const char* program;
    const char* const* argv;
    STATUS status;
  } cases[] = {
      {nullptr, ok, nnstatus::kBadArgument},
      {"", ok, nnstatus::kBadArgument},
      {NN_TEST_ADDIN, nullptr, nnstatus::kBadArgument},
      {NN_TEST_ADDIN, empty, nnstatus::kBadArgument},
      {NN_TEST_ADDIN, tooMany.data(), nnstatus::kBadArgument},
      {"/nonexistent/program", ok, nnstatus::kProcessNotStarted},
      {"true", ok, nnstatus::kProcessNotStarted},  // a path, never a search of PATH
  };
  for (const auto& c : cases) {
    // Starts at a value that is not null, so the check below proves that a refused start clears
    // it.
    DHANDLE h = 77;
    EXPECT_EQ(OSProcessStart(c.program, c.argv, &h), c.status) << (c.program ? c.program : "null");
    EXPECT_EQ(h, NULLHANDLE);
  }
  EXPECT_EQ(OSProcessStart(NN_TEST_ADDIN, ok, nullptr), nnstatus::kBadArgument);
  EXPECT_NE(Log().find("Process /nonexistent/program could not be started"), std::string::npos);
  // Holds only while this test has started no child, so it must stay ahead of the StartAddIn
  // below.
  EXPECT_EQ(nn::CountHandles(nn::HandleKind::Process), 0u);

  DHANDLE ended = StartAddIn({"status", "x"});
  ASSERT_EQ(OSProcessWait(ended, 20000, nullptr, nullptr), NOERROR);
  ASSERT_EQ(OSProcessClose(ended), NOERROR);
  // The handle is already closed, so TearDown must not wait on it or close it again.
  handles_.clear();
  WORD state;
  // A null handle, one never given out and one already closed must all get the same answer.
  for (DHANDLE bad : {NULLHANDLE, DHANDLE{9999}, ended}) {
    EXPECT_EQ(OSProcessWait(bad, 0, &state, nullptr), nnstatus::kInvalidHandle);
    EXPECT_EQ(OSProcessClose(bad), nnstatus::kInvalidHandle);
  }
}

TEST_F(ChildProcessTest, ChildrenGetOnlyTheStandardDescriptors) {
  // The database, the hosted task and the held mutex must be open before the start, as a child can
  // inherit only what its parent has open at that moment.
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbCreate("open.nsf", 0, FALSE), NOERROR);
  ASSERT_EQ(NSFDbOpen("open.nsf", &db), NOERROR);
  const char* self[] = {"nntest", nullptr};
  ASSERT_EQ(nn::StartHostedTask(1, const_cast<char**>(self)), NOERROR);  // its console is open now
  DHANDLE mutex = NULLHANDLE;
  ASSERT_EQ(OSNamedMutexOpen("held", &mutex, nullptr), NOERROR);
  ASSERT_EQ(OSNamedMutexWait(mutex, 0), OS_WAIT_ACQUIRED);

  std::string out = DataFile("fds.out");
  const char* argv[] = {NN_PROC_HELPER, "fds", out.c_str(), nullptr};
  DHANDLE h = NULLHANDLE;
  ASSERT_EQ(OSProcessStart(NN_PROC_HELPER, argv, &h), NOERROR);
  handles_.push_back(h);
  WORD state;
  DWORD code;
  ASSERT_EQ(OSProcessWait(h, 20000, &state, &code), NOERROR);
  EXPECT_EQ(state, OS_PROCESS_EXITED);
  EXPECT_EQ(nntest::ReadTextFile(out), "0 1 2");

  nn::EndHostedTask();
  OSNamedMutexRelease(mutex);
  OSNamedMutexClose(mutex);
  NSFDbClose(db);
}

} // namespace
