// Test kit: runs a program under a fault a user meets in the field (a full
// file system, a read-only folder, standard output at /dev/full, a lowered
// memory limit, a kill in the middle) and collects its exit, output and
// diagnostics, so a test can assert what the program said and what it left
// on disk.
//
// Folders are made full or read-only by mounting in a private mount
// namespace of the test process itself: the programs it starts see the
// mount, and so does the test when it looks at what they left. The
// namespace ends with the test process, so nothing outlives a crashed test.
// Where mounting is not possible (no CAP_SYS_ADMIN), FaultMount::ok() is
// false and NN_SKIP_UNLESS_MOUNTED skips the test with the reason.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace nntest {

// A folder under a fault for as long as the object lives. The folder is
// created when missing; on destruction the mount is taken away again (the
// folder keeps whatever it held before, a tmpfs's files go with it).
class FaultMount {
 public:
  // A tmpfs of roomBytes (rounded up to whole pages by the kernel) mounted
  // on folder: writes beyond the room fail with ENOSPC. roomBytes 0 gives
  // a file system with no room at all.
  static FaultMount SmallFileSystem(const std::string& folder, std::size_t roomBytes);
  // folder bind-mounted read-only on itself: its files stay readable,
  // every create, write, rename or removal in it fails with EROFS (also
  // for root, unlike chmod).
  static FaultMount ReadOnly(const std::string& folder);

  FaultMount(FaultMount&& other) noexcept;
  FaultMount& operator=(FaultMount&&) = delete;
  FaultMount(const FaultMount&) = delete;
  FaultMount& operator=(const FaultMount&) = delete;
  ~FaultMount();

  bool ok() const { return mounted_; }
  // Why the mount could not be made (empty when ok()).
  const std::string& reason() const { return reason_; }
  const std::string& folder() const { return folder_; }
  // Bytes still free in the mounted file system (-1 when unknown).
  long long FreeBytes() const;

 private:
  FaultMount() = default;
  std::string folder_;
  std::string reason_;
  bool mounted_ = false;
  int fillFd_ = -1;  // the removed file that holds a room-less tmpfs full
};

// Skips the running test, naming the reason, when the mount was not made.
#define NN_SKIP_UNLESS_MOUNTED(mount)                                          \
  do {                                                                         \
    if (!(mount).ok()) GTEST_SKIP() << "cannot mount: " << (mount).reason();   \
  } while (0)

struct FaultRun {
  std::vector<std::string> argv{};  // argv[0] is a path; no shell, no PATH search
  std::vector<std::string> env{};  // "KEY=VALUE" added to (or replacing in) ours
  std::string workDir{};           // working folder of the program ("": ours)
  std::string stdinPath{};         // standard input ("": /dev/null)
  bool stdoutFull = false;        // standard output at /dev/full
  std::size_t memoryLimitKb = 0;  // RLIMIT_AS of the program, as `ulimit -v`; 0: none
  // When not 0, the program runs as this user, with the group of the same
  // number and no other: a test run as root (for whom modes stop nothing)
  // meets what an ordinary user meets.
  uid_t user = 0;
  // When set, polled while the program runs; the first time it answers
  // true (a line in a log, a file that appeared) the program gets
  // killSignal. Wait for a state the program makes visible, never a time.
  std::function<bool()> killWhen{};
  int killSignal = SIGKILL;
  // When set, called at each poll while the program runs: the test plays
  // another program at work beside it (a file saved in its folder once a
  // state it waits for is there).
  std::function<void()> whileRunning{};
  int timeoutMs = 120000;  // a hung program is killed after this and reported
};

struct FaultResult {
  bool started = false;   // false when no process could be made (exit 127: no exec)
  int exitCode = -1;      // exit code, or -1 when a signal ended it
  int signal = 0;         // the signal that ended it, or 0
  bool killed = false;    // killWhen answered true and the signal was sent
  bool timedOut = false;  // killed after timeoutMs
  std::string out;        // standard output (empty when stdoutFull)
  std::string err;        // standard error
};

// Runs the program under the faults of run (mounts are made beforehand with
// FaultMount) and waits for its end.
FaultResult RunWithFault(const FaultRun& run);

// Every regular file under folder (recursively), as "relative/path:size",
// sorted: what a program left behind.
std::vector<std::string> FilesLeft(const std::string& folder);

} // namespace nntest
