// The programs' output under the faults a user meets: a file system that
// fills up during an export, standard output at /dev/full (a lowered
// memory limit: memory_limits_test.cpp). Each either does its whole job or
// says it did not: a non-zero exit, a line on standard error, and no file
// of the run left behind (a half-made export never passes for one).
#include "support/datadir.h"
#include "support/fault_kit.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace nntest {
namespace {

// One export of the table: rtexport's format and options.
struct ExportCase {
  const char* format;
  const char* options;
};

const ExportCase kExports[] = {
    {"html", ""}, {"html", "Capsule=No"}, {"mht", ""}, {"eml", ""},
    {"eml", "Capsule=No"}, {"json", ""}, {"csv", ""}, {"epub", ""},
};

std::string CaseName(const ExportCase& e) { return std::string(e.format) + (e.options[0] ? " " : "") + e.options; }

class WriteFaultsTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    if (!HavePython()) GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(Ndb({"create", "m.nsf"}).exitCode, 0);
    ASSERT_EQ(Ndb({"import", "m.nsf", std::string(NN_SOURCE_DIR) + "/demo/memos.json"}).exitCode, 0);
    // The demo's form whose body is the field Body: the exports render each memo through it.
    ASSERT_EQ(RunProgram({"python3", std::string(NN_SOURCE_DIR) + "/demo/page_form.py", DataDir()}, DataDir()).status, 0);
    ASSERT_EQ(Ndb({"import", "m.nsf", DataFile("page-form.json")}).exitCode, 0);
  }

  FaultResult Ndb(std::vector<std::string> args, bool stdoutFull = false) {
    args.insert(args.begin(), NN_NDB);
    return RunWithFault({.argv = args, .workDir = DataDir(), .stdoutFull = stdoutFull});
  }

  std::vector<std::string> ExportArgs(const ExportCase& e, const std::string& out) const {
    return {NN_RTEXPORT, "m.nsf", "--formula", "SELECT @All", "--to", e.format, out,
            "--options", std::string("Title=Subject ") + e.options};
  }

};

// A file system without room, or one that fills up in the middle of the
// export: the run fails with rtexport's line, and nothing of it stays (no
// empty or cut file, no picture or contents document of the documents
// that did fit). (The ePub export removed its book already.)
TEST_F(WriteFaultsTest, ExportToFullFileSystemFailsAndLeavesNothing) {
  const std::string out = DataFile("out");
  for (const std::size_t room : {std::size_t(0), std::size_t(8192)}) {
    for (const ExportCase& e : kExports) {
      if (std::string(e.format) == "epub") continue;
      SCOPED_TRACE(CaseName(e) + ", room " + std::to_string(room));
      FaultMount full = FaultMount::SmallFileSystem(out, room);
      NN_SKIP_UNLESS_MOUNTED(full);
      const std::string target = out + "/c." + e.format;
      FaultResult r = RunWithFault({.argv = ExportArgs(e, target), .workDir = DataDir()});
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find(std::string("rtexport: the ") + e.format + " export to " + target + " failed"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(FilesLeft(out), std::vector<std::string>{});
    }
  }
  // A single item's exports to a file (rtdump): the file is not left empty.
  const std::pair<const char*, const char*> modes[] = {{"--html-file", "html"}, {"--epub", "epub"}, {"--export", "cd"}};
  for (const auto& [mode, extension] : modes) {
    SCOPED_TRACE(mode);
    FaultMount full = FaultMount::SmallFileSystem(out, 0);
    NN_SKIP_UNLESS_MOUNTED(full);
    const std::string target = out + "/item." + extension;
    FaultResult r = RunWithFault({.argv = {NN_RTDUMP, mode, target, "m.nsf", "0x10", "Body"}, .workDir = DataDir()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("rtdump: "), std::string::npos) << r.err;
    EXPECT_EQ(FilesLeft(out), std::vector<std::string>{});
  }
}

// The list of a collection on a full file system: the run fails with its
// line, and no cut list stays to read as a shorter, whole one.
TEST_F(WriteFaultsTest, ListToFullFileSystemFailsAndLeavesNoCutList) {
  const std::string out = DataFile("out");
  FaultMount full = FaultMount::SmallFileSystem(out, 0);
  NN_SKIP_UNLESS_MOUNTED(full);
  const std::string target = out + "/c.txt";
  FaultResult r = RunWithFault({.argv = {NN_RTEXPORT, "m.nsf", "--formula", "SELECT @All", "--to", "list", target},
                                .workDir = DataDir()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("rtexport: cannot write " + target), std::string::npos) << r.err;
  EXPECT_EQ(FilesLeft(out), std::vector<std::string>{});
}

// A failed export takes away what it made and nothing else. Another
// program saves a file in the export's folder while the run goes on (once
// the run has made its output file and waits to open its log, a FIFO the
// test opens then), the run fails on the full disk: that file stays, and of
// the run's own files and folders nothing does. The same with an output
// name without a folder, where the folder is the current one.
TEST_F(WriteFaultsTest, FailedExportRemovesOnlyWhatItMade) {
  const std::string out = DataFile("out");
  for (const bool bare : {false, true}) {
    SCOPED_TRACE(bare ? "a bare output name" : "the folder named");
    FaultMount full = FaultMount::SmallFileSystem(out, 0);
    NN_SKIP_UNLESS_MOUNTED(full);
    ASSERT_EQ(::mkfifo((out + "/c.log").c_str(), 0600), 0);
    const std::string other = out + "/other.txt";
    int log = -1;
    auto otherProgram = [&] {
      if (log < 0 && std::filesystem::exists(out + "/c.json")) {
        WriteTextFile(other, "");
        log = ::open((out + "/c.log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      }
      char drained[4096];
      while (log >= 0 && ::read(log, drained, sizeof drained) > 0) {
      }
    };
    std::vector<std::string> argv = ExportArgs({"json", "Logging=All"}, bare ? "c.json" : out + "/c.json");
    FaultResult r = RunWithFault({.argv = argv, .workDir = bare ? out : DataDir(), .whileRunning = otherProgram});
    if (log >= 0) ::close(log);
    ASSERT_GE(log, 0) << "the run made no output file: " << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("its partial output was removed"), std::string::npos) << r.err;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(out)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"c.log", "other.txt"}));
  }
}

// An output in a folder that is not there (or is a file): every export,
// and the list, says so in one line naming the folder, exits 1 and makes
// nothing, neither the folder nor a file beside it.
TEST_F(WriteFaultsTest, ExportIntoAMissingFolderSaysSoOnce) {
  WriteTextFile(DataFile("plain"), "a file, not a folder");
  std::vector<ExportCase> cases(std::begin(kExports), std::end(kExports));
  cases.push_back({"list", ""});
  for (const ExportCase& e : cases) {
    const struct {
      std::string folder;
      std::string why;
    } places[] = {
        {DataFile("nowhere"), "the folder " + DataFile("nowhere") + " does not exist"},
        {DataFile("nowhere/deeper"), "the folder " + DataFile("nowhere/deeper") + " does not exist"},
        {DataFile("plain"), DataFile("plain") + " is not a folder"},
    };
    for (const auto& place : places) {
      SCOPED_TRACE(CaseName(e) + " into " + place.folder);
      const std::string target = place.folder + "/x." + e.format;
      FaultResult r = RunWithFault({.argv = ExportArgs(e, target), .workDir = DataDir()});
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_EQ(r.err, "rtexport: cannot write " + target + ": " + place.why + "\n");
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(DataFile("nowhere")));
  EXPECT_EQ(ReadTextFile(DataFile("plain")), "a file, not a folder");
}

// Standard output at /dev/full: every program that prints its result says
// it could not and exits 1, in every mode.
TEST_F(WriteFaultsTest, FullStandardOutputFailsEveryPrintingProgram) {
  WriteTextFile(DataFile("page.html"), "<p>A paragraph<p>and another");
  struct Case {
    const char* name;
    std::vector<std::string> argv;
  };
  const std::string all = "SELECT @All";
  const std::vector<Case> cases = {
      {"ndb", {NN_NDB, "export", "m.nsf"}},
      {"ndb", {NN_NDB, "dump", "m.nsf"}},
      {"ndb", {NN_NDB, "--help"}},
      {"rtdump", {NN_RTDUMP, "m.nsf", "0x4", "Body"}},
      {"rtdump", {NN_RTDUMP, "--check", "m.nsf", "0x4", "Body"}},
      {"rtdump", {NN_RTDUMP, "--html", "m.nsf", "0x4", "Body"}},
      {"rtdump", {NN_RTDUMP, "--xhtml", "m.nsf", "0x4", "Body"}},
      {"rtdump", {NN_RTDUMP, "--mime", "m.nsf", "0x4", "Body"}},
      {"rtdump", {NN_RTDUMP, "--journal", "m.nsf", "0x4", "Body"}},
      {"rtexport", {NN_RTEXPORT, "m.nsf", "--formula", all, "--to", "list", "-"}},
      {"rtexport", {NN_RTEXPORT, "m.nsf", "--formula", all, "--to", "json", "-"}},
      {"rtexport", {NN_RTEXPORT, "m.nsf", "--formula", all, "--to", "csv", "-"}},
      {"rtexport", {NN_RTEXPORT, "m.nsf", "--formula", all, "--to", "html", "-"}},
      {"htmlclean", {NN_HTMLCLEAN, DataFile("page.html")}},
      {"nrouter", {NN_NROUTER, "status"}},
      {"nZKJrnProc64", {NZK_JRNPROC, "-?"}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.argv) line += a + " ";
    SCOPED_TRACE(line);
    // The same command to a sound standard output prints its result.
    FaultResult sound = RunWithFault({.argv = c.argv, .workDir = DataDir()});
    ASSERT_EQ(sound.exitCode, 0) << sound.err;
    ASSERT_FALSE(sound.out.empty());
    FaultResult r = RunWithFault({.argv = c.argv, .workDir = DataDir(), .stdoutFull = true});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(std::string(c.name) + ": cannot write standard output"), std::string::npos) << r.err;
  }
}

} // namespace
} // namespace nntest
