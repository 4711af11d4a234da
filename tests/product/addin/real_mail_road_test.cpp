// Real mail on the journaling road, in real processes: messages as outside
// mailers send them (written by real_mail.py: a leading mbox "From " line,
// CR LF and LF line ends, a binary part, quoted and illegal boundaries, a
// header line without colon, a nested message, HTML alone, an 8-bit
// Subject) are submitted to the router, journaled by the hook at once (with
// an envelope) and delivered. The add-in exports the delivered notes and
// the journal memos as .eml, and the delivered notes in one mbox too (of
// the variant the README names); Python's email package reads each with no
// defect the message did not have, MIME-Version 1.0 on every message, and
// the message inside with its Subject, text parts and binary bytes.
#include "addin_fixture.h"
#include "road_fixture.h"

#include "nnotes/nnotes.h"
#include "support/datadir.h"
#include "support/note_ids.h"
#include "support/run_program.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

class RealMailRoadTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    // Memos made in the mail box get their PostedDate from the router.
    for (const auto& [key, value] :
         addintest::RoadIni("0", {{"ZELKJournalingWithEnvelope", "2"}, {"ZELKIncludeDraftMsgs", "0"}})) {
      SetIni(key, value);
    }
  }
  nntest::ProgramResult Run(const std::vector<std::string>& argv) {
    nntest::ProgramResult r = nntest::RunProgram(argv, DataDir());
    EXPECT_EQ(r.status, 0) << argv[0] << " " << argv[1] << "\n" << r.out << r.err;
    return r;
  }
  std::size_t Count(const char* db) { return nntest::NoteIds(db).size(); }
  // The .eml files (or the .mbox) the add-in exports from db into a folder
  // of its own.
  std::vector<std::string> Export(const std::string& db, const std::string& folder, const char* format = "eml") {
    return addintest::ExportEml(DataDir(), db, DataFile(folder), format);
  }
};

// The message of a report that carries the Subject: the innermost one, so
// that an envelope around it is passed over (a message enclosed in it has a
// Subject of its own). Null when none has it.
const json* MessageWithSubject(const json& report, const std::string& subject) {
  const json* found = nullptr;
  for (const json& m : report["messages"]) {
    if (m["subject"] == subject) found = &m;
  }
  return found;
}

// The mbox variant the README names for the add-in's mbox files ("" when
// it names none).
std::string ReadmeMboxVariant() {
  const std::string readme = nntest::ReadTextFile(std::string(NN_SOURCE_DIR) + "/README.md");
  std::smatch m;
  return std::regex_search(readme, m, std::regex(R"(\b(mboxrd|mboxo|mboxcl2|mboxcl)\b)")) ? m[1].str() : "";
}

// A body text as it reads once the quotes of the variant are taken away:
// mboxrd quotes "From " after any number of '>', mboxo and mboxcl only
// "From " itself, mboxcl2 nothing.
std::string UnquoteMbox(const std::string& variant, const std::string& text) {
  const std::regex quoted(variant == "mboxrd" ? R"(^>(>*From ))" : R"(^>(From ))", std::regex::multiline);
  return variant == "mboxcl2" ? text : std::regex_replace(text, quoted, "$1");
}

TEST_F(RealMailRoadTest, EachMessageIsJournaledOnceAndReadsAsMail) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no python3";
  const std::string variant = ReadmeMboxVariant();
  ASSERT_NE(variant, "") << "the README names no mbox variant for the add-in's mbox files";
  const std::string messages = DataFile("messages");
  std::filesystem::create_directories(messages);
  Run({"python3", NN_REAL_MAIL, "make", messages});
  const json cases = json::parse(nntest::ReadTextFile(messages + "/cases.json"));
  ASSERT_EQ(cases.size(), 10u);

  nntest::WriteTextFile(DataFile("directory.json"), addintest::kRoadDirectory);
  Run({NN_NDB, "directory", "names.nsf", DataFile("directory.json"), "--create-mail-files"});
  std::vector<std::string> inputs;
  for (const json& c : cases) {
    inputs.push_back(messages + "/" + c["file"].get<std::string>());
    Run({NN_NROUTER, "submit", inputs.back()});
  }
  Run({NN_NROUTER, "run", "--once"});
  ASSERT_EQ(Count("mail.box"), 0u) << nntest::ReadTextFile(DataFile("log.txt"));
  EXPECT_EQ(Count("mail/jdoe.nsf"), cases.size());
  EXPECT_EQ(Count("mail/journal.nsf"), cases.size());

  const std::vector<std::string> delivered = Export("mail/jdoe.nsf", "delivered");
  const std::vector<std::string> memos = Export("mail/journal.nsf", "journal");
  // The same envelopes in one mbox: each enclosed message starts with its
  // own header lines, not with a separator line quoted into the body.
  const std::vector<std::string> mbox = Export("mail/jdoe.nsf", "delivered-mbox", "mbox");
  ASSERT_EQ(delivered.size(), cases.size());
  ASSERT_EQ(memos.size(), cases.size());
  ASSERT_EQ(mbox.size(), 1u);
  std::vector<std::string> argv = {"python3", NN_REAL_MAIL, "read"};
  argv.insert(argv.end(), inputs.begin(), inputs.end());
  argv.insert(argv.end(), delivered.begin(), delivered.end());
  argv.insert(argv.end(), memos.begin(), memos.end());
  argv.push_back(mbox[0]);
  const json reports = json::parse(Run(argv).out);
  ASSERT_EQ(reports.size(), 4 * cases.size());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json& c = cases[i];
    const std::string subject = c["subject"];
    SCOPED_TRACE(c["name"].get<std::string>());
    const std::vector<std::string> inputDefects = reports[i]["defects"];
    const std::vector<std::string> kinds = {"delivered", "journal", "delivered mbox"};
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      SCOPED_TRACE(kinds[k]);
      const std::size_t first = (k + 1) * cases.size();
      // Exactly one export carries the message: delivered once, journaled once.
      const json* report = nullptr;
      int carriers = 0;
      for (std::size_t r = first; r < first + cases.size(); ++r) {
        if (MessageWithSubject(reports[r], subject) != nullptr) {
          report = &reports[r];
          ++carriers;
        }
      }
      ASSERT_EQ(carriers, 1);
      const std::string file = (*report)["file"];
      for (const json& defect : (*report)["defects"]) {
        EXPECT_NE(std::find(inputDefects.begin(), inputDefects.end(), defect.get<std::string>()), inputDefects.end())
            << defect << " in " << file;
      }
      for (const json& version : (*report)["versions"]) EXPECT_EQ(version, "1.0") << file;
      const json& message = *MessageWithSubject(*report, subject);
      json texts = message["texts"];
      // A mbox file quotes body lines that start with "From " as the
      // variant the README names does, and Python's reader leaves the
      // quotes in place: taken away by that variant's rule, the text is
      // the message's own.
      if (kinds[k] == "delivered mbox") {
        for (json& text : texts) text = UnquoteMbox(variant, text.get<std::string>());
      }
      EXPECT_EQ(texts, c["texts"]) << file;
      EXPECT_EQ(message["md5"], c["md5"]) << file;
    }
  }
}

} // namespace
