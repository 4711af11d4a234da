// Child processes: posix_spawn with an argument vector, waits on our own
// children only, the ending kept for repeated waits.
#include "nnotes/osproc.h"

#include "nnotes/handles.h"
#include "nnotes/log.h"
#include "nnotes/status.h"
#include "task_clock.h"
#include "nnotes/timedate.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Runs programs as child processes and hands out a handle for each one. A start spawns the program
// and registers a record of it. Wait and close look that record up, take its lock and call Poll,
// which reaps the child once and keeps its result. A child closed while still running passes its
// pid to a shared orphan list, and each later start or wait begins by sweeping that list.
extern char** environ;

namespace {

struct ChildProcess {
  std::mutex lock;
  pid_t pid = -1;
  // Once this is set the pid is not waited on again, since the system may reuse the number for
  // another process.
  bool ended = false;
  WORD state = OS_PROCESS_RUNNING;
  // The exit status after a normal exit, the signal number after a signal, otherwise 0.
  DWORD code = 0;
};

// Children whose handle was closed while they ran: reaped when seen ended,
// so they do not stay behind as zombies.
struct Orphans {
  std::mutex lock;
  std::vector<pid_t> pids;
};

Orphans& TheOrphans() {
  // Never deleted, so no destructor runs at exit while another thread may still use the list.
  static Orphans* orphans = new Orphans;
  return *orphans;
}

void ReapOrphans() {
  Orphans& o = TheOrphans();
  std::lock_guard<std::mutex> g(o.lock);
  // waitpid gives 0 only while the child runs. The pid (just reaped) and -1 (no child of ours any
  // more) both drop the entry.
  std::erase_if(o.pids, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

// Looks once; true when the child has ended (its result is then kept).
bool Poll(ChildProcess* child) {
  if (child->ended) return true;
  int status = 0;
  pid_t r = ::waitpid(child->pid, &status, WNOHANG);
  if (r == 0) return false;
  // A failed waitpid also counts as ended, with code 0, so a waiter does not keep polling a child
  // that cannot be reaped.
  child->ended = true;
  if (r == child->pid && WIFSIGNALED(status)) {
    child->state = OS_PROCESS_SIGNALLED;
    child->code = static_cast<DWORD>(WTERMSIG(status));
  } else {
    child->state = OS_PROCESS_EXITED;
    child->code = r == child->pid && WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 0;
  }
  return true;
}

} // namespace

STATUS OSProcessStart(const char* program, const char* const argv[], DHANDLE* handle) {
  if (handle != nullptr) *handle = NULLHANDLE;
  ReapOrphans();
  // Counting stops one past the limit, at 1025, which is enough to refuse a longer vector without
  // reading on.
  std::size_t count = 0;
  while (argv != nullptr && count <= MAXPROCESSARGS && argv[count] != nullptr) ++count;
  if (handle == nullptr || program == nullptr || *program == '\0' || count == 0 || count > MAXPROCESSARGS) {
    AddInLogMessageText("Process not started: %s", nnstatus::kBadArgument,
                        count > MAXPROCESSARGS ? "more than 1024 arguments"
                        : count == 0           ? "no argument vector"
                                               : "no program");
    return nnstatus::kBadArgument;
  }
  std::vector<char*> args;
  for (std::size_t i = 0; i < count; ++i) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard input, output and error reach the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling, not the task's handlers
  // or ignored signals.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Without these flags posix_spawn ignores the signal set and the mask stored in the attributes.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // The program is taken as a path, with no PATH search. The error comes back as the return value,
  // not in errno.
  int rc = posix_spawn(&pid, program, &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    AddInLogMessageText("Process %s could not be started (%s)", nnstatus::kProcessNotStarted, program,
                        std::strerror(rc));
    return nnstatus::kProcessNotStarted;
  }
  auto child = std::make_shared<ChildProcess>();
  child->pid = pid;
  // The child already runs but the caller gets no handle to it, so the orphan list takes over
  // reaping it.
  if (STATUS s = nn::RegisterHandle(nn::HandleKind::Process, child, handle); s != NOERROR) {
    std::lock_guard<std::mutex> g(TheOrphans().lock);
    TheOrphans().pids.push_back(pid);
    return s;
  }
  return NOERROR;
}

STATUS OSProcessWait(DHANDLE handle, DWORD timeoutMs, WORD* state, DWORD* exitCode) {
  ReapOrphans();
  auto child = nn::LookupHandleAs<ChildProcess>(handle, nn::HandleKind::Process);
  if (!child) return nnstatus::kInvalidHandle;
  // Held for the whole wait, so a second wait or a close on the same child blocks until this one
  // returns.
  std::lock_guard<std::mutex> g(child->lock);
  DWORD total = nn::ScaledWaitMs(timeoutMs);
  DWORD begin = nn::RealTicks();
  while (!Poll(child.get())) {
    DWORD spent = nn::RealTicks() - begin;
    // Poll comes before this test, so a timeout of 0 still looks once. Running out of time is no
    // error: the state then says running.
    if (timeoutMs == 0 || spent >= total) break;
    ::usleep(std::min<DWORD>(total - spent, 5) * 1000);
  }
  if (state) *state = child->ended ? child->state : OS_PROCESS_RUNNING;
  if (exitCode) *exitCode = child->ended ? child->code : 0;
  return NOERROR;
}

STATUS OSProcessClose(DHANDLE handle) {
  auto child = nn::LookupHandleAs<ChildProcess>(handle, nn::HandleKind::Process);
  if (!child) return nnstatus::kInvalidHandle;
  {
    std::lock_guard<std::mutex> g(child->lock);
    // The orphan lock is taken inside the child's lock; keep that order in new code.
    if (!Poll(child.get())) {
      std::lock_guard<std::mutex> o(TheOrphans().lock);
      TheOrphans().pids.push_back(child->pid);
    }
  }
  return nn::ReleaseHandle(handle, nn::HandleKind::Process);
}
