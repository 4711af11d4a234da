// The task clock: NN_CLOCK_SCALE read by a fresh process (bad values give 1
// and a log line), scaled waits, and the manual clock tests drive.
#include "nnotes/nnotes.h"
#include "support/background_program.h"
#include "support/datadir.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Tests the task clock in both its modes. The scale is checked through a helper process that
// writes what it sees to a file, which is compared with the expected report. The manual clock is
// checked inside this process, by comparing times and ticks before and after it is advanced.
// Manual mode is on in one test and expected off at the start of another, so it must not carry
// over when both run in one process.
class TaskClockTest : public nntest::DataDirTest {};

TEST_F(TaskClockTest, ScaleFromTheEnvironment) {
  struct Case {
    const char* value;  // null: unset
    const char* report;
    bool logged;
  };
  // Waits are divided by the scale but do not drop below 1: at scale 50, 300 becomes 6 while 1
  // stays 1. A number with trailing text, such as 50x, is refused as a whole and not read as 50.
  const Case cases[] = {
      {nullptr, "scale=1 wait300=300 wait1=1", false},
      {"50", "scale=50 wait300=6 wait1=1", false},
      {"1000", "scale=1000 wait300=1 wait1=1", false},
      {"1", "scale=1 wait300=300 wait1=1", false},
      {"0", "scale=1 wait300=300 wait1=1", true},
      {"1001", "scale=1 wait300=300 wait1=1", true},
      {"-5", "scale=1 wait300=300 wait1=1", true},
      {"50x", "scale=1 wait300=300 wait1=1", true},
      {"fast", "scale=1 wait300=300 wait1=1", true},
      {"99999999999999999999", "scale=1 wait300=300 wait1=1", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string out = DataFile("scale." + std::to_string(++n));
    // The cases share one log file; a line left by an earlier case would make a later one look
    // logged.
    std::remove(DataFile("log.txt").c_str());
    nntest::BackgroundProgram p;
    std::vector<std::string> env;
    // For the null case nothing is added, so the helper starts without the variable.
    if (c.value) env.push_back(std::string("NN_CLOCK_SCALE=") + c.value);
    ::unsetenv("NN_CLOCK_SCALE");
    ASSERT_TRUE(p.Start({NN_PROC_HELPER, "scale", out}, "", env));
    ASSERT_TRUE(p.Wait(20000));
    EXPECT_EQ(nntest::ReadTextFile(out), c.report) << (c.value ? c.value : "unset");
    bool logged = nntest::ReadTextFile(DataFile("log.txt")).find("is not a number from 1 to 1000; using 1") !=
                  std::string::npos;
    EXPECT_EQ(logged, c.logged) << (c.value ? c.value : "unset");
  }
}

TEST_F(TaskClockTest, ManualClockMovesOnlyWhenAdvanced) {
  nn::UseManualTaskClock();
  EXPECT_TRUE(nn::ManualTaskClockOn());
  TIMEDATE t0, t1;
  OSCurrentTIMEDATE(&t0);
  DWORD ticks0 = OSGetCurrentTicks();
  // Real time has to pass here, or a clock that still ran would go unnoticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  OSCurrentTIMEDATE(&t1);
  EXPECT_EQ(TimeDateDifference(&t1, &t0), 0);
  EXPECT_EQ(OSGetCurrentTicks(), ticks0);

  nn::AdvanceTaskClock(3000);
  nn::AdvanceTaskClock(250);
  OSCurrentTIMEDATE(&t1);
  EXPECT_EQ(OSGetCurrentTicks() - ticks0, 3250u);
  // Exactly 3.25 s later in hundredths.
  long long h0 = static_cast<long long>(t0.Innards[1] & 0xFFFFFF) * 8640000 + t0.Innards[0];
  // The low 24 bits hold the day and a day has 8640000 hundredths, so the difference holds even
  // when the advance crosses midnight.
  long long h1 = static_cast<long long>(t1.Innards[1] & 0xFFFFFF) * 8640000 + t1.Innards[0];
  EXPECT_EQ(h1 - h0, 325);
  // Turning it on again keeps the clock where it is.
  nn::UseManualTaskClock();
  EXPECT_EQ(OSGetCurrentTicks() - ticks0, 3250u);
}

TEST_F(TaskClockTest, RealClockRunsWithoutTheManualOne) {
  EXPECT_FALSE(nn::ManualTaskClockOn());
  nn::AdvanceTaskClock(100000);  // no effect on the real clock
  DWORD ticks0 = OSGetCurrentTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(OSGetCurrentTicks() - ticks0, 20u);
  // The upper bound shows that the advance of 100000 ms above did not reach the real clock.
  EXPECT_LT(OSGetCurrentTicks() - ticks0, 100000u);
}

} // namespace
