// Test kit: a program started in the background (posix_spawn, never a
// shell), waited for with a timeout, and killed and reaped when the test
// ends, so no test leaves a process behind.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace nntest {

class BackgroundProgram {
 public:
  BackgroundProgram() = default;
  // Kills (SIGKILL) and reaps the program when it still runs.
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // Starts argv[0] (a path) with the arguments and this process's
  // environment, plus or replacing the "KEY=VALUE" texts of env. Standard
  // output and error go to outPath (appended) when given, else /dev/null;
  // standard input is /dev/null. False when it could not be started.
  bool Start(const std::vector<std::string>& argv, const std::string& outPath = "",
             const std::vector<std::string>& env = {});

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !ended_; }
  // Waits at most timeoutMs for the end; true when it has ended.
  bool Wait(int timeoutMs);
  // After the end: the exit code, or -1 when a signal ended it.
  int exitCode() const { return exitCode_; }
  // After the end: the signal that ended it, or 0.
  int termSignal() const { return signal_; }
  // Sends a signal (no effect once it has ended).
  void Signal(int sig);
  // SIGKILL and reap.
  void Kill();

 private:
  bool Reap(bool block);
  pid_t pid_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
  int signal_ = 0;
};

// This process's environment with the "KEY=VALUE" texts of env added, or
// replacing the variables of their keys.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& env);

// Polls test() every few milliseconds until it answers true or timeoutMs
// has passed; returns its last answer.
bool WaitUntil(const std::function<bool()>& test, int timeoutMs);

} // namespace nntest
