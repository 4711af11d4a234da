// Large parts on the journaling road, in real processes: one message per
// transfer encoding (base64, quoted-printable, 7bit, 8bit, binary) and kind
// of big part (an attachment, a text/html body, a text/plain body), at sizes
// just below and above the one at which the router keeps a part body in an
// attachment; at 1 MB and 5 MB one kind per encoding, another at each size
// (large_parts.py writes them). They are routed
// with journaling on, journaled by the hook at once or left to the add-in,
// and delivered. Python's email package decodes the big part, byte for byte
// as sent, from the delivered note's rtdump --mime, the add-in's eml and
// mbox exports of the mail file and of the journal (where the message is
// enclosed in its memo); and the text of each HTML and plain body survives
// rtimport --mime (around the attachment size). The delivered notes are the
// same on both roads, so the road of the add-in checks only the journal.
// A block of single-part messages (large_parts.py make DIR single) is
// compared to the last byte, on the archive copies too, and its header
// lines must stay the message's.
#include "road_fixture.h"

#include "support/background_program.h"
#include "support/datadir.h"
#include "support/note_ids.h"
#include "support/run_program.h"

#include "nnotes/nnotes.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Sizes routed in one data directory, and the road.
struct RoadCase {
  const char* Name;
  std::vector<std::string> Sizes;  // large_parts.py's size words
  bool Deferred;                   // the add-in completes the router's journal copies
  // Whether the text bodies are imported into rich text too. The import of
  // a text of a megabyte or more takes minutes in the HTML import itself,
  // whatever the road, so only the sizes around the attachment size are.
  bool Imports;
};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.Name; }

class LargePartsRoadTest : public nntest::DataDirTest, public ::testing::WithParamInterface<RoadCase> {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    for (const auto& [key, value] :
         addintest::RoadIni(GetParam().Deferred ? "2" : "0")) {
      SetIni(key, value);
    }
  }
  void TearDown() override {
    // An add-in task this test started and could not stop.
    if (task_.running()) task_.Kill();
    DataDirTest::TearDown();
  }
  nntest::ProgramResult Run(const std::vector<std::string>& argv) {
    nntest::ProgramResult r = nntest::RunProgram(argv, DataDir());
    EXPECT_EQ(r.status, 0) << argv[0] << " " << argv[1] << "\n" << r.out << r.err.substr(0, 4000);
    return r;
  }
  std::size_t Count(const char* db) { return nntest::NoteIds(db).size(); }
  // The add-in's export of db into folder: the .eml files, or the mbox.
  std::vector<std::string> Export(const std::string& db, const std::string& folder, const char* format) {
    const std::string dir = DataFile(folder);
    std::filesystem::create_directories(dir);
    Run({NZK_JRNPROC, "-scope:all", std::string("-fmt:") + format, "-dir:" + dir, "-export", db});
    std::vector<std::string> files;
    const std::string ending = std::string(".") + format;
    for (const std::string& name : nntest::FilesIn(dir)) {
      if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
        files.push_back(dir + "/" + name);
      }
    }
    return files;
  }
  // The add-in as the server task until the router's copies are gone.
  void CompleteDeferredJournals() {
    ASSERT_TRUE(task_.Start({NZK_JRNPROC}, DataFile("task.out"), {"NN_CLOCK_SCALE=50"}));
    ASSERT_TRUE(nntest::WaitUntil([&] { return Count("mailjrn.nsf") == 0; }, 300000))
        << nntest::ReadTextFile(DataFile("task.out"));
    DWORD told = 0;
    ASSERT_EQ(nn::TellTasks("nZKJrnProc64", "quit", &told), NOERROR);
    ASSERT_TRUE(task_.Wait(60000));
    Run({NN_NROUTER, "run", "--once"});
  }

  nntest::BackgroundProgram task_;
};

std::string Hex(NOTEID id) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(id));
  return hex;
}

// The innermost message of a report with the Subject; null when none.
const json* MessageWithSubject(const json& report, const std::string& subject) {
  const json* found = nullptr;
  for (const json& m : report["messages"]) {
    if (m["subject"] == subject) found = &m;
  }
  return found;
}

TEST_P(LargePartsRoadTest, EveryPartComesOutAsItWasSent) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no python3";
  const std::string messages = DataFile("messages");
  std::filesystem::create_directories(messages);
  std::vector<std::string> make = {"python3", NN_LARGE_PARTS, "make", messages};
  make.insert(make.end(), GetParam().Sizes.begin(), GetParam().Sizes.end());
  Run(make);
  const json cases = json::parse(nntest::ReadTextFile(messages + "/cases.json"));
  ASSERT_FALSE(cases.empty());

  nntest::WriteTextFile(DataFile("directory.json"), addintest::kRoadDirectory);
  Run({NN_NDB, "directory", "names.nsf", DataFile("directory.json"), "--create-mail-files"});
  for (const json& c : cases) Run({NN_NROUTER, "submit", messages + "/" + c["file"].get<std::string>()});
  Run({NN_NROUTER, "run", "--once"});
  ASSERT_EQ(Count("mail.box"), 0u) << nntest::ReadTextFile(DataFile("log.txt"));
  ASSERT_EQ(Count("mail/jdoe.nsf"), cases.size());
  if (GetParam().Deferred) {
    ASSERT_EQ(Count("mailjrn.nsf"), cases.size());
    CompleteDeferredJournals();
  }
  ASSERT_EQ(Count("mail/journal.nsf"), cases.size()) << nntest::ReadTextFile(DataFile("log.txt"));

  // Where each message comes out: the exports of the journal, and on the
  // direct road (the delivered notes are the same on both) rtdump --mime of
  // each delivered note and the exports of the mail file.
  const bool direct = !GetParam().Deferred;
  const bool single = GetParam().Sizes == std::vector<std::string>{"single"};
  std::map<std::string, std::vector<std::string>> outputs;
  outputs["journal eml"] = Export("mail/journal.nsf", "journal-eml", "eml");
  outputs["journal mbox"] = Export("mail/journal.nsf", "journal-mbox", "mbox");
  // rtdump --mime writes the stored parts alone: its files are known by the
  // Subject item of their notes.
  std::map<std::string, NOTEID> noteOf;       // Subject -> delivered note
  std::map<std::string, std::size_t> dumpOf;  // Subject -> rtdump file
  const std::vector<NOTEID> delivered = nntest::NoteIds("mail/jdoe.nsf");
  for (std::size_t i = 0; direct && i < delivered.size(); ++i) {
    const std::string subject = nntest::NoteText("mail/jdoe.nsf", delivered[i], "Subject");
    noteOf[subject] = delivered[i];
    dumpOf[subject] = i;
    const std::string file = DataFile("rtdump-" + std::to_string(i) + ".eml");
    nntest::WriteTextFile(file, Run({NN_RTDUMP, "--mime", "mail/jdoe.nsf", Hex(delivered[i]), "Body"}).out);
    outputs["rtdump --mime"].push_back(file);
  }
  if (direct) {
    outputs["delivered eml"] = Export("mail/jdoe.nsf", "delivered-eml", "eml");
    outputs["delivered mbox"] = Export("mail/jdoe.nsf", "delivered-mbox", "mbox");
  }
  if (direct && single) {
    ASSERT_EQ(NSFDbCreate("archive.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
    Run({NZK_JRNPROC, "-scope:all", "-targetdb:archive.nsf", "-archive", "mail/jdoe.nsf"});
    outputs["archive eml"] = Export("archive.nsf", "archive-eml", "eml");
  }

  for (const auto& [where, files] : outputs) ASSERT_FALSE(files.empty()) << where;
  const json groups = json::parse(Run(addintest::LargePartsRead(outputs)).out);
  for (const auto& [where, files] : outputs) {
    SCOPED_TRACE(where);
    const json& reports = groups[where];
    ASSERT_EQ(reports.size(), cases.size());
    for (const json& c : cases) {
      SCOPED_TRACE(c["file"].get<std::string>());
      const json* message = nullptr;
      const json* report = nullptr;
      if (where == "rtdump --mime") {
        ASSERT_EQ(dumpOf.count(c["subject"]), 1u);
        report = &reports[dumpOf[c["subject"]]];
        message = &(*report)["messages"][0];
      }
      for (const json& r : reports) {
        if (const json* m = MessageWithSubject(r, c["subject"]); m != nullptr) {
          message = m;
          report = &r;
        }
      }
      ASSERT_NE(message, nullptr);
      EXPECT_EQ((*report)["defects"], json::array()) << (*report)["file"];
      // The big part, compared as the case says.
      const std::string key = c.contains("compare") ? c["compare"].get<std::string>()
                              : c["exact"].get<bool>() ? "sha256"
                                                       : "text";
      // A single part's own header lines are the message's.
      if (c.contains("headers")) {
        EXPECT_EQ((*message)["headers"], c["headers"]) << (*report)["file"];
      }
      bool found = false;
      std::string seen;
      for (const json& part : (*message)["parts"]) {
        found = found || part[key] == c["sha256"];
        seen += part["type"].get<std::string>() + " " + std::to_string(part["bytes"].get<std::size_t>()) + "; ";
      }
      EXPECT_TRUE(found) << c["bytes"] << " bytes of " << c["encoding"] << " sent; came out: " << seen << "in "
                         << (*report)["file"];
    }
  }
  if (!direct || !GetParam().Imports) return;

  // The text of each HTML and plain body, imported into rich text and
  // rendered as HTML, whole: from its first line to its last.
  std::vector<std::string> render = {NN_RTDUMP, "--html"};
  std::vector<std::string> markers;
  for (const json& c : cases) {
    if (c["kind"] == "attachment") continue;
    ASSERT_EQ(noteOf.count(c["subject"]), 1u) << c["subject"];
    const std::string cd = DataFile("import-" + c["file"].get<std::string>() + ".cd");
    Run({NN_RTIMPORT, "--mime", "mail/jdoe.nsf", Hex(noteOf[c["subject"]]), "Body", cd});
    render.push_back(cd);
    markers.push_back(c["marker"]);
  }
  // The rendering breaks its lines where it likes: every run of blanks and
  // line ends counts as one blank.
  std::string html;
  for (char ch : Run(render).out) {
    const char c = ch == '\n' || ch == '\r' || ch == '\t' ? ' ' : ch;
    if (c != ' ' || html.empty() || html.back() != ' ') html += c;
  }
  for (const std::string& marker : markers) {
    SCOPED_TRACE(marker);
    const std::size_t begins = html.find(marker + " begins");
    const std::size_t ends = html.find(marker + " ends");
    ASSERT_NE(begins, std::string::npos);
    ASSERT_NE(ends, std::string::npos);
    EXPECT_NE(html.substr(begins, ends - begins).find("beta=gamma"), std::string::npos);
  }
}

std::string RoadName(const ::testing::TestParamInfo<RoadCase>& info) { return info.param.Name; }

INSTANTIATE_TEST_SUITE_P(
    Roads, LargePartsRoadTest,
    ::testing::Values(RoadCase{"AroundTheAttachmentSizeHookJournals", {"below", "above"}, false, true},
                      RoadCase{"AroundTheAttachmentSizeAddInJournals", {"below", "above"}, true, false},
                      RoadCase{"OneMegabyteHookJournals", {"1000000"}, false, false},
                      RoadCase{"OneMegabyteAddInJournals", {"1000000"}, true, false},
                      RoadCase{"FiveMegabytesHookJournals", {"5000000"}, false, false},
                      RoadCase{"FiveMegabytesAddInJournals", {"5000000"}, true, false},
                      RoadCase{"SinglePartsHookJournals", {"single"}, false, false},
                      RoadCase{"SinglePartsAddInJournals", {"single"}, true, false}),
    RoadName);

} // namespace
