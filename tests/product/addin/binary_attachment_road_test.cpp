// One message of attachments whose content is bytes (5 MB and 30 bytes sent
// quoted-printable, every CR and LF escaped, and 100 KB sent base64 under a
// label with a blank before its colon; large_parts.py every-road writes it)
// routed with journaling on, in real processes. Each attachment comes out
// of every road with the SHA-256 it was sent with, as Python's email
// package decodes it: rtdump --mime of the delivered note, the MIME
// writer's JSON tree of it (the engine bound in this process), the
// add-in's eml and mbox exports of the mail file and of the journal (the
// message enclosed in its memo), the archived and the forwarded copy, and
// the mail archive of the collection export. The files the message leaves
// in the note and the exports write (ndb extract of each file object, the
// JSON export's files, the ePub book's entries) hold the attachments'
// bytes.
#include "addin_fixture.h"
#include "road_fixture.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "nnotes/nnotes.h"
#include "support/datadir.h"
#include "support/note_ids.h"
#include "support/run_program.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

class BinaryAttachmentRoadTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    for (const auto& [key, value] : addintest::RoadIni("0")) SetIni(key, value);
  }
  nntest::ProgramResult Run(const std::vector<std::string>& argv) {
    nntest::ProgramResult r = nntest::RunProgram(argv, DataDir());
    EXPECT_EQ(r.status, 0) << argv[0] << " " << argv[1] << "\n" << r.out << r.err.substr(0, 4000);
    return r;
  }
  std::vector<std::string> Export(const std::string& db, const std::string& folder, const char* format) {
    return addintest::ExportEml(DataDir(), db, DataFile(folder), format);
  }
};

std::string Hex(NOTEID id) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(id));
  return hex;
}

// Whether the router keeps the sent attachment in a file object: the small
// one stays in its part item.
bool InFileObject(const json& part) { return part["bytes"].get<std::size_t>() > 1000; }

// The stored names of the note's attachments.
std::vector<std::string> AttachmentNames(const char* path, NOTEID id) {
  std::vector<std::string> names;
  DBHANDLE db = NULLHANDLE;
  NOTEHANDLE note = NULLHANDLE;
  if (NSFDbOpen(path, &db) != NOERROR) return names;
  if (NSFNoteOpen(db, id, 0, &note) == NOERROR) {
    BLOCKID item;
    STATUS s = NSFItemInfo(note, ITEM_NAME_ATTACHMENT, sizeof ITEM_NAME_ATTACHMENT - 1, &item, nullptr, nullptr,
                           nullptr);
    for (; s == NOERROR; s = NSFItemInfoNext(note, item, ITEM_NAME_ATTACHMENT, sizeof ITEM_NAME_ATTACHMENT - 1,
                                             &item, nullptr, nullptr, nullptr)) {
      FILEOBJECT object{};
      std::string name;
      if (nn::ReadAttachmentInfo(note, item, &object, &name) == NOERROR) names.push_back(name);
    }
    NSFNoteClose(note);
  }
  NSFDbClose(db);
  return names;
}

// The MIME writer's JSON tree of the note's Body (its stored parts) into
// path, as a program that binds the engine asks for it.
bool WriteJsonTree(const char* path, NOTEID id, const std::string& out) {
  DBHANDLE db = NULLHANDLE;
  NOTEHANDLE note = NULLHANDLE;
  if (NSFDbOpen(path, &db) != NOERROR) return false;
  bool ok = NSFNoteOpen(db, id, 0, &note) == NOERROR;
  if (ok) {
    LSXLsiSession session;
    auto item = std::make_unique<NurvoRTItem>(&session);
    ok = item->ConnectMimeBackend(note, "Body", 0, nullptr) == NOERROR;
    if (ok) item->ExportToMIME(out.c_str(), nullptr, nullptr, "HTML", "JSON=Yes", 0, "", 0, nullptr);
    ok = ok && item->LastStatus == NOERROR;
    item.reset();
    NSFNoteClose(note);
  }
  NSFDbClose(db);
  return ok;
}

TEST_F(BinaryAttachmentRoadTest, EveryRoadGivesTheBytesThatWereSent) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no python3";
  const std::string messages = DataFile("messages");
  std::filesystem::create_directories(messages);
  Run({"python3", NN_LARGE_PARTS, "every-road", messages});
  const json sent = json::parse(nntest::ReadTextFile(messages + "/cases.json"));
  ASSERT_EQ(sent["parts"].size(), 3u);

  // The road's directory, and Bob Roe to forward to.
  json directory = json::parse(addintest::kRoadDirectory);
  directory["people"].push_back({{"FullName", {"Bob Roe/Plenthorn", "Bob Roe"}},
                                 {"ShortName", "broe"},
                                 {"InternetAddress", "bob.roe@plenthorn.example"},
                                 {"MailFile", "mail/broe.nsf"},
                                 {"MailServer", "Road/Plenthorn"}});
  nntest::WriteTextFile(DataFile("directory.json"), directory.dump());
  Run({NN_NDB, "directory", "names.nsf", DataFile("directory.json"), "--create-mail-files"});
  Run({NN_NROUTER, "submit", messages + "/" + sent["file"].get<std::string>()});
  Run({NN_NROUTER, "run", "--once"});
  const std::vector<NOTEID> delivered = nntest::NoteIds("mail/jdoe.nsf");
  ASSERT_EQ(delivered.size(), 1u) << nntest::ReadTextFile(DataFile("log.txt"));
  ASSERT_EQ(nntest::NoteIds("mail/journal.nsf").size(), 1u) << nntest::ReadTextFile(DataFile("log.txt"));
  const std::string note = Hex(delivered[0]);

  std::map<std::string, std::vector<std::string>> outputs;
  const std::string dump = DataFile("rtdump.eml");
  nntest::WriteTextFile(dump, Run({NN_RTDUMP, "--mime", "mail/jdoe.nsf", note, "Body"}).out);
  outputs["rtdump --mime"] = {dump};
  const std::string tree = DataFile("tree.json");
  ASSERT_TRUE(WriteJsonTree("mail/jdoe.nsf", delivered[0], tree));
  outputs["JSON tree"] = {tree};
  outputs["delivered eml"] = Export("mail/jdoe.nsf", "delivered-eml", "eml");
  outputs["delivered mbox"] = Export("mail/jdoe.nsf", "delivered-mbox", "mbox");
  outputs["journal eml"] = Export("mail/journal.nsf", "journal-eml", "eml");
  outputs["journal mbox"] = Export("mail/journal.nsf", "journal-mbox", "mbox");
  // The collection exports render each document through a form: the
  // demo's page form.
  const std::filesystem::path demo = std::filesystem::path(NN_DEMO_SCRIPT).parent_path();
  Run({"python3", (demo / "page_form.py").string(), DataDir()});
  Run({NN_NDB, "import", "mail/jdoe.nsf", DataFile("page-form.json")});
  const std::string archive = DataFile("archive.eml");
  Run({NN_RTEXPORT, "mail/jdoe.nsf", "--formula", "SELECT @All", "--to", "eml", archive});
  outputs["collection mail archive"] = {archive};

  ASSERT_EQ(NSFDbCreate("arc.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  Run({NZK_JRNPROC, "-scope:all", "-targetdb:arc.nsf", "-archive", "mail/jdoe.nsf"});
  Run({NZK_JRNPROC, "-scope:all", "-sendto:bob.roe@plenthorn.example", "-max100", "-forward", "mail/jdoe.nsf"});
  Run({NN_NROUTER, "run", "--once"});
  outputs["archived eml"] = Export("arc.nsf", "archived-eml", "eml");
  outputs["forwarded eml"] = Export("mail/broe.nsf", "forwarded-eml", "eml");

  for (const auto& [where, files] : outputs) ASSERT_FALSE(files.empty()) << where;
  const json groups = json::parse(Run(addintest::LargePartsRead(outputs)).out);
  // The roads whose message has no Subject of the note's (rtdump --mime
  // writes the stored parts alone, the JSON tree names none) or is one of
  // their own (the mail archive's, the document's files its parts).
  const auto ownMessage = [](const std::string& where) {
    return where == "rtdump --mime" || where == "JSON tree" || where == "collection mail archive";
  };
  for (const auto& [where, files] : outputs) {
    SCOPED_TRACE(where);
    // The message, wherever it is in the files of the road.
    std::vector<const json*> carriers;
    for (const json& report : groups[where]) {
      for (const json& m : report["messages"]) {
        if (m["subject"] == sent["subject"] || ownMessage(where)) carriers.push_back(&m);
      }
      EXPECT_EQ(report["defects"], json::array()) << report["file"];
    }
    ASSERT_FALSE(carriers.empty());
    for (const json* message : carriers) {
      for (const json& part : sent["parts"]) {
        std::string seen;
        bool found = false;
        for (const json& p : (*message)["parts"]) {
          found = found || p["sha256"] == part["sha256"];
          seen += p["filename"].get<std::string>() + " " + std::to_string(p["bytes"].get<std::size_t>()) + "; ";
        }
        EXPECT_TRUE(found) << part["filename"] << " of " << part["bytes"] << " bytes sent; came out: " << seen;
      }
    }
  }

  // The files: each file object of the delivered note, the JSON export's
  // files and the ePub book's entries.
  const std::string extracted = DataFile("extracted");
  std::filesystem::create_directories(extracted);
  const std::vector<std::string> names = AttachmentNames("mail/jdoe.nsf", delivered[0]);
  ASSERT_FALSE(names.empty());
  for (std::size_t i = 0; i < names.size(); ++i) {
    Run({NN_NDB, "extract", "mail/jdoe.nsf", note, names[i], extracted + "/" + std::to_string(i)});
  }
  const std::string exported = DataFile("json-export");
  std::filesystem::create_directories(exported);
  Run({NN_RTEXPORT, "mail/jdoe.nsf", "--formula", "SELECT @All", "--to", "json", exported + "/mail.json"});
  const std::string book = DataFile("mail.epub");
  Run({NN_RTEXPORT, "mail/jdoe.nsf", "--formula", "SELECT @All", "--to", "epub", book});
  const json hashes = json::parse(Run({"python3", NN_LARGE_PARTS, "hashes", extracted, exported, book}).out);
  const std::map<std::string, std::string> roads = {
      {extracted, "ndb extract"}, {exported, "JSON export files"}, {book, "ePub entries"}};
  for (const auto& [path, road] : roads) {
    SCOPED_TRACE(road);
    for (const json& part : sent["parts"]) {
      if (road == "ndb extract" && !InFileObject(part)) continue;
      std::string seen;
      bool found = false;
      for (const json& file : hashes[path]) {
        found = found || file["sha256"] == part["sha256"];
        seen += std::to_string(file["bytes"].get<std::size_t>()) + " ";
      }
      EXPECT_TRUE(found) << part["filename"] << " of " << part["bytes"] << " bytes sent; files of " << seen
                         << "bytes";
    }
  }
}

// A NUL byte the sender put in an 8bit text part comes back where it was
// (a journal is a copy of the message as received): rtdump --mime of the
// delivered note, and the add-in's eml and mbox exports of the mail file
// and of the journal (the message enclosed in its memo). Every road
// writes LF line ends.
TEST_F(BinaryAttachmentRoadTest, ANulByteOfATextPartComesBackAsSent) {
  nntest::WriteTextFile(DataFile("directory.json"), addintest::kRoadDirectory);
  Run({NN_NDB, "directory", "names.nsf", DataFile("directory.json"), "--create-mail-files"});
  const std::string message = DataFile("nul.eml");
  nntest::WriteTextFile(message, std::string("From: Dana Field <dana@partner.example>\r\n"
                                             "To: Jane Doe <jane.doe@plenthorn.example>\r\n"
                                             "Subject: nul\r\n"
                                             "Date: Wed, 01 May 2024 09:15:00 +0200\r\n"
                                             "MIME-Version: 1.0\r\n"
                                             "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                                             "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                             "Content-Transfer-Encoding: 8bit\r\n\r\n") +
                                     std::string("Before\0after\r\n\0\r\nend\0\r\n", 23) + "--b1--\r\n");
  Run({NN_NROUTER, "submit", message});
  Run({NN_NROUTER, "run", "--once"});
  const std::vector<NOTEID> delivered = nntest::NoteIds("mail/jdoe.nsf");
  ASSERT_EQ(delivered.size(), 1u) << nntest::ReadTextFile(DataFile("log.txt"));
  ASSERT_EQ(nntest::NoteIds("mail/journal.nsf").size(), 1u) << nntest::ReadTextFile(DataFile("log.txt"));

  std::map<std::string, std::string> roads = {
      {"rtdump --mime", Run({NN_RTDUMP, "--mime", "mail/jdoe.nsf", Hex(delivered[0]), "Body"}).out}};
  for (const char* db : {"mail/jdoe.nsf", "mail/journal.nsf"}) {
    for (const char* format : {"eml", "mbox"}) {
      const std::string road = std::string(db) + " " + format;
      const std::vector<std::string> files = Export(db, road, format);
      ASSERT_EQ(files.size(), 1u) << road;
      roads[road] = nntest::ReadTextFile(files[0]);
    }
  }
  const std::string sent("\n\nBefore\0after\n\0\nend\0\n", 22);
  for (const auto& [road, out] : roads) {
    SCOPED_TRACE(road);
    EXPECT_NE(out.find(sent), std::string::npos) << out;
  }
}

} // namespace
