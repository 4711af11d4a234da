// Task services inside one process: idle delays on the manual clock, the
// stop request, status lines and their texts, and real waits outside a
// hosted task.
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the AddIn task calls inside the test process and reads their effects back through the nn::
// functions. Hooks receive a running count of delays or stop tests, which lets a test raise the
// stop request at a chosen call. The calls take no task handle, so the tests share one implied
// task state: its clock, its stop request and its status lines.
class AddInTaskTest : public nntest::DataDirTest {
 protected:
  // One test's hook captures a local vector by reference, so no hook may stay set once the test
  // body has returned.
  void TearDown() override {
    nn::SetIdleDelayHook(nullptr);
    nn::SetStopTestHook(nullptr);
    DataDirTest::TearDown();
  }
  // Joins day and time of day into one count, so that two readings subtract correctly even across
  // midnight. A day has 24 * 60 * 60 * 100 = 8640000 hundredths. The cast comes before the
  // multiplication because the product does not fit in 32 bits.
  static long long Hundredths(const TIMEDATE& t) {
    return static_cast<long long>(t.Innards[1] & 0xFFFFFF) * 8640000 + t.Innards[0];
  }
};

TEST_F(AddInTaskTest, IdleDelaysOnTheManualClockEndWhenTheStopIsRaised) {
  nn::UseManualTaskClock();
  nn::SetIdleDelayHook([](DWORD count) {
    // Counting starts at one, so the request comes within the third delay, and that same delay
    // already returns TRUE.
    if (count == 3) nn::RequestTaskStop();
  });
  TIMEDATE before, after;
  OSCurrentTIMEDATE(&before);
  EXPECT_FALSE(AddInIdleDelay(1000));
  EXPECT_FALSE(AddInIdleDelay(1000));
  EXPECT_TRUE(AddInIdleDelay(1000));
  OSCurrentTIMEDATE(&after);
  EXPECT_EQ(nn::IdleDelays(), (std::vector<DWORD>{1000, 1000, 1000}));
  // Three delays of 1000 ms are 300 hundredths: the delay that met the stop still moves the clock
  // in full.
  EXPECT_EQ(Hundredths(after) - Hundredths(before), 300);

  // The request stays: later delays return at once without moving the clock.
  EXPECT_TRUE(AddInIdleDelay(5000));
  OSCurrentTIMEDATE(&before);
  EXPECT_EQ(Hundredths(before), Hundredths(after));
  EXPECT_TRUE(AddInShouldTerminate());
}

TEST_F(AddInTaskTest, StopTestTurnsTrueForGoodAfterARequest) {
  std::vector<DWORD> counts;
  nn::SetStopTestHook([&](DWORD count) { counts.push_back(count); });
  EXPECT_FALSE(AddInShouldTerminate());
  EXPECT_FALSE(AddInShouldTerminate());
  nn::RequestTaskStop();
  EXPECT_TRUE(AddInShouldTerminate());
  EXPECT_TRUE(AddInShouldTerminate());
  EXPECT_EQ(counts, (std::vector<DWORD>{1, 2, 3, 4}));
}

TEST_F(AddInTaskTest, TaskStartUpStatusLineSequenceLeavesOneLine) {
  HMODULE module = NULLHANDLE;
  DHANDLE current = NULLHANDLE;
  AddInQueryDefaults(&module, &current);
  EXPECT_NE(module, NULLHANDLE);
  ASSERT_NE(current, NULLHANDLE);
  // The task starts with a default line of its own, which must go first for the new line to be the
  // only one.
  EXPECT_EQ(AddInDeleteStatusLine(current), NOERROR);
  DHANDLE line = AddInCreateStatusLine("Plenthorn");
  ASSERT_NE(line, NULLHANDLE);
  EXPECT_EQ(AddInSetDefaults(module, line), NOERROR);
  EXPECT_EQ(AddInSetStatusText("%s: Ready.", "ZKJrnProc"), NOERROR);

  std::vector<nn::TaskStatusLine> lines = nn::TaskStatusLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].name, "Plenthorn");
  EXPECT_EQ(lines[0].text, "ZKJrnProc: Ready.");
  EXPECT_TRUE(lines[0].isDefault);
  DHANDLE queried = NULLHANDLE;
  AddInQueryDefaults(nullptr, &queried);
  EXPECT_EQ(queried, line);
}

TEST_F(AddInTaskTest, StatusTextsAreOneLineCutOnACharacterBoundary) {
  // The limit is 255 bytes and a character is not split: 254 + 2 would be 256, so the whole
  // character goes, while 253 + 2 just fits. Each control character becomes one space, so \r\n
  // leaves two.
  struct Case {
    std::string given;
    std::string shown;
  };
  const std::string e = "\xC3\xA9";  // one two-byte character
  const Case cases[] = {
      {"ZKJrnProc: Monitoring", "ZKJrnProc: Monitoring"},
      {"first\nsecond\r\nthird", "first second  third"},
      {"tab\there\x01", "tab here "},
      {std::string(300, 'x'), std::string(255, 'x')},
      {std::string(254, 'x') + e + "yy", std::string(254, 'x')},
      {std::string(253, 'x') + e + "yy", std::string(253, 'x') + e},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(AddInSetStatusText("%s", c.given.c_str()), NOERROR);
    std::vector<nn::TaskStatusLine> lines = nn::TaskStatusLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, c.shown) << c.given.size();
  }
  // Earlier texts are kept, the latest 32.
  for (int i = 0; i < 40; ++i) AddInSetStatusText("pass %d", i);
  nn::TaskStatusLine line = nn::TaskStatusLines()[0];
  // Pass 39 is the current text and not yet history; the 32 texts before it are 7 to 38.
  ASSERT_EQ(line.history.size(), 32u);
  EXPECT_EQ(line.history.front(), "pass 7");
  EXPECT_EQ(line.history.back(), "pass 38");
  EXPECT_EQ(line.text, "pass 39");
}

TEST_F(AddInTaskTest, UnknownOrDeletedLinesGiveAStatusAndChangeNothing) {
  HMODULE module = NULLHANDLE;
  DHANDLE first = NULLHANDLE;
  AddInQueryDefaults(&module, &first);
  ASSERT_EQ(AddInSetStatusText("kept"), NOERROR);
  DHANDLE second = AddInCreateStatusLine("second");
  ASSERT_EQ(AddInDeleteStatusLine(second), NOERROR);

  EXPECT_EQ(AddInDeleteStatusLine(second), nnstatus::kInvalidHandle);
  EXPECT_EQ(AddInDeleteStatusLine(NULLHANDLE), nnstatus::kInvalidHandle);
  EXPECT_EQ(AddInDeleteStatusLine(0x4321), nnstatus::kInvalidHandle);
  EXPECT_EQ(AddInSetDefaults(module, second), nnstatus::kInvalidHandle);
  // Here the line is valid and only the module is wrong, which must be refused too.
  EXPECT_EQ(AddInSetDefaults(module + 1, first), nnstatus::kInvalidHandle);
  std::vector<nn::TaskStatusLine> lines = nn::TaskStatusLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].isDefault);
  EXPECT_EQ(lines[0].text, "kept");

  // Without a default line the text has nowhere to go.
  ASSERT_EQ(AddInDeleteStatusLine(first), NOERROR);
  EXPECT_EQ(AddInSetStatusText("lost"), nnstatus::kInvalidHandle);
  EXPECT_TRUE(nn::TaskStatusLines().empty());
}

TEST_F(AddInTaskTest, OutsideAHostedTaskADelayReallyWaits) {
  EXPECT_FALSE(nn::InHostedTask());
  EXPECT_FALSE(AddInShouldTerminate());
  DWORD before = OSGetCurrentTicks();
  EXPECT_FALSE(AddInIdleDelay(200));
  EXPECT_GE(OSGetCurrentTicks() - before, 200u);
  EXPECT_FALSE(std::filesystem::exists(DataFile(".tasks")));
}

TEST_F(AddInTaskTest, AStopRaisedDuringADelayEndsItAtOnce) {
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    nn::RequestTaskStop();
  });
  EXPECT_TRUE(AddInIdleDelay(600000));  // would hang the test without the wake-up
  // The check above is not fatal, so the join is reached even if it fails; destroying a joinable
  // thread would end the process.
  stopper.join();
}

} // namespace
