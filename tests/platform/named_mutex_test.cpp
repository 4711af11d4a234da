// Named mutexes between threads and real processes: existence, time-outs,
// hand-over, an owner killed while holding, recursion, release by a
// non-owner, names that must not meet, and lock files kept inside .locks/.
#include "nnotes/nnotes.h"
#include "support/background_program.h"
#include "support/datadir.h"

#include <signal.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class NamedMutexTest : public nntest::DataDirTest {
 protected:
  // The mutexes keep their files in the data directory, so the handles are closed before the base
  // fixture takes its turn. Results are not checked here; a test that closes these handles itself
  // must clear handles_ first.
  void TearDown() override {
    for (DHANDLE h : handles_) OSNamedMutexClose(h);
    DataDirTest::TearDown();
  }
  // Records the handle for TearDown, so callers don't close it. A test that must close one handle
  // in the middle calls OSNamedMutexOpen directly instead.
  DHANDLE Open(const std::string& name, BOOL* existed = nullptr) {
    DHANDLE h = NULLHANDLE;
    EXPECT_EQ(OSNamedMutexOpen(name.c_str(), &h, existed), NOERROR) << name;
    handles_.push_back(h);
    return h;
  }
  // Runs the helper's "wait" in another process and returns its report.
  std::string WaitElsewhere(const std::string& name, int ms, const std::vector<std::string>& env = {}) {
    // The counter gives each run its own file, so a report left by an earlier helper cannot be
    // taken for this one.
    std::string out = DataFile("wait." + std::to_string(++runs_));
    nntest::BackgroundProgram p;
    EXPECT_TRUE(p.Start({NN_PROC_HELPER, "wait", name, std::to_string(ms), out}, "", env));
    // The report is read only after the helper has ended, when it is complete. It has a release
    // part only if the wait succeeded: "existed=1 result=timeout" stops there.
    EXPECT_TRUE(p.Wait(20000));
    return nntest::ReadTextFile(out);
  }
  // Starts a helper that takes the mutex and holds it; returns once it owns it.
  void HoldElsewhere(nntest::BackgroundProgram* p, const std::string& name, const std::string& release = "") {
    std::string ready = DataFile("ready." + std::to_string(++runs_));
    std::vector<std::string> args = {NN_PROC_HELPER, "hold", name, ready};
    // With a release path the helper lets go once that file appears; the test that passes none
    // ends the helper by killing it.
    if (!release.empty()) args.push_back(release);
    // A failing ASSERT in this function returns from the function only; the calling test carries
    // on.
    ASSERT_TRUE(p->Start(args));
    ASSERT_TRUE(nntest::WaitUntil([&] { return fs::exists(ready); }, 20000));
    ASSERT_EQ(nntest::ReadTextFile(ready), "acquired");
  }

  std::vector<DHANDLE> handles_;
  int runs_ = 0;
};

TEST_F(NamedMutexTest, ExistedWhileAnyProcessHasItOpen) {
  // The flag starts at the opposite of the expected answer, here and for the second open, so a
  // call that left it alone would fail the test.
  BOOL existed = TRUE;
  Open("Plenthorn JrnProc", &existed);
  EXPECT_FALSE(existed);
  BOOL again = FALSE;
  Open("Plenthorn JrnProc", &again);
  EXPECT_TRUE(again);
  EXPECT_EQ(WaitElsewhere("Plenthorn JrnProc", 0), "existed=1 result=acquired release=0");

  // Once every handle is closed the next open starts afresh.
  for (DHANDLE h : handles_) EXPECT_EQ(OSNamedMutexClose(h), NOERROR);
  // Without this TearDown would close the same handles a second time.
  handles_.clear();
  // existed=0 shows that a mutex lives only as long as some process has it open: neither this
  // process's closed handles nor the earlier helper, which has exited, keep it alive.
  EXPECT_EQ(WaitElsewhere("Plenthorn JrnProc", 0), "existed=0 result=acquired release=0");
}

TEST_F(NamedMutexTest, ProcessesHandOverTimeOutAndRecoverFromADeadOwner) {
  const std::string name = "Plenthorn JrnProc";
  DHANDLE h = Open(name);
  ASSERT_EQ(OSNamedMutexWait(h, 0), OS_WAIT_ACQUIRED);
  // Held here: a second process times out, also when it only tests (0 ms).
  EXPECT_EQ(WaitElsewhere(name, 300), "existed=1 result=timeout");
  EXPECT_EQ(WaitElsewhere(name, 0), "existed=1 result=timeout");
  // Until this release the helper could only time out; the same call with the same 300 ms then
  // succeeds, so the time-outs came from ownership and not from the helper.
  ASSERT_EQ(OSNamedMutexRelease(h), NOERROR);
  EXPECT_EQ(WaitElsewhere(name, 300), "existed=1 result=acquired release=0");

  // A holds it and is killed; B (this process, open before) finds it
  // abandoned, owns it and releases; C then acquires plainly.
  nntest::BackgroundProgram a;
  HoldElsewhere(&a, name);
  EXPECT_EQ(OSNamedMutexWait(h, 0), OS_WAIT_TIMEOUT);
  a.Kill();
  // SIGKILL cannot be caught, so the helper had no chance to release anything. The waiter has to
  // notice the death by itself.
  EXPECT_EQ(a.termSignal(), SIGKILL);
  // Abandoned still means owned: the caller must release it as after a plain wait, and the
  // helper's time-out on the next line proves that ownership is real.
  EXPECT_EQ(OSNamedMutexWait(h, 5000), OS_WAIT_ABANDONED);
  EXPECT_EQ(WaitElsewhere(name, 0), "existed=1 result=timeout");
  EXPECT_EQ(OSNamedMutexRelease(h), NOERROR);
  // The abandoned state is reported once. After the new owner's release the next waiter sees an
  // ordinary acquisition.
  EXPECT_EQ(WaitElsewhere(name, 0), "existed=1 result=acquired release=0");
}

TEST_F(NamedMutexTest, ReleaseByTheOtherProcessHandsItOver) {
  nntest::BackgroundProgram a;
  std::string release = DataFile("release");
  HoldElsewhere(&a, "Plenthorn Journal", release);
  DHANDLE h = Open("Plenthorn Journal");
  // This has to come before the release file is written, or it would prove nothing about the
  // helper holding the mutex.
  EXPECT_EQ(OSNamedMutexWait(h, 0), OS_WAIT_TIMEOUT);
  nntest::WriteTextFile(release, "");
  // Acquired rather than abandoned tells an orderly release from a death. The long limit is only a
  // ceiling for slow machines, since the wait returns as soon as the helper lets go.
  EXPECT_EQ(OSNamedMutexWait(h, 20000), OS_WAIT_ACQUIRED);
  EXPECT_TRUE(a.Wait(20000));
  EXPECT_EQ(a.exitCode(), 0);
  EXPECT_EQ(OSNamedMutexRelease(h), NOERROR);
}

TEST_F(NamedMutexTest, RecursiveForItsOwnerAndRefusedToOtherThreads) {
  DHANDLE h = Open("Plenthorn JrnProc");
  ASSERT_EQ(OSNamedMutexWait(h, 0), OS_WAIT_ACQUIRED);
  // The second wait by the same thread succeeds at once and raises the count to two, so two
  // releases are needed before others get in; a third is refused below.
  ASSERT_EQ(OSNamedMutexWait(h, 100), OS_WAIT_ACQUIRED);

  // Both start at values other than the expected ones, so the thread must really have stored its
  // results.
  DWORD otherWait = 1;
  STATUS otherRelease = 0;
  std::thread other([&] {
    otherWait = OSNamedMutexWait(h, 0);
    otherRelease = OSNamedMutexRelease(h);
  });
  // The thread writes to these locals by reference; they may be read only after the join.
  other.join();
  EXPECT_EQ(otherWait, OS_WAIT_TIMEOUT);
  // Ownership belongs to the thread, not to the handle: the very same handle is refused when
  // another thread uses it, and the refused release leaves the owner's count at two.
  EXPECT_EQ(otherRelease, nnstatus::kMutexNotOwned);

  EXPECT_EQ(OSNamedMutexRelease(h), NOERROR);
  EXPECT_EQ(WaitElsewhere("Plenthorn JrnProc", 0), "existed=1 result=timeout");  // still held once
  EXPECT_EQ(OSNamedMutexRelease(h), NOERROR);
  EXPECT_EQ(OSNamedMutexRelease(h), nnstatus::kMutexNotOwned);
  EXPECT_EQ(WaitElsewhere("Plenthorn JrnProc", 0), "existed=1 result=acquired release=0");
}

TEST_F(NamedMutexTest, CloseByTheOwnerGivesItBack) {
  DHANDLE h = NULLHANDLE;
  // Opened without the fixture's helper because this handle is closed inside the test and must not
  // reach TearDown.
  ASSERT_EQ(OSNamedMutexOpen("Plenthorn JrnProc", &h, nullptr), NOERROR);
  ASSERT_EQ(OSNamedMutexWait(h, 0), OS_WAIT_ACQUIRED);
  ASSERT_EQ(OSNamedMutexWait(h, 0), OS_WAIT_ACQUIRED);
  DHANDLE keep = Open("Plenthorn JrnProc");  // keeps the mutex in existence
  // One close drops both levels of the recursive hold. The log notes it, and the helper then
  // acquires plainly, not as after an abandoned owner.
  EXPECT_EQ(OSNamedMutexClose(h), NOERROR);
  EXPECT_NE(Log().find("closed while owned"), std::string::npos);
  EXPECT_EQ(WaitElsewhere("Plenthorn JrnProc", 0), "existed=1 result=acquired release=0");
  EXPECT_EQ(OSNamedMutexWait(keep, 0), OS_WAIT_ACQUIRED);
  EXPECT_EQ(OSNamedMutexRelease(keep), NOERROR);
}

TEST_F(NamedMutexTest, OtherNamesAndOtherDataDirectoriesDoNotContend) {
  DHANDLE h = Open("Plenthorn Journal");
  ASSERT_EQ(OSNamedMutexWait(h, 0), OS_WAIT_ACQUIRED);
  // existed=0 while the other name is held shows that the names share no state.
  EXPECT_EQ(WaitElsewhere("Plenthorn JrnProc", 0), "existed=0 result=acquired release=0");

  nntest::TempDir other;
  nntest::WriteTextFile(other.File("notes.ini"), "Directory=" + other.path() + "\n");
  // The helper is pointed at a second settings file, hence at another data directory. The same
  // name there is a different mutex, so it neither exists yet nor blocks, although this process
  // still holds its own.
  EXPECT_EQ(WaitElsewhere("Plenthorn Journal", 0, {"NOTESINI=" + other.File("notes.ini")}),
            "existed=0 result=acquired release=0");
  EXPECT_TRUE(fs::is_directory(other.File(".locks")));
  EXPECT_EQ(OSNamedMutexRelease(h), NOERROR);
}

TEST_F(NamedMutexTest, LockFilesStayInsideTheLocksFolder) {
  // The names try to climb out of the folder, to name the folder itself, or to exceed a file
  // name's length: 255 slashes written as %2F would take 765 bytes. "%2E." is there because an
  // escaped leading dot looks just like it, so a name's own percent sign must not be confused with
  // an escape.
  const std::vector<std::string> names = {"../x", "..", ".", "a/b/../../c", "Plenthorn Journal",
                                          std::string(255, '/'), std::string(255, 'n'), "%2E."};
  std::set<DHANDLE> seen;
  for (const std::string& name : names) {
    DHANDLE h = Open(name);
    EXPECT_NE(h, NULLHANDLE) << name;
    seen.insert(h);
    ASSERT_EQ(OSNamedMutexWait(h, 0), OS_WAIT_ACQUIRED) << name;
  }
  // Every name has its own mutex and file, all inside .locks/.
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(DataFile(".locks"))) {
    files.insert(e.path().filename().string());
    EXPECT_TRUE(e.is_regular_file()) << e.path();
  }
  // Eight names must give nine entries. Two names mapped to one file would give fewer, which the
  // waits above could not reveal, as the owner may take a mutex twice.
  EXPECT_EQ(files.size(), names.size() + 1);  // the names and .guard
  EXPECT_TRUE(files.count(".guard"));
  EXPECT_TRUE(files.count("%2E.%2Fx"));
  EXPECT_TRUE(files.count("Plenthorn%20Journal"));
  for (const auto& e : fs::directory_iterator(DataDir())) {
    std::string n = e.path().filename().string();
    // Nothing may appear beside the folder either; the settings file and the log are the only
    // other entries expected.
    EXPECT_TRUE(n == ".locks" || n == "notes.ini" || n == "log.txt") << n;
  }
  EXPECT_EQ(seen.size(), names.size());
}

TEST_F(NamedMutexTest, BadNamesAndHandlesGiveAStatus) {
  // Both outputs start with non-empty values so that a refused open is seen to reset them.
  DHANDLE h = 77;
  BOOL existed = TRUE;
  const std::vector<const char*> badNames = {nullptr, ""};
  for (const char* name : badNames) {
    EXPECT_EQ(OSNamedMutexOpen(name, &h, &existed), nnstatus::kBadArgument);
    EXPECT_EQ(h, NULLHANDLE);
    EXPECT_FALSE(existed);
  }
  // One byte past the limit; the test above opens names of exactly 255 bytes.
  std::string tooLong(256, 'n');
  EXPECT_EQ(OSNamedMutexOpen(tooLong.c_str(), &h, nullptr), nnstatus::kBadArgument);
  EXPECT_EQ(OSNamedMutexOpen("x", nullptr, nullptr), nnstatus::kBadArgument);
  EXPECT_NE(Log().find("Mutex name is empty or longer than 255 bytes"), std::string::npos);
  EXPECT_FALSE(fs::exists(DataFile(".locks/" + tooLong)));

  DHANDLE closed = NULLHANDLE;
  ASSERT_EQ(OSNamedMutexOpen("x", &closed, nullptr), NOERROR);
  ASSERT_EQ(OSNamedMutexClose(closed), NOERROR);
  // Null, a number not handed out, and a handle already closed. No mutex is opened between that
  // close and these calls, so the old number cannot have become valid again.
  for (DHANDLE bad : {NULLHANDLE, DHANDLE{9999}, closed}) {
    EXPECT_EQ(OSNamedMutexWait(bad, 0), nnstatus::kInvalidHandle);
    EXPECT_EQ(OSNamedMutexRelease(bad), nnstatus::kInvalidHandle);
    EXPECT_EQ(OSNamedMutexClose(bad), nnstatus::kInvalidHandle);
  }
  // A handle of another kind is no mutex.
  DHANDLE mem = NULLHANDLE;
  // This handle is live and valid, only of the wrong kind, so the calls must check what a handle
  // refers to and not merely that it exists.
  ASSERT_EQ(OSMemAlloc(0, 16, &mem), NOERROR);
  EXPECT_EQ(OSNamedMutexWait(mem, 0), nnstatus::kInvalidHandle);
  OSMemFree(mem);
}

TEST_F(NamedMutexTest, ProcessAndThreadIds) {
  EXPECT_EQ(OSGetProcessID(), static_cast<DWORD>(::getpid()));
  DWORD main = OSGetThreadID(), other = 0;
  std::thread t([&] { other = OSGetThreadID(); });
  t.join();
  // On Linux the first thread's ID equals the process ID, and the test body runs on that thread.
  EXPECT_EQ(main, OSGetProcessID());  // the first thread's ID is the process's
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, main);
}

} // namespace
