// The program nZKJrnProc64 as a real server task: signals with
// ZELKSignalHandling 2 (SIGTERM and SIGINT still stop it through the
// host, a fault signal ends it), and a console quit.
#include "addin_fixture.h"

#include "processor/id_text.h"
#include "support/background_program.h"
#include "support/sanitizer.h"

#include <signal.h>

#include <filesystem>
#include <sstream>

namespace {

using addintest::AddInTest;

class ProgramTest : public AddInTest {
 protected:
  void TearDown() override {
    std::vector<nn::TaskEntry> tasks;
    nn::ListTasks(&tasks);
    for (const nn::TaskEntry& t : tasks) ::kill(static_cast<pid_t>(t.pid), SIGKILL);
    AddInTest::TearDown();
  }
  bool Start(nntest::BackgroundProgram* p, const std::vector<std::string>& args) {
    std::vector<std::string> all = {NZK_JRNPROC};
    all.insert(all.end(), args.begin(), args.end());
    return p->Start(all, DataFile("task.out"), {"NN_CLOCK_SCALE=50"});
  }
  // Waits until the task is listed with its ready status line.
  bool Ready(pid_t pid) {
    return nntest::WaitUntil(
        [&] {
          std::vector<nn::TaskEntry> tasks;
          nn::ListTasks(&tasks);
          for (const nn::TaskEntry& t : tasks) {
            if (static_cast<pid_t>(t.pid) != pid) continue;
            for (const nn::TaskStatusLine& line : t.lines) {
              if (line.name == "Plenthorn" && line.text == "ZKJrnProc: Ready.") return true;
            }
          }
          return false;
        },
        20000);
  }
  std::string LastLogFileLine() {
    std::istringstream in(nntest::ReadTextFile(DataFile("log.txt")));
    std::string line, last;
    while (std::getline(in, line)) last = line;
    std::size_t gap = last.find("  ");
    return gap == std::string::npos ? last : last.substr(gap + 2);
  }
};

// Runs with the message processor: exports and forwarding.
// Runs the program to its end; standard output is kept.
nntest::ProgramResult RunAddIn(const std::string& dataDir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {NZK_JRNPROC};
  all.insert(all.end(), args.begin(), args.end());
  return nntest::RunProgram(all, dataDir);
}

// What Python's email package makes of .eml files ("eml") or of an mbox
// file ("mbox"): messages read, defects found, body lines quoted ">From ".
constexpr const char* kMailCheck = R"PY(
import email, email.policy, mailbox, sys
kind, paths = sys.argv[1], sys.argv[2:]
if kind == "mbox":
    messages = [m for m in mailbox.mbox(paths[0], factory=None)]
    messages = [email.message_from_bytes(m.as_bytes(), policy=email.policy.default) for m in messages]
else:
    messages = [email.message_from_bytes(open(p, "rb").read(), policy=email.policy.default) for p in paths]
defects = sum(len(m.defects) + sum(len(p.defects) for p in m.walk()) for m in messages)
quoted = sum(1 for m in messages for p in m.walk() if not p.is_multipart() and ">From " in p.get_content())
print(len(messages), defects, quoted)
)PY";

class RenderingProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    addintest::MakeMailFile(DataDir(), "mail/jdoe.nsf", addintest::IssueMemos());
  }
  struct MailFound {
    int messages = -1, defects = -1, quoted = -1;
  };
  MailFound MailCheck(const std::string& kind, const std::vector<std::string>& paths) {
    std::vector<std::string> argv = {"python3", "-c", kMailCheck, kind};
    argv.insert(argv.end(), paths.begin(), paths.end());
    nntest::ProgramResult r = nntest::RunProgram(argv, DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    MailFound found;
    std::istringstream(r.out) >> found.messages >> found.defects >> found.quoted;
    return found;
  }
};

TEST_F(RenderingProgramTest, ExportOneEmlPerMessage) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no python3";
  const std::string out = DataFile("OUT");
  nntest::ProgramResult r = RunAddIn(DataDir(), {"-scope:all", "-fmt:eml", "-dir:" + out, "-export", "mail/jdoe.nsf"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    if (entry.path().extension() == ".eml") files.push_back(entry.path().string());
  }
  EXPECT_EQ(files.size(), 21u);
  EXPECT_TRUE(std::filesystem::exists(out + "/" + addintest::MemoUnid(7) + ".eml"));
  MailFound found = MailCheck("eml", files);
  EXPECT_EQ(found.messages, 21);
  EXPECT_EQ(found.defects, 0);
  EXPECT_EQ(nntest::ReadTextFile(out + "/jdoe.log"), "");
  const std::string log = nntest::ReadTextFile(DataFile("log.txt"));
  EXPECT_NE(log.find("ZKJrnProc: DB 'mail/jdoe.nsf': Of 4 skipped, 1 was a draft, 2 were calendar items, 1 was a "
                     "Sametime item"),
            std::string::npos)
      << log;
  EXPECT_EQ(GetIni("STSampleUNID"), addintest::MemoUnid(5));
}

TEST_F(RenderingProgramTest, ExportMboxToAFileAndToStandardOutput) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no python3";
  const std::string out = DataFile("OUT");
  nntest::ProgramResult r = RunAddIn(DataDir(), {"-scope:all", "-dir:" + out, "-export", "mail/jdoe.nsf"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Every rich-text memo that is not skipped is in the stream, the body
  // line that starts "From " quoted. (The MIME memo is the processor's to
  // write: it is not counted here.)
  const std::string mbox = nntest::ReadTextFile(out + "/jdoe.mbox");
  MailFound found = MailCheck("mbox", {out + "/jdoe.mbox"});
  EXPECT_GE(found.messages, 20) << mbox;
  EXPECT_EQ(found.defects, 0);
  EXPECT_EQ(found.quoted, 1);
  for (int n = 6; n <= 25; ++n) EXPECT_NE(mbox.find("Subject: Memo " + std::to_string(n) + "\n"), std::string::npos) << n;

  r = RunAddIn(DataDir(), {"-scope:all", "-export", "mail/jdoe.nsf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("ZKJrnProc:"), std::string::npos) << "log lines in the stream";
  EXPECT_EQ(r.out.find("Plenthorn JrnProc:"), std::string::npos) << "log lines in the stream";
  nntest::WriteTextFile(DataFile("stdout.mbox"), r.out);
  MailFound fromStdout = MailCheck("mbox", {DataFile("stdout.mbox")});
  EXPECT_EQ(fromStdout.messages, found.messages);
  EXPECT_EQ(fromStdout.defects, 0);
  EXPECT_EQ(fromStdout.quoted, 1);
  // The log file keeps every line.
  EXPECT_NE(nntest::ReadTextFile(DataFile("log.txt")).find("ZKJrnProc: Program started"), std::string::npos);
}

// A forward run sends at most its limit: 10 documents seen, the MIME memo
// among them.
TEST_F(RenderingProgramTest, ForwardSendsAtMostItsLimit) {
  ASSERT_EQ(NSFDbCreate("mail.box", DBCLASS_NOTEFILE, FALSE), NOERROR);
  nntest::ProgramResult r = RunAddIn(DataDir(), {"-scope:all", "-sendto:x@example.com", "-forward", "mail/jdoe.nsf"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = nntest::ReadTextFile(DataFile("log.txt"));
  EXPECT_NE(log.find("ZKJrnProc: -forward limited to 10 emails unless -max parameter is added"), std::string::npos);
  // Ten documents seen; what reaches the mail box is the processor's.
  EXPECT_NE(log.find("ZKJrnProc: DB 'mail/jdoe.nsf'. 10 documents processed in "), std::string::npos) << log;
}


TEST_F(ProgramTest, StopSignalsAndConsoleQuitEndTheTaskWithItsShutdownLine) {
  SetIni("ZELKSignalHandling", "2");
  for (const char* how : {"SIGTERM", "SIGINT", "quit"}) {
    nntest::BackgroundProgram task;
    ASSERT_TRUE(Start(&task, {}));
    ASSERT_TRUE(Ready(task.pid())) << how;
    if (std::string(how) == "quit") {
      DWORD told = 0;
      ASSERT_EQ(nn::TellTasks("nZKJrnProc64", "quit", &told), NOERROR);
    } else {
      task.Signal(std::string(how) == "SIGTERM" ? SIGTERM : SIGINT);
    }
    ASSERT_TRUE(task.Wait(20000)) << how;
    EXPECT_EQ(task.exitCode(), 0) << how;
    EXPECT_EQ(LastLogFileLine(), "ZKJrnProc: Shutdown") << how;
  }
}

// An export without "-dir:" owns standard output: no log line reaches it,
// from the first one on; log.txt keeps them all.
TEST_F(ProgramTest, ExportToStandardOutputKeepsLogLinesOut) {
  addintest::MakeMailFile(DataDir(), "mail/jdoe.nsf", addintest::PlainMemos(2));
  nntest::ProgramResult r = nntest::RunProgram({NZK_JRNPROC, "-scope:all", "-export", "mail/jdoe.nsf"}, DataDir());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("JrnProc:"), std::string::npos) << r.out;
  const std::string log = nntest::ReadTextFile(DataFile("log.txt"));
  EXPECT_NE(log.find("ZKJrnProc: Program started"), std::string::npos) << log;
  EXPECT_EQ(LastLogFileLine(), "ZKJrnProc: Shutdown after mail/jdoe.nsf completed");
}

using nntest::kSanitized;

// The fault is passed on to the previous action: the default one ends the
// task by the signal; in a sanitizer build the sanitizer's handler is the
// previous action, which reports and exits with a failure status.
TEST_F(ProgramTest, FaultSignalEndsTheTask) {
  SetIni("ZELKSignalHandling", "2");
  nntest::BackgroundProgram task;
  ASSERT_TRUE(Start(&task, {}));
  ASSERT_TRUE(Ready(task.pid()));
  task.Signal(SIGSEGV);
  ASSERT_TRUE(task.Wait(20000));
  if (kSanitized) {
    EXPECT_TRUE(task.termSignal() != 0 || task.exitCode() != 0);
  } else {
    EXPECT_EQ(task.termSignal(), SIGSEGV);
  }
  EXPECT_NE(LastLogFileLine(), "ZKJrnProc: Shutdown");
}

} // namespace
