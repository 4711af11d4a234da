// The add-in host with real task processes: `ndb show tasks` and `ndb tell`,
// SIGTERM and SIGINT (also through a handler chained over the host's), a
// killed task's entry, unknown commands, notes.ini for the task and its
// children, and the host's exit statuses.
#include "nnotes/nnotes.h"
#include "support/background_program.h"
#include "support/datadir.h"
#include "support/run_program.h"

#include <signal.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the ndb tool and the test add-in as separate processes on the fixture's data folder. The
// tests can see a task only from outside: through the listing, the log, its exit status and its
// files under .tasks.
class AddInHostTest : public nntest::DataDirTest {
 protected:
  // Tasks a failed test left running (children of a manager, say) end here.
  void TearDown() override {
    std::vector<nn::TaskEntry> tasks;
    nn::ListTasks(&tasks);
    // SIGKILL cannot be handled, so this also ends a task that is busy or has chained its own
    // signal handler.
    for (const nn::TaskEntry& t : tasks) ::kill(static_cast<pid_t>(t.pid), SIGKILL);
    DataDirTest::TearDown();
  }
  nntest::ProgramResult Ndb(const std::vector<std::string>& args) {
    std::vector<std::string> all = {NN_NDB};
    all.insert(all.end(), args.begin(), args.end());
    return nntest::RunProgram(all, DataDir());
  }
  // Passing env replaces the default list and does not add to it, so a test that gives its own
  // variables also loses the clock scale of 50 unless it repeats it.
  bool Start(nntest::BackgroundProgram* p, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {"NN_CLOCK_SCALE=50"}) {
    std::vector<std::string> all = {NN_TEST_ADDIN};
    all.insert(all.end(), args.begin(), args.end());
    return p->Start(all, DataFile("addin.out"), env);
  }
  // Waits until `ndb show tasks` lists pid with the text.
  bool Listed(pid_t pid, const std::string& text) {
    // A started process takes a while to enter itself in the listing, so this polls with a limit.
    // Tests call it before they tell or signal a task.
    return nntest::WaitUntil(
        [&] {
          std::string out = Ndb({"show", "tasks"}).out;
          return out.find(std::to_string(pid) + "  nntest_addin") != std::string::npos &&
                 out.find(text) != std::string::npos;
        },
        20000);
  }
  // A task has two files, its entry and its pipe, and both must be gone.
  bool EntryGone(pid_t pid) {
    return !fs::exists(DataFile(".tasks/" + std::to_string(pid) + ".task")) &&
           !fs::exists(DataFile(".tasks/" + std::to_string(pid) + ".pipe"));
  }
};

// Runs one task for each way of stopping it, by name, by pid and by the two signals, and repeats
// some of them with a chained handler. All must end alike: status 0, the shutdown line last in the
// log, and no files left.
TEST_F(AddInHostTest, EachWayOfStoppingEndsTheTaskCleanly) {
  enum Way { TellName, TellPid, Term, Int };
  const struct {
    Way way;
    bool chained;
  } cases[] = {{TellName, false}, {TellPid, false}, {Term, false}, {Int, false},
               {Term, true},      {Int, true},      {TellName, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "way " << c.way << (c.chained ? " chained" : ""));
    nntest::BackgroundProgram task;
    std::vector<std::string> args = {"status", "Serving mail", "idle", "1000"};
    // The word goes in front of the other steps, so that the handler is chained before the status
    // text appears and the test acts on it.
    if (c.chained) args.insert(args.begin(), "chain");
    ASSERT_TRUE(Start(&task, args));
    ASSERT_TRUE(Listed(task.pid(), "    nntest_addin: Serving mail"));
    switch (c.way) {
      // The name is given in capitals on purpose: the lookup must ignore case.
      case TellName: EXPECT_EQ(Ndb({"tell", "NNTEST_ADDIN", "quit"}).status, 0); break;
      case TellPid: EXPECT_EQ(Ndb({"tell", std::to_string(task.pid()), "quit"}).status, 0); break;
      case Term: task.Signal(SIGTERM); break;
      case Int: task.Signal(SIGINT); break;
    }
    ASSERT_TRUE(task.Wait(20000));
    // A signal must lead to an orderly end with status 0, not to death by that signal.
    EXPECT_EQ(task.exitCode(), 0);
    EXPECT_EQ(LastLogFileLine(), "nntest_addin: Shutdown");
    EXPECT_TRUE(EntryGone(task.pid()));
  }
  EXPECT_EQ(Ndb({"show", "tasks"}).out, "");
}

TEST_F(AddInHostTest, AQuitEndsALongIdleDelayAtOnce) {
  nntest::BackgroundProgram task;
  // Scale 1 replaces the usual 50, so the delay is not shortened. The wait below allows 10000
  // against an idle of 600000, so the test passes only if the quit interrupts the delay.
  ASSERT_TRUE(Start(&task, {"status", "Waiting", "idle", "600000"}, {"NN_CLOCK_SCALE=1"}));
  ASSERT_TRUE(Listed(task.pid(), "Waiting"));
  EXPECT_EQ(Ndb({"tell", "nntest_addin", "quit"}).status, 0);
  ASSERT_TRUE(task.Wait(10000));
  EXPECT_EQ(task.exitCode(), 0);
}

TEST_F(AddInHostTest, UnknownTasksCommandsAndDeadEntries) {
  nntest::ProgramResult none = Ndb({"tell", "nosuch", "quit"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no task nosuch is running"), std::string::npos);
  // No task is running yet, and still the status is 2 and not 1: a command of 256 characters is
  // refused for its length before the missing task matters.
  EXPECT_EQ(Ndb({"tell", "nntest_addin", std::string(256, 'q')}).status, 2);

  nntest::BackgroundProgram task;
  ASSERT_TRUE(Start(&task, {"status", "Running", "idle", "1000"}));
  ASSERT_TRUE(Listed(task.pid(), "Running"));
  EXPECT_EQ(Ndb({"tell", "nntest_addin", "hello\tthere"}).status, 0);
  // The task logs from its own process some time after ndb has returned, so the log is polled. The
  // tab that was sent shows up as a space.
  ASSERT_TRUE(nntest::WaitUntil(
      [&] {
        return nntest::ReadTextFile(DataFile("log.txt"))
                   .find("nntest_addin: command not understood: 'hello there'") != std::string::npos;
      },
      20000));
  EXPECT_TRUE(task.running());

  // A killed task leaves its entry; the next listing drops it.
  task.Kill();
  // The order matters here: the files must still be there before the listing and gone after it,
  // which shows that the listing removed them.
  EXPECT_FALSE(EntryGone(task.pid()));
  EXPECT_EQ(Ndb({"show", "tasks"}).out, "");
  EXPECT_TRUE(EntryGone(task.pid()));
  EXPECT_EQ(Ndb({"tell", std::to_string(task.pid()), "quit"}).status, 1);
}

TEST_F(AddInHostTest, GarbledEntriesAreDroppedWithOneLogLine) {
  // Neither entry belongs to a process. The first begins like an entry but has no number after
  // start, and the second has nothing of the format.
  nntest::WriteTextFile(DataFile(".tasks/123.task"), "nntask 1\npid 123\nstart x\n");
  nntest::WriteTextFile(DataFile(".tasks/77.task"), "not an entry\n");
  nntest::ProgramResult r = Ndb({"show", "tasks"});
  // Garbled entries must not make the command fail: it removes them, logs each by file name and
  // prints nothing.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(DataFile(".tasks/123.task")));
  EXPECT_FALSE(fs::exists(DataFile(".tasks/77.task")));
  std::string log = nntest::ReadTextFile(DataFile("log.txt"));
  EXPECT_NE(log.find("Task entry 123.task is garbled and has been removed"), std::string::npos);
  EXPECT_NE(log.find("Task entry 77.task is garbled and has been removed"), std::string::npos);
}

TEST_F(AddInHostTest, HistoryListsEarlierTexts) {
  nntest::BackgroundProgram task;
  ASSERT_TRUE(Start(&task, {"status", "one", "status", "two", "status", "three", "idle", "1000"}));
  ASSERT_TRUE(Listed(task.pid(), "three"));
  std::string out = Ndb({"show", "tasks", "--history"}).out;
  // The current text comes first, then the earlier ones from oldest to newest, indented by eight
  // spaces instead of four.
  EXPECT_NE(out.find("    nntest_addin: three\n        one\n        two\n"), std::string::npos) << out;
  EXPECT_EQ(Ndb({"show", "tasks"}).out.find("        one"), std::string::npos);
  // An unknown option gives status 2, as an overlong command does.
  EXPECT_EQ(Ndb({"show", "tasks", "--all"}).status, 2);
  task.Signal(SIGTERM);
  ASSERT_TRUE(task.Wait(20000));
}

TEST_F(AddInHostTest, TheTaskAndItsChildrenReadTheNotesIniGivenAsPath) {
  SetIni("ZZSetting", "from the given notes.ini");
  std::string argsFile = DataFile("args.out"), childIni = DataFile("child.out");
  nntest::BackgroundProgram task;
  // NOTESINI points elsewhere: only "=PATH" leads to the right file.
  std::vector<std::string> args = {"=" + IniPath(), "args", argsFile, "ini", "ZZSetting", DataFile("parent.out"),
                                   "children", "1", DataFile("children.out"), "idle", "1000"};
  // NN_CHILD_ARGS tells the child what to run: it writes the same setting to its own file, which
  // shows which notes.ini it has read.
  ASSERT_TRUE(task.Start({NN_TEST_ADDIN, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7],
                          args[8], args[9], args[10]},
                         DataFile("addin.out"), {"NN_CLOCK_SCALE=50", "NOTESINI=/nonexistent/notes.ini",
                                                 "NN_CHILD_ARGS=ini ZZSetting " + childIni}));
  // No quit or signal is sent, so the task has to come to an end by itself.
  ASSERT_TRUE(task.Wait(20000));
  EXPECT_EQ(task.exitCode(), 0);
  // The file holds each argument followed by a zero byte, with the program first. The loop starts
  // at 1 because the "=PATH" argument must not be passed on to the task's own code.
  std::string expected = std::string(NN_TEST_ADDIN) + '\0';
  for (std::size_t i = 1; i < args.size(); ++i) expected += args[i] + '\0';
  EXPECT_EQ(nntest::ReadTextFile(argsFile), expected);
  EXPECT_EQ(nntest::ReadTextFile(DataFile("parent.out")), "from the given notes.ini");
  EXPECT_EQ(nntest::ReadTextFile(childIni), "from the given notes.ini");
  EXPECT_EQ(nntest::ReadTextFile(DataFile("children.out")), "running 0 ended 1");
}

// None of the cases idles, so each task ends without being told to. A failure and an exception
// both give 1, and only the exception is logged with its text. A notes.ini that cannot be found
// gives 2.
TEST_F(AddInHostTest, ExitStatusFollowsAddInMain) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exit;
    const char* logged;
  } cases[] = {
      {{"status", "done"}, {}, 0, nullptr},
      {{"fail"}, {}, 1, nullptr},
      {{"throw"}, {}, 1, "nntest_addin: task ended by an exception: thrown on request"},
      {{"status", "x"}, {"NOTESINI=/nonexistent/notes.ini"}, 2, nullptr},
  };
  for (const auto& c : cases) {
    nntest::BackgroundProgram task;
    // An empty env here means no extra variables at all, not the default ones.
    ASSERT_TRUE(Start(&task, c.args, c.env));
    ASSERT_TRUE(task.Wait(20000));
    EXPECT_EQ(task.exitCode(), c.exit) << c.args[0];
    if (c.logged) {
      EXPECT_NE(nntest::ReadTextFile(DataFile("log.txt")).find(c.logged), std::string::npos);
    }
    // The files must be gone however the task ended, even after an exception.
    EXPECT_TRUE(EntryGone(task.pid()));
  }
}

} // namespace

namespace {

TEST_F(AddInHostTest, AManagerAndItsChildrenAreListedAndToldParentsFirst) {
  nntest::BackgroundProgram manager;
  ASSERT_TRUE(Start(&manager, {"status", "managing", "children", "2", DataFile("children.out"), "idle", "1000"}));
  std::string out;
  // Also refreshes out, so that the failure messages below show the last listing seen.
  auto tasks = [&] {
    out = Ndb({"show", "tasks"}).out;
    std::size_t n = 0;  // task lines; status lines are indented
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) n += !line.empty() && line[0] != ' ';
    return n;
  };
  // Three lines are the manager and its two children.
  ASSERT_TRUE(nntest::WaitUntil([&] { return tasks() == 3; }, 20000)) << out;
  // Position 0 means that the manager is the first line of the listing, ahead of its children.
  EXPECT_EQ(out.find(std::to_string(manager.pid()) + "  nntest_addin status managing"), 0u) << out;
  EXPECT_TRUE(nntest::WaitUntil(
      [&] { return nntest::ReadTextFile(DataFile("children.out")) == "running 2 ended 0"; }, 20000));

  EXPECT_EQ(Ndb({"tell", "nntest_addin", "quit"}).status, 0);
  ASSERT_TRUE(manager.Wait(20000));
  EXPECT_EQ(manager.exitCode(), 0);
  // Polled, because the children may still be ending after the manager has gone.
  EXPECT_TRUE(nntest::WaitUntil([&] { return tasks() == 0; }, 20000)) << out;
}

// Unlike an idle task, this one is in the middle of its work when the quit arrives, so it can end
// only where the pass tests for a stop. The last log line must come from that pass, which shows
// that it noticed the quit itself.
TEST_F(AddInHostTest, AQuitReachesALongPassAtItsNextStopTest) {
  nntest::BackgroundProgram task;
  ASSERT_TRUE(Start(&task, {"status", "Working", "busy", "600000"}, {"NN_CLOCK_SCALE=1"}));
  ASSERT_TRUE(Listed(task.pid(), "Working"));
  EXPECT_EQ(Ndb({"tell", "nntest_addin", "quit"}).status, 0);
  ASSERT_TRUE(task.Wait(10000));
  EXPECT_EQ(task.exitCode(), 0);
  EXPECT_EQ(LastLogFileLine(), "nntest_addin: busy pass stopped");
}

} // namespace
