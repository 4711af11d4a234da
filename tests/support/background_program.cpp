// Test kit: background programs.
#include "support/background_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

// Runs one child process per object and keeps its outcome in pid_, ended_, exitCode_ and signal_.
// Start spawns it and sets pid_; from then on Reap alone collects the child, polled by Wait
// through WaitUntil or called blocking by Kill. The destructor goes through Kill, so a child still
// running is ended and collected there. exitCode_ and signal_ hold their defaults until Reap has
// seen the end.
extern char** environ;

namespace nntest {

BackgroundProgram::~BackgroundProgram() { Kill(); }

bool BackgroundProgram::Start(const std::vector<std::string>& argv, const std::string& outPath,
                              const std::vector<std::string>& env) {
  // pid_ keeps its value after the program ends, so an object that has started one refuses
  // another; after a failed spawn it is still -1 and Start may be tried again.
  if (argv.empty() || pid_ > 0) return false;
  std::vector<std::string> args(argv);
  std::vector<char*> rawArgs;
  // The pointers lead into args, which must stay unchanged until posix_spawn returns.
  for (std::string& a : args) rawArgs.push_back(a.data());
  rawArgs.push_back(nullptr);

  std::vector<std::string> vars = MergedEnvironment(env);
  std::vector<char*> rawEnv;
  for (std::string& v : vars) rawEnv.push_back(v.data());
  rawEnv.push_back(nullptr);

  std::string out = outPath.empty() ? "/dev/null" : outPath;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Descriptor 2 is copied after 1 is opened, so both streams share one open file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, rawArgs[0], &actions, nullptr, rawArgs.data(), rawEnv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  pid_ = pid;
  ended_ = false;
  return true;
}

bool BackgroundProgram::Reap(bool block) {
  // A pid already collected may be reused by the system, so it is not waited for again.
  if (pid_ <= 0 || ended_) return ended_;
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child runs, which the next line turns into false.
  pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r != pid_) return false;
  ended_ = true;
  if (WIFEXITED(status)) {
    exitCode_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    signal_ = WTERMSIG(status);
  }
  return true;
}

bool BackgroundProgram::Wait(int timeoutMs) {
  return WaitUntil([this] { return Reap(false); }, timeoutMs);
}

void BackgroundProgram::Signal(int sig) {
  if (running()) ::kill(pid_, sig);
}

void BackgroundProgram::Kill() {
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  Reap(true);
}

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& env) {
  std::vector<std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string var = *e;
    std::string key = var.substr(0, var.find('='));
    bool replaced = false;
    // Whole keys are compared, so an extra "PATH=x" leaves a variable PATH2 alone.
    for (const std::string& extra : env) replaced = replaced || extra.substr(0, extra.find('=')) == key;
    if (!replaced) vars.push_back(var);
  }
  vars.insert(vars.end(), env.begin(), env.end());
  return vars;
}

bool WaitUntil(const std::function<bool()>& test, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    if (test()) return true;
    // One last call catches a condition that came true since the call above.
    if (std::chrono::steady_clock::now() >= deadline) return test();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

} // namespace nntest
