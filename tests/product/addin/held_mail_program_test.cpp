// Held mail from end to end with real processes: the router stand-in holds
// two messages for the add-in, nZKJrnProc64 -mbox releases them, and the
// router then delivers the one that was held in transit and leaves the one
// that was dead where it is.
#include "addin_fixture.h"

#include "nnotes/router.h"
#include "support/background_program.h"
#include "support/directory_fixture.h"
#include "support/note_ids.h"

#include <signal.h>

#include <sstream>

namespace {

using addintest::AddInTest;

// SubmitHeld puts this text in FailureReason of each message, next to the saved reason "R" in
// ZELKFailureReason.
constexpr const char* kHeld = "Plenthorn Fidelity - Held for processing";

// The router, the directory tool and the add-in each run as a process of their own here; what they
// share with the test is the data folder, so results are read back from its databases and log.
class HeldMailProgramTest : public AddInTest {
 protected:
  void SetUp() override {
    AddInTest::SetUp();
    nntest::WriteTextFile(DataFile("directory.json"), nntest::kFixtureDirectory);
    // The directory and the mail files come before any submit or delivery: the test later opens
    // mail/alee.nsf to look for Ann Lee's mail.
    nntest::ProgramResult r =
        nntest::RunNdb({"directory", "names.nsf", DataFile("directory.json"), "--create-mail-files"}, DataDir());
    ASSERT_EQ(r.status, 0) << r.err;
    SetIni("ServerName", "CN=Mail1/O=Acme");
    SetIni("ZELKJournalDebug", "1");
  }
  void TearDown() override {
    std::vector<nn::TaskEntry> tasks;
    nn::ListTasks(&tasks);
    // A test that fails between Start and "quit" leaves its add-in process running, so whatever is
    // still listed is killed while the data folder is still set up.
    for (const nn::TaskEntry& t : tasks) ::kill(static_cast<pid_t>(t.pid), SIGKILL);
    AddInTest::TearDown();
  }
  // Submits one rich-text memo to Ann Lee, held with the saved state given.
  void SubmitHeld(const std::string& subject, const std::string& savedState) {
    nntest::CdBuilder b;
    b.PabDef(1).Paragraph().PabRef(1).Text(0x0A000001, "Held for the add-in: " + subject);
    // The subject also names the .cd and .json files, so it must be a valid file name and differ
    // between messages.
    const std::string cd = DataFile(subject + ".cd");
    nntest::WriteTextFile(cd, b.Stream());
    nlohmann::json items = nlohmann::json::array();
    items.push_back({{"name", "Subject"}, {"type", "text"}, {"value", subject}});
    items.push_back({{"name", "From"}, {"type", "text"}, {"value", "CN=Rene Roe/O=Acme"}});
    items.push_back({{"name", "SendTo"}, {"type", "textlist"}, {"value", {"Ann Lee"}}});
    items.push_back({{"name", "Body"}, {"type", "richtext"}, {"file", cd}});
    const std::string json = DataFile(subject + ".json");
    nntest::WriteTextFile(json, nlohmann::json{{"notes", {{{"form", "Memo"}, {"items", items}}}}}.dump());
    // The state goes into ZELKRoutingState, not RoutingState: "DEAD" is only saved here, and the
    // router counts the message as held.
    nntest::ProgramResult r = nntest::RunProgram(
        {NN_NROUTER, "submit", json, "--hold", "--item", "ZELKRoutingState=" + savedState, "--item",
         "ZELKFailureReason=R", "--item", std::string("FailureReason=") + kHeld},
        DataDir());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  // A failed run is reported without ending the test, since a function that returns a value cannot
  // use ASSERT.
  std::string RouterStatus() {
    nntest::ProgramResult r = nntest::RunProgram({NN_NROUTER, "status"}, DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

// What a database holds of a message found by its subject.
struct Found {
  bool present = false;
  WORD bodyType = 0;
  std::string version, routingState, deadReason;
};

// The first note with the subject wins. A database that does not open gives the same result as one
// without the message: present is false.
Found FindMessage(const char* path, const std::string& subject) {
  Found found;
  DBHANDLE db = NULLHANDLE;
  if (NSFDbOpen(path, &db) != NOERROR) return found;
  for (NOTEID id : nntest::NoteIds(db)) {
    if (found.present) break;
    NOTEHANDLE n = NULLHANDLE;
    if (NSFNoteOpen(db, id, 0, &n) != NOERROR) continue;
    char text[256] = "";
    NSFItemGetText(n, "Subject", text, sizeof text);
    if (subject == text) {
      found.present = true;
      NSFItemInfo(n, "Body", 4, nullptr, &found.bodyType, nullptr, nullptr);
      NSFItemGetText(n, "$ZELKVersion", text, sizeof text);
      found.version = text;
      // Cleared so that the previous item's text cannot pass for this one's if the call writes
      // nothing.
      text[0] = '\0';
      NSFItemGetText(n, "RoutingState", text, sizeof text);
      found.routingState = text;
      text[0] = '\0';
      NSFItemGetText(n, "DeadFailureReason", text, sizeof text);
      found.deadReason = text;
    }
    NSFNoteClose(n);
  }
  NSFDbClose(db);
  return found;
}

TEST_F(HeldMailProgramTest, ReleasedMailIsRoutedAgain) {
  SubmitHeld("In transit", "");
  SubmitHeld("Was dead", "DEAD");
  EXPECT_NE(RouterStatus().find("2 messages, 2 held, 0 dead"), std::string::npos) << RouterStatus();

  nntest::BackgroundProgram task;
  ASSERT_TRUE(task.Start({NZK_JRNPROC, "-mbox", "mail.box"}, DataFile("task.out"), {"NN_CLOCK_SCALE=50"}));
  const bool released = nntest::WaitUntil(
      [] {
        std::vector<nn::MailBoxStatus> boxes;
        if (nn::MailBoxStatuses(&boxes) != NOERROR || boxes.empty()) return false;
        // Both counts are needed: held 0 means that neither message waits any longer, dead 1 that
        // "Was dead" got its saved state back.
        return boxes[0].held == 0 && boxes[0].dead == 1;
      },
      30000);
  ASSERT_TRUE(released) << nntest::ReadTextFile(DataFile("log.txt"));
  EXPECT_NE(RouterStatus().find("2 messages, 0 held, 1 dead"), std::string::npos) << RouterStatus();
  DWORD told = 0;
  ASSERT_EQ(nn::TellTasks("nZKJrnProc64", "quit", &told), NOERROR);
  // The exit code and the last log line are read only after the process has ended, and the router
  // then runs without the add-in beside it.
  ASSERT_TRUE(task.Wait(20000));
  EXPECT_EQ(task.exitCode(), 0);
  EXPECT_EQ(LastLogFileLine(), "ZKJrnProc: Monitor process mail.box shutdown");

  nntest::ProgramResult r = nntest::RunProgram({NN_NROUTER, "run", "--once"}, DataDir());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const Found delivered = FindMessage("mail/alee.nsf", "In transit");
  ASSERT_TRUE(delivered.present) << r.out;
  // The Body was submitted as rich text, so its MIME type shows that the message was converted on
  // the way, not merely released.
  EXPECT_EQ(delivered.bodyType, TYPE_MIME_PART);
  EXPECT_EQ(delivered.version, "4.01");
  EXPECT_FALSE(FindMessage("mail.box", "In transit").present);
  const Found dead = FindMessage("mail.box", "Was dead");
  ASSERT_TRUE(dead.present);
  EXPECT_EQ(dead.routingState, "DEAD");
  // "R" is the saved ZELKFailureReason; the hold text in FailureReason does not end up here.
  EXPECT_EQ(dead.deadReason, "R");
  EXPECT_FALSE(FindMessage("mail/alee.nsf", "Was dead").present);
}

} // namespace
