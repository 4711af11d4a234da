// The product's signal handling: which signals OnSignal takes, and that a
// signal still does what the process's previous action says (a handler
// runs, a default action ends the process, an ignored signal stays
// ignored), including a real fault.
#include "processor/signal_handling.h"
#include "support/sanitizer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

volatile sig_atomic_t g_calls = 0;
volatile sig_atomic_t g_lastSignal = 0;
void CountingHandler(int sig) {
  g_calls = g_calls + 1;
  g_lastSignal = sig;
}

struct sigaction CurrentAction(int sig) {
  struct sigaction a {};
  sigaction(sig, nullptr, &a);
  return a;
}

void SetPlain(int sig, void (*handler)(int)) {
  struct sigaction a {};
  a.sa_handler = handler;
  sigemptyset(&a.sa_mask);
  sigaction(sig, &a, nullptr);
}

class SignalHandlingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int sig : {SIGABRT, SIGFPE, SIGILL, SIGINT, SIGSEGV, SIGTERM}) saved_[sig] = CurrentAction(sig);
    g_calls = 0;
  }
  void TearDown() override {
    RestoreSignalHandlers();
    for (int sig : {SIGABRT, SIGFPE, SIGILL, SIGINT, SIGSEGV, SIGTERM}) sigaction(sig, &saved_[sig], nullptr);
  }
  struct sigaction saved_[NSIG] {};
};

TEST_F(SignalHandlingTest, LevelsChooseTheSignalsAndASecondCallChangesNothing) {
  EXPECT_EQ(InstallSignalHandlers(0), 0);
  EXPECT_FALSE(SignalOnProductHandler(SIGTERM));

  EXPECT_EQ(InstallSignalHandlers(1), 5);
  for (int sig : {SIGABRT, SIGFPE, SIGILL, SIGINT, SIGTERM}) EXPECT_TRUE(SignalOnProductHandler(sig)) << sig;
  EXPECT_FALSE(SignalOnProductHandler(SIGSEGV));
  EXPECT_EQ(InstallSignalHandlers(1), 0);

  // A higher level later adds the fault signal only.
  EXPECT_EQ(InstallSignalHandlers(2), 1);
  EXPECT_TRUE(SignalOnProductHandler(SIGSEGV));

  RestoreSignalHandlers();
  for (int sig : {SIGABRT, SIGFPE, SIGILL, SIGINT, SIGSEGV, SIGTERM}) {
    EXPECT_FALSE(SignalOnProductHandler(sig)) << sig;
    EXPECT_EQ(CurrentAction(sig).sa_handler, saved_[sig].sa_handler) << sig;
  }
}

TEST_F(SignalHandlingTest, APreviousHandlerRunsAndOnSignalStaysInstalled) {
  SetPlain(SIGTERM, &CountingHandler);
  SetPlain(SIGINT, SIG_IGN);
  ASSERT_EQ(InstallSignalHandlers(1), 5);

  raise(SIGTERM);
  raise(SIGTERM);
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(g_lastSignal, SIGTERM);
  EXPECT_TRUE(SignalOnProductHandler(SIGTERM));

  raise(SIGINT);  // ignored before, ignored now: the test goes on
  OnSignal(SIGINT);
  EXPECT_TRUE(SignalOnProductHandler(SIGINT));

  // Someone else took SIGTERM over: the restore leaves it to them.
  SetPlain(SIGTERM, SIG_IGN);
  RestoreSignalHandlers();
  EXPECT_EQ(CurrentAction(SIGTERM).sa_handler, SIG_IGN);
  EXPECT_EQ(CurrentAction(SIGINT).sa_handler, SIG_IGN);
}

using nntest::kSanitized;

// A default action ends the process by the signal itself, for a raised
// signal and for a real fault (which must not fault again and again).
TEST_F(SignalHandlingTest, ADefaultActionStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetPlain(SIGTERM, SIG_DFL);
        InstallSignalHandlers(1);
        raise(SIGTERM);
        std::_Exit(3);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EXIT(
      {
        InstallSignalHandlers(2);
        OnSignal(SIGABRT);
        std::_Exit(3);
      },
      ::testing::KilledBySignal(SIGABRT), "");
  // The address sanitizer's own fault handler is the previous action in
  // its build: it reports and exits; elsewhere the default action kills.
  EXPECT_EXIT(
      {
        InstallSignalHandlers(2);
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        std::_Exit(3);
      },
      [](int status) {
        if (kSanitized) return WIFEXITED(status) && WEXITSTATUS(status) != 3;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
      },
      "");
}

} // namespace
