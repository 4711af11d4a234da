// The program nZKJrnProc64 as a manager of real child processes of itself
// (ZELKMultiProcess 1): monitors listed by the task registry, one killed
// and restarted, a console quit ending every task; a load of twelve files.
// Waits run on NN_CLOCK_SCALE 50; whatever a test leaves running is killed.
#include "addin_fixture.h"

#include "support/background_program.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using addintest::AddInTest;
using Args = std::vector<std::string>;

// Drives real processes through two shared places: the task registry, read by Tasks() and
// Children(), and log.txt, read by LogLines() and the helpers built on it. Tests start a manager
// with Start(), poll until the registry or the log shows the expected state, and then check
// counts. Each pid that Tasks() lists goes into seen_, which TearDown() uses for its kills.
class ChildProgramTest : public AddInTest {
 protected:
  void SetUp() override {
    AddInTest::SetUp();
    SetIni("ZELKMultiProcess", "1");
    SetIni("ZELKJournalDebug", "2");
  }
  // The fresh listing catches tasks started since the last Tasks() call; seen_ catches processes
  // that have left the registry but still run. Results of kill are ignored because many of these
  // pids have ended by then.
  void TearDown() override {
    std::vector<nn::TaskEntry> tasks;
    nn::ListTasks(&tasks);
    for (const nn::TaskEntry& t : tasks) ::kill(static_cast<pid_t>(t.pid), SIGKILL);
    for (pid_t pid : seen_) ::kill(pid, SIGKILL);
    AddInTest::TearDown();
  }

  bool Start(nntest::BackgroundProgram* p, const Args& args) {
    Args all = {NZK_JRNPROC};
    all.insert(all.end(), args.begin(), args.end());
    return p->Start(all, DataFile("task.out"), {"NN_CLOCK_SCALE=50"});
  }
  // Listing also records the pids for TearDown(), so tests should list through here and not call
  // nn::ListTasks themselves.
  std::vector<nn::TaskEntry> Tasks() {
    std::vector<nn::TaskEntry> tasks;
    nn::ListTasks(&tasks);
    for (const nn::TaskEntry& t : tasks) seen_.insert(static_cast<pid_t>(t.pid));
    return tasks;
  }
  // The children of parent, by their last argument.
  std::map<std::string, nn::TaskEntry> Children(pid_t parent) {
    std::map<std::string, nn::TaskEntry> out;
    for (const nn::TaskEntry& t : Tasks()) {
      // A monitor with the arguments "-mbox mail2.box" gets the key "mail2.box". Two children with
      // the same last argument would share one entry, so the map's size counts distinct last
      // arguments.
      if (static_cast<pid_t>(t.parentPid) == parent && !t.args.empty()) out[t.args.back()] = t;
    }
    return out;
  }
  static std::string Status(const nn::TaskEntry& t) {
    for (const nn::TaskStatusLine& line : t.lines) {
      if (line.name == "Plenthorn") return line.text;
    }
    return "";
  }
  // Log lines of every task, without their time stamps.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::istringstream in(nntest::ReadTextFile(DataFile("log.txt")));
    for (std::string line; std::getline(in, line);) {
      // The first pair of blanks ends the time stamp; a line without one is kept whole.
      std::size_t gap = line.find("  ");
      lines.push_back(gap == std::string::npos ? line : line.substr(gap + 2));
    }
    return lines;
  }
  // Reads the log anew on each call, so it can be polled. Only a match at the start of the line
  // counts.
  std::size_t CountLines(const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& line : LogLines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  bool WaitForLine(const std::string& prefix) {
    return nntest::WaitUntil([&] { return CountLines(prefix) > 0; }, 20000);
  }
  // True when the process is gone (or only waits to be reaped).
  static bool Gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    // The program name stands in parentheses and may itself contain one, so the last one is
    // searched; the state letter follows two places on. In "42 (a) Z 1" the parenthesis is at 5
    // and the Z at 7, which counts as gone.
    std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' || text[close + 2] == 'X';
  }

  std::set<pid_t> seen_;
};

TEST_F(ChildProgramTest, MonitorsPerMailBoxRestartedAfterAKillAndEndedByAQuit) {
  SetIni("RouterMailBoxes", "3");
  ASSERT_EQ(nn::EnsureMailBoxes(), NOERROR);
  nntest::BackgroundProgram manager;
  ASSERT_TRUE(Start(&manager, {"-d"}));
  const pid_t me = manager.pid();
  const std::vector<std::string> boxes = {"mail1.box", "mail2.box", "mail3.box"};
  // Requires exactly one child per box with exactly these arguments, so an extra or missing
  // monitor keeps the wait going.
  auto monitorsUp = [&] {
    std::map<std::string, nn::TaskEntry> children = Children(me);
    if (children.size() != boxes.size()) return false;
    for (const std::string& box : boxes) {
      auto it = children.find(box);
      if (it == children.end() || it->second.args != Args{"-mbox", box}) return false;
    }
    return true;
  };
  ASSERT_TRUE(nntest::WaitUntil(monitorsUp, 20000)) << nntest::ReadTextFile(DataFile("log.txt"));
  for (const nn::TaskEntry& t : Tasks()) {
    if (static_cast<pid_t>(t.pid) == me) {
      EXPECT_EQ(Status(t), "ZKJrnProc: Managing monitors");
    }
  }

  // The wait above ensures that the key is present; operator[] would insert an empty entry for a
  // missing one instead of failing.
  const pid_t killed = static_cast<pid_t>(Children(me)["mail2.box"].pid);
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  ASSERT_TRUE(WaitForLine("ZKJrnProc: Respawned mail2.box process"));
  EXPECT_EQ(CountLines("ZKJrnProc: mail2.box process ended with signal 9"), 1u);
  EXPECT_EQ(CountLines("ZKJrnProc: Respawning mail2.box process"), 1u);
  // The log line alone does not show that the new monitor is in the registry, so this waits for
  // the full set before reading its pid.
  ASSERT_TRUE(nntest::WaitUntil(monitorsUp, 20000));
  const pid_t again = static_cast<pid_t>(Children(me)["mail2.box"].pid);
  EXPECT_NE(again, killed);

  // Taken before the quit, because the registry no longer lists the monitors once they have ended.
  std::vector<pid_t> monitors;
  for (const auto& [box, t] : Children(me)) monitors.push_back(static_cast<pid_t>(t.pid));
  DWORD told = 0;
  ASSERT_EQ(nn::TellTasks("nZKJrnProc64", "quit", &told), NOERROR);
  // The manager and its three monitors.
  EXPECT_EQ(told, 4u);
  ASSERT_TRUE(manager.Wait(20000));
  EXPECT_EQ(manager.exitCode(), 0);
  ASSERT_TRUE(nntest::WaitUntil([&] { return Tasks().empty(); }, 20000));
  // An empty registry does not prove that the processes have ended, so each pid is checked too.
  for (pid_t pid : monitors) EXPECT_TRUE(nntest::WaitUntil([pid] { return Gone(pid); }, 20000)) << pid;
  // The killed monitor wrote no line; its successor did.
  for (const std::string& box : boxes) EXPECT_EQ(CountLines("ZKJrnProc: Monitor process " + box + " shutdown"), 1u) << box;
  EXPECT_EQ(CountLines("ZKJrnProc: Monitor manager shutdown"), 1u);
  // The one line comes from the kill above.
  EXPECT_EQ(CountLines("ZKJrnProc: Respawning"), 1u) << "a monitor restarted after the quit";
}

TEST_F(ChildProgramTest, NoNumberedMailBoxStartsNoMonitor) {
  // Returns once the manager has ended by itself, so the log is complete when it is read.
  nntest::ProgramResult r = nntest::RunProgram({NZK_JRNPROC, "-d"}, DataDir());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(CountLines("ZKJrnProc: No numbered mail box opened; no monitor started"), 1u);
  EXPECT_EQ(CountLines("ZKJrnProc: Monitor process"), 0u);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "ZKJrnProc: Monitor manager shutdown");
}

// Ten load children for twelve small files; the manager's status counts
// the children alive, never growing, and it ends after the last of them.
TEST_F(ChildProgramTest, LoadOfTwelveFilesRunsTenChildren) {
  // One small mail file, copied: a database is one file.
  addintest::MakeMailFile(DataDir(), "load101.nsf", addintest::PlainMemos(1));
  Args args = {"-load"};
  // Numbering from 101 to 112 gives the names one common start, "load1", which the log checks
  // below match.
  for (int i = 1; i <= 12; ++i) {
    const std::string file = "load" + std::to_string(100 + i) + ".nsf";
    if (i > 1) std::filesystem::copy_file(DataFile("load101.nsf"), DataFile(file));
    args.push_back(file);
  }
  nntest::BackgroundProgram manager;
  ASSERT_TRUE(Start(&manager, args));
  const pid_t me = manager.pid();
  std::vector<std::string> history;
  std::set<pid_t> children;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Wait(5) both paces the polling and detects the end of the manager.
  while (!manager.Wait(5) && std::chrono::steady_clock::now() < deadline) {
    for (const nn::TaskEntry& t : Tasks()) {
      if (static_cast<pid_t>(t.parentPid) == me) children.insert(static_cast<pid_t>(t.pid));
      if (static_cast<pid_t>(t.pid) != me) continue;
      for (const nn::TaskStatusLine& line : t.lines) {
        if (line.name != "Plenthorn") continue;
        // Replaced on each poll, as the line's history already carries the earlier texts.
        history = line.history;
        history.push_back(line.text);
      }
    }
    // The set gathers pids over the whole run, so an eleventh child fails even if it starts after
    // another has ended.
    ASSERT_LT(children.size(), 11u);
  }
  ASSERT_TRUE(manager.Wait(60000));
  EXPECT_EQ(manager.exitCode(), 0);

  std::vector<int> counts;
  for (const std::string& text : history) {
    int n = 0;
    char tail[8] = "";
    // "Managing 10 load processes" gives n = 10 and tail "es"; "Managing 1 load process" gives n =
    // 1 and leaves tail empty. Other status texts convert nothing and are skipped.
    if (std::sscanf(text.c_str(), "ZKJrnProc: Managing %d load process%7s", &n, tail) < 1) continue;
    EXPECT_EQ(std::string(tail), n > 1 ? "es" : "") << text;
    counts.push_back(n);
  }
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.front(), 10);
  // Several children may end between two status updates, so counts may skip values but not rise.
  for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_LE(counts[i], counts[i - 1]);

  EXPECT_EQ(CountLines("ZKJrnProc: Only 10 load processes are started; 'load111.nsf' was not loaded"), 1u);
  EXPECT_EQ(CountLines("ZKJrnProc: Only 10 load processes are started; 'load112.nsf' was not loaded"), 1u);
  std::size_t statistics = 0;
  for (const std::string& line : LogLines()) {
    // The file name and the document count vary, so the fixed text on both sides of them is
    // matched.
    statistics += line.rfind("ZKJrnProc: DB 'load1", 0) == 0 && line.find(" documents processed in ") != std::string::npos;
  }
  EXPECT_EQ(statistics, 10u);
  EXPECT_EQ(CountLines("ZKJrnProc: Shutdown after load1"), 10u);
  const std::vector<std::string> lines = LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "ZKJrnProc: Shutdown");
}

} // namespace
