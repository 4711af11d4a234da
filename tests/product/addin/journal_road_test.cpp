// The deferred journal end to end, in real processes: the hook loaded in
// the router defers every message, the router writes its copies into
// mailjrn.nsf, a journal pass dies in the middle, the add-in completes the
// journals, the router delivers the memos, and the add-in exports them.
// Each message has exactly one memo at the end.
#include "addin_fixture.h"
#include "road_fixture.h"

#include "support/background_program.h"

#include <signal.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace {

using addintest::AddInTest;

constexpr const char* kEml =
    "From: Dana Field <dana@partner.example>\r\n"
    "To: Jane Doe <jane.doe@plenthorn.example>\r\n"
    "Subject: Invoice 2024-117\r\n"
    "Date: Wed, 01 May 2024 09:15:00 +0200\r\n"
    "Message-ID: <inv-2024-117@partner.example>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "Please find the invoice details below.\r\n";

// Per exported memo: its defects, then per message/rfc822 part its From and
// Subject, one tab-separated line per memo.
constexpr const char* kMemoCheck = R"PY(
import email, email.policy, sys
for path in sys.argv[1:]:
    memo = email.message_from_bytes(open(path, "rb").read(), policy=email.policy.default)
    defects = sum(len(p.defects) for p in memo.walk())
    inner = []
    for part in memo.walk():
        if part.get_content_type() == "message/rfc822":
            for m in part.get_payload():
                inner.append(str(m["From"]) + "|" + str(m["Subject"]))
    print(str(defects) + "\t" + "\t".join(inner))
)PY";

class JournalRoadTest : public AddInTest {
 protected:
  void SetUp() override {
    AddInTest::SetUp();
    for (const auto& [key, value] : addintest::RoadIni("2", {{"ZELKJournalDebug", "1"}})) {
      SetIni(key, value);
    }
  }
  void TearDown() override {
    std::vector<nn::TaskEntry> tasks;
    nn::ListTasks(&tasks);
    for (const nn::TaskEntry& t : tasks) ::kill(static_cast<pid_t>(t.pid), SIGKILL);
    AddInTest::TearDown();
  }
  nntest::ProgramResult Run(const std::vector<std::string>& argv) {
    nntest::ProgramResult r = nntest::RunProgram(argv, DataDir());
    EXPECT_EQ(r.status, 0) << argv[0] << " " << argv[1] << "\n" << r.out << r.err;
    return r;
  }
  // Five messages: four memos (one with an attachment) and one .eml.
  void Submit() {
    nntest::WriteTextFile(DataFile("directory.json"), addintest::kRoadDirectory);
    Run({NN_NDB, "directory", "names.nsf", DataFile("directory.json"), "--create-mail-files"});
    nntest::WriteTextFile(DataFile("agenda.txt"), "1. Figures\n2. Travel\n");
    using nlohmann::json;
    json notes = json::array();
    for (int i = 1; i <= 4; ++i) {
      nntest::CdBuilder b;
      b.PabDef(1).Paragraph().PabRef(1).Text(0x0A000001, "Body of memo " + std::to_string(i));
      const std::string body = DataFile("memo" + std::to_string(i) + ".cd");
      nntest::WriteTextFile(body, b.Stream());
      json items = {{{"name", "Form"}, {"type", "text"}, {"value", "Memo"}},
                    {{"name", "From"}, {"type", "text"}, {"value", "CN=Jane Doe/O=Plenthorn"}},
                    {{"name", "SendTo"}, {"type", "textlist"}, {"value", {"CN=Jane Doe/O=Plenthorn"}}},
                    {{"name", "Subject"}, {"type", "text"}, {"value", "Road memo " + std::to_string(i)}},
                    {{"name", "PostedDate"}, {"type", "time"}, {"value", "2024-05-02T09:15:00Z"}},
                    {{"name", "Body"}, {"type", "richtext"}, {"file", body}}};
      if (i == 2) {
        items.push_back({{"name", "$FILE"}, {"type", "attachment"},
                         {"value", {{"name", "agenda.txt"}, {"file", DataFile("agenda.txt")}}}});
      }
      notes.push_back({{"items", items}});
    }
    nntest::WriteTextFile(DataFile("memos.json"), json{{"title", "Memos"}, {"notes", notes}}.dump());
    nntest::WriteTextFile(DataFile("invoice.eml"), kEml);
    Run({NN_NROUTER, "submit", DataFile("memos.json")});
    Run({NN_NROUTER, "submit", DataFile("invoice.eml")});
  }
  // Documents of db with their Subject, $ZELKRef presence and
  // $ZELKJournalVersion, from `ndb export`.
  struct Doc {
    std::string unid, subject, version, journalStatus;
    bool zelkRef = false;
  };
  std::vector<Doc> Docs(const std::string& db) {
    nntest::ProgramResult r = Run({NN_NDB, "export", db});
    std::vector<Doc> docs;
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    if (j.is_discarded()) return docs;
    for (const auto& note : j["notes"]) {
      if (note.value("class", 1) != 1) continue;
      Doc d;
      d.unid = note.value("unid", "");
      for (const auto& item : note["items"]) {
        const std::string name = item.value("name", "");
        if (name == "Subject" && item["value"].is_string()) d.subject = item["value"];
        if (name == "$ZELKJournalVersion" && item["value"].is_string()) d.version = item["value"];
        if (name == "$ZELKJournalStatus" && item["value"].is_string()) d.journalStatus = item["value"];
        if (name == "$ZELKRef") d.zelkRef = true;
      }
      docs.push_back(d);
    }
    return docs;
  }
  // Documents of db, read in this process (safe while another process
  // deletes some).
  std::size_t Count(const std::string& db) {
    DBHANDLE h = NULLHANDLE;
    if (NSFDbOpen(db.c_str(), &h) != NOERROR) return 0;
    DHANDLE table = NULLHANDLE;
    std::size_t n = 0;
    if (NSFDbGetModifiedNoteTable(h, NOTE_CLASS_DOCUMENT, nullptr, nullptr, &table) == NOERROR) {
      n = IDEntries(table);
      IDDestroyTable(table);
    }
    NSFDbClose(h);
    return n;
  }
};

TEST_F(JournalRoadTest, DeferredJournalExactlyOnce) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no python3";
  Submit();
  Run({NN_NROUTER, "run", "--once"});
  // Delivered with the deferral mark; the router's copies wait; no memo yet.
  const std::vector<Doc> delivered = Docs("mail/jdoe.nsf");
  ASSERT_EQ(delivered.size(), 5u) << nntest::ReadTextFile(DataFile("log.txt"));
  std::map<std::string, std::string> subjects;  // UNID -> subject
  for (const Doc& d : delivered) {
    EXPECT_TRUE(d.zelkRef) << d.subject;
    subjects[d.unid] = d.subject;
  }
  ASSERT_EQ(Count("mailjrn.nsf"), 5u);
  ASSERT_EQ(Count("mail/journal.nsf"), 0u);

  // A pass that dies in its first "done" save: the memo is saved, the copy
  // is neither marked nor deleted.
  nntest::ProgramResult killed = nntest::RunProgram({ZK_JOURNAL_PASS_KILLED}, DataDir());
  EXPECT_EQ(killed.status, -1) << killed.out << killed.err;
  const std::vector<Doc> left = Docs("mailjrn.nsf");
  EXPECT_EQ(left.size(), 5u);
  for (const Doc& d : left) EXPECT_EQ(d.journalStatus, "") << d.subject;
  EXPECT_EQ(Count("mail.box"), 1u);

  // The add-in completes the journals; a quit ends it once mailjrn.nsf is
  // empty.
  nntest::BackgroundProgram task;
  ASSERT_TRUE(task.Start({NZK_JRNPROC}, DataFile("task.out"), {"NN_CLOCK_SCALE=50"}));
  ASSERT_TRUE(nntest::WaitUntil([&] { return Count("mailjrn.nsf") == 0; }, 60000))
      << nntest::ReadTextFile(DataFile("task.out"));
  DWORD told = 0;
  ASSERT_EQ(nn::TellTasks("nZKJrnProc64", "quit", &told), NOERROR);
  ASSERT_TRUE(task.Wait(20000));
  EXPECT_EQ(task.exitCode(), 0);
  const std::string out = nntest::ReadTextFile(DataFile("task.out"));
  for (const auto& [unid, subject] : subjects) {
    EXPECT_NE(out.find("Plenthorn JrnProc: Journaled email " + unid + " '" + subject + "'"), std::string::npos)
        << unid << "\n" << out;
  }
  EXPECT_NE(out.find("ZKJrnProc: Shutdown"), std::string::npos) << out;

  // Routed: one memo per message in the journal's mail file.
  Run({NN_NROUTER, "run", "--once"});
  const std::vector<Doc> memos = Docs("mail/journal.nsf");
  ASSERT_EQ(memos.size(), 5u) << nntest::ReadTextFile(DataFile("log.txt"));
  std::multiset<std::string> memoSubjects;
  for (const Doc& m : memos) {
    EXPECT_EQ(m.version, "4.01");
    memoSubjects.insert(m.subject);
  }
  std::multiset<std::string> expectedSubjects;
  for (const auto& [unid, subject] : subjects) expectedSubjects.insert(subject);
  EXPECT_EQ(memoSubjects, expectedSubjects);
  EXPECT_EQ(Count("mailjrn.nsf"), 0u);

  // Exported, each memo reads as mail with its message enclosed. A memo is
  // made in the mail box; the router gives it its PostedDate, so the
  // export takes it with drafts left out.
  SetIni("ZELKIncludeDraftMsgs", "0");
  const std::string dir = DataFile("exported");
  std::filesystem::create_directories(dir);
  nntest::ProgramResult exported =
      Run({NZK_JRNPROC, "-scope:all", "-fmt:eml", "-dir:" + dir, "-export", "mail/journal.nsf"});
  std::vector<std::string> argv = {"python3", "-c", kMemoCheck};
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".eml") argv.push_back(e.path().string());
  }
  ASSERT_EQ(argv.size(), 8u) << "five .eml files\n" << exported.out;
  nntest::ProgramResult check = Run(argv);
  std::istringstream lines(check.out);
  std::string line;
  std::multiset<std::string> enclosedSubjects;
  int memosRead = 0;
  while (std::getline(lines, line)) {
    ++memosRead;
    std::istringstream fields(line);
    std::string defects, inner;
    std::getline(fields, defects, '\t');
    EXPECT_EQ(defects, "0") << line;
    int enclosed = 0;
    while (std::getline(fields, inner, '\t')) {
      ++enclosed;
      const std::size_t bar = inner.find('|');
      const std::string from = inner.substr(0, bar), subject = inner.substr(bar + 1);
      enclosedSubjects.insert(subject);
      EXPECT_NE(from.find(subject.rfind("Road memo", 0) == 0 ? "jane.doe@plenthorn.example" : "dana@partner.example"),
                std::string::npos)
          << inner;
    }
    EXPECT_EQ(enclosed, 1) << line;
  }
  EXPECT_EQ(memosRead, 5);
  EXPECT_EQ(enclosedSubjects, expectedSubjects);
}

} // namespace
