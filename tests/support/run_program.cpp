// Test kit: helper programs started with posix_spawnp.
#include "support/run_program.h"

#include "support/datadir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace nntest {

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& workDir,
                         const std::string& inputPath) {
  // posix_spawnp wants writable char pointers, hence the copies. raw points into the strings of
  // args, so args must not change until the spawn is done.
  std::vector<std::string> args(argv);
  std::vector<char*> raw;
  for (std::string& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  // With output going to files, the child cannot block on a full pipe while waitpid waits. The
  // names are fixed: a later run in the same workDir overwrites them, and two runs at once need
  // separate directories.
  std::string outFile = workDir + "/program.out", errFile = workDir + "/program.err";
  std::string inFile = inputPath.empty() ? "/dev/null" : inputPath;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ProgramResult r;
  pid_t pid;
  // When the spawn fails, r keeps its status of -1 and empty texts.
  if (posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadTextFile(outFile);
    r.err = ReadTextFile(errFile);
  }
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

bool HavePython() {
  TempDir dir;
  return RunProgram({"python3", "-c", "pass"}, dir.path()).status == 0;
}

} // namespace nntest
