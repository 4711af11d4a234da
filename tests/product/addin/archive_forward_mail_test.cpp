// Archive and forward of a mail file that holds native memos and mail
// received from the Internet (routed by the router, its body stored as
// MIME parts, a large attachment in a file object), in real processes.
// Every document arrives once in the archive database and, forwarded, in
// the mail file of the forward address; exported as .eml and read by
// Python's email package, each has its Subject, its text parts and the
// bytes of its attachments as they were sent.
#include "addin_fixture.h"

#include "nnotes/nnotes.h"
#include "support/datadir.h"
#include "support/note_ids.h"
#include "support/run_program.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

constexpr const char* kDirectory = R"({
  "title": "Archive directory",
  "people": [
    {"FullName": ["Jane Doe/Plenthorn", "Jane Doe"], "ShortName": "jdoe", "InternetAddress": "jane.doe@plenthorn.example",
     "MailFile": "mail/jdoe.nsf", "MailServer": "Road/Plenthorn"},
    {"FullName": ["Bob Roe/Plenthorn", "Bob Roe"], "ShortName": "broe", "InternetAddress": "bob.roe@plenthorn.example",
     "MailFile": "mail/broe.nsf", "MailServer": "Road/Plenthorn"}
  ],
  "servers": [
    {"ServerName": "Road/Plenthorn", "SMTPFullHostDomain": "road.plenthorn.example"}
  ]
})";

constexpr int kMemos = 3;

class ArchiveForwardMailTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    SetIni("ServerName", "CN=Road/O=Plenthorn");
  }
  nntest::ProgramResult Run(const std::vector<std::string>& argv) {
    nntest::ProgramResult r = nntest::RunProgram(argv, DataDir());
    EXPECT_EQ(r.status, 0) << argv[0] << " " << argv[1] << "\n" << r.out << r.err;
    return r;
  }
  json Read(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {"python3", NN_REAL_MAIL, "read"};
    argv.insert(argv.end(), files.begin(), files.end());
    return json::parse(Run(argv).out);
  }
};

// The reports (one per file) whose message carries subject.
std::vector<const json*> Carriers(const json& reports, const std::string& subject) {
  std::vector<const json*> found;
  for (const json& report : reports) {
    if (report["messages"][0]["subject"] == subject) found.push_back(&report);
  }
  return found;
}

TEST_F(ArchiveForwardMailTest, EveryDocumentArrivesOnceWithEveryPartAsSent) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no python3";
  const std::string messages = DataFile("messages");
  std::filesystem::create_directories(messages);
  Run({"python3", NN_REAL_MAIL, "make", messages, "large"});
  const json cases = json::parse(nntest::ReadTextFile(messages + "/cases.json"));
  // The row that puts its attachment in a file object must be among them.
  ASSERT_TRUE(std::any_of(cases.begin(), cases.end(), [](const json& c) { return c["name"] == "above"; }));
  nntest::WriteTextFile(DataFile("directory.json"), kDirectory);
  Run({NN_NDB, "directory", "names.nsf", DataFile("directory.json"), "--create-mail-files"});
  for (const json& c : cases) Run({NN_NROUTER, "submit", messages + "/" + c["file"].get<std::string>()});
  Run({NN_NROUTER, "run", "--once"});
  ASSERT_EQ(nntest::NoteIds("mail/jdoe.nsf").size(), cases.size()) << nntest::ReadTextFile(DataFile("log.txt"));
  // Native memos (rich text) beside the received mail.
  addintest::MakeMailFile(DataDir(), "mail/jdoe.nsf", addintest::PlainMemos(kMemos));
  const std::size_t documents = cases.size() + kMemos;

  ASSERT_EQ(NSFDbCreate("arc.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  Run({NZK_JRNPROC, "-scope:all", "-targetdb:arc.nsf", "-archive", "mail/jdoe.nsf"});
  Run({NZK_JRNPROC, "-scope:all", "-sendto:bob.roe@plenthorn.example", "-max100", "-forward", "mail/jdoe.nsf"});
  Run({NN_NROUTER, "run", "--once"});

  for (const char* where : {"arc.nsf", "mail/broe.nsf"}) {
    SCOPED_TRACE(where);
    const std::vector<std::string> files =
        addintest::ExportEml(DataDir(), where, DataFile(std::string("out-") + (where[0] == 'a' ? "arc" : "fwd")));
    ASSERT_EQ(files.size(), documents) << nntest::ReadTextFile(DataFile("log.txt"));
    const json reports = Read(files);
    for (const json& c : cases) {
      SCOPED_TRACE(c["name"].get<std::string>());
      const std::vector<const json*> carriers = Carriers(reports, c["subject"]);
      ASSERT_EQ(carriers.size(), 1u);
      const json& message = (*carriers[0])["messages"][0];
      EXPECT_EQ(message["texts"], c["texts"]);
      EXPECT_EQ(message["md5"], c["md5"]);
    }
    for (int n = 1; n <= kMemos; ++n) {
      const std::vector<const json*> carriers = Carriers(reports, "Memo " + std::to_string(n));
      ASSERT_EQ(carriers.size(), 1u) << n;
      EXPECT_NE((*carriers[0])["messages"][0]["texts"].dump().find("Hello from the office."), std::string::npos)
          << n;
    }
  }
}

} // namespace
