// Test kit: programs run under faults (full or read-only folders, a full
// standard output, a memory limit, a kill).
#include "support/fault_kit.h"

#include "support/background_program.h"

#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace nntest {
namespace {

// Moves this process into a mount namespace of its own, once; mounts made
// afterwards are seen by this process and its children only. Empty on
// success, else why not.
std::string EnterPrivateNamespace() {
  static std::string reason = [] {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    // Without this, mounts would still propagate back to the shared tree.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("making / private: ") + std::strerror(errno);
    }
    return std::string();
  }();
  return reason;
}

void MakeFolder(const std::string& folder) {
  std::string part;
  std::stringstream s(folder);
  std::string piece;
  while (std::getline(s, piece, '/')) {
    part += piece + "/";
    ::mkdir(part.c_str(), 0755);
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void ListFiles(const std::string& root, const std::string& rel, std::vector<std::string>& out) {
  DIR* d = ::opendir((root + rel).c_str());
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string relPath = rel.empty() ? name : rel + "/" + name;
    struct stat st {};
    if (::lstat((root + "/" + relPath).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ListFiles(root, "/" + relPath, out);
      continue;
    }
    if (S_ISREG(st.st_mode)) {
      std::string shown = relPath[0] == '/' ? relPath.substr(1) : relPath;
      out.push_back(shown + ":" + std::to_string(st.st_size));
    }
  }
  ::closedir(d);
}

} // namespace

FaultMount FaultMount::SmallFileSystem(const std::string& folder, std::size_t roomBytes) {
  FaultMount m;
  m.folder_ = folder;
  m.reason_ = EnterPrivateNamespace();
  if (!m.reason_.empty()) return m;
  MakeFolder(folder);
  // A tmpfs size of 0 means "no limit": a file system without room is one
  // page, taken by a file that is removed but held open until the unmount.
  std::size_t size = roomBytes == 0 ? 4096 : roomBytes;
  std::string options = "size=" + std::to_string(size) + ",mode=0755";
  if (::mount("nntest-full", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    m.reason_ = "tmpfs on " + folder + ": " + std::strerror(errno);
    return m;
  }
  m.mounted_ = true;
  if (roomBytes == 0) {
    std::string fill = folder + "/.nntest-fill";
    int fd = ::open(fill.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::unlink(fill.c_str());
    char block[4096] = {};
    while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
    }
    m.fillFd_ = fd;
  }
  return m;
}

FaultMount FaultMount::ReadOnly(const std::string& folder) {
  FaultMount m;
  m.folder_ = folder;
  m.reason_ = EnterPrivateNamespace();
  if (!m.reason_.empty()) return m;
  MakeFolder(folder);
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    m.reason_ = "bind mount of " + folder + ": " + std::strerror(errno);
    return m;
  }
  m.mounted_ = true;
  // A bind mount takes its flags only on a remount.
  if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    m.reason_ = "read-only remount of " + folder + ": " + std::strerror(errno);
    ::umount2(folder.c_str(), MNT_DETACH);
    m.mounted_ = false;
  }
  return m;
}

FaultMount::FaultMount(FaultMount&& other) noexcept
    : folder_(std::move(other.folder_)), reason_(std::move(other.reason_)), mounted_(other.mounted_),
      fillFd_(other.fillFd_) {
  other.mounted_ = false;
  other.fillFd_ = -1;
}

FaultMount::~FaultMount() {
  if (fillFd_ >= 0) ::close(fillFd_);
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

long long FaultMount::FreeBytes() const {
  struct statvfs st {};
  if (!mounted_ || ::statvfs(folder_.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
}

FaultResult RunWithFault(const FaultRun& run) {
  FaultResult r;
  if (run.argv.empty()) return r;
  // Everything the child needs is made before the fork: between fork and
  // exec it only makes system calls. (posix_spawn cannot set a resource
  // limit for the child alone, hence fork.)
  std::vector<std::string> args(run.argv);
  std::vector<char*> rawArgs;
  for (std::string& a : args) rawArgs.push_back(a.data());
  rawArgs.push_back(nullptr);
  std::vector<std::string> vars = MergedEnvironment(run.env);
  std::vector<char*> rawEnv;
  for (std::string& v : vars) rawEnv.push_back(v.data());
  rawEnv.push_back(nullptr);

  // Output is captured outside any folder a test may have made full.
  const char* tmp = std::getenv("TMPDIR");
  std::string captureDir = std::string(tmp && *tmp ? tmp : "/tmp") + "/nntest-fault-XXXXXX";
  if (::mkdtemp(captureDir.data()) == nullptr) return r;
  std::string outPath = captureDir + "/stdout", errPath = captureDir + "/stderr";
  int inFd = ::open(run.stdinPath.empty() ? "/dev/null" : run.stdinPath.c_str(), O_RDONLY | O_CLOEXEC);
  int outFd = ::open(run.stdoutFull ? "/dev/full" : outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  struct rlimit limit {};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(run.memoryLimitKb) * 1024;

  pid_t pid = (inFd >= 0 && outFd >= 0 && errFd >= 0) ? ::fork() : -1;
  if (pid == 0) {
    ::dup2(inFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    if (!run.workDir.empty() && ::chdir(run.workDir.c_str()) != 0) ::_exit(127);
    if (run.memoryLimitKb > 0 && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    if (run.user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(run.user) != 0 || ::setuid(run.user) != 0)) {
      ::_exit(127);
    }
    ::execve(rawArgs[0], rawArgs.data(), rawEnv.data());
    ::_exit(127);
  }
  for (int fd : {inFd, outFd, errFd}) {
    if (fd >= 0) ::close(fd);
  }
  if (pid > 0) {
    r.started = true;
    int status = 0;
    auto reaped = [&] { return ::waitpid(pid, &status, WNOHANG) == pid; };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(run.timeoutMs);
    bool ended = false;
    while (!ended) {
      ended = reaped();
      if (ended) break;
      if (run.whileRunning) run.whileRunning();
      if (!r.killed && run.killWhen && run.killWhen()) {
        ::kill(pid, run.killSignal);
        r.killed = true;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        r.timedOut = true;
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = run.stdoutFull ? std::string() : ReadAll(outPath);
    r.err = ReadAll(errPath);
  }
  ::unlink(outPath.c_str());
  ::unlink(errPath.c_str());
  ::rmdir(captureDir.c_str());
  return r;
}

std::vector<std::string> FilesLeft(const std::string& folder) {
  std::vector<std::string> files;
  ListFiles(folder, "", files);
  std::sort(files.begin(), files.end());
  return files;
}

} // namespace nntest
