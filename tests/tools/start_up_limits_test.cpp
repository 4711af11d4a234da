// The start of every program under a lowered memory limit (`ulimit -v`, set
// in the child only): from the lowest limit at which it loads, found by
// search on the machine at hand (support/memory_search.h), to 4 MB above
// it in 100 KB steps. At each limit the program either does its job or
// exits 1 with its out-of-memory line; it never ends on a signal.
#include "support/datadir.h"
#include "support/fault_kit.h"
#include "support/memory_search.h"
#include "support/run_program.h"
#include "support/sanitizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nntest {
namespace {

// The start of every program: from the lowest limit at which it loads to
// 4 MB above it in 100 KB steps, its usage and a small job of each, on the
// demo's memos. The start-up is where the stack, the runtime's pools and
// the platform first take their room.
struct StartUp {
  const char* name;
  std::vector<std::string> args;  // "@" + name: a file of the data directory
};

void PrintTo(const StartUp& program, std::ostream* os) { *os << program.name; }

std::vector<StartUp> StartUps() {
  return {
      {"rtdump --help", {NN_RTDUMP, "--help"}},
      {"rtdump", {NN_RTDUMP, "demo.nsf", "0x4", "Body"}},
      {"rtexport --help", {NN_RTEXPORT, "--help"}},
      {"rtexport list", {NN_RTEXPORT, "demo.nsf", "--formula", "SELECT @All", "--to", "list", "-"}},
      {"rtimport --help", {NN_RTIMPORT, "--help"}},
      {"rtimport", {NN_RTIMPORT, "@small.html", "@out/small.cd"}},
      {"rtedit --help", {NN_RTEDIT, "--help"}},
      {"rtedit --dry-run", {NN_RTEDIT, "--dry-run", "demo.nsf", "0x4", "Body", "AppendText:X"}},
      {"rtdesign --help", {NN_RTDESIGN, "--help"}},
      {"htmlclean --help", {NN_HTMLCLEAN, "--help"}},
      {"htmlclean", {NN_HTMLCLEAN, "@small.html"}},
      {"ndb --help", {NN_NDB, "--help"}},
      {"ndb dump", {NN_NDB, "dump", "demo.nsf"}},
      {"nrouter --help", {NN_NROUTER, "--help"}},
      {"nrouter status", {NN_NROUTER, "status"}},
      {"compose_memo --help", {NN_COMPOSE_MEMO, "--help"}},
      {"add-in -?", {NZK_JRNPROC, "-?"}},
      {"add-in -export", {NZK_JRNPROC, "-scope:all", "-fmt:eml", "-dir:@out", "-export", "demo.nsf"}},
  };
}

class StartUpTest : public ::testing::TestWithParam<StartUp> {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    WriteTextFile(dir_->File("notes.ini"), "[Notes]\nDirectory=" + dir_->path() + "\n");
    WriteTextFile(dir_->File("small.html"), "<html><body><h1>A page</h1><p>Some <b>bold</b> text.</p></body></html>\n");
    const std::string memos = std::string(NN_SOURCE_DIR) + "/demo/memos.json";
    const FaultRun create{.argv = {NN_NDB, "create", "demo.nsf"}, .env = {"NOTESINI=" + dir_->File("notes.ini")},
                          .workDir = dir_->path()};
    ASSERT_EQ(RunWithFault(create).exitCode, 0);
    FaultRun import = create;
    import.argv = {NN_NDB, "import", "demo.nsf", memos};
    ASSERT_EQ(RunWithFault(import).exitCode, 0);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "the address sanitizer reserves more address space than any limit of the table";
  }

  static std::unique_ptr<TempDir> dir_;
};

std::unique_ptr<TempDir> StartUpTest::dir_;

std::string StartUpName(const ::testing::TestParamInfo<StartUp>& info) { return RowName(info.param.name); }

TEST_P(StartUpTest, NoSignalFromTheLowestLimitThatLoads) {
  const StartUp& program = GetParam();
  const std::string dir = dir_->path();
  MemoryRoad road;
  road.name = program.name;
  road.argv = ResolvedIn(dir, program.args);
  road.env = {"NOTESINI=" + dir + "/notes.ini"};
  road.workDir = dir;
  const bool addIn = program.args.front() == std::string(NZK_JRNPROC);
  // The add-in's standard output is its log, with the time of each line.
  road.stdoutIsResult = !addIn;
  road.reset = [dir] {
    std::filesystem::remove_all(dir + "/out");
    std::filesystem::create_directories(dir + "/out");
    std::filesystem::remove(dir + "/log.txt");
  };
  road.result = [dir] { return FolderBytes(dir + "/out"); };
  road.checkFailed = [dir](const std::string& whole) {
    for (const std::string& name : FileNames(dir + "/out")) {
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) continue;
      EXPECT_NE(whole.find(FileBytes(dir + "/out", name)), std::string::npos) << name << " is left half made";
    }
  };
  const MemoryEdges edges = CheckStartUp(road);
  std::printf("%s: loads from %zu KB\n", program.name, edges.loads);
}

INSTANTIATE_TEST_SUITE_P(Programs, StartUpTest, ::testing::ValuesIn(StartUps()), StartUpName);

// The wrapper's last defences, driven by its test switch in every program:
// an allocation that fails while an exception unwinds through a removal
// of half-made output that needs heap (the heap reserve gives it room),
// and one that fails in a frame that may not throw (the terminate handler
// ends the run). Either way the out-of-memory line and exit 1, no signal,
// and the half-made output removed.
TEST(StartUpWrapperTest, AllocationThatCannotBeCaughtEndsWithTheOutOfMemoryLine) {
  if (kSanitized) GTEST_SKIP() << "the address sanitizer's allocator does not run out as the trial needs";
  TempDir dir;
  WriteTextFile(dir.File("notes.ini"), "[Notes]\nDirectory=" + dir.path() + "\n");
  const char* programs[] = {NN_RTDUMP, NN_RTEXPORT, NN_RTIMPORT, NN_RTEDIT,       NN_RTDESIGN,
                            NN_HTMLCLEAN, NN_NDB,   NN_NROUTER, NN_COMPOSE_MEMO, NZK_JRNPROC};
  for (const char* trial : {"unwinding", "noexcept"}) {
    for (const char* program : programs) {
      SCOPED_TRACE(std::string(trial) + " " + program);
      const FaultResult r =
          RunWithFault({.argv = {program, "--help"},
                        .env = {"NOTESINI=" + dir.File("notes.ini"), std::string("NN_NO_MEMORY_TRIAL=") + trial},
                        .workDir = dir.path()});
      EXPECT_EQ(r.signal, 0) << r.err;
      EXPECT_EQ(r.exitCode, 1) << r.err;
      const std::string name = std::filesystem::path(program).filename().string();
      EXPECT_NE(r.err.find(name + ": out of memory; the run stopped before its end"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(std::filesystem::exists(dir.File("no-memory-trial.part"))) << "the half-made output is left";
      std::filesystem::remove(dir.File("no-memory-trial.part"));
    }
  }
}

} // namespace
} // namespace nntest
