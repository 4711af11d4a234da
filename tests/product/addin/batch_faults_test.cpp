// The add-in's batch runs under the faults a server meets: a full disk, a
// read-only folder, a stop signal and a kill in the middle of a run. Each
// row runs the real program and asserts its exit status, the line it
// logged, what it left on disk (read back with Python's email and mailbox
// modules, or from the databases) and that every document or copy exists
// once: nothing half-made, nothing counted as done that was not.
#include "addin_fixture.h"

#include "support/fault_kit.h"
#include "support/note_ids.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using nntest::FaultMount;
using nntest::FaultResult;
using nntest::FaultRun;

constexpr int kMemos = 40;

// What Python's email package reads in an mbox file ("mbox") or in .eml
// files ("eml"): one line per message, "<defects> <subject>".
constexpr const char* kMailRead = R"PY(
import email, email.policy, mailbox, sys
kind, paths = sys.argv[1], sys.argv[2:]
if kind == "mbox":
    raw = [m.as_bytes() for m in mailbox.mbox(paths[0], factory=None)]
else:
    raw = [open(p, "rb").read() for p in paths]
for data in raw:
    m = email.message_from_bytes(data, policy=email.policy.default)
    defects = len(m.defects) + sum(len(p.defects) for p in m.walk())
    words = "".join(p.get_content() for p in m.walk() if p.get_content_maintype() == "text")
    print(defects, "whole" if words.count("Hello from the office.") == 1 else "cut", m["Subject"])
)PY";

class BatchFaultsTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    std::vector<addintest::Memo> memos = addintest::PlainMemos(kMemos);
    for (addintest::Memo& m : memos) {
      // Room for a few messages only on the small file systems.
      m.lines = {"Hello from the office.", std::string(1500, 'x'), std::string(1500, 'y')};
    }
    addintest::MakeMailFile(DataDir(), "mail/jdoe.nsf", memos);
  }

  FaultResult Run(std::vector<std::string> args, std::function<bool()> killWhen = {}, int signal = SIGKILL,
                  std::function<void()> whileRunning = {}) {
    args.insert(args.begin(), NZK_JRNPROC);
    FaultRun run{.argv = args, .workDir = DataDir()};
    run.killWhen = std::move(killWhen);
    run.killSignal = signal;
    run.whileRunning = std::move(whileRunning);
    return nntest::RunWithFault(run);
  }
  std::string LogText() { return nntest::ReadTextFile(DataFile("log.txt")); }

  // "<defects> <whole|cut> <subject>" of each message Python reads.
  std::vector<std::string> MailRead(const std::string& kind, const std::vector<std::string>& paths) {
    std::vector<std::string> argv = {"python3", "-c", kMailRead, kind};
    argv.insert(argv.end(), paths.begin(), paths.end());
    nntest::ProgramResult r = nntest::RunProgram(argv, DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  static std::vector<std::string> Whole(const std::vector<int>& numbers) {
    std::vector<std::string> lines;
    for (int n : numbers) lines.push_back("0 whole Memo " + std::to_string(n));
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  static std::vector<std::string> EmlFiles(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      if (e.path().extension() == ".eml") files.push_back(e.path().string());
    }
    return files;
  }
  // N of the line "Stopped on request after N documents", or -1.
  int StoppedAfter(const std::string& log) {
    const std::string head = "ZKJrnProc: Stopped on request after ";
    const std::size_t at = log.find(head);
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + head.size());
  }
};

// An export into a file system that fills up: the mbox run ends at the
// first message that does not fit and removes the file; the .eml run
// counts each message that did not fit, and every file it leaves is a
// whole message. Both fail the task with a line naming the file.
TEST_F(BatchFaultsTest, ExportIntoAFullFileSystem) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no python3";
  const std::string out = DataFile("OUT");
  FaultMount full = FaultMount::SmallFileSystem(out, 16384);
  NN_SKIP_UNLESS_MOUNTED(full);

  FaultResult r = Run({"-scope:all", "-dir:" + out, "-export", "mail/jdoe.nsf"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(LogText().find("ZKJrnProc: Could not write the export to '" + out +
                           "/jdoe.mbox' (No space left on device); the run ends and the file is removed"),
            std::string::npos)
      << LogText();
  EXPECT_EQ(nntest::FilesLeft(out), std::vector<std::string>{});

  std::filesystem::remove(DataFile("log.txt"));
  r = Run({"-scope:all", "-fmt:eml", "-dir:" + out, "-export", "mail/jdoe.nsf"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string log = LogText();
  EXPECT_NE(log.find("(No space left on device); it was removed"), std::string::npos) << log;
  const std::vector<std::string> files = EmlFiles(out);
  ASSERT_FALSE(files.empty()) << "the file system held no message at all";
  ASSERT_LT(files.size(), static_cast<std::size_t>(kMemos));
  const std::vector<std::string> read = MailRead("eml", files);
  EXPECT_EQ(read.size(), files.size());
  for (const std::string& line : read) EXPECT_EQ(line.rfind("0 whole Memo ", 0), 0u) << line;
  const std::string errors = "were errors";
  EXPECT_NE(log.find(", " + std::to_string(kMemos - files.size()) + " " + errors), std::string::npos) << log;
}

// An export into a read-only folder writes nothing and says so: the mbox
// stream cannot be opened (the task refuses to start the run), no .eml
// file can be made (each message is an error).
TEST_F(BatchFaultsTest, ExportIntoAReadOnlyFolder) {
  const std::string out = DataFile("OUT");
  std::filesystem::create_directories(out);
  FaultMount readOnly = FaultMount::ReadOnly(out);
  NN_SKIP_UNLESS_MOUNTED(readOnly);

  FaultResult r = Run({"-scope:all", "-dir:" + out, "-export", "mail/jdoe.nsf"});
  EXPECT_NE(r.exitCode, 0) << r.err;
  EXPECT_NE(LogText().find("ZKJrnProc: Pipeline output failed with " + out + "/jdoe.mbox\n"), std::string::npos)
      << LogText();

  r = Run({"-scope:all", "-fmt:eml", "-dir:" + out, "-export", "mail/jdoe.nsf"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string log = LogText();
  EXPECT_NE(log.find("(Read-only file system); email not exported"), std::string::npos) << log;
  EXPECT_NE(log.find(", " + std::to_string(kMemos) + " were errors"), std::string::npos) << log;
  EXPECT_EQ(nntest::FilesLeft(out), std::vector<std::string>{});
}

// A stop signal in the middle of an export ends the run at the next
// document: the task says how far it got and fails; the mbox holds just
// the messages done, each whole.
TEST_F(BatchFaultsTest, StopSignalDuringAnExport) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no python3";
  const std::string out = DataFile("OUT");
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove(DataFile("log.txt"));
    FaultResult r = Run({"-scope:view", "($All)", "-r1", "-dir:" + out, "-export", "mail/jdoe.nsf"},
                        [&] { return LogText().find("Loaded 3 documents from") != std::string::npos; }, signal);
    ASSERT_TRUE(r.killed);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string log = LogText();
    const int done = StoppedAfter(log);
    ASSERT_GE(done, 3) << log;
    ASSERT_LT(done, kMemos) << log;
    EXPECT_NE(log.find("ZKJrnProc: Shutdown before mail/jdoe.nsf completed\n"), std::string::npos) << log;
    std::vector<int> numbers;
    for (int n = 1; n <= done; ++n) numbers.push_back(n);
    EXPECT_EQ(MailRead("mbox", {out + "/jdoe.mbox"}), Whole(numbers));
  }
}

// An archive into a target that fills up counts each copy that did not
// fit as an error and fails; once there is room again the same command
// copies the rest, and every document is in the archive once.
TEST_F(BatchFaultsTest, ArchiveIntoAFullTargetThenAgain) {
  const std::string folder = DataFile("ARC");
  FaultMount small = FaultMount::SmallFileSystem(folder, 8 << 20);
  NN_SKIP_UNLESS_MOUNTED(small);
  const std::string target = folder + "/arc.nsf";
  ASSERT_EQ(NSFDbCreate(target.c_str(), DBCLASS_NOTEFILE, FALSE), NOERROR);
  // Room for a few copies, held by a file the test removes again.
  const long long keep = 192 * 1024;
  {
    std::ofstream filler(folder + "/filler", std::ios::binary);
    filler << std::string(static_cast<std::size_t>(std::max(0LL, small.FreeBytes() - keep)), '\0');
  }
  const std::vector<std::string> args = {"-scope:all", "-targetdb:" + target, "-archive", "mail/jdoe.nsf"};
  FaultResult r = Run(args);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::map<std::string, int> sources = addintest::ArchivedSources(target);
  ASSERT_GT(sources.size(), 0u) << "no room for one copy";
  ASSERT_LT(sources.size(), static_cast<std::size_t>(kMemos)) << "the target never filled up";
  for (const auto& [unid, count] : sources) EXPECT_EQ(count, 1) << unid;
  EXPECT_NE(LogText().find(", " + std::to_string(kMemos - sources.size()) + " were errors"), std::string::npos)
      << LogText();

  std::filesystem::remove(folder + "/filler");
  std::filesystem::remove(DataFile("log.txt"));
  r = Run(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(LogText().find(", " + std::to_string(sources.size()) + " were archived before"), std::string::npos)
      << LogText();
  EXPECT_EQ(addintest::ArchivedSources(target), addintest::EachMemoOnce(kMemos));
}

// An archive killed in the middle (kill -9, or stopped by SIGTERM) goes
// on where it ended when the same command runs again; a run after a
// whole one copies nothing.
TEST_F(BatchFaultsTest, ArchiveKilledThenRunAgain) {
  // The kill comes while the add-in waits between two copies for the lock
  // it takes around each message, which the test holds by then. A task
  // stopped by SIGTERM gets the lock back once the signal is sent, so that
  // it can see the stop; without the lock held, the whole run may be over
  // before the signal.
  SetIni("ZELKLockAddin", "1");
  SetIni("ZELKSemaphoreWait", "600");
  DHANDLE lock = NULLHANDLE;
  ASSERT_EQ(OSNamedMutexOpen("Plenthorn JrnProc", &lock, nullptr), NOERROR);
  struct Row {
    int signal;
    std::vector<std::string> scope;
  };
  for (const Row& row : {Row{SIGKILL, {"-scope:all"}}, Row{SIGTERM, {"-scope:view", "($All)", "-r1"}}}) {
    SCOPED_TRACE(row.signal);
    std::filesystem::remove(DataFile("arc.nsf"));
    std::filesystem::remove(DataFile("log.txt"));
    ASSERT_EQ(NSFDbCreate("arc.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
    std::vector<std::string> args = row.scope;
    args.insert(args.end(), {"-targetdb:arc.nsf", "-archive", "mail/jdoe.nsf"});
    bool held = false;
    bool signalled = false;
    FaultResult r = Run(
        args,
        [&] {
          if (nntest::NoteIds("arc.nsf").size() < 3) return false;
          held = OSNamedMutexWait(lock, 60000) == OS_WAIT_ACQUIRED;
          signalled = held;
          return held;
        },
        row.signal,
        [&] {
          if (!signalled || row.signal != SIGTERM || !held) return;
          EXPECT_EQ(OSNamedMutexRelease(lock), NOERROR);
          held = false;
        });
    if (held) {
      EXPECT_EQ(OSNamedMutexRelease(lock), NOERROR);
    }
    ASSERT_TRUE(r.killed);
    if (row.signal == SIGKILL) {
      EXPECT_EQ(r.signal, SIGKILL);
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.err;
    }
    const std::map<std::string, int> first = addintest::ArchivedSources("arc.nsf");
    ASSERT_GE(first.size(), 3u);
    ASSERT_LT(first.size(), static_cast<std::size_t>(kMemos)) << "the run ended before the signal";
    for (const auto& [unid, count] : first) EXPECT_EQ(count, 1) << unid;

    r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(addintest::ArchivedSources("arc.nsf"), addintest::EachMemoOnce(kMemos));
    r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(addintest::ArchivedSources("arc.nsf"), addintest::EachMemoOnce(kMemos));
  }
  OSNamedMutexClose(lock);
}

// A convert of a read-only mail file saves nothing: each document is an
// error, the task fails, and the mail file is as it was.
TEST_F(BatchFaultsTest, ConvertOfAReadOnlyMailFile) {
  {
    FaultMount readOnly = FaultMount::ReadOnly(DataFile("mail/jdoe.nsf"));
    NN_SKIP_UNLESS_MOUNTED(readOnly);
    FaultResult r = Run({"-scope:all", "-convert", "mail/jdoe.nsf"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(LogText().find("Of " + std::to_string(kMemos) + " skipped, " + std::to_string(kMemos) + " were errors"),
              std::string::npos)
        << LogText();
  }
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail/jdoe.nsf", &db), NOERROR);
  const std::vector<NOTEID> ids = nntest::NoteIds(db);
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kMemos));
  for (NOTEID id : ids) {
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    EXPECT_FALSE(NSFItemIsPresent(note, "$NoteHasNativeMIME", MAXWORD)) << id;
    NSFNoteClose(note);
  }
  NSFDbClose(db);
}

} // namespace
