// The program nZKJrnProc64 as a real server task: signals with
// ZELKSignalHandling 2 (SIGTERM and SIGINT still stop it through the
// host, a fault signal ends it), and a console quit.
#include "addin_fixture.h"

#include "processor/id_text.h"
#include "support/background_program.h"
#include "support/sanitizer.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <set>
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
};

// Runs with the message processor: exports and forwarding.
// Runs the program to its end; standard output is kept.
nntest::ProgramResult RunAddIn(const std::string& dataDir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {NZK_JRNPROC};
  all.insert(all.end(), args.begin(), args.end());
  return nntest::RunProgram(all, dataDir);
}

// What Python's email package makes of .eml files ("eml") or of an mbox
// file ("mbox"): messages read, defects found, and the body lines that
// begin ">From " (quoted) and "From " (bare).
constexpr const char* kMailCheck = R"PY(
import email, email.policy, mailbox, sys
kind, paths = sys.argv[1], sys.argv[2:]
if kind == "mbox":
    messages = [m for m in mailbox.mbox(paths[0], factory=None)]
    messages = [email.message_from_bytes(m.as_bytes(), policy=email.policy.default) for m in messages]
else:
    messages = [email.message_from_bytes(open(p, "rb").read(), policy=email.policy.default) for p in paths]
defects = sum(len(m.defects) + sum(len(p.defects) for p in m.walk()) for m in messages)
lines = [l for m in messages for p in m.walk() if not p.is_multipart() for l in p.get_content().splitlines()]
print(len(messages), defects, sum(1 for l in lines if l.startswith(">From ")),
      sum(1 for l in lines if l.startswith("From ")))
)PY";

class RenderingProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    addintest::MakeMailFile(DataDir(), "mail/jdoe.nsf", addintest::IssueMemos());
  }
  struct MailFound {
    int messages = -1, defects = -1, quoted = -1, bare = -1;
  };
  // The documents of a database as `ndb export` writes them.
  std::vector<nlohmann::json> Documents(const std::string& db) {
    nntest::ProgramResult r = nntest::RunProgram({NN_NDB, "export", db}, DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<nlohmann::json> documents;
    if (r.status != 0) return documents;
    const nlohmann::json exported = nlohmann::json::parse(r.out);
    for (const nlohmann::json& note : exported["notes"]) {
      if (note.value("class", 0) == 1) documents.push_back(note);
    }
    return documents;
  }
  // An item of an exported note (null when it has none).
  static nlohmann::json Item(const nlohmann::json& note, const std::string& name) {
    for (const nlohmann::json& item : note["items"]) {
      if (item["name"] == name) return item;
    }
    return nullptr;
  }
  static std::string Subject(const nlohmann::json& note) {
    nlohmann::json item = Item(note, "Subject");
    return item.is_null() ? "" : item["value"].get<std::string>();
  }
  static std::string BodyType(const nlohmann::json& note) {
    nlohmann::json item = Item(note, "Body");
    return item.is_null() ? "" : item["type"].get<std::string>();
  }
  static std::vector<std::string> MemoSubjects(int from, int to) {
    std::vector<std::string> subjects;
    for (int n = from; n <= to; ++n) subjects.push_back("Memo " + std::to_string(n));
    return subjects;
  }

  MailFound MailCheck(const std::string& kind, const std::vector<std::string>& paths) {
    std::vector<std::string> argv = {"python3", "-c", kMailCheck, kind};
    argv.insert(argv.end(), paths.begin(), paths.end());
    nntest::ProgramResult r = nntest::RunProgram(argv, DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    MailFound found;
    std::istringstream(r.out) >> found.messages >> found.defects >> found.quoted >> found.bare;
    return found;
  }
};

// The command line as a user types it: help needs no notes.ini, a refused
// line ends the program with exit 2 (an unknown option before the task
// starts), and a batch file that fails is no success.
TEST_F(RenderingProgramTest, CommandLineExitStatusAndMessage) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> words;  // on standard output for status 0, else on standard error
  };
  const std::string noIni = "=" + DataFile("no/such/notes.ini");
  const Row rows[] = {
      {"help", {noIni, "--help"}, 0, {"-scope:", "-fmt:", "-dir:", "-export", "-r", "-mbox", "-targetdb:"}},
      // Without an action the task runs until it is told to quit, on the
      // journaling database notes.ini names, and says what it logs while
      // there is none; -mbox releases only what was held for the add-in.
      {"help on the server task", {"--help"}, 0,
       {"Without an action it is the server task and reads no FILE", "ndb tell nZKJrnProc64 quit",
        "notes.ini ZELKJournalingDB, else\nRouterJournalDB", "it logs \"Failed to load .\"", "held for the add-in",
        "other held messages stay held"}},
      {"question mark", {"-?"}, 0, {"usage: nZKJrnProc64", "-sendto:"}},
      // A rule scope names the notes.ini setting that holds the formula.
      {"help on the rule scope", {"-?"}, 0,
       {"-scope:rule NAME", "ZELKScopeNAME selects", "ZELKScopeMemos=Form = \"Memo\"", "-scope:rule Memos"}},
      // The archive copies into a database that exists: the help says so,
      // and a target that does not names itself and what to do.
      {"help on the archive target", {"-?"}, 0, {"-targetdb:DATABASE", "which must exist", "ndb create DATABASE"}},
      {"archive target that does not exist", {"-targetdb:mail/archive.nsf", "-scope:all", "-archive", "mail/jdoe.nsf"},
       2, {"invalid -targetdb specified for -archive: 'mail/archive.nsf' does not exist; create it first"}},
      {"unknown option", {"-bogusoption"}, 2, {"unknown option '-bogusoption'"}},
      {"unknown option after an action", {"-scope:all", "-export", "mail/jdoe.nsf", "-exprot"}, 2,
       {"unknown option '-exprot'"}},
      {"unknown format", {"-fmt:pdf", "-scope:all", "-export", "mail/jdoe.nsf"}, 2,
       {"-fmt is restricted to -fmt:eml or -fmt:mbox"}},
      {"database that does not open", {"-scope:all", "-fmt:eml", "-export", "nosuch.nsf"}, 1,
       {"Failed to load nosuch.nsf."}},
      {"view value that looks like an option", {"-scope:view", "-x", "-export", "mail/jdoe.nsf"}, 1,
       {"Unable to open -x view"}},
      {"name too short for a database", {"-scope:all", "-convert", "mail/jdoe.nsf", "ab"}, 1,
       {"'ab' is not a database name"}},
  };
  for (const Row& row : rows) {
    nntest::ProgramResult r = RunAddIn(DataDir(), row.args);
    EXPECT_EQ(r.status, row.status) << row.name << "\n" << r.err;
    const std::string& text = row.status == 0 ? r.out : r.err;
    for (const std::string& word : row.words) {
      EXPECT_NE(text.find(word), std::string::npos) << row.name << ": " << word << "\n" << text;
    }
    if (row.words[0].rfind("unknown option", 0) == 0) {
      EXPECT_EQ(r.err.find("Program started"), std::string::npos) << row.name;
    }
  }
}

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
  // Quoting "From " lines belongs to mbox files: a .eml file keeps the
  // MIME memo's body line as it is.
  EXPECT_EQ(found.quoted, 0);
  EXPECT_EQ(found.bare, 1);
  EXPECT_FALSE(std::filesystem::exists(out + "/jdoe.log")) << "no error, no error log";
  const std::string log = nntest::ReadTextFile(DataFile("log.txt"));
  EXPECT_NE(log.find("ZKJrnProc: DB 'mail/jdoe.nsf': Of 4 skipped, 1 was a draft, 2 were calendar items, 1 was a "
                     "Sametime item"),
            std::string::npos)
      << log;
  EXPECT_EQ(GetIni("STSampleUNID"), addintest::MemoUnid(5));
}

// An export in .eml files announces its error log; when the database does
// not open nothing is written to it, and the log the job made is not left
// behind, nor an empty one a killed run left there. A log that holds lines
// is kept. A failed export to an mbox file leaves no empty mbox either.
TEST_F(RenderingProgramTest, EmptyErrorLogIsRemovedWhenTheJobMadeIt) {
  const std::string out = DataFile("OUT");
  const std::string errorLog = out + "/nosuch.log";
  struct Row {
    const char* name;
    const char* there;  // the file before the run; null: none
    bool kept;
  };
  for (const Row& row : {Row{"none there", nullptr, false}, Row{"a killed run's empty log", "", false},
                         Row{"a log with lines", "an earlier line\n", true}}) {
    SCOPED_TRACE(row.name);
    std::filesystem::create_directories(out);
    std::filesystem::remove(errorLog);
    if (row.there != nullptr) nntest::WriteTextFile(errorLog, row.there);
    nntest::ProgramResult r = RunAddIn(DataDir(), {"-scope:all", "-fmt:eml", "-dir:" + out, "-export", "nosuch.nsf"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Logging errors to " + errorLog), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Failed to load nosuch.nsf."), std::string::npos) << r.err;
    EXPECT_EQ(std::filesystem::exists(errorLog), row.kept);
  }
  nntest::ProgramResult r = RunAddIn(DataDir(), {"-scope:all", "-fmt:mbox", "-dir:" + out, "-export", "nosuch.nsf"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Pipeline opened output to " + out + "/nosuch.mbox"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out + "/nosuch.mbox")) << "a failed run's empty mbox";
}

TEST_F(RenderingProgramTest, ExportMboxToAFileAndToStandardOutput) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no python3";
  const std::string out = DataFile("OUT");
  nntest::ProgramResult r = RunAddIn(DataDir(), {"-scope:all", "-dir:" + out, "-export", "mail/jdoe.nsf"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Every memo that is not skipped is in the stream, the MIME one first,
  // and its body line that starts "From " is quoted.
  const std::string mbox = nntest::ReadTextFile(out + "/jdoe.mbox");
  MailFound found = MailCheck("mbox", {out + "/jdoe.mbox"});
  EXPECT_EQ(found.messages, 21) << mbox;
  EXPECT_EQ(found.defects, 0);
  EXPECT_EQ(found.quoted, 1);
  EXPECT_EQ(found.bare, 0);
  EXPECT_NE(mbox.find("\n>From the MIME side: all well.\n"), std::string::npos) << mbox;
  for (int n : {1, 6, 7, 25}) EXPECT_NE(mbox.find("Subject: Memo " + std::to_string(n) + "\n"), std::string::npos) << n;

  r = RunAddIn(DataDir(), {"-scope:all", "-export", "mail/jdoe.nsf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("ZKJrnProc:"), std::string::npos) << "log lines in the stream";
  EXPECT_EQ(r.out.find("Plenthorn JrnProc:"), std::string::npos) << "log lines in the stream";
  nntest::WriteTextFile(DataFile("stdout.mbox"), r.out);
  MailFound fromStdout = MailCheck("mbox", {DataFile("stdout.mbox")});
  EXPECT_EQ(fromStdout.messages, 21);
  EXPECT_EQ(fromStdout.defects, 0);
  EXPECT_EQ(fromStdout.quoted, 1);
  EXPECT_EQ(fromStdout.bare, 0);
  // The log file keeps every line.
  EXPECT_NE(nntest::ReadTextFile(DataFile("log.txt")).find("ZKJrnProc: Program started"), std::string::npos);
}

// A convert run turns every rich-text body into MIME parts in place and
// reports its progress; the MIME memo is counted as skipped.
TEST_F(RenderingProgramTest, ConvertLeavesEveryBodyInMime) {
  nntest::ProgramResult r = RunAddIn(DataDir(), {"-scope:all", "-r10", "-convert", "mail/jdoe.nsf"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = nntest::ReadTextFile(DataFile("log.txt"));
  for (const char* line : {"ZKJrnProc: 10 documents checked so far, of which 9 were converted and 1 skipped.\n",
                           "ZKJrnProc: 20 documents checked so far, of which 19 were converted and 1 skipped.\n",
                           "ZKJrnProc: DB 'mail/jdoe.nsf'. 25 documents processed in ",
                           "ZKJrnProc: DB 'mail/jdoe.nsf': Of 1 skipped, 1 was already in MIME\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
  const std::vector<nlohmann::json> documents = Documents("mail/jdoe.nsf");
  ASSERT_EQ(documents.size(), 25u) << "no document added or lost";
  for (const nlohmann::json& note : documents) {
    EXPECT_EQ(BodyType(note), "mime") << Subject(note);
    if (Subject(note) != "Memo 1") {
      EXPECT_FALSE(Item(note, "$NoteHasNativeMIME").is_null()) << Subject(note);
    }
  }
}

// An archive run saves a MIME copy of each rich-text memo, and the MIME
// memo as it stands, in the target database under a new UNID that names
// its source; the mail file itself is left as it was.
TEST_F(RenderingProgramTest, ArchiveSavesCopiesWithNewUnids) {
  ASSERT_EQ(NSFDbCreate("arc.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  nntest::ProgramResult r = RunAddIn(DataDir(), {"-scope:all", "-targetdb:arc.nsf", "-archive", "mail/jdoe.nsf"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<nlohmann::json> copies = Documents("arc.nsf");
  ASSERT_EQ(copies.size(), 25u);
  std::vector<std::string> subjects;
  std::set<std::string> unids;
  for (const nlohmann::json& copy : copies) {
    subjects.push_back(Subject(copy));
    const std::string unid = copy["unid"];
    EXPECT_NE(unid.rfind("C0FFEE00C0FFEE00C0FFEE00", 0), 0u) << "the copy of " << Subject(copy) << " kept its UNID";
    unids.insert(unid);
    EXPECT_EQ(BodyType(copy), "mime") << Subject(copy);
    const std::string number = Subject(copy).substr(Subject(copy).find(' ') + 1);
    EXPECT_EQ(Item(copy, "$ZELKArchiveSource")["value"], addintest::MemoUnid(std::stoi(number))) << Subject(copy);
  }
  EXPECT_EQ(unids.size(), 25u);
  std::sort(subjects.begin(), subjects.end());
  std::vector<std::string> expected = MemoSubjects(1, 25);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(subjects, expected);
  for (const nlohmann::json& note : Documents("mail/jdoe.nsf")) {
    EXPECT_EQ(BodyType(note), Subject(note) == "Memo 1" ? "mime" : "richtext") << Subject(note);
  }
}

// The lock file beside the target is made and removed by the run; a file
// of another kind under its name is neither locked nor removed: the run
// archives nothing and says why.
TEST_F(RenderingProgramTest, ArchiveLeavesAFileUnderTheLockNameAlone) {
  ASSERT_EQ(NSFDbCreate("arc.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  const std::string lock = DataFile("arc.nsf-archive.lock");
  nntest::WriteTextFile(lock, "not a lock\n");
  const std::vector<std::string> args = {"-scope:all", "-targetdb:arc.nsf", "-archive", "mail/jdoe.nsf"};
  nntest::ProgramResult r = RunAddIn(DataDir(), args);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Unable to lock the archive database 'arc.nsf' (" + lock + ": not a lock file); nothing archived"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(nntest::ReadTextFile(lock), "not a lock\n");
  EXPECT_EQ(addintest::ArchivedSources("arc.nsf"), (std::map<std::string, int>{}));

  std::filesystem::remove(lock);
  r = RunAddIn(DataDir(), args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(addintest::ArchivedSources("arc.nsf"), addintest::EachMemoOnce(25));
  EXPECT_FALSE(std::filesystem::exists(lock));
}

// An archive into the database it copies from is refused as a command
// line, however the target and the source are spelled: it would copy every
// document again on each run. Nothing is written; a database of the same
// name elsewhere is no source and is archived into.
TEST_F(RenderingProgramTest, ArchiveIntoItsOwnSourceIsRefused) {
  std::filesystem::create_symlink(DataFile("mail/jdoe.nsf"), DataFile("link.nsf"));
  ASSERT_EQ(NSFDbCreate("other/jdoe.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail/jdoe.nsf", &db), NOERROR);
  DBREPLICAINFO replica{};
  ASSERT_EQ(NSFDbReplicaInfoGet(db, &replica), NOERROR);
  NSFDbClose(db);
  const DBREPLICAID rid{{replica.ID.Innards[0], replica.ID.Innards[1]}};
  char replicaText[REPLICAID_TEXT_SIZE];
  ReplicaIdToText(&rid, replicaText);
  const std::string byReplica = "__" + std::string(replicaText) + ".nsf";

  struct Row {
    const char* name;
    std::string target;
    std::vector<std::string> files;  // after -archive
    std::string refused;             // the file the line names; "" when the run goes on
  };
  const Row rows[] = {
      {"same spelling", "mail/jdoe.nsf", {"mail/jdoe.nsf"}, "mail/jdoe.nsf"},
      {"dot folder", "./mail/jdoe.nsf", {"mail/jdoe.nsf"}, "mail/jdoe.nsf"},
      {"absolute source", "mail/jdoe.nsf", {DataFile("mail/jdoe.nsf")}, DataFile("mail/jdoe.nsf")},
      {"dot-dot", "other/../mail/jdoe.nsf", {"mail/jdoe.nsf"}, "mail/jdoe.nsf"},
      {"backslashes", "mail\\jdoe.nsf", {"mail/jdoe.nsf"}, "mail/jdoe.nsf"},
      {"link to the source", "link.nsf", {"mail/jdoe.nsf"}, "mail/jdoe.nsf"},
      {"replica ID", byReplica, {"mail/jdoe.nsf"}, "mail/jdoe.nsf"},
      {"second file of the batch", "mail/jdoe.nsf", {"other/jdoe.nsf", "./mail/jdoe.nsf"}, "./mail/jdoe.nsf"},
      {"same name elsewhere", "other/jdoe.nsf", {"mail/jdoe.nsf"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"-scope:all", "-targetdb:" + row.target, "-archive"};
    args.insert(args.end(), row.files.begin(), row.files.end());
    nntest::ProgramResult r = RunAddIn(DataDir(), args);
    const std::map<std::string, int> archived =
        row.refused.empty() ? addintest::EachMemoOnce(25) : std::map<std::string, int>{};
    EXPECT_EQ(addintest::ArchivedSources("other/jdoe.nsf"), archived)
        << "nothing is archived from a refused command line";
    EXPECT_EQ(addintest::ArchivedSources("mail/jdoe.nsf"), (std::map<std::string, int>{{"", 25}}));
    if (row.refused.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 2) << r.err;
    const std::string line =
        "ZKJrnProc: -archive cannot copy '" + row.refused + "' into itself: it is the -targetdb '";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ZKJrnProc: DB '"), std::string::npos) << "no run: " << r.err;
  }
}

// A forward run sends at most its limit: 10 documents, the MIME memo
// among them as it stands, reach the mail box, addressed to -sendto:.
TEST_F(RenderingProgramTest, ForwardSendsAtMostItsLimit) {
  ASSERT_EQ(NSFDbCreate("mail.box", DBCLASS_NOTEFILE, FALSE), NOERROR);
  SetIni("ServerName", "CN=Mail1/O=Plenthorn");
  nntest::ProgramResult r = RunAddIn(DataDir(), {"-scope:all", "-sendto:x@example.com", "-forward", "mail/jdoe.nsf"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = nntest::ReadTextFile(DataFile("log.txt"));
  EXPECT_NE(log.find("ZKJrnProc: -forward limited to 10 emails unless -max parameter is added"), std::string::npos);
  EXPECT_NE(log.find("ZKJrnProc: DB 'mail/jdoe.nsf'. 10 documents processed in "), std::string::npos) << log;
  const std::vector<nlohmann::json> sent = Documents("mail.box");
  std::vector<std::string> subjects;
  for (const nlohmann::json& message : sent) {
    subjects.push_back(Subject(message));
    EXPECT_EQ(BodyType(message), "mime") << Subject(message);
    EXPECT_EQ(Item(message, "Recipients")["value"], nlohmann::json::array({"x@example.com"})) << Subject(message);
    EXPECT_EQ(Item(message, "SendTo")["value"], "x@example.com") << Subject(message);
    EXPECT_EQ(Item(message, "ForwardedFrom")["value"], "CN=Mail1/O=Plenthorn") << Subject(message);
  }
  EXPECT_EQ(subjects, MemoSubjects(1, 10));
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
// from the first one on; the console shows them on standard error, and
// log.txt keeps them all.
TEST_F(ProgramTest, ExportToStandardOutputKeepsLogLinesOut) {
  addintest::MakeMailFile(DataDir(), "mail/jdoe.nsf", addintest::PlainMemos(2));
  nntest::ProgramResult r = nntest::RunProgram({NZK_JRNPROC, "-scope:all", "-export", "mail/jdoe.nsf"}, DataDir());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("JrnProc:"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("ZKJrnProc: Program started"), std::string::npos) << r.err;
  const std::string log = nntest::ReadTextFile(DataFile("log.txt"));
  EXPECT_NE(log.find("ZKJrnProc: Program started"), std::string::npos) << log;
  EXPECT_EQ(LastLogFileLine(), "ZKJrnProc: Shutdown after mail/jdoe.nsf completed");
}

// An export whose standard output is full exports nothing and says so:
// the mbox stream ends the run at its first message, each .eml message
// written there fails on its own; the task fails either way.
TEST_F(ProgramTest, ExportToAFullStandardOutputFails) {
  addintest::MakeMailFile(DataDir(), "mail/jdoe.nsf", addintest::PlainMemos(3));
  struct Row {
    const char* format;
    const char* line;
    std::size_t lines;
  };
  for (const Row& row : {Row{"-fmt:mbox", "ZKJrnProc: Could not write the export to standard output (No space left "
                                          "on device); the run ends: ", 1},
                         Row{"-fmt:eml", "Plenthorn JrnProc: Could not write the email to standard output (No space "
                                         "left on device): ", 3}}) {
    std::filesystem::remove(DataFile("log.txt"));
    nntest::BackgroundProgram task;
    ASSERT_TRUE(task.Start({NZK_JRNPROC, "-scope:all", row.format, "-export", "mail/jdoe.nsf"}, "/dev/full"));
    ASSERT_TRUE(task.Wait(60000)) << row.format;
    EXPECT_EQ(task.exitCode(), 1) << row.format;
    const std::string log = nntest::ReadTextFile(DataFile("log.txt"));
    std::size_t found = 0;
    for (std::size_t at = log.find(row.line); at != std::string::npos; at = log.find(row.line, at + 1)) ++found;
    EXPECT_EQ(found, row.lines) << row.format << "\n" << log;
  }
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
