// The fault kit itself, on system programs whose answers to each fault are
// known: a full file system, a read-only folder, a full standard output, a
// lowered memory limit and a kill at a visible state.
#include "support/datadir.h"
#include "support/fault_kit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace nntest {
namespace {

std::string OnPath(const std::string& name) {
  std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(path, dir, ':')) {
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

TEST(FaultKit, SmallFileSystemFillsUp) {
  TempDir dir;
  std::string out = dir.File("out");
  for (std::size_t room : {std::size_t(16384), std::size_t(0)}) {
    SCOPED_TRACE(room);
    FaultMount full = FaultMount::SmallFileSystem(out, room);
    NN_SKIP_UNLESS_MOUNTED(full);
    EXPECT_LE(full.FreeBytes(), static_cast<long long>(room));
    FaultResult r = RunWithFault({.argv = {OnPath("dd"), "if=/dev/zero", "of=" + out + "/x", "bs=1024", "count=64"}});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(FilesLeft(out), std::vector<std::string>{"x:" + std::to_string(room)});
  }
  // The mounts are gone with their objects: the folder has room again.
  EXPECT_TRUE(FilesLeft(out).empty());
}

TEST(FaultKit, ReadOnlyFolderRefusesWritesKeepsFiles) {
  TempDir dir;
  std::string folder = dir.File("data");
  WriteTextFile(folder + "/kept.txt", "kept");
  FaultMount ro = FaultMount::ReadOnly(folder);
  NN_SKIP_UNLESS_MOUNTED(ro);
  FaultResult r = RunWithFault({.argv = {OnPath("touch"), folder + "/new.txt"}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
  r = RunWithFault({.argv = {OnPath("cat"), folder + "/kept.txt"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "kept");
  EXPECT_EQ(FilesLeft(folder), std::vector<std::string>{"kept.txt:4"});
}

TEST(FaultKit, FullStandardOutput) {
  FaultResult r = RunWithFault({.argv = {OnPath("echo"), "hello"}, .stdoutFull = true});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  r = RunWithFault({.argv = {OnPath("echo"), "hello"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "hello\n");
}

TEST(FaultKit, LoweredMemoryLimit) {
  // The limit leaves room to start and for a small allocation, not for a
  // large one.
  const std::string python = OnPath("python3");
  FaultResult r = RunWithFault({.argv = {python, "-c", "bytearray(200 << 20)"}, .memoryLimitKb = 100000});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("MemoryError"), std::string::npos) << r.err;
  r = RunWithFault({.argv = {python, "-c", "bytearray(1 << 20)"}, .memoryLimitKb = 100000});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(FaultKit, KillAtVisibleState) {
  TempDir dir;
  std::string ready = dir.File("ready");
  FaultRun run{.argv = {OnPath("python3"), "-c",
                        "import sys, time\nopen(sys.argv[1], 'w').close()\ntime.sleep(600)", ready}};
  run.killWhen = [&] { return ::access(ready.c_str(), F_OK) == 0; };
  FaultResult r = RunWithFault(run);
  EXPECT_TRUE(r.killed);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.exitCode, -1);
}

} // namespace
} // namespace nntest
