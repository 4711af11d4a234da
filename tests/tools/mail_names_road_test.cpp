// Internet mail on the user's road: messages routed into a mail file
// (nrouter), then read back by the tools. A file sent in a message keeps
// the name and type its part gives on every road, whether the router kept
// its part in the part item or, past 60000 encoded bytes, in an
// attachment of the note: rtimport --mime and rtdump --html, the JSON and
// ePub exports, the mail archive and the add-in's export. And the JSON
// export writes item values as HTML text without Charset=, as text with
// one.
#include "support/datadir.h"
#include "support/mime_part_items.h"
#include "support/mime_probe.h"
#include "support/note_ids.h"
#include "support/run_program.h"
#include "support/zip_probe.h"

#include "nnotes/nnotes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace nntest {
namespace {

using nlohmann::json;

// One file sent: its content bytes, its name and how the part gives it.
// The router keeps a part whose base64 body passes 60000 bytes (about
// 43800 content bytes) in an attachment.
struct FileCase {
  std::size_t Bytes;
  const char* Name;
  bool NameInDisposition;  // filename= of Content-Disposition, else name= of Content-Type alone
  bool InAttachment;       // the router keeps the part's body in an attachment
};

constexpr FileCase kFiles[] = {
    {30000, "doc30.pdf", true, false},
    {43000, "doc43.pdf", true, false},  // just below the attachment size
    {45000, "doc45.pdf", true, true},   // just above it
    {200000, "doc200.pdf", true, true},
    {30000, "type30.pdf", false, false},
    {45000, "type45.pdf", false, true},
    // A name longer than the router gives an attachment: the conversion
    // and the exports name the file as its part does.
    {45000, "Quarterly-figures-of-the-northern-region-final-and-approved-2024.pdf", true, true},
};

// The kit's base64 in lines of 76 characters, as mailers write it.
std::string Base64Lines(const std::string& bytes) {
  const std::string text = ToBase64(bytes);
  std::string lines;
  for (std::size_t at = 0; at < text.size(); at += 76) lines += text.substr(at, 76) + "\r\n";
  return lines;
}

// Each message's Subject: the case's place in the table.
std::string CaseSubject(const FileCase& f) { return "file " + std::to_string(&f - kFiles); }

std::string Message(const FileCase& f, const std::string& content) {
  const std::string name = f.Name;
  const std::string headers =
      f.NameInDisposition
          ? "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n"
          : "Content-Type: application/pdf; name=\"" + name + "\"\r\nContent-Disposition: attachment\r\n";
  return "From: Dana Field <dana@partner.example>\r\n"
         "To: Jane Doe <jane.doe@plenthorn.example>\r\n"
         "Subject: " + CaseSubject(f) + "\r\n"
         "Date: Wed, 01 May 2024 09:15:00 +0200\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
         "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe file is attached.\r\n"
         "--b1\r\n" + headers + "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(content) +
         "--b1--\r\n";
}

class MailNamesRoadTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    if (!HavePython()) GTEST_SKIP() << "python3 is not available";
    // The demo's directory and server: Jane Doe's mail file among others.
    SetIni("ServerName", "CN=Demo/O=Plenthorn");
    Run({NN_NDB, "directory", "names.nsf", std::string(NN_SOURCE_DIR) + "/demo/directory.json",
         "--create-mail-files"});
  }
  // A program run in the data directory (NOTESINI names its notes.ini).
  ProgramResult Run(const std::vector<std::string>& argv) {
    ProgramResult r = RunProgram(argv, DataDir());
    EXPECT_EQ(r.status, 0) << argv[0] << " " << argv[1] << "\n" << r.out.substr(0, 2000) << r.err.substr(0, 4000);
    return r;
  }
  // Routes each message into Jane Doe's mail file.
  void Route(const std::vector<std::string>& messages) {
    for (const std::string& m : messages) Run({NN_NROUTER, "submit", m});
    Run({NN_NROUTER, "run", "--once"});
  }
  // The leaf part of a probed message whose file name is name; null when none.
  static const json* PartNamed(const MimeProbeResult& probe, const std::string& name) {
    for (const json& p : probe.data["parts"]) {
      if (p["filename"].is_string() && p["filename"] == name) return &p;
    }
    return nullptr;
  }
  // The MD5 of a file's bytes in hexadecimal, as Python computes it.
  std::string Md5Of(const std::string& path) {
    return Run({"python3", "-c",
                "import hashlib, sys; print(hashlib.md5(open(sys.argv[1], 'rb').read()).hexdigest(), end='')",
                path})
        .out;
  }
};

// Each file, in its part item or in an attachment, comes out under its
// name, with its type and its bytes: the rich text's hotspot, the JSON
// export's file and link, the ePub book's entry and manifest item, a part
// of the mail archive and of the add-in's export.
TEST_F(MailNamesRoadTest, AFileKeepsItsNameAndTypeOnEveryRoad) {
  std::mt19937 random(99);
  std::map<std::string, std::string> contents;  // name -> bytes
  std::map<std::string, std::string> md5s;
  std::vector<std::string> messages;
  for (const FileCase& f : kFiles) {
    std::string content = "%PDF-1.4\n";
    while (content.size() < f.Bytes) content += static_cast<char>(random() & 0xFF);
    contents[f.Name] = content;
    const std::string file = DataFile(std::string(f.Name) + ".content");
    WriteTextFile(file, content);
    md5s[f.Name] = Md5Of(file);
    messages.push_back(DataFile(std::string(f.Name) + ".eml"));
    WriteTextFile(messages.back(), Message(f, content));
  }
  Route(messages);

  // The rich text of each message, rendered.
  std::map<std::string, std::string> pages;  // Subject -> rtdump --html
  for (const NOTEID id : NoteIds("mail/jdoe.nsf")) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(id));
    const std::string cd = DataFile(std::string(hex) + ".cd");
    Run({NN_RTIMPORT, "--mime", "mail/jdoe.nsf", hex, "Body", cd});
    pages[NoteText("mail/jdoe.nsf", id, "Subject")] = RunProgram({NN_RTDUMP, "--html", cd}, DataDir()).out;
  }
  ASSERT_EQ(pages.size(), std::size(kFiles)) << ReadTextFile(DataFile("log.txt"));

  // The JSON export, the ePub book of the stored bodies, the add-in's
  // export of every message and the mail archive through the demo's page
  // form.
  std::filesystem::create_directories(DataFile("out"));
  Run({NN_RTEXPORT, "mail/jdoe.nsf", "--formula", "SELECT @All", "--to", "json", DataFile("out/me.json")});
  const json documents = json::parse(ReadTextFile(DataFile("out/me.json")))["larim-results"]["documents"];
  Run({NN_RTEXPORT, "mail/jdoe.nsf", "--formula", "SELECT @All", "--to", "epub", DataFile("out/me.epub"),
       "--options", "RenderWithForm=No"});
  const ZipProbeResult book = ProbeZip(DataFile("out/me.epub"), DataDir());
  ASSERT_TRUE(book.ok) << book.error;
  const ZipProbeEntry* opf = book.Find("content.opf");
  ASSERT_NE(opf, nullptr);
  std::filesystem::create_directories(DataFile("addin"));
  Run({NZK_JRNPROC, "-scope:all", "-fmt:eml", "-dir:" + DataFile("addin"), "-export", "mail/jdoe.nsf"});
  std::vector<std::string> exported;
  for (const std::string& name : FilesIn(DataFile("addin"))) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".eml") == 0) {
      exported.push_back(ReadTextFile(DataFile("addin/" + name)));
    }
  }
  ASSERT_EQ(exported.size(), std::size(kFiles));
  const std::vector<MimeProbeResult> exports = RunMimeProbes(exported);
  Run({"python3", std::string(NN_SOURCE_DIR) + "/demo/page_form.py", DataDir()});
  Run({NN_NDB, "import", "mail/jdoe.nsf", DataFile("page-form.json")});
  Run({NN_RTEXPORT, "mail/jdoe.nsf", "--formula", "SELECT Form = \"Memo\"", "--to", "eml", DataFile("out/me.eml")});
  const MimeProbeResult archive = RunMimeProbe(ReadTextFile(DataFile("out/me.eml")));
  ASSERT_EQ(archive.status, 0) << archive.error;

  for (const FileCase& f : kFiles) {
    const std::string name = f.Name;
    SCOPED_TRACE(name);
    const std::string& page = pages[CaseSubject(f)];
    EXPECT_NE(page.find("Attached file: '" + name + "'"), std::string::npos) << page;
    EXPECT_EQ(page.find("mimepart"), std::string::npos) << page;

    const json* document = nullptr;
    for (const json& d : documents) {
      if (d["Subject"] == CaseSubject(f)) document = &d;
    }
    ASSERT_NE(document, nullptr);
    const std::string unid = (*document)["UNID"];
    const std::string beside = DataFile("out/me_files/" + unid + "_" + name);
    ASSERT_TRUE(std::filesystem::exists(beside))
        << "JSON export's files: " << testing::PrintToString(FilesIn(DataFile("out/me_files")));
    EXPECT_EQ(ReadTextFile(beside), contents[name]);
    EXPECT_NE((*document)["Body"].get<std::string>().find("me_files/" + unid + "_" + name), std::string::npos)
        << (*document)["Body"];

    const ZipProbeEntry* entry = book.Find(unid + "/" + name);
    ASSERT_NE(entry, nullptr) << "no ePub entry " << unid << "/" << name;
    EXPECT_EQ(entry->bytes, contents[name]);
    const std::size_t item = opf->bytes.find("href=\"" + unid + "/" + name + "\"");
    ASSERT_NE(item, std::string::npos) << opf->bytes;
    EXPECT_NE(opf->bytes.substr(item, opf->bytes.find('\n', item) - item).find("media-type=\"application/pdf\""),
              std::string::npos)
        << opf->bytes;

    const json* inExport = nullptr;
    for (const MimeProbeResult& e : exports) {
      if (const json* p = PartNamed(e, name); p != nullptr) inExport = p;
    }
    ASSERT_NE(inExport, nullptr) << "add-in export";
    EXPECT_EQ((*inExport)["type"], "application/pdf");
    EXPECT_EQ((*inExport)["md5"], md5s[name]);
    // A file the part item holds reaches the archive only through the
    // form's rendering of the MIME body; one in an attachment is a file of
    // the note.
    if (!f.InAttachment) continue;
    const json* inArchive = PartNamed(archive, name);
    ASSERT_NE(inArchive, nullptr) << "mail archive: " << archive.Tree();
    EXPECT_EQ((*inArchive)["type"], "application/pdf");
    EXPECT_EQ((*inArchive)["md5"], md5s[name]);
  }
}

// The JSON export of a routed message: without Charset= every value is
// HTML text, with Charset=UTF-8 every value (list entries too) is the text
// as written.
TEST_F(MailNamesRoadTest, JsonValuesAreHtmlTextOnlyWithoutACharset) {
  const std::string message = DataFile("m.eml");
  WriteTextFile(message,
                "From: Dana Field <dana@partner.example>\r\n"
                "To: Jane Doe <jane.doe@plenthorn.example>\r\n"
                "Subject: =?UTF-8?Q?Budget_<draft>_&_Gr=C3=BC=C3=9Fe?=\r\n"
                "Date: Wed, 01 May 2024 09:15:00 +0200\r\n\r\nHello.\r\n");
  Route({message});
  const struct {
    const char* options;
    const char* from;
    const char* sendTo;
    const char* subject;  // null: not compared
  } cases[] = {
      {"", "Dana Field &lt;dana@partner.example&gt;", "Jane Doe &lt;jane.doe@plenthorn.example&gt;", nullptr},
      {"Charset=UTF-8", "Dana Field <dana@partner.example>", "Jane Doe <jane.doe@plenthorn.example>",
       "Budget <draft> & Gr\u00fc\u00dfe"},
  };
  std::filesystem::create_directories(DataFile("out"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string out = DataFile(std::string("out/") + (c.options[0] ? "charset" : "html") + ".json");
    Run({NN_RTEXPORT, "mail/jdoe.nsf", "--formula", "SELECT @All", "--to", "json", out, "--options", c.options});
    const std::string text = ReadTextFile(out);
    const json documents = json::parse(text)["larim-results"]["documents"];
    ASSERT_EQ(documents.size(), 1u) << text;
    const json& d = documents[0];
    EXPECT_EQ(d["From"], c.from);
    EXPECT_EQ(d["SendTo"], json::array({c.sendTo}));
    if (c.subject != nullptr) {
      EXPECT_EQ(d["Subject"], c.subject);
    }
  }
}

}  // namespace
}  // namespace nntest
