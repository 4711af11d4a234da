// Managers of child processes in this process on the manual task clock: the
// children are a recorder program (tests/programs/child_recorder.cpp) that
// writes the arguments it got and exits or holds, so a test sees exactly
// what each child was started with and decides when it ends.
#include "addin_fixture.h"

#include "addin/child_supervision.h"
#include "support/background_program.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace {

using addintest::AddInTest;

using Args = std::vector<std::string>;
using Delays = std::vector<DWORD>;

class SupervisionTest : public AddInTest {
 protected:
  void SetUp() override {
    AddInTest::SetUp();
    std::filesystem::create_directories(RecordDir());
    ::setenv("NN_CHILD_RECORD", RecordDir().c_str(), 1);
    ChildExit("0");
    ChildProgramPath = NN_CHILD_RECORDER;
    SetIni("ZELKMultiProcess", "1");
  }
  void TearDown() override {
    // Whatever a failed test left running goes now.
    for (const auto& [pid, args] : Recorded()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ChildProgramPath = nullptr;
    ::unsetenv("NN_CHILD_RECORD");
    ::unsetenv("NN_CHILD_EXIT");
    AddInTest::TearDown();
  }

  std::string RecordDir() const { return DataFile("children"); }
  // "hold" or an exit code, for the children started from now on.
  static void ChildExit(const char* how) { ::setenv("NN_CHILD_EXIT", how, 1); }

  // The children started so far: pid and the arguments after argument 0.
  std::map<pid_t, Args> Recorded() const {
    std::map<pid_t, Args> out;
    for (const auto& entry : std::filesystem::directory_iterator(RecordDir())) {
      if (entry.path().extension() != ".args") continue;
      std::istringstream in(nntest::ReadTextFile(entry.path().string()));
      Args args;
      for (std::string line; std::getline(in, line);) args.push_back(line);
      out[static_cast<pid_t>(std::stoi(entry.path().stem().string()))] = args;
    }
    return out;
  }
  std::vector<Args> RecordedArgs() const {
    std::vector<Args> out;
    for (const auto& [pid, args] : Recorded()) out.push_back(args);
    std::sort(out.begin(), out.end(), [](const Args& a, const Args& b) { return a.back() < b.back(); });
    return out;
  }
  bool WaitForChildren(std::size_t count) {
    return nntest::WaitUntil([&] { return Recorded().size() == count; }, 10000);
  }
  pid_t ChildOf(const std::string& lastArgument) const {
    for (const auto& [pid, args] : Recorded()) {
      if (!args.empty() && args.back() == lastArgument) return pid;
    }
    return 0;
  }
  // Kills a child and waits until it has ended, without reaping it: the
  // manager's wait is the one that sees the end.
  static void KillAndWait(pid_t pid) {
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(nntest::WaitUntil(
        [pid] {
          siginfo_t info{};
          return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                 info.si_pid == pid;
        },
        10000));
  }
  // The task's "Plenthorn" line: earlier texts, then the current one.
  static std::vector<std::string> StatusTexts() {
    for (const nn::TaskStatusLine& line : nn::TaskStatusLines()) {
      if (line.name != "Plenthorn") continue;
      std::vector<std::string> texts = line.history;
      texts.push_back(line.text);
      return texts;
    }
    return {};
  }
};

// Monitors cover mail1.box up to the first number that does not open (not
// mail5.box here); a killed monitor is logged with its signal and started
// again with a new pid.
TEST_F(SupervisionTest, MonitorsOnePerNumberedMailBoxRestartedWhenKilled) {
  SetIni("RouterMailBoxes", "3");
  ASSERT_EQ(nn::EnsureMailBoxes(), NOERROR);
  ASSERT_EQ(NSFDbCreate("mail5.box", DBCLASS_NOTEFILE, FALSE), NOERROR);
  SetIni("ZELKJournalDebug", "2");
  ChildExit("hold");
  std::vector<Args> first;
  pid_t killed = 0;
  std::vector<std::string> status;
  EXPECT_EQ(RunTaskWithHook({"-d"}, [&](DWORD count) {
    if (count == 1) {
      EXPECT_TRUE(WaitForChildren(3));
      first = RecordedArgs();
      status = StatusTexts();
      killed = ChildOf("mail2.box");
      KillAndWait(killed);
    } else if (count == 3) {
      // The pass before this delay restarted mail2.box's monitor.
      EXPECT_TRUE(WaitForChildren(4));
      nn::RequestTaskStop();
    }
  }), NOERROR);
  EXPECT_EQ(first, (std::vector<Args>{{"-mbox", "mail1.box"}, {"-mbox", "mail2.box"}, {"-mbox", "mail3.box"}}));
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(), "ZKJrnProc: Managing monitors");
  const pid_t again = ChildOf("mail2.box") == killed ? 0 : ChildOf("mail2.box");
  std::size_t mail2Children = 0;
  for (const auto& [pid, args] : Recorded()) mail2Children += args == Args{"-mbox", "mail2.box"} ? 1 : 0;
  EXPECT_EQ(mail2Children, 2u);
  EXPECT_NE(again, killed);
  EXPECT_TRUE(Logged("ZKJrnProc: Program started"));
  EXPECT_TRUE(Logged("ZKJrnProc: mail2.box process ended with signal 9"));
  EXPECT_TRUE(Logged("ZKJrnProc: Respawning mail2.box process"));
  EXPECT_TRUE(Logged("ZKJrnProc: Respawned mail2.box process"));
  EXPECT_EQ(LinesStarting("ZKJrnProc: Respawning").size(), 1u);
  EXPECT_TRUE(LinesStarting("ZKJrnProc: mail1.box process still alive").empty()) << "a level 3 line";
  EXPECT_EQ(LastLine(), "ZKJrnProc: Monitor manager shutdown");
}

// A stop asked for while monitors end (a console quit reaches the manager
// and its monitors at once) restarts none of them.
TEST_F(SupervisionTest, NoRestartOnceAStopIsRequested) {
  SetIni("RouterMailBoxes", "2");
  ASSERT_EQ(nn::EnsureMailBoxes(), NOERROR);
  SetIni("ZELKJournalDebug", "2");
  ChildExit("hold");
  bool armed = false;
  int stopTests = 0;
  nn::SetStopTestHook([&](DWORD) {
    // The first test after the kills is the main loop's; the second is the
    // manager's before its first restart.
    if (armed && ++stopTests == 2) nn::RequestTaskStop();
  });
  EXPECT_EQ(RunTaskWithHook({"-d"}, [&](DWORD count) {
    if (count != 1) return;
    EXPECT_TRUE(WaitForChildren(2));
    KillAndWait(ChildOf("mail1.box"));
    KillAndWait(ChildOf("mail2.box"));
    armed = true;
  }), NOERROR);
  nn::SetStopTestHook(nullptr);
  EXPECT_EQ(Recorded().size(), 2u);
  EXPECT_TRUE(Logged("ZKJrnProc: mail1.box process ended with signal 9"));
  EXPECT_TRUE(Logged("ZKJrnProc: mail2.box process ended with signal 9"));
  EXPECT_TRUE(LinesStarting("ZKJrnProc: Respawn").empty()) << Log();
  EXPECT_EQ(LastLine(), "ZKJrnProc: Monitor manager shutdown");
}

// A monitor that cannot be started again leaves its slot empty for good;
// as the last one alive its loss ends the manager.
TEST_F(SupervisionTest, MonitorThatCannotBeRestartedEndsTheManager) {
  ASSERT_EQ(NSFDbCreate("mail1.box", DBCLASS_NOTEFILE, FALSE), NOERROR);
  SetIni("ZELKJournalDebug", "2");
  ChildExit("hold");
  EXPECT_EQ(RunTaskWithHook({"-d"}, [&](DWORD count) {
    if (count != 1) return;
    EXPECT_TRUE(WaitForChildren(1));
    ChildProgramPath = "/nonexistent/nZKJrnProc64";
    KillAndWait(ChildOf("mail1.box"));
  }), NOERROR);
  EXPECT_EQ(nn::IdleDelays(), (Delays{1000, 1000, 1000}));
  EXPECT_TRUE(Logged("ZKJrnProc: Respawning mail1.box process"));
  EXPECT_TRUE(Logged("ZKJrnProc: Failed to respawn mail1.box process"));
  EXPECT_FALSE(Logged("ZKJrnProc: Respawned"));
  EXPECT_EQ(LastLine(), "ZKJrnProc: Monitor manager shutdown");
}

// Managers whose children do not start: no numbered mail box, or a program
// that cannot be started. Each ends after its first supervision pass.
struct NoChildCase {
  const char* name;
  Args args;
  bool mailBox;         // mail1.box exists
  bool programMissing;  // the children's program cannot be started
  std::vector<std::string> lines;
  std::string last;
};

void PrintTo(const NoChildCase& c, std::ostream* os) { *os << c.name; }

class NoChildTest : public SupervisionTest, public ::testing::WithParamInterface<NoChildCase> {};

TEST_P(NoChildTest, EndsAfterTheFirstPass) {
  const NoChildCase& c = GetParam();
  if (c.mailBox) {
    ASSERT_EQ(NSFDbCreate("mail1.box", DBCLASS_NOTEFILE, FALSE), NOERROR);
  }
  if (c.programMissing) ChildProgramPath = "/nonexistent/nZKJrnProc64";
  std::vector<std::string> status;
  EXPECT_EQ(RunTaskWithHook(c.args, [&](DWORD) { status = StatusTexts(); }), NOERROR);
  EXPECT_EQ(nn::IdleDelays(), (Delays{1000}));
  for (const std::string& line : c.lines) EXPECT_TRUE(Logged(line)) << line << "\n" << Log();
  EXPECT_TRUE(Recorded().empty());
  EXPECT_EQ(LastLine(), c.last);
  // Load children are counted although not started: the manager says so.
  const bool load = c.args[0] == "-load";
  EXPECT_EQ(std::find(status.begin(), status.end(), "ZKJrnProc: Managing 2 load processes") != status.end(), load);
  EXPECT_EQ(std::find(status.begin(), status.end(), "ZKJrnProc: Managing monitors") != status.end(), false);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoChildTest,
    ::testing::Values(
        NoChildCase{"NoNumberedMailBox", {"-d"}, false, false,
                    {"ZKJrnProc: Program started", "ZKJrnProc: No numbered mail box opened; no monitor started"},
                    "ZKJrnProc: Monitor manager shutdown"},
        NoChildCase{"MonitorNotStarted", {"-d"}, true, true,
                    {"ZKJrnProc: Failed to spawn process to monitor mail1.box"}, "ZKJrnProc: Monitor manager shutdown"},
        NoChildCase{"LoadNotStarted", {"-load", "a.nsf", "b.nsf"}, false, true,
                    {"ZKJrnProc: Failed to spawn process to load a.nsf",
                     "ZKJrnProc: Failed to spawn process to load b.nsf"},
                    "ZKJrnProc: Shutdown"}),
    [](const ::testing::TestParamInfo<NoChildCase>& info) { return std::string(info.param.name); });

// Each load child gets the arguments before "-load", "-load" and its own
// file, so it runs as a one-shot load of that file; files end at the first
// option. A child that exits with a failure code is logged.
struct LoadCase {
  const char* name;
  Args args;
  std::vector<Args> children;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadArgumentsTest : public SupervisionTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadArgumentsTest, EachChildGetsTheArgumentsBeforeLoadAndItsFile) {
  const LoadCase& c = GetParam();
  ChildExit("3");
  RunTask(c.args, 0);
  EXPECT_EQ(RecordedArgs(), c.children);
  for (const Args& child : c.children) {
    EXPECT_TRUE(Logged("ZKJrnProc: " + child.back() + " process ended with exit code 3")) << Log();
  }
  EXPECT_EQ(LastLine(), "ZKJrnProc: Shutdown");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadArgumentsTest,
    ::testing::Values(LoadCase{"LoadFirst", {"-load", "f1.nsf", "f2.nsf"}, {{"-load", "f1.nsf"}, {"-load", "f2.nsf"}}},
                      LoadCase{"LoadSecond",
                               {"-scope:all", "-load", "a", "b"},
                               {{"-scope:all", "-load", "a"}, {"-scope:all", "-load", "b"}}},
                      LoadCase{"LoadLater",
                               {"-scope:view", "($All)", "-load", "a", "b"},
                               {{"-scope:view", "($All)", "-load", "a"}, {"-scope:view", "($All)", "-load", "b"}}},
                      LoadCase{"FilesEndAtAnOption",
                               {"-load", "a.nsf", "b.nsf", "-r5"},
                               {{"-load", "a.nsf"}, {"-load", "b.nsf"}}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Twelve files: ten children, a line for each file left over; the status
// line counts the children alive, falling as they end.
TEST_F(SupervisionTest, AtMostTenLoadChildren) {
  Args args = {"-load"};
  for (int i = 1; i <= 12; ++i) args.push_back("f" + std::to_string(100 + i) + ".nsf");
  ChildExit("hold");
  std::vector<std::string> status;
  std::set<pid_t> killed;
  EXPECT_EQ(RunTaskWithHook(args, [&](DWORD count) {
    status = StatusTexts();
    if (count == 1) {
      EXPECT_TRUE(WaitForChildren(10));
    }
    // Inside each supervision pass one more child ends.
    if (count % 2 == 0) return;
    for (const auto& [pid, childArgs] : Recorded()) {
      if (killed.insert(pid).second) {
        KillAndWait(pid);
        break;
      }
    }
  }), NOERROR);
  std::vector<Args> expected;
  for (int i = 1; i <= 10; ++i) expected.push_back({"-load", "f" + std::to_string(100 + i) + ".nsf"});
  EXPECT_EQ(RecordedArgs(), expected);
  EXPECT_TRUE(Logged("ZKJrnProc: Only 10 load processes are started; 'f111.nsf' was not loaded"));
  EXPECT_TRUE(Logged("ZKJrnProc: Only 10 load processes are started; 'f112.nsf' was not loaded"));
  std::vector<std::string> managing;
  for (const std::string& text : status) {
    if (text.rfind("ZKJrnProc: Managing", 0) == 0) managing.push_back(text);
  }
  std::vector<std::string> falling = {"ZKJrnProc: Managing 10 load processes"};
  for (int n = 9; n >= 2; --n) falling.push_back("ZKJrnProc: Managing " + std::to_string(n) + " load processes");
  falling.push_back("ZKJrnProc: Managing 1 load process");
  EXPECT_EQ(managing, falling);
  EXPECT_EQ(LinesStarting("ZKJrnProc: f1").size(), 10u) << "one ended line per child";
  EXPECT_EQ(LastLine(), "ZKJrnProc: Shutdown");
}

} // namespace
