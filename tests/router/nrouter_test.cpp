// The nrouter tool as its own process: submit, the journal event through
// the test Extension Manager libraries, journal copies, delivery through the
// directory, dead and held mail, crash switches and the one-router lock.
#include "nnotes/nnotes.h"
#include "support/datadir.h"
#include "support/fault_kit.h"
#include "support/note_ids.h"
#include "support/run_program.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Ann, Bob and Cy have mail files; Team holds Bob and the group Inner,
// which holds Cy and Team itself; Journal is a mail-in database; Gone has
// no mail file; Far's mail server is another server.
const char* const kDirectory = R"({
  "title": "Router directory",
  "people": [
    {"FullName": ["Ann Lee/Acme", "Ann Lee"], "ShortName": "alee", "InternetAddress": "ann@acme.example",
     "MailFile": "mail/ann.nsf", "MailServer": "Mail1/Acme"},
    {"FullName": "Bob Ray/Acme", "ShortName": "bray", "MailFile": "mail/bob.nsf", "MailServer": "Mail1/Acme"},
    {"FullName": "Cy Moss/Acme", "ShortName": "cmoss", "MailFile": "mail/cy.nsf"},
    {"FullName": "Gone Person/Acme", "ShortName": "gone"},
    {"FullName": "Far Away/Acme", "ShortName": "far", "MailFile": "mail/far.nsf", "MailServer": "Mail9/Acme"}
  ],
  "groups": [
    {"ListName": "Team", "Members": ["Bob Ray/Acme", "Inner"]},
    {"ListName": "Inner", "Members": ["CN=Cy Moss/O=Acme", "Team"]}
  ],
  "databases": [
    {"FullName": "Journal", "MailFile": "mail/journal.nsf", "InternetAddress": "journal@acme.example"}
  ],
  "servers": [
    {"ServerName": "Mail1/Acme", "SMTPFullHostDomain": "mail1.acme.example"}
  ]
})";

std::string Tool(const char* name) {
  const char* build = std::getenv("NN_BUILD_DIR");
  return std::string(build ? build : "build") + "/platform/tools/" + name;
}

std::string HookPath(const char* name) {
  const char* build = std::getenv("NN_BUILD_DIR");
  return std::string(build ? build : "build") + "/tests/lib" + name + ".so";
}

// A shared object without MainEntryPoint: the platform library itself.
std::string PlatformLibrary() {
  const char* build = std::getenv("NN_BUILD_DIR");
  return std::string(build ? build : "build") + "/platform/libnnotes.so";
}

class RouterTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    SetIni("ServerName", "Mail1/Acme");
    SetIni("KitType", "2");
    nntest::WriteTextFile(DataFile("directory.json"), kDirectory);
    auto r = Ndb({"directory", "names.nsf", DataFile("directory.json"), "--create-mail-files"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  nntest::ProgramResult Ndb(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Tool("ndb")};
    argv.insert(argv.end(), args.begin(), args.end());
    return nntest::RunProgram(argv, DataDir());
  }

  nntest::ProgramResult Router(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Tool("nrouter")};
    argv.insert(argv.end(), args.begin(), args.end());
    return nntest::RunProgram(argv, DataDir());
  }

  // Submits a memo with these recipients (SendTo) and subject.
  void Submit(const std::string& subject, const std::vector<std::string>& sendTo,
              const std::vector<std::string>& extra = {}) {
    std::string list;
    for (const std::string& n : sendTo) list += (list.empty() ? "\"" : ", \"") + n + "\"";
    std::string json = R"({"notes": [{"form": "Memo", "items": [)"
                       R"({"name": "Subject", "type": "text", "value": ")" + subject + R"("},)"
                       R"({"name": "From", "type": "text", "value": "CN=Ann Lee/O=Acme"},)"
                       R"({"name": "SendTo", "type": "textlist", "value": [)" + list + "]}]}]}";
    std::string file = DataFile("memo-" + subject + ".json");
    nntest::WriteTextFile(file, json);
    std::vector<std::string> args = {"submit", file};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = Router(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Subjects of the documents of a database, sorted ("" when it does not open).
  std::vector<std::string> Subjects(const std::string& path, const char* item = "Subject") {
    std::vector<std::string> out;
    DBHANDLE db = NULLHANDLE;
    if (NSFDbOpen(path.c_str(), &db) != NOERROR) return out;
    for (NOTEID id : nntest::NoteIds(db)) {
      NOTEHANDLE note = NULLHANDLE;
      if (NSFNoteOpen(db, id, 0, &note) != NOERROR) continue;
      char buf[512] = "";
      WORD n = NSFItemGetText(note, item, buf, sizeof buf);
      out.emplace_back(buf, n);
      NSFNoteClose(note);
    }
    NSFDbClose(db);
    std::sort(out.begin(), out.end());
    return out;
  }

  // The times of an item of the documents of a database, in seconds since
  // 1970, sorted (0 for a document without it).
  std::vector<long long> Times(const std::string& path, const char* item) {
    std::vector<long long> out;
    DBHANDLE db = NULLHANDLE;
    if (NSFDbOpen(path.c_str(), &db) != NOERROR) return out;
    for (NOTEID id : nntest::NoteIds(db)) {
      NOTEHANDLE note = NULLHANDLE;
      if (NSFNoteOpen(db, id, 0, &note) != NOERROR) continue;
      TIMEDATE td{};
      out.push_back(NSFItemGetTime(note, item, &td) ? nn::TimeDateToUnix(td) : 0);
      NSFNoteClose(note);
    }
    NSFDbClose(db);
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string HookLog() { return nntest::ReadTextFile(DataFile("hook.log")); }

  void UseHooks(const std::string& list) {
    SetIni("EXTMGR_ADDINS", list);
    SetIni("EMHOOK_LOG", DataFile("hook.log"));
    nntest::WriteTextFile(DataFile("hook.log"), "");
  }
};

using Strings = std::vector<std::string>;

TEST_F(RouterTest, DeliversByEveryNameFormAndEachMailFileOnce) {
  Submit("forms", {"CN=Ann Lee/O=Acme", "Bob Ray/Acme", "cmoss", "ann@acme.example", "Team", "Journal",
                   "Lee, Ann <ann@acme.example>"});
  auto r = Router({"run", "--once"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Subjects("mail/ann.nsf"), Strings{"forms"});
  EXPECT_EQ(Subjects("mail/bob.nsf"), Strings{"forms"});
  EXPECT_EQ(Subjects("mail/cy.nsf"), Strings{"forms"});
  EXPECT_EQ(Subjects("mail/journal.nsf"), Strings{"forms"});
  EXPECT_EQ(Subjects("mail.box"), Strings{});
  // The submitted memo had no PostedDate: the router gives the delivered
  // copy one, the time of its delivery.
  const std::vector<long long> delivered = Times("mail/ann.nsf", "DeliveredDate");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_NE(delivered[0], 0);
  EXPECT_EQ(Times("mail/ann.nsf", "PostedDate"), delivered);
}

TEST_F(RouterTest, APostedDateOfTheMessageIsKept) {
  const std::string json = R"({"notes": [{"form": "Memo", "items": [)"
                           R"({"name": "Subject", "type": "text", "value": "posted"},)"
                           R"({"name": "PostedDate", "type": "time", "value": "2024-05-01T10:20:30.25Z"},)"
                           R"({"name": "SendTo", "type": "textlist", "value": ["Ann Lee"]}]}]})";
  const std::string file = DataFile("memo-posted.json");
  nntest::WriteTextFile(file, json);
  ASSERT_EQ(Router({"submit", file}).status, 0);
  ASSERT_EQ(Router({"run", "--once"}).status, 0);
  EXPECT_EQ(Times("mail/ann.nsf", "PostedDate"), std::vector<long long>{1714558830});  // 2024-05-01T10:20:30Z
  EXPECT_GT(Times("mail/ann.nsf", "DeliveredDate").at(0), 1714558830);
}

TEST_F(RouterTest, PermanentFailuresMakeTheMessageDeadAfterTheOthersHaveTheirCopy) {
  const struct {
    const char* subject;
    const char* bad;
    const char* reason;
  } cases[] = {
      {"unknown", "Nobody Here", "Nobody Here (no such name in the directory)"},
      {"nofile", "gone", "gone (no mail file)"},
      {"foreign", "far", "far (mail server"},
  };
  for (const auto& c : cases) Submit(c.subject, {"Ann Lee", c.bad});
  ASSERT_EQ(Router({"run", "--once"}).status, 0);
  EXPECT_EQ(Subjects("mail/ann.nsf"), (Strings{"foreign", "nofile", "unknown"}));
  EXPECT_EQ(Subjects("mail.box", "RoutingState"), (Strings{"DEAD", "DEAD", "DEAD"}));
  std::vector<std::string> reasons = Subjects("mail.box", "FailureReason");
  for (const auto& c : cases) {
    EXPECT_TRUE(std::any_of(reasons.begin(), reasons.end(),
                            [&](const std::string& r) { return r.find(c.reason) != std::string::npos; }))
        << c.reason;
  }
  EXPECT_TRUE(Subjects("mail/far.nsf").empty());
}

TEST_F(RouterTest, HeldMailStaysUntilAnotherProcessClearsItsRoutingState) {
  Submit("held", {"Ann Lee"}, {"--hold", "--item", "ZELKRoutingState="});
  ASSERT_EQ(Router({"run", "--once"}).status, 0);
  EXPECT_EQ(Subjects("mail.box"), Strings{"held"});
  auto status = Router({"status"});
  EXPECT_NE(status.out.find("mail.box: 1 messages, 1 held, 0 dead"), std::string::npos) << status.out;
  DBHANDLE box = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail.box", &box), NOERROR);
  const std::vector<NOTEID> ids = nntest::NoteIds(box);
  ASSERT_FALSE(ids.empty());
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(box, ids[0], 0, &note), NOERROR);
  EXPECT_TRUE(NSFItemIsPresent(note, "ZELKRoutingState", 16));
  NSFItemDelete(note, "RoutingState", 12);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  NSFDbClose(box);
  ASSERT_EQ(Router({"run", "--once"}).status, 0);
  EXPECT_EQ(Subjects("mail/ann.nsf"), Strings{"held"});
}

TEST_F(RouterTest, JournalCopiesFollowTheHandlersAnswer) {
  struct Case {
    const char* journaling;
    const char* hooks;
    const char* result;
    bool copy;
    bool event;
  };
  const Case cases[] = {
      {"0", "emhook_a", "725", false, false},
      {"1", "", "", true, false},
      {"1", "emhook_a", "0", false, true},
      {"1", "emhook_a", "725", true, true},
      {"1", "emhook_a", "257", true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.journaling) + " " + c.hooks + " " + c.result);
    std::string journal = "journal" + std::to_string(n++) + ".nsf";
    SetIni("RouterJournaling", c.journaling);
    SetIni("RouterJournalDB", journal);
    UseHooks(std::string(c.hooks).empty() ? "" : HookPath(c.hooks));
    SetIni("EMHOOK_A_RESULT", c.result);
    Submit("j", {"Ann Lee"});
    auto r = Router({"run", "--once"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Subjects(journal).size(), c.copy ? 1u : 0u);
    if (c.copy) {
      EXPECT_EQ(Subjects(journal, "$JournalResponsibility"), Strings{"3"});
    }
    EXPECT_EQ(HookLog().find("event 223") != std::string::npos, c.event) << HookLog();
    if (std::string(c.result) == "257") {
      EXPECT_NE(nntest::ReadTextFile(DataFile("log.txt")).find("journal event"), std::string::npos);
    }
  }
  EXPECT_EQ(Subjects("mail/ann.nsf").size(), 5u);
  EXPECT_EQ(Subjects("mail/ann.nsf", "$JournalResponsibility"), (Strings{"", "0", "0", "0", "0"}));
}

TEST_F(RouterTest, AHandlerMaySaveTheMessageOrAddAMemoToTheMailBox) {
  SetIni("RouterJournaling", "1");
  UseHooks(HookPath("emhook_a"));
  SetIni("EMHOOK_A_APPEND", "AddedByHook");
  Submit("saved", {"Ann Lee"});
  ASSERT_EQ(Router({"run", "--once"}).status, 0);
  EXPECT_EQ(Subjects("mailjrn.nsf", "AddedByHook"), Strings{"appended"});
  EXPECT_EQ(Subjects("mail/ann.nsf", "AddedByHook"), Strings{"appended"});

  SetIni("EMHOOK_A_APPEND", "");
  SetIni("EMHOOK_A_MAILIN", "Journal");
  SetIni("EMHOOK_A_RESULT", "0");
  SetIni("RouterJournalDB", "other.nsf");
  nntest::WriteTextFile(DataFile("hook.log"), "");
  Submit("memo", {"Ann Lee"});
  ASSERT_EQ(Router({"run", "--once"}).status, 0);
  EXPECT_TRUE(Subjects("other.nsf").empty());
  EXPECT_EQ(Subjects("mail/journal.nsf"), Strings{"journal memo"});
  // One event: the memo marked "0" raised none.
  std::string log = HookLog();
  EXPECT_EQ(log.find("event 223"), log.rfind("event 223")) << log;
}

TEST_F(RouterTest, TwoLibrariesRunInOrderAndTheFirstAnswerEndsTheChain) {
  SetIni("RouterJournaling", "1");
  UseHooks(HookPath("emhook_a") + "," + HookPath("emhook_b") + ", " + HookPath("emhook_a") +
           ",missing_library,/etc/hostname," + PlatformLibrary());
  SetIni("EMHOOK_A_RESULT", "725");
  SetIni("EMHOOK_B_RESULT", "0");
  SetIni("EMHOOK_A_REENTER", "1");
  Submit("chain", {"Ann Lee"});
  auto r = Router({"run", "--once"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string log = HookLog();
  std::size_t a = log.find("emhook_a event");
  std::size_t b = log.find("emhook_b event");
  ASSERT_NE(a, std::string::npos) << log;
  ASSERT_NE(b, std::string::npos) << log;
  EXPECT_LT(a, b);
  // emhook_a's inner raise reaches emhook_b only, and answers 0.
  EXPECT_NE(log.find("emhook_a inner result 0"), std::string::npos) << log;
  EXPECT_EQ(log.find("emhook_a main"), log.rfind("emhook_a main"));  // loaded once
  EXPECT_NE(log.rfind("destructor"), std::string::npos);
  EXPECT_TRUE(Subjects("mailjrn.nsf").empty());
  std::string text = nntest::ReadTextFile(DataFile("log.txt"));
  EXPECT_NE(text.find("'missing_library' not found"), std::string::npos) << text;
  EXPECT_NE(text.find("cannot load '/etc/hostname'"), std::string::npos) << text;
  EXPECT_NE(text.find("has no MainEntryPoint"), std::string::npos) << text;
}

TEST_F(RouterTest, CrashesBetweenStepsNeitherLoseNorRepeatDeliveries) {
  SetIni("RouterJournaling", "1");
  UseHooks(HookPath("emhook_a"));
  SetIni("EMHOOK_A_RESULT", "725");
  Submit("kill", {"Ann Lee", "Bob Ray", "Cy Moss"});
  auto killed = Router({"run", "--once", "--kill-after-deliveries", "1"});
  EXPECT_NE(killed.status, 0);
  EXPECT_EQ(Router({"run", "--once"}).status, 0);
  for (const char* f : {"mail/ann.nsf", "mail/bob.nsf", "mail/cy.nsf"}) EXPECT_EQ(Subjects(f), Strings{"kill"}) << f;
  EXPECT_TRUE(Subjects("mail.box").empty());

  nntest::WriteTextFile(DataFile("hook.log"), "");
  Submit("event", {"Ann Lee"});
  EXPECT_NE(Router({"run", "--once", "--kill-after-event", "1"}).status, 0);
  EXPECT_EQ(Router({"run", "--once"}).status, 0);
  std::string log = HookLog();
  std::size_t events = 0;
  for (std::size_t p = log.find("event 223"); p != std::string::npos; p = log.find("event 223", p + 1)) ++events;
  EXPECT_EQ(events, 2u);
  EXPECT_EQ(Subjects("mailjrn.nsf"), (Strings{"event", "kill"}));
  EXPECT_EQ(Subjects("mail/ann.nsf"), (Strings{"event", "kill"}));
}

TEST_F(RouterTest, TransientFailuresWaitForTheNextPass) {
  SetIni("RouterJournaling", "1");
  Submit("late", {"Ann Lee", "Bob Ray"});
  auto first = Router({"run", "--once", "--fail-delivery-to", "mail/bob.nsf", "--fail-journal-copy", "1"});
  // Bob's copy waits, so the run did not do all it was asked.
  ASSERT_EQ(first.status, 1) << first.err;
  EXPECT_NE(first.err.find("nrouter: 1 message(s) could not be routed and wait, 0 moved"), std::string::npos)
      << first.err;
  // The failed copy left the message unmarked and undelivered; the next
  // pass journaled it once and delivered what it could.
  EXPECT_NE(nntest::ReadTextFile(DataFile("log.txt")).find("journal copy of message"), std::string::npos);
  EXPECT_EQ(Subjects("mailjrn.nsf"), Strings{"late"});
  EXPECT_EQ(Subjects("mail/ann.nsf"), Strings{"late"});
  EXPECT_TRUE(Subjects("mail/bob.nsf").empty());
  EXPECT_EQ(Subjects("mail.box", "$JournalResponsibility"), Strings{"0"});
  ASSERT_EQ(Router({"run", "--once"}).status, 0);
  EXPECT_EQ(Subjects("mail/bob.nsf"), Strings{"late"});
  EXPECT_EQ(Subjects("mail/ann.nsf"), Strings{"late"});
  EXPECT_EQ(Subjects("mailjrn.nsf"), Strings{"late"});
  EXPECT_TRUE(Subjects("mail.box").empty());
}

// A fault that lasts fails every message alike: "run --once" over a
// read-only mail.box moves none of them, says so in one line and exits 1
// (not 0 after its log lines); once the mail box can be written, the next
// run delivers.
TEST_F(RouterTest, ARunThatMovesNothingOverALastingFaultFails) {
  SetIni("RouterJournaling", "1");
  Submit("stuck", {"Ann Lee"});
  {
    nntest::FaultMount readOnly = nntest::FaultMount::ReadOnly(DataFile("mail.box"));
    NN_SKIP_UNLESS_MOUNTED(readOnly);
    auto r = Router({"run", "--once"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("nrouter: 1 message(s) could not be routed and wait, 0 moved"), std::string::npos)
        << r.err;
  }
  EXPECT_TRUE(Subjects("mail/ann.nsf").empty());
  auto r = Router({"run", "--once"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Subjects("mail/ann.nsf"), Strings{"stuck"});
  EXPECT_TRUE(Subjects("mail.box").empty());
}

// A fault that lasts and lets some messages through: two of ten go to Ann,
// eight wait for Bob, whose mail file cannot take them for the whole run.
// The run says how many wait and fails; the next run without the fault
// delivers them.
TEST_F(RouterTest, ARunThatLeavesMessagesWaitingSaysHowManyAndFails) {
  const struct {
    const char* name;
    bool mount;  // Bob's mail file read-only; else the delivery switch
  } faults[] = {{"deliveries to bob fail", false}, {"bob's mail file read-only", true}};
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    const std::string tag = fault.mount ? "ro" : "sw";
    for (int i = 0; i < 10; ++i) Submit(tag + std::to_string(i), {i < 2 ? "Ann Lee" : "Bob Ray"});
    nntest::ProgramResult r;
    if (fault.mount) {
      nntest::FaultMount readOnly = nntest::FaultMount::ReadOnly(DataFile("mail/bob.nsf"));
      NN_SKIP_UNLESS_MOUNTED(readOnly);
      r = Router({"run", "--once"});
    } else {
      r = Router({"run", "--once", "--fail-delivery-to", "mail/bob.nsf"});
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("nrouter: 8 message(s) could not be routed and wait, 2 moved; log.txt says why\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Subjects("mail.box").size(), 8u);
    ASSERT_EQ(Router({"run", "--once"}).status, 0);
    EXPECT_TRUE(Subjects("mail.box").empty());
    const Strings bob = Subjects("mail/bob.nsf");
    EXPECT_EQ(std::count_if(bob.begin(), bob.end(), [&](const std::string& s) { return s.rfind(tag, 0) == 0; }), 8);
  }
}

// Overwrites the page of a database's note table with bytes that are no
// page, as a disk fault or a stray writer would.
void DamageNoteTable(const std::string& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  // Everything in the file itself, not in its -wal beside it.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                                   "WHERE name = 'notes'",
                               -1, &q, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  const long long page = sqlite3_column_int64(q, 0);
  const long long size = sqlite3_column_int64(q, 1);
  sqlite3_finalize(q);
  sqlite3_close(db);
  ASSERT_GT(page, 1);
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp((page - 1) * size);
  out << std::string(static_cast<std::size_t>(size), '\xA5');
  ASSERT_TRUE(out.good());
}

// A mail box whose note table is damaged is no empty queue: "status" gives
// no count and "run --once" moves nothing, each exits 1 with a line, and
// log.txt names the box and the damage.
TEST_F(RouterTest, ADamagedMailBoxIsNoEmptyQueue) {
  for (int i = 0; i < 10; ++i) Submit("kept" + std::to_string(i), {"Ann Lee"});
  DamageNoteTable(DataFile("mail.box"));
  auto status = Router({"status"});
  EXPECT_EQ(status.status, 1) << status.out << status.err;
  EXPECT_EQ(status.out.find(" messages, "), std::string::npos) << status.out;
  EXPECT_NE(status.err.find("nrouter status: mail boxes not read (log.txt says why): "), std::string::npos)
      << status.err;
  auto run = Router({"run", "--once"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("nrouter: the routing pass failed; log.txt says why\n"), std::string::npos) << run.err;
  EXPECT_TRUE(Subjects("mail/ann.nsf").empty());
  const std::string log = nntest::ReadTextFile(DataFile("log.txt"));
  EXPECT_NE(log.find("database disk image is malformed"), std::string::npos) << log;
  std::size_t named = 0;
  for (std::size_t at = log.find("Router: cannot read the messages of mail.box"); at != std::string::npos;
       at = log.find("Router: cannot read the messages of mail.box", at + 1)) {
    ++named;
  }
  EXPECT_EQ(named, 2u) << log;
}

// An ordinary user's mail box made read-only (chmod 444) for a run and
// writable again: the -shm file SQLite made meanwhile took the read-only
// mode, and the next run still routes, at once. (Run as another user: for
// root, modes stop nothing.)
TEST_F(RouterTest, AMailBoxWritableAgainRoutesAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs the router as another user, which needs root";
  SetIni("RouterJournaling", "1");
  Submit("again", {"Ann Lee"});
  // The data folder becomes the user's; the folders above it must let the
  // user through.
  const uid_t user = 65534;
  for (std::filesystem::path p = DataDir(); p.has_relative_path(); p = p.parent_path()) {
    struct stat st {};
    if (p != DataDir() && (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)) {
      GTEST_SKIP() << p << " does not let another user through";
    }
  }
  ASSERT_EQ(::chown(DataDir().c_str(), user, user), 0);
  for (const auto& e : std::filesystem::recursive_directory_iterator(DataDir())) {
    ASSERT_EQ(::lchown(e.path().c_str(), user, user), 0) << e.path();
  }
  auto runAsUser = [&] {
    return nntest::RunWithFault({.argv = {Tool("nrouter"), "run", "--once"}, .workDir = DataDir(), .user = user});
  };
  ASSERT_EQ(::chmod(DataFile("mail.box").c_str(), 0444), 0);
  nntest::FaultResult stuck = runAsUser();
  EXPECT_EQ(stuck.exitCode, 1) << stuck.err;
  struct stat shm {};
  ASSERT_EQ(::stat(DataFile("mail.box-shm").c_str(), &shm), 0) << stuck.err;
  ASSERT_EQ(::chmod(DataFile("mail.box").c_str(), 0644), 0);
  nntest::FaultResult r = runAsUser();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(Subjects("mail/ann.nsf"), Strings{"again"});
}

TEST_F(RouterTest, BadSubmissionsStoreNothing) {
  // Refused with exit 2 and a message naming the file: a JSON document that
  // does not import, and message files without any header line.
  const struct {
    const char* file;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"bad.json", "{\"notes\": [{\"items\": [{\"name\": \"x\", \"type\": \"nope\"}]}]}", "note 1 item 'x'"},
      {"noheaders.eml", "\r\nbody only\r\n", "no message: no header line"},
      {"empty.msg", "", "no message: no header line"},
      {"words.txt", "just words\nand more words\n\nSubject: too late\n", "no message: no header line"},
      {"picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "no message: no header line"},
  };
  for (const auto& c : cases) {
    nntest::WriteTextFile(DataFile(c.file), c.bytes);
    auto r = Router({"submit", DataFile(c.file)});
    EXPECT_EQ(r.status, 2) << c.file;
    EXPECT_NE(r.err.find("nrouter submit: " + DataFile(c.file) + ": " + c.message), std::string::npos) << r.err;
  }
  nntest::WriteTextFile(DataFile("ok.eml"), "Subject: x\r\nTo: Ann Lee\r\n\r\nbody\r\n");
  EXPECT_EQ(Router({"submit", DataFile("ok.eml"), "--item", "=x"}).status, 2);
  EXPECT_EQ(Router({"submit", DataFile("ok.eml"), "--item", std::string(300, 'n') + "=x"}).status, 2);
  EXPECT_TRUE(Subjects("mail.box").empty());
}

// An address list entry keeps its address whole: a display name too long
// for SendTo (1020 bytes an entry) or for the router's 255-byte recipient
// names is cut (on a character, never inside a quoted pair), and every
// recipient gets the message. An address longer than the router takes
// refuses the message by name.
TEST_F(RouterTest, ALongDisplayNameKeepsItsAddressAndItsRecipient) {
  const std::string longName(1500, 'N');
  // Cut for Recipients right after the backslash of a quoted pair.
  const std::string pairAtCut = std::string(237, 'a') + "\\\"" + std::string(300, 'b');
  std::string umlauts;
  for (int i = 0; i < 300; ++i) umlauts += "\xc3\xbc";
  const std::string message = "From: Dana <dana@partner.example>\r\nTo: \"" + longName +
                              "\" <ann@acme.example>, cmoss\r\nCc: \"" + pairAtCut + "\" <Bob Ray/Acme>,\r\n " +
                              umlauts + " <journal@acme.example>\r\nSubject: long names\r\n\r\nHello.\r\n";
  nntest::WriteTextFile(DataFile("long-names.eml"), message);
  auto r = Router({"submit", DataFile("long-names.eml")});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Router({"run", "--once"}).status, 0);
  for (const char* file : {"mail/ann.nsf", "mail/cy.nsf", "mail/bob.nsf", "mail/journal.nsf"}) {
    EXPECT_EQ(Subjects(file), Strings{"long names"}) << file;
  }
  EXPECT_TRUE(Subjects("mail.box").empty());

  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail/ann.nsf", &db), NOERROR);
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(db, nntest::NoteIds(db).at(0), 0, &note), NOERROR);
  auto entries = [&](const char* item) {
    Strings out;
    for (WORD i = 0; i < NSFItemGetTextListEntries(note, item); ++i) {
      char entry[MAXENVVALUE];
      out.emplace_back(entry, NSFItemGetTextListEntry(note, item, i, entry, sizeof entry));
    }
    return out;
  };
  const Strings sendTo = entries("SendTo");
  ASSERT_EQ(sendTo.size(), 2u);
  EXPECT_EQ(sendTo[0], "\"" + std::string(999, 'N') + "\" <ann@acme.example>");
  EXPECT_EQ(sendTo[1], "cmoss");
  const Strings copyTo = entries("CopyTo");
  ASSERT_EQ(copyTo.size(), 2u);
  EXPECT_EQ(copyTo[0], "\"" + pairAtCut + "\" <Bob Ray/Acme>");
  const Strings recipients = entries("Recipients");
  ASSERT_EQ(recipients.size(), 4u);
  EXPECT_EQ(recipients[0], "\"" + std::string(234, 'N') + "\" <ann@acme.example>");
  EXPECT_EQ(recipients[2], "\"" + std::string(237, 'a') + "\" <Bob Ray/Acme>");
  const std::string journal = " <journal@acme.example>";
  EXPECT_LE(recipients[3].size(), std::size_t{MAXRECIPIENTNAME});
  EXPECT_EQ(recipients[3].substr(recipients[3].size() - journal.size()), journal);
  NSFNoteClose(note);
  NSFDbClose(db);

  const std::string address = std::string(300, 'x') + "@acme.example";
  nntest::WriteTextFile(DataFile("long-address.eml"),
                        "Subject: long address\r\nTo: Ann Lee, \"X\" <" + address + ">\r\n\r\nbody\r\n");
  r = Router({"submit", DataFile("long-address.eml")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("nrouter submit: " + DataFile("long-address.eml") +
                       ": entry 2 of the To header is 319 bytes with an address longer than the 255 a recipient "
                       "name holds; the message is not stored"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(Subjects("mail.box").empty());
}

// An entry without an address (no "<...>", no "@") is display text, not an
// address: a To header of one address and then 135 KB of encoded words
// is stored with the words cut on a character where SendTo's entry ends,
// and delivered, whether the envelope names the recipient or Recipients
// comes from the header (the text is no recipient). A bare address too
// long for a recipient name still refuses the message.
TEST_F(RouterTest, DisplayTextWithoutAnAddressIsCutNotRefused) {
  const std::string word = "=?UTF-8?B?57mB6auU5Lit5paH5ris6Kmm?=";  // six CJK characters
  std::string words = word;
  while (words.size() < 135 * 1024) words += "\r\n " + word;
  const std::string message =
      "From: Dana <dana@partner.example>\r\nTo: Ann Lee <ann@acme.example>, " + words + "\r\nSubject: junk\r\n\r\nHi.\r\n";
  nntest::WriteTextFile(DataFile("junk.eml"), message);
  for (const bool envelope : {true, false}) {
    SCOPED_TRACE(envelope ? "Recipients given" : "Recipients from the header");
    std::vector<std::string> args = {"submit", DataFile("junk.eml")};
    if (envelope) args.insert(args.end(), {"--item", "Recipients=ann@acme.example"});
    auto r = Router(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Router({"run", "--once"}).status, 0);
    EXPECT_TRUE(Subjects("mail.box").empty()) << nntest::ReadTextFile(DataFile("log.txt"));
  }
  EXPECT_EQ(Subjects("mail/ann.nsf"), (Strings{"junk", "junk"}));
  const std::string log = nntest::ReadTextFile(DataFile("log.txt"));
  EXPECT_NE(log.find("nrouter: entry 2 of SendTo is "), std::string::npos) << log;
  EXPECT_NE(log.find(" bytes of text without an address, longer than a recipient name; it is no recipient"),
            std::string::npos);

  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail/ann.nsf", &db), NOERROR);
  for (NOTEID id : nntest::NoteIds(db)) {
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    ASSERT_EQ(NSFItemGetTextListEntries(note, "SendTo"), 2);
    char entry[MAXENVVALUE];
    const WORD n = NSFItemGetTextListEntry(note, "SendTo", 1, entry, sizeof entry);
    EXPECT_GT(n, 1000);
    EXPECT_LE(n, 1020);
    // Whole characters only: read back, the entry begins the words' text.
    const std::string text = nn::LmbcsToUtf8(std::string_view(entry, n));
    std::string words;
    while (words.size() < text.size()) words += "\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87\xe6\xb8\xac\xe8\xa9\xa6";
    EXPECT_EQ(text.size() % 3, 0u);
    EXPECT_TRUE(words.compare(0, text.size(), text) == 0) << text.substr(text.size() - 12);
    NSFNoteClose(note);
  }
  NSFDbClose(db);

  const std::string address = std::string(300, 'x') + "@acme.example";
  nntest::WriteTextFile(DataFile("bare.eml"), "Subject: bare\r\nTo: Ann Lee, " + address + "\r\n\r\nbody\r\n");
  auto r = Router({"submit", DataFile("bare.eml"), "--item", "Recipients=ann@acme.example"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("entry 2 of the To header is 313 bytes with an address longer than the 255"), std::string::npos)
      << r.err;
}

// A folder or a missing file given to submit is named (exit 2), never a
// stream's own error; the mail box stays empty.
TEST_F(RouterTest, SubmitNamesAFolderOrAMissingFile) {
  const std::string folder = DataFile("messages");
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(DataFile("batch.json"));
  const struct {
    std::string file;
    std::string err;
  } cases[] = {
      {folder, "nrouter submit: cannot read " + folder + ": it is a folder"},
      {DataFile("batch.json"), "nrouter submit: cannot read " + DataFile("batch.json") + ": it is a folder"},
      {DataFile("none.eml"), "nrouter submit: cannot read " + DataFile("none.eml") + ": no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    nntest::ProgramResult r = Router({"submit", c.file});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("basic_filebuf"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(Subjects("mail.box").empty());
}

// The usage needs no notes.ini: asked for, it goes to standard output with
// exit 0; without a command, to standard error with exit 2.
TEST_F(RouterTest, UsageWithoutNotesIni) {
  nntest::TempDir elsewhere;
  const struct {
    const char* tool;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"nrouter", {"--help"}, 0}, {"nrouter", {"-h"}, 0}, {"nrouter", {}, 2},
      {"ndb", {"--help"}, 0},     {"ndb", {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + (c.args.empty() ? "" : c.args[0]));
    std::vector<std::string> argv = {"env", "-u", "NOTESINI", Tool(c.tool)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    nntest::ProgramResult r = nntest::RunProgram(argv, elsewhere.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string& usage = c.status == 0 ? r.out : r.err;
    EXPECT_EQ(usage.rfind(std::string("usage: ") + c.tool, 0), 0u) << r.out << r.err;
    EXPECT_EQ((c.status == 0 ? r.err : r.out), "");
  }
}

TEST_F(RouterTest, ASecondRouterExitsNamingTheFirst) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::string tool = Tool("nrouter");
    ::execl(tool.c_str(), tool.c_str(), "run", "--interval", "100", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  // The first router holds the lock once its pid stands in the lock file.
  for (int i = 0; i < 400; ++i) {
    std::string owner = nntest::ReadTextFile(DataFile(".nrouter.lock"));
    if (owner == std::to_string(pid)) break;
    ::usleep(50000);
  }
  nntest::ProgramResult second = Router({"run", "--once"});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("pid " + std::to_string(pid)), std::string::npos) << second.err;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

namespace {

// Starts nrouter run in the background; returns its pid.
pid_t StartRouter(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {Tool("nrouter"), "run", "--interval", "100"};
  args.insert(args.end(), extra.begin(), extra.end());
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits up to `seconds` for the child; its wait status, or -1 (then killed).
int WaitFor(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    ::usleep(50000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

TEST_F(RouterTest, StopsOnSignalsThroughALibrarysChainedHandlers) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    UseHooks(HookPath("emhook_a"));
    SetIni("EMHOOK_A_SIGNALS", "1");
    nntest::WriteTextFile(DataFile("log.txt"), "");
    pid_t pid = StartRouter({});
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 200 && HookLog().find("main") == std::string::npos; ++i) ::usleep(50000);
    ::usleep(200000);
    ::kill(pid, sig);
    int status = WaitFor(pid, 30);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(HookLog().find("destructor"), std::string::npos);
    // The library left its handlers installed: they are taken back before it closes.
    EXPECT_NE(nntest::ReadTextFile(DataFile("log.txt")).find("removed before unload"), std::string::npos);
  }
}

TEST_F(RouterTest, ThreadsAndSeveralMailBoxesDeliverEachMessageOnce) {
  SetIni("RouterMailBoxes", "3");
  ASSERT_EQ(nn::EnsureMailBoxes(), NOERROR);
  pid_t pid = StartRouter({"--threads", "4"});
  ASSERT_GT(pid, 0);
  ASSERT_EQ(NSFDbCreate("scratch.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("scratch.nsf", &db), NOERROR);
  for (int i = 0; i < 50; ++i) {
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    std::string subject = "m" + std::to_string(100 + i);
    NSFItemSetText(note, "Subject", subject.c_str(), static_cast<WORD>(subject.size()));
    NSFItemAppendTextList(note, "Recipients", "Ann Lee", 7, TRUE);
    NSFItemAppendTextList(note, "Recipients", "Team", 4, TRUE);
    ASSERT_EQ(MailTransferMessageLocal(note), NOERROR);
    NSFNoteClose(note);
  }
  NSFDbClose(db);
  bool empty = false;
  for (int i = 0; i < 600 && !empty; ++i) {
    ::usleep(100000);
    empty = Subjects("mail1.box").empty() && Subjects("mail2.box").empty() && Subjects("mail3.box").empty() &&
            Subjects("mail/cy.nsf").size() == 50;
  }
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitFor(pid, 30), 0);
  EXPECT_TRUE(empty);
  for (const char* f : {"mail/ann.nsf", "mail/bob.nsf", "mail/cy.nsf"}) {
    std::vector<std::string> got = Subjects(f);
    EXPECT_EQ(got.size(), 50u) << f;
    EXPECT_EQ(std::unique(got.begin(), got.end()), got.end()) << f;
  }
}

} // namespace

namespace {

TEST_F(RouterTest, AMailFileOutsideTheDataDirectoryIsAPermanentFailure) {
  // ndb directory refuses such an entry; a document imported later is not checked.
  nntest::WriteTextFile(DataFile("evil.json"), R"({"notes": [{"form": "Person", "items": [
    {"name": "FullName", "type": "textlist", "value": ["CN=Evil One/O=Acme", "Evil One"]},
    {"name": "ShortName", "type": "text", "value": "evil"},
    {"name": "MailFile", "type": "text", "value": "../x.nsf"}]}]})");
  auto imported = Ndb({"import", "names.nsf", DataFile("evil.json")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  Submit("escape", {"evil", "Ann Lee"});
  ASSERT_EQ(Router({"run", "--once"}).status, 0);
  EXPECT_EQ(Subjects("mail/ann.nsf"), Strings{"escape"});
  EXPECT_EQ(Subjects("mail.box", "RoutingState"), Strings{"DEAD"});
  EXPECT_NE(Subjects("mail.box", "FailureReason")[0].find("evil (mail file outside the data directory)"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(DataDir() + "/../x.nsf"));
}

// The bytes of the attachment `name` of the document of that subject in a
// database ("<none>" when there is no such document or file, "<unreadable>"
// when the file's object cannot be read).
std::string AttachedFile(const std::string& path, const std::string& subject, const char* name) {
  DBHANDLE db = NULLHANDLE;
  if (NSFDbOpen(path.c_str(), &db) != NOERROR) return "<none>";
  std::string bytes = "<none>";
  for (NOTEID id : nntest::NoteIds(db)) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteOpen(db, id, 0, &note) != NOERROR) continue;
    char text[256] = "";
    NSFItemGetText(note, "Subject", text, sizeof text);
    BLOCKID item{};
    if (subject == text && nn::FindAttachment(note, name, &item, nullptr) == NOERROR) {
      bytes.clear();
      NOTEEXTRACTCALLBACK append = [](const BYTE* data, DWORD length, void* context) -> STATUS {
        static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), length);
        return NOERROR;
      };
      if (NSFNoteExtractWithCallback(note, item, nullptr, 0, append, &bytes) != NOERROR) bytes = "<unreadable>";
    }
    NSFNoteClose(note);
  }
  NSFDbClose(db);
  return bytes;
}

// A message whose attachment cannot be read for a copy (memory ran out
// there and then) stays in mail.box, with no copy in the journal or the
// mail file, until a pass copies it whole: never a copy that keeps its
// $FILE item without the file, which no later pass could mend. Routed in
// this process, so that the store's test hook fails the read: the journal
// copy's with journaling on, the delivery's with it off.
TEST_F(RouterTest, AMessageWhoseAttachmentCannotBeReadWaitsInTheMailBox) {
  std::string file(100000, '\0');
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  ASSERT_EQ(NSFDbCreate("scratch.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  DBHANDLE scratch = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("scratch.nsf", &scratch), NOERROR);
  for (const std::string journaling : {"1", "0"}) {
    SCOPED_TRACE("RouterJournaling=" + journaling);
    SetIni("RouterJournaling", journaling);
    const std::string subject = "report " + journaling;
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(scratch, &note), NOERROR);
    NSFItemSetText(note, "Subject", subject.c_str(), MAXWORD);
    NSFItemAppendTextList(note, "Recipients", "Ann Lee", MAXWORD, TRUE);
    ASSERT_EQ(NSFNoteAttachMemory(note, "report.bin", file.data(), static_cast<DWORD>(file.size())), NOERROR);
    ASSERT_EQ(MailTransferMessageLocal(note), NOERROR);
    NSFNoteClose(note);

    nn::RouteCounts failed;
    nn::FailNextObjectReads(1);
    ASSERT_EQ(nn::RouteMailBoxes({}, 1, &failed, nullptr), NOERROR);
    nn::FailNextObjectReads(0);
    EXPECT_EQ(failed.waiting, 1u);
    EXPECT_EQ(failed.delivered + failed.copies + failed.journaled, 0u);
    EXPECT_EQ(Subjects("mail.box"), Strings{subject});
    EXPECT_EQ(AttachedFile("mail/ann.nsf", subject, "report.bin"), "<none>");
    EXPECT_EQ(AttachedFile("mailjrn.nsf", subject, "report.bin"), "<none>");

    nn::RouteCounts routed;
    ASSERT_EQ(nn::RouteMailBoxes({}, 1, &routed, nullptr), NOERROR);
    EXPECT_EQ(routed.delivered, 1u);
    EXPECT_TRUE(Subjects("mail.box").empty());
    EXPECT_TRUE(AttachedFile("mail/ann.nsf", subject, "report.bin") == file);
    if (journaling == "1") {
      EXPECT_TRUE(AttachedFile("mailjrn.nsf", subject, "report.bin") == file);
    }
  }
  NSFDbClose(scratch);
}

TEST_F(RouterTest, ANonZeroMainEntryPointIsLoggedAndTheLibraryStaysLoaded) {
  SetIni("RouterJournaling", "1");
  UseHooks(HookPath("emhook_a"));
  SetIni("EMHOOK_A_ENTRY", "7");
  SetIni("EMHOOK_A_RESULT", "0");
  Submit("entry", {"Ann Lee"});
  ASSERT_EQ(Router({"run", "--once"}).status, 0);
  EXPECT_NE(nntest::ReadTextFile(DataFile("log.txt")).find("MainEntryPoint of"), std::string::npos);
  EXPECT_NE(HookLog().find("event 223"), std::string::npos);
}

} // namespace
