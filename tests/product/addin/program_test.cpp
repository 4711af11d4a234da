// The program nZKJrnProc64 as a real server task: signals with
// ZELKSignalHandling 2 (SIGTERM and SIGINT still stop it through the
// host, a fault signal ends it), and a console quit.
#include "addin_fixture.h"

#include "support/background_program.h"

#include <signal.h>

#include <sstream>

namespace {

using addintest::AddInTest;

class ProgramTest : public AddInTest {
 protected:
  void TearDown() override {
    std::vector<nn::TaskEntry> tasks;
    nn::ListTasks(&tasks);
    for (const nn::TaskEntry& t : tasks) ::kill(static_cast<pid_t>(t.pid), SIGKILL);
    AddInTest::TearDown();
  }
  bool Start(nntest::BackgroundProgram* p, const std::vector<std::string>& args) {
    std::vector<std::string> all = {NZK_JRNPROC};
    all.insert(all.end(), args.begin(), args.end());
    return p->Start(all, DataFile("task.out"), {"NN_CLOCK_SCALE=50"});
  }
  // Waits until the task is listed with its ready status line.
  bool Ready(pid_t pid) {
    return nntest::WaitUntil(
        [&] {
          std::vector<nn::TaskEntry> tasks;
          nn::ListTasks(&tasks);
          for (const nn::TaskEntry& t : tasks) {
            if (static_cast<pid_t>(t.pid) != pid) continue;
            for (const nn::TaskStatusLine& line : t.lines) {
              if (line.name == "Plenthorn" && line.text == "ZKJrnProc: Ready.") return true;
            }
          }
          return false;
        },
        20000);
  }
  std::string LastLogFileLine() {
    std::istringstream in(nntest::ReadTextFile(DataFile("log.txt")));
    std::string line, last;
    while (std::getline(in, line)) last = line;
    std::size_t gap = last.find("  ");
    return gap == std::string::npos ? last : last.substr(gap + 2);
  }
};

TEST_F(ProgramTest, StopSignalsAndConsoleQuitEndTheTaskWithItsShutdownLine) {
  SetIni("ZELKSignalHandling", "2");
  for (const char* how : {"SIGTERM", "SIGINT", "quit"}) {
    nntest::BackgroundProgram task;
    ASSERT_TRUE(Start(&task, {}));
    ASSERT_TRUE(Ready(task.pid())) << how;
    if (std::string(how) == "quit") {
      DWORD told = 0;
      ASSERT_EQ(nn::TellTasks("nZKJrnProc64", "quit", &told), NOERROR);
    } else {
      task.Signal(std::string(how) == "SIGTERM" ? SIGTERM : SIGINT);
    }
    ASSERT_TRUE(task.Wait(20000)) << how;
    EXPECT_EQ(task.exitCode(), 0) << how;
    EXPECT_EQ(LastLogFileLine(), "ZKJrnProc: Shutdown") << how;
  }
}

TEST_F(ProgramTest, FaultSignalEndsTheTask) {
  SetIni("ZELKSignalHandling", "2");
  nntest::BackgroundProgram task;
  ASSERT_TRUE(Start(&task, {}));
  ASSERT_TRUE(Ready(task.pid()));
  task.Signal(SIGSEGV);
  ASSERT_TRUE(task.Wait(20000));
  EXPECT_EQ(task.termSignal(), SIGSEGV);
}

} // namespace
