// Internet mail on the user's road: messages routed into a mail file
// (nrouter), then read back by the tools. A file sent in a message keeps
// the name and type its part gives on every road, whether the router kept
// its part in the part item or, past 60000 encoded bytes, in an
// attachment of the note: rtimport --mime and rtdump --html, the JSON and
// ePub exports, the mail archive and the add-in's export. And the JSON
// export writes item values as HTML text without Charset=, as text with
// one. And every part of a message, whatever its shape, comes out on every
// road through rich text: its text in the page, or a file of it.
#include "support/datadir.h"
#include "support/mime_part_items.h"
#include "support/mime_probe.h"
#include "support/note_ids.h"
#include "support/run_program.h"
#include "support/zip_probe.h"

#include "nnotes/nnotes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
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

// One file a message carries: how its part names it, its size, and the
// name the note's file of it takes ("" when any of several may do).
struct SentFile {
  const char* NameHeaders;  // the part's Content-Type and Content-Disposition lines
  std::size_t Bytes;        // past about 43800 the router keeps the part in an attachment
  const char* Name;         // UTF-8
};

// A message of files: a multipart with a line of text, or one part alone
// (Alone), each file base64.
struct FilesCase {
  const char* Subject;
  bool Alone;
  std::vector<SentFile> Files;
};

const std::vector<FilesCase>& FileCases() {
  static const std::vector<FilesCase> cases = {
      // Three different files of one name, two in part items, one in an
      // attachment of the note.
      {"same names", false,
       {{"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"scan.pdf\"\r\n", 30000, ""},
        {"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"scan.pdf\"\r\n", 45000, ""},
        {"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"scan.pdf\"\r\n", 20000, ""}}},
      // The sender's order, the first file in its part item, the others in
      // attachments.
      {"order", false,
       {{"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n", 30000, "a.pdf"},
        {"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"b.pdf\"\r\n", 45000, "b.pdf"},
        {"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"c.pdf\"\r\n", 50000, "c.pdf"}}},
      // Mail that is only an attachment, plain and S/MIME-encrypted.
      {"alone", true,
       {{"Content-Type: application/pdf; name=\"alone.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"alone.pdf\"\r\n",
         45000, "alone.pdf"}}},
      {"encrypted", true,
       {{"Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m\r\n"
         "Content-Disposition: attachment; filename=smime.p7m\r\n",
         3000, "smime.p7m"}}},
      // File names as mailers encode them.
      {"encoded names", false,
       {{"Content-Type: application/octet-stream\r\n"
         "Content-Disposition: attachment; filename=\"=?UTF-8?B?5aCx5ZGKLmRvY3g=?=\"\r\n",
         2000, "\xE5\xA0\xB1\xE5\x91\x8A.docx"},
        {"Content-Type: application/pdf\r\n"
         "Content-Disposition: attachment; filename=\"=?ISO-8859-1?Q?=DCbersicht_M=E4rz.pdf?=\"\r\n",
         2100, "\xC3\x9C" "bersicht M\xC3\xA4rz.pdf"},
        {"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename==?UTF-8?B?UsOpc3Vtw6kucGRm?=\r\n",
         2200, "R\xC3\xA9sum\xC3\xA9.pdf"},
        {"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename==?UTF-8?Q?Caf=C3=A9.pdf?=\r\n",
         2300, "Caf\xC3\xA9.pdf"},
        {"Content-Type: application/pdf\r\n"
         "Content-Disposition: attachment; filename*=UTF-8''%E2%82%AC-Rechnung.pdf\r\n",
         2400, "\xE2\x82\xAC-Rechnung.pdf"},
        {"Content-Type: application/pdf\r\n"
         "Content-Disposition: attachment;\r\n filename*0*=UTF-8''Gr%C3%BC%C3%9Fe-;\r\n filename*1*=aus-K%C3%B6ln.pdf\r\n",
         45000, "Gr\xC3\xBC\xC3\x9F" "e-aus-K\xC3\xB6ln.pdf"},
        {"Content-Type: application/pdf\r\n"
         "Content-Disposition: attachment; filename=\"=?UTF-8?B?Li4vLi4vZXZpbC5wZGY=?=\"\r\n",
         2500, "evil.pdf"}}},
  };
  return cases;
}

std::string FilesMessage(const FilesCase& c, const std::vector<std::string>& contents) {
  std::string m = "From: Dana Field <dana@partner.example>\r\n"
                  "To: Jane Doe <jane.doe@plenthorn.example>\r\n"
                  "Subject: " + std::string(c.Subject) + "\r\n"
                  "Date: Wed, 01 May 2024 09:15:00 +0200\r\n"
                  "MIME-Version: 1.0\r\n";
  if (c.Alone) {
    return m + c.Files[0].NameHeaders + "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(contents[0]);
  }
  m += "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
       "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe files are attached.\r\n";
  for (std::size_t i = 0; i < c.Files.size(); ++i) {
    m += std::string("--b1\r\n") + c.Files[i].NameHeaders + "Content-Transfer-Encoding: base64\r\n\r\n" +
         Base64Lines(contents[i]);
  }
  return m + "--b1--\r\n";
}

// The MD5 of each file in hexadecimal, as Python computes it; "" for a
// file that is not there.
std::vector<std::string> Md5sOf(const std::vector<std::string>& paths, const std::string& dir) {
  std::vector<std::string> argv = {"python3", "-c",
                                   "import hashlib, os, sys\n"
                                   "for p in sys.argv[1:]:\n"
                                   "    print(hashlib.md5(open(p, 'rb').read()).hexdigest() if os.path.isfile(p) else '-')\n"};
  argv.insert(argv.end(), paths.begin(), paths.end());
  const ProgramResult r = RunProgram(argv, dir);
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t eol = r.out.find('\n'); eol != std::string::npos; at = eol + 1, eol = r.out.find('\n', at)) {
    const std::string line = r.out.substr(at, eol - at);
    out.push_back(line == "-" ? "" : line);
  }
  out.resize(paths.size());
  return out;
}

// The targets of the href attributes of a page, in order.
std::vector<std::string> Hrefs(const std::string& page) {
  std::vector<std::string> out;
  for (std::size_t at = page.find("href=\""); at != std::string::npos; at = page.find("href=\"", at + 6)) {
    const std::size_t end = page.find('"', at + 6);
    if (end == std::string::npos) break;
    out.push_back(page.substr(at + 6, end - at - 6));
  }
  return out;
}

// A link target as a path: %XX escapes undone, "./" dropped.
std::string LinkPath(std::string href) {
  std::string out;
  for (std::size_t i = 0; i < href.size(); ++i) {
    if (href[i] == '%' && i + 2 < href.size() && std::isxdigit(static_cast<unsigned char>(href[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(href[i + 2]))) {
      out += static_cast<char>(std::stoi(href.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += href[i];
    }
  }
  if (out.compare(0, 2, "./") == 0) out.erase(0, 2);
  return out;
}

// Each file of a message, sent alone, several of one name, or under an
// encoded name, comes out on every road apart, whole, under its name and
// in the order sent: the rich text of rtimport --mime (its hotspots), the
// JSON and CSV exports' files, the ePub book's entries, the files the HTML
// pages link to and the mail archive's parts; the web archive's page of a
// message that is only a file shows the file.
TEST_F(MailNamesRoadTest, EveryFileOfAMessageComesOutApart) {
  std::mt19937 random(7);
  std::map<std::string, std::vector<std::string>> sent;  // Subject -> contents, in order
  std::map<std::string, std::string> md5;                // content -> its MD5
  std::vector<std::string> messages;
  for (const FilesCase& c : FileCases()) {
    std::vector<std::string>& contents = sent[c.Subject];
    for (const SentFile& f : c.Files) {
      std::string content = "%PDF-1.4\n";
      while (content.size() < f.Bytes) content += static_cast<char>(random() & 0xFF);
      contents.push_back(content);
      const std::string file = DataFile("content" + std::to_string(md5.size()));
      WriteTextFile(file, content);
      md5[content] = Md5Of(file);
    }
    messages.push_back(DataFile(std::string("m") + std::to_string(messages.size()) + ".eml"));
    WriteTextFile(messages.back(), FilesMessage(c, contents));
  }
  Route(messages);

  std::map<std::string, NOTEID> ids;  // Subject -> note
  for (const NOTEID id : NoteIds("mail/jdoe.nsf"))
    ids[NoteText("mail/jdoe.nsf", id, "Subject")] = id;
  ASSERT_EQ(ids.size(), FileCases().size()) << ReadTextFile(DataFile("log.txt"));

  std::filesystem::create_directories(DataFile("out"));
  const std::string all = "SELECT @All";
  Run({NN_RTEXPORT, "mail/jdoe.nsf", "--formula", all, "--to", "json", DataFile("out/me.json")});
  const json documents =
      json::parse(ReadTextFile(DataFile("out/me.json")))["larim-results"]["documents"];
  Run({NN_RTEXPORT, "mail/jdoe.nsf", "--formula", all, "--to", "csv", DataFile("out/mc.csv")});
  Run({NN_RTEXPORT, "mail/jdoe.nsf", "--formula", all, "--to", "epub", DataFile("out/me.epub"),
       "--options", "RenderWithForm=No"});
  const ZipProbeResult book = ProbeZip(DataFile("out/me.epub"), DataDir());
  ASSERT_TRUE(book.ok) << book.error;
  // The pages through the demo's page form.
  Run({"python3", std::string(NN_SOURCE_DIR) + "/demo/page_form.py", DataDir()});
  Run({NN_NDB, "import", "mail/jdoe.nsf", DataFile("page-form.json")});
  for (const char* kind : {"html", "mht", "eml"}) {
    std::filesystem::create_directories(DataFile(kind));
    Run({NN_RTEXPORT, "mail/jdoe.nsf", "--formula", "SELECT Form = \"Memo\"", "--to", kind,
         DataFile(std::string(kind) + "/mail." + kind), "--options", "Capsule=No"});
  }

  // Each message checked on its own: a failed assertion ends its checks
  // only.
  for (const FilesCase& c : FileCases()) {
    SCOPED_TRACE(c.Subject);
    [&] {
      const std::vector<std::string>& contents = sent[c.Subject];
      std::vector<std::string> wanted;  // the MD5s sent, in order
      for (const std::string& content : contents) wanted.push_back(md5[content]);
      std::vector<std::string> sortedWanted = wanted;
      std::sort(sortedWanted.begin(), sortedWanted.end());
      // The names the files take: each given one, else (several of one
      // name) the name and its copy names.
      std::vector<std::string> names;
      for (std::size_t i = 0; i < c.Files.size(); ++i) {
        const std::string given = c.Files[i].Name;
        names.push_back(!given.empty() ? given
                        : i == 0       ? "scan.pdf"
                                       : "scan_" + std::to_string(i + 1) + ".pdf");
      }
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(ids[c.Subject]));
      const json* document = nullptr;
      for (const json& d : documents) {
        if (d["Subject"] == c.Subject) document = &d;
      }
      ASSERT_NE(document, nullptr);
      const std::string unid = (*document)["UNID"];

      // The rich text: a hotspot for each file, in the order sent (several
      // of one name: in the order of their bytes, read from the JSON
      // export's files below).
      const std::string cd = DataFile(std::string(hex) + ".cd");
      Run({NN_RTIMPORT, "--mime", "mail/jdoe.nsf", hex, "Body", cd});
      WriteTextFile(cd + ".html", RunProgram({NN_RTDUMP, "--html", cd}, DataDir()).out);
      // The page's text with its character references read.
      const std::string page =
          Run({"python3", "-c",
               "import html, sys; sys.stdout.write(html.unescape(open(sys.argv[1]).read()))",
               cd + ".html"})
              .out;
      EXPECT_EQ(page.find("mimepart"), std::string::npos) << page;
      std::vector<std::pair<std::size_t, std::string>> shown;  // place in the page, name
      for (const std::string& name : names) {
        const std::size_t at = page.find("Attached file: '" + name + "'");
        EXPECT_NE(at, std::string::npos) << name << "\n" << page;
        shown.emplace_back(at, name);
      }
      std::sort(shown.begin(), shown.end());

      // The JSON and CSV exports' files: one each, with its bytes.
      std::vector<std::string> jsonFiles, csvFiles;
      for (const auto& [at, name] : shown) {
        jsonFiles.push_back(DataFile("out/me_files/" + unid + "_" + name));
        csvFiles.push_back(DataFile("out/mc_files/" + unid + "_" + name));
        EXPECT_NE((*document)["Body"].get<std::string>().find("me_files/" + unid + "_"),
                  std::string::npos);
      }
      EXPECT_EQ(Md5sOf(jsonFiles, DataDir()), wanted)
          << "JSON export's files: " << testing::PrintToString(FilesIn(DataFile("out/me_files")));
      EXPECT_EQ(Md5sOf(csvFiles, DataDir()), wanted)
          << "CSV export's files: " << testing::PrintToString(FilesIn(DataFile("out/mc_files")));

      // The ePub book's entries, in its manifest's order (the book names
      // them in ASCII).
      const ZipProbeEntry* opf = book.Find("content.opf");
      ASSERT_NE(opf, nullptr);
      std::vector<std::string> entries;
      for (const std::string& href : Hrefs(opf->bytes)) {
        if (href.compare(0, unid.size() + 1, unid + "/") == 0) entries.push_back(href);
      }
      ASSERT_EQ(entries.size(), contents.size()) << opf->bytes;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipProbeEntry* entry = book.Find(entries[i]);
        ASSERT_NE(entry, nullptr) << "no ePub entry " << entries[i];
        EXPECT_TRUE(entry->bytes == contents[i])
            << entries[i] << ": " << entry->bytes.size() << " bytes";
      }

      // The HTML page links each file, apart.
      const std::string html = ReadTextFile(DataFile("html/mail_" + unid + ".html"));
      std::vector<std::string> linked;
      for (const std::string& href : Hrefs(html))
        linked.push_back(DataFile("html/" + LinkPath(href)));
      std::vector<std::string> linkedMd5;
      for (const std::string& m : Md5sOf(linked, DataDir())) {
        if (!m.empty() && std::find(linkedMd5.begin(), linkedMd5.end(), m) == linkedMd5.end())
          linkedMd5.push_back(m);
      }
      std::sort(linkedMd5.begin(), linkedMd5.end());
      EXPECT_EQ(linkedMd5, sortedWanted) << html;

      // The web archive's page names each file.
      const MimeProbeResult mht = RunMimeProbe(ReadTextFile(DataFile("mht/mail_" + unid + ".mht")));
      ASSERT_EQ(mht.status, 0) << mht.error;
      const json* mhtPage = mht.Part("text/html");
      ASSERT_NE(mhtPage, nullptr) << mht.Tree();
      for (const std::string& name : names) {
        EXPECT_NE((*mhtPage)["text"].get<std::string>().find(name), std::string::npos)
            << name << "\n"
            << (*mhtPage)["text"];
      }

      // The mail archive: a part for each file, its name and bytes.
      const MimeProbeResult eml = RunMimeProbe(ReadTextFile(DataFile("eml/mail_" + unid + ".eml")));
      ASSERT_EQ(eml.status, 0) << eml.error;
      std::vector<std::string> parts;
      for (const json& p : eml.data["parts"]) {
        if (!p["filename"].is_string()) continue;
        const std::string name = p["filename"];
        if (std::find(names.begin(), names.end(), name) != names.end()) parts.push_back(p["md5"]);
      }
      std::sort(parts.begin(), parts.end());
      EXPECT_EQ(parts, sortedWanted) << eml.Tree();
    }();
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

// What a part of a routed message becomes on the roads through rich text.
enum class Becomes {
  Parts,  // a multipart: the parts after it, one level deeper, are its parts
  Text,   // its text is in the page, after the text of the parts before it
  File,   // a file with a hotspot, named Mark, its bytes whole
  Shown,  // a picture the body shows by cid: (named Mark), not a file
  Left,   // a text alternative not chosen: not in the page
  Raw,    // a body that stays MIME: an export shows its MIME text, naming the document;
          // rtimport refuses it
};

// One part of a message, in the sender's order.
struct ShapePart {
  int Depth;  // 0: the message's own part
  Becomes What;
  std::string Type;     // the Content-Type value (a multipart's boundary= is added)
  std::string Headers;  // its further header lines
  std::string Body;     // its content: as it stands, or in base64 when Headers say so
  const char* Mark;     // a word only its text holds (a further text begins with it); a file's name
  const char* FileType = "";  // a file's type on the roads that give one
};

// A message: its Subject and its parts.
struct ShapeCase {
  const char* Subject;
  std::vector<ShapePart> Parts;
};

// Bytes written in hexadecimal.
std::string FromHex(const char* hex) {
  std::string bytes;
  for (const char* at = hex; at[0] != '\0' && at[1] != '\0'; at += 2) {
    bytes += static_cast<char>(std::stoi(std::string(at, 2), nullptr, 16));
  }
  return bytes;
}

// Random bytes after a leading text, the same from run to run for one seed.
std::string RandomBytes(const std::string& lead, std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes = lead;
  while (bytes.size() < size) bytes += static_cast<char>(random() & 0xFF);
  return bytes;
}

const std::vector<ShapeCase>& ShapeCases() {
  using B = Becomes;
  using namespace std::string_literals;
  const std::string b64 = "Content-Transfer-Encoding: base64\r\n";
  // Two pictures of 4 x 4 pixels.
  static const std::string picture = FromHex(
      "89504e470d0a1a0a0000000d4948445200000004000000040802000000269309290000003f49444154789c01"
      "3400cbff004420823cfde6f1c26b30f90e00c7dd01e4887534a20f0b0d0400c36ed80e71e0fd77b07670eb00"
      "940bd5335f973daad8619b916e911828c2e9b03e0000000049454e44ae426082");
  static const std::string loosePicture = FromHex(
      "89504e470d0a1a0a0000000d4948445200000004000000040802000000269309290000003f49444154789c01"
      "3400cbff001c2e2bb8569d806c1251dcc900bee389120ebaeea3c2d8545a0078760c5aa65845b85de4d4ba00"
      "b5b9e452ccec7ffa8effb5e86b2d1b0faefb7ac00000000049454e44ae426082");
  static const std::vector<ShapeCase> cases = {
      // A file named only by its Content-Type, and files not named at all.
      {"pdf by type",
       {{0, B::Parts, "multipart/mixed", "", "", ""},
        {1, B::Text, "text/plain; charset=utf-8", "", "pdftype-gamma: the scan is attached.",
         "pdftype-gamma"},
        {1, B::File, "application/pdf; name=\"scan.pdf\"", b64, RandomBytes("%PDF-1.4\n", 3000, 11),
         "scan.pdf", "application/pdf"}}},
      {"unnamed octets",
       {{0, B::Parts, "multipart/mixed", "", "", ""},
        {1, B::Text, "text/plain; charset=utf-8", "", "octet-delta: some octets.", "octet-delta"},
        {1, B::File, "application/octet-stream", b64, RandomBytes("", 2000, 12), "file001.bin",
         "application/octet-stream"}}},
      {"loose picture",
       {{0, B::Parts, "multipart/mixed", "", "", ""},
        {1, B::Text, "text/html; charset=utf-8", "", "<p>pngloose-epsilon: a picture follows.</p>",
         "pngloose-epsilon"},
        {1, B::File, "image/png", b64, loosePicture, "file001.png", "image/png"}}},
      // Further text parts, appended in the sender's order.
      {"comment and forward",
       {{0, B::Parts, "multipart/mixed", "", "", ""},
        {1, B::Text, "text/plain; charset=utf-8", "", "comment-alpha: my comment.",
         "comment-alpha"},
        {1, B::Text, "text/plain; charset=utf-8", "", "forwarded-beta: the forwarded text.",
         "forwarded-beta"}}},
      {"html picture html",
       {{0, B::Parts, "multipart/mixed", "", "", ""},
        {1, B::Text, "text/html; charset=utf-8", "",
         "<html><body><p>letter-zeta: dear Jane,</p><img "
         "src=\"cid:pic1@partner.example\"></body></html>",
         "letter-zeta"},
        {1, B::Shown, "image/png; name=\"pic.png\"",
         "Content-Disposition: inline; filename=\"pic.png\"\r\nContent-ID: "
         "<pic1@partner.example>\r\n" +
             b64,
         picture, "pic.png"},
        {1, B::Text, "text/html; charset=utf-8", "",
         "<html><body><p>closing-eta: yours, Dana</p></body></html>", "closing-eta"}}},
      // A picture a further html part shows.
      {"second shows",
       {{0, B::Parts, "multipart/related", "", "", ""},
        {1, B::Text, "text/html; charset=utf-8", "", "<p>firsthtml-sampi: no picture here.</p>",
         "firsthtml-sampi"},
        {1, B::Text, "text/html; charset=utf-8", "",
         "<p>secondhtml-koppa: the picture <img src=\"cid:pic2@partner.example\"></p>",
         "secondhtml-koppa"},
        {1, B::Shown, "image/png",
         "Content-Disposition: inline; filename=\"pic2.png\"\r\nContent-ID: "
         "<pic2@partner.example>\r\n" +
             b64,
         loosePicture, "pic2.png"}}},
      // A text sent as a file stays one.
      {"text file",
       {{0, B::Parts, "multipart/mixed", "", "", ""},
        {1, B::Text, "text/plain; charset=utf-8", "", "notes-digamma: my notes are attached.",
         "notes-digamma"},
        {1, B::File, "text/plain; charset=utf-8",
         "Content-Disposition: attachment; filename=\"notes.txt\"\r\n",
         "filed-heta: the notes, line one.\r\nLine two.", "notes.txt", "text/plain"}}},
      {"list footer",
       {{0, B::Parts, "multipart/mixed", "", "", ""},
        {1, B::Parts, "multipart/alternative", "", "", ""},
        {2, B::Left, "text/plain; charset=utf-8", "", "listplain-theta: the plain text.",
         "listplain-theta"},
        {2, B::Text, "text/html; charset=utf-8", "", "<p>listhtml-iota: the html.</p>",
         "listhtml-iota"},
        {1, B::Text, "text/plain; charset=utf-8", "Content-Disposition: inline\r\n",
         "footer-kappa: the list's footer.", "footer-kappa"}}},
      {"three deep",
       {{0, B::Parts, "multipart/mixed", "", "", ""},
        {1, B::Text, "text/plain; charset=utf-8", "", "level1-lambda: the first level.",
         "level1-lambda"},
        {1, B::Parts, "multipart/mixed", "", "", ""},
        {2, B::Text, "text/plain; charset=utf-8", "", "level2-mu: the second.", "level2-mu"},
        {2, B::Parts, "multipart/mixed", "", "", ""},
        {3, B::Text, "text/plain; charset=utf-8", "", "level3-nu: the third.", "level3-nu"}}},
      // Calendars and reports beside a readable body.
      {"meeting reply",
       {{0, B::Parts, "multipart/mixed", "", "", ""},
        {1, B::Text, "text/plain; charset=utf-8", "", "reply-xi: accepted.", "reply-xi"},
        {1, B::File, "text/calendar; method=REPLY; charset=utf-8", "",
         "BEGIN:VCALENDAR\r\nMETHOD:REPLY\r\nBEGIN:VEVENT\r\nUID:calreply-omicron\r\nEND:"
         "VEVENT\r\nEND:VCALENDAR",
         "file001.ics", "text/calendar"}}},
      {"invitation",
       {{0, B::Parts, "multipart/alternative", "", "", ""},
        {1, B::Text, "text/plain; charset=utf-8", "", "invite-pi: you are invited.", "invite-pi"},
        {1, B::File, "text/calendar; method=REQUEST; charset=utf-8", "",
         "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:calinvite-rho\r\nEND:"
         "VEVENT\r\nEND:VCALENDAR",
         "file001.ics", "text/calendar"}}},
      {"delivery report",
       {{0, B::Parts, "multipart/report; report-type=delivery-status", "", "", ""},
        {1, B::Text, "text/plain; charset=utf-8", "",
         "bounce-sigma: your message could not be delivered.", "bounce-sigma"},
        {1, B::File, "message/delivery-status", "",
         "Reporting-MTA: dns; dsn-tau.partner.example\r\n\r\nFinal-Recipient: rfc822; "
         "gone@partner.example\r\n"
         "Action: failed\r\nStatus: 5.1.1",
         "file001.txt", "text/plain"},
        {1, B::File, "text/rfc822-headers", "",
         "From: Jane Doe <jane.doe@plenthorn.example>\r\nSubject: headers-upsilon", "file002.txt",
         "text/plain"}}},
      {"read receipt",
       {{0, B::Parts, "multipart/report; report-type=disposition-notification", "", "", ""},
        {1, B::Text, "text/plain; charset=utf-8", "", "receipt-phi: your message was read.",
         "receipt-phi"},
        {1, B::File, "message/disposition-notification", "",
         "Final-Recipient: rfc822; mdn-chi@partner.example\r\nDisposition: "
         "manual-action/MDN-sent-manually; displayed",
         "file001.txt", "text/plain"}}},
      {"external body",
       {{0, B::Parts, "multipart/mixed", "", "", ""},
        {1, B::Text, "text/plain; charset=utf-8", "", "external-psi: the report is on the server.",
         "external-psi"},
        {1, B::File,
         "message/external-body; access-type=URL; URL=\"http://files.partner.example/report.pdf\"",
         "", "Content-Type: application/pdf\r\nContent-ID: <extomega@partner.example>\r\n",
         "file001.txt", "text/plain"}}},
      // A body that stays MIME.
      {"no boundary",
       {{0, B::Raw, "multipart/mixed", "", "noboundary-aleph: a body without a boundary.",
         "noboundary-aleph"}}},
      // A NUL byte in an 8bit text.
      {"nul byte",
       {{0, B::Text, "text/plain; charset=us-ascii", "Content-Transfer-Encoding: 8bit\r\n",
         "Before nulbefore-beth\0after nulafter-gimel."s, "nulafter-gimel"}}},
  };
  return cases;
}

// Whether a part is sent in base64.
bool InBase64(const ShapePart& p) { return p.Headers.find("base64") != std::string::npos; }

std::string ShapeMessage(const ShapeCase& c) {
  std::string m = "From: Dana Field <dana@partner.example>\r\n";
  m += "To: Jane Doe <jane.doe@plenthorn.example>\r\n";
  m += "Subject: " + std::string(c.Subject) + "\r\n";
  m += "Date: Wed, 01 May 2024 09:15:00 +0200\r\nMIME-Version: 1.0\r\n";
  std::vector<std::pair<int, std::string>> open;  // depth and boundary of each multipart not closed
  for (std::size_t i = 0; i < c.Parts.size(); ++i) {
    const ShapePart& p = c.Parts[i];
    for (; !open.empty() && open.back().first >= p.Depth; open.pop_back())
      m += "--" + open.back().second + "--\r\n";
    if (!open.empty()) m += "--" + open.back().second + "\r\n";
    m += "Content-Type: " + p.Type;
    if (p.What == Becomes::Parts) {
      open.emplace_back(p.Depth, "part" + std::to_string(i));
      m += "; boundary=\"" + open.back().second + "\"\r\n" + p.Headers + "\r\n";
    } else {
      m += "\r\n" + p.Headers + "\r\n" + (InBase64(p) ? Base64Lines(p.Body) : p.Body + "\r\n");
    }
  }
  for (; !open.empty(); open.pop_back()) m += "--" + open.back().second + "--\r\n";
  return m;
}

// The decoded content of a leaf part: the bytes a file of it holds.
std::string Content(const ShapePart& p) {
  // A message's own part ends at the message's end, its last line end included.
  return InBase64(p) || p.Depth > 0 ? p.Body : p.Body + "\r\n";
}

// Whether a message has a part that becomes what.
bool Has(const ShapeCase& c, Becomes what) {
  return std::any_of(c.Parts.begin(), c.Parts.end(),
                     [&](const ShapePart& p) { return p.What == what; });
}

// The roads through rich text.
enum class Road { Rtimport, Json, Csv, Epub, HtmlPages, HtmlCapsule, Mht, Eml };

// Each road, and how rtexport takes it.
struct RoadExport {
  Road Which;
  const char* Name;
  const char* Kind;     // rtexport --to; null: rtimport --mime of each note, then rtdump --html
  const char* Out;      // its output, under out/
  const char* Options;  // rtexport --options
  bool WithForm;        // through the demo's page form
};

constexpr RoadExport kRoadExports[] = {
    {Road::Rtimport, "rtimport --mime, rtdump --html", nullptr, nullptr, nullptr, false},
    {Road::Json, "json", "json", "me.json", "", false},
    {Road::Csv, "csv", "csv", "mc.csv", "", false},
    {Road::Epub, "epub", "epub", "me.epub", "RenderWithForm=No", false},
    {Road::HtmlPages, "html pages", "html", "pages/mail.html", "Capsule=No", true},
    {Road::HtmlCapsule, "html capsule", "html", "capsule/mail.html", "", true},
    {Road::Mht, "mht", "mht", "mht/mail.mht", "Capsule=No", true},
    {Road::Eml, "eml", "eml", "eml/mail.eml", "Capsule=No", true},
};

// The records of CSV text, split at line ends outside quotes.
std::vector<std::string> CsvRecords(const std::string& text) {
  std::vector<std::string> records(1);
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '\n' || c == '\r')) {
      if (!records.back().empty()) records.emplace_back();
      continue;
    }
    records.back() += c;
  }
  return records;
}

// Text with each CR LF as LF.
std::string WithLfLineEnds(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.erase(at, 1);
  return text;
}

// Whether a page shows a picture of its document (the capsule's bar of
// arrows is none).
bool ShowsPicture(const std::string& page) {
  const std::string bar = "<img src=\"capsulenavbar.jpg\"";
  for (std::size_t at = page.find("<img"); at != std::string::npos;
       at = page.find("<img", at + 4)) {
    if (page.compare(at, bar.size(), bar) != 0) return true;
  }
  return false;
}

// Whether a stretch of a page ends a line.
bool BreaksLine(const std::string& html) {
  for (const char* tag : {"<br", "<p", "</p", "<div", "</div", "<hr", "<li", "<tr"}) {
    if (html.find(tag) != std::string::npos) return true;
  }
  return false;
}

// The names of a map's keys.
std::vector<std::string> FileNames(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

// A document's page on one road and the files the road gives with it.
struct RoadPage {
  std::string Page;
  std::map<std::string, std::string> Files;  // name -> bytes, or -> MD5 when ByMd5
  std::map<std::string, std::string> Types;  // name -> type, where the road states it
  bool ByMd5 = false;
  bool GivesFiles = true;  // false: the road names files in the page only
  bool NamesFiles = true;  // false: the files' names on disk are the road's own
};

// Every part of a message comes out on every road through rich text as the
// table says: each text in the page in the sender's order, each file under
// its name with its bytes, a text alternative not chosen left out, a body
// that stays MIME shown as its MIME text, the export's log naming the
// document. And rtdump --mime of the delivered note gives each part back.
TEST_F(MailNamesRoadTest, EveryPartOfAMessageOnEveryRoad) {
  std::vector<std::string> messages;
  // Files of each leaf part's content, and of it with LF line ends.
  std::vector<std::string> contents;
  for (const ShapeCase& c : ShapeCases()) {
    messages.push_back(DataFile("shape" + std::to_string(messages.size()) + ".eml"));
    WriteTextFile(messages.back(), ShapeMessage(c));
    for (const ShapePart& p : c.Parts) {
      for (const std::string& bytes : {Content(p), WithLfLineEnds(Content(p))}) {
        contents.push_back(DataFile("content" + std::to_string(contents.size())));
        WriteTextFile(contents.back(), bytes);
      }
    }
  }
  const std::vector<std::string> contentMd5s = Md5sOf(contents, DataDir());
  Route(messages);
  std::map<std::string, NOTEID> ids;  // Subject -> note
  for (const NOTEID id : NoteIds("mail/jdoe.nsf"))
    ids[NoteText("mail/jdoe.nsf", id, "Subject")] = id;
  ASSERT_EQ(ids.size(), ShapeCases().size()) << ReadTextFile(DataFile("log.txt"));
  std::map<std::string, std::string> unids;  // Subject -> UNID
  const std::string list =
      Run({NN_RTEXPORT, "mail/jdoe.nsf", "--formula", "SELECT @All", "--to", "list", "-"}).out;
  for (std::size_t at = 0, eol; (eol = list.find('\n', at)) != std::string::npos; at = eol + 1) {
    const std::string line = list.substr(at, eol - at);
    const std::size_t unid = line.find('\t', line.find('\t') + 1) + 1;
    unids[line.substr(line.rfind('\t') + 1)] = line.substr(unid, 32);
  }

  // Each road once, for every message.
  std::filesystem::create_directories(DataFile("out"));
  std::map<Road, ProgramResult> runs;
  const std::string memos = "SELECT Form = \"Memo\"";
  auto exportAll = [&](bool withForm) {
    for (const RoadExport& e : kRoadExports) {
      if (e.Kind == nullptr || e.WithForm != withForm) continue;
      const std::string out = DataFile(std::string("out/") + e.Out);
      std::filesystem::create_directories(std::filesystem::path(out).parent_path());
      std::vector<std::string> argv = {NN_RTEXPORT, "mail/jdoe.nsf", "--formula", memos};
      argv.insert(argv.end(), {"--to", e.Kind, out, "--options", e.Options});
      if (e.Which == Road::Csv) argv.insert(argv.end(), {"--fields", "Body,Subject"});
      runs[e.Which] = RunProgram(argv, DataDir());
    }
  };
  exportAll(false);
  Run({"python3", std::string(NN_SOURCE_DIR) + "/demo/page_form.py", DataDir()});
  Run({NN_NDB, "import", "mail/jdoe.nsf", DataFile("page-form.json")});
  exportAll(true);

  // The delivered notes through rtdump --mime, and each message's page on
  // each road with the files the road gives: the archives read by one run
  // of the probe each, each set's book once.
  std::vector<std::string> delivered, mhts, emls;
  std::vector<std::map<Road, RoadPage>> pages(ShapeCases().size());
  const ZipProbeResult book = ProbeZip(DataFile("out/me.epub"), DataDir());
  std::vector<ProgramResult> rtimports;
  for (std::size_t i = 0; i < ShapeCases().size(); ++i) {
    const ShapeCase& c = ShapeCases()[i];
    const std::string unid = unids[c.Subject];
    ASSERT_EQ(unid.size(), 32u) << c.Subject << "\n" << list;
    const std::string folder = DataFile("out/");
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(ids[c.Subject]));
    delivered.push_back(Run({NN_RTDUMP, "--mime", "mail/jdoe.nsf", hex, "Body"}).out);
    mhts.push_back(ReadTextFile(folder + "mht/mail_" + unid + ".mht"));
    emls.push_back(ReadTextFile(folder + "eml/mail_" + unid + ".eml"));

    std::map<Road, RoadPage>& page = pages[i];
    const std::string cd = folder + hex + ".cd";
    rtimports.push_back(
        RunProgram({NN_RTIMPORT, "--mime", "mail/jdoe.nsf", hex, "Body", cd}, DataDir()));
    page[Road::Rtimport].Page = RunProgram({NN_RTDUMP, "--html", cd}, DataDir()).out;
    page[Road::Rtimport].GivesFiles = false;

    const json documents =
        json::parse(ReadTextFile(folder + "me.json"), nullptr, false)["larim-results"]["documents"];
    for (const json& d : documents) {
      if (d["UNID"] == unid && d["Body"].is_string()) page[Road::Json].Page = d["Body"];
    }
    const std::string subjectColumn = "," + std::string(c.Subject);
    for (const std::string& record : CsvRecords(ReadTextFile(folder + "mc.csv"))) {
      const std::size_t size = subjectColumn.size();
      if (record.size() > size && record.substr(record.size() - size) == subjectColumn)
        page[Road::Csv].Page = record;
    }
    for (const auto& [road, files] :
         {std::pair{Road::Json, "me_files"}, std::pair{Road::Csv, "mc_files"}}) {
      for (const std::string& name : FilesIn(folder + files)) {
        if (name.compare(0, unid.size() + 1, unid + "_") == 0)
          page[road].Files[name.substr(unid.size() + 1)] =
              ReadTextFile(folder + files + "/" + name);
      }
    }
    for (const ZipProbeEntry& entry : book.entries) {
      if (entry.name == unid + ".html") page[Road::Epub].Page = entry.bytes;
      if (entry.name.compare(0, unid.size() + 1, unid + "/") == 0)
        page[Road::Epub].Files[entry.name.substr(unid.size() + 1)] = entry.bytes;
      // The manifest's items of the document's files, one a line.
      if (entry.name != "content.opf") continue;
      const std::string& opf = entry.bytes;
      for (std::size_t at = opf.find("href=\"" + unid + "/"); at != std::string::npos;
           at = opf.find("href=\"" + unid + "/", at + 1)) {
        const std::string item = opf.substr(at, opf.find('\n', at) - at);
        const std::size_t type = item.find("media-type=\"");
        if (type == std::string::npos) continue;
        page[Road::Epub].Types[item.substr(unid.size() + 7, item.find('"', 6) - unid.size() - 7)] =
            item.substr(type + 12, item.find('"', type + 12) - type - 12);
      }
    }
    page[Road::HtmlPages].Page = ReadTextFile(folder + "pages/mail_" + unid + ".html");
    // The capsule: the document's part, from its mark to the next.
    const std::string capsule = ReadTextFile(folder + "capsule/mail.html");
    const std::size_t from = capsule.find("$unid=" + unid + "-->");
    page[Road::HtmlCapsule].Page =
        from == std::string::npos ? capsule
                                  : capsule.substr(from, capsule.find("<!--$hDB=", from) - from);
    for (const auto& [road, sub] :
         {std::pair{Road::HtmlPages, "pages/"}, std::pair{Road::HtmlCapsule, "capsule/"}}) {
      page[road].NamesFiles = false;
      for (const std::string& href : Hrefs(page[road].Page)) {
        const std::string path = folder + sub + LinkPath(href);
        if (std::filesystem::is_regular_file(path))
          page[road].Files[std::filesystem::path(path).filename().string()] = ReadTextFile(path);
      }
    }
  }
  const std::vector<MimeProbeResult> deliveredProbes = RunMimeProbes(delivered);
  const std::vector<MimeProbeResult> mhtProbes = RunMimeProbes(mhts);
  const std::vector<MimeProbeResult> emlProbes = RunMimeProbes(emls);

  std::size_t content = 0;  // the first of the case's entries in contents
  for (std::size_t i = 0; i < ShapeCases().size(); ++i) {
    const ShapeCase& c = ShapeCases()[i];
    SCOPED_TRACE(c.Subject);
    const std::size_t caseContent = content;
    content += 2 * c.Parts.size();
    const std::string unid = unids[c.Subject];

    // The MIME road: each leaf part back with its bytes (a text with the
    // line ends of the display; a report's or a reference's part, which the
    // probe reads as headers, as it stands in the message).
    const MimeProbeResult& back = deliveredProbes[i];
    for (std::size_t k = 0; k < c.Parts.size(); ++k) {
      const ShapePart& p = c.Parts[k];
      if (p.What == Becomes::Parts) continue;
      const std::string& exact = contentMd5s[caseContent + 2 * k];
      const std::string& lf = contentMd5s[caseContent + 2 * k + 1];
      const bool found =
          std::any_of(back.data["parts"].begin(), back.data["parts"].end(),
                      [&](const json& part) { return part["md5"] == exact || part["md5"] == lf; });
      const bool verbatim =
          !InBase64(p) && (delivered[i].find(p.Body) != std::string::npos ||
                           delivered[i].find(WithLfLineEnds(p.Body)) != std::string::npos);
      EXPECT_TRUE(found || verbatim) << "rtdump --mime: part " << k << " (" << p.Type
                                     << ") not given back: " << back.Tree() << "\n"
                                     << delivered[i];
    }

    for (const auto& [road, probes] :
         {std::pair{Road::Mht, &mhtProbes}, std::pair{Road::Eml, &emlProbes}}) {
      const MimeProbeResult& probe = (*probes)[i];
      RoadPage& page = pages[i][road];
      if (const json* html = probe.Part("text/html");
          html != nullptr && (*html)["text"].is_string())
        page.Page = (*html)["text"];
      page.ByMd5 = true;
      page.GivesFiles = road == Road::Eml;
      for (const json& p : probe.data["parts"]) {
        if (!p["filename"].is_string()) continue;
        page.Files[p["filename"]] = p["md5"];
        page.Types[p["filename"]] = p["type"];
      }
    }

    for (const RoadExport& e : kRoadExports) {
      SCOPED_TRACE(e.Name);
      const Road road = e.Which;
      const RoadPage& got = pages[i][road];
      const ProgramResult& run = road == Road::Rtimport ? rtimports[i] : runs[road];
      const std::string& page = got.Page;
      std::size_t last = 0;  // where the last text was found
      for (std::size_t k = 0; k < c.Parts.size(); ++k) {
        const ShapePart& p = c.Parts[k];
        const std::string mark = p.Mark;
        switch (p.What) {
          case Becomes::Parts:
            break;
          case Becomes::Text: {
            const std::size_t at = page.find(mark, last);
            EXPECT_NE(at, std::string::npos) << mark << " (in order) not in the page:\n" << page;
            if (at == std::string::npos) break;
            // A further text begins a line of its own: run on, its first
            // word would join the last of the text before it.
            if (last != 0) {
              EXPECT_TRUE(BreaksLine(page.substr(last, at - last)))
                  << mark << " runs on from the text before it:\n"
                  << page.substr(last, at + mark.size() - last);
            }
            last = at;
            break;
          }
          case Becomes::Left:
            EXPECT_EQ(page.find(mark), std::string::npos)
                << mark << " (an alternative) in the page:\n"
                << page;
            break;
          case Becomes::Shown:
            EXPECT_TRUE(ShowsPicture(page)) << mark << " not shown:\n" << page;
            EXPECT_EQ(page.find("Attached file: '" + mark + "'"), std::string::npos) << page;
            break;
          case Becomes::Raw:
            if (road == Road::Rtimport) {
              EXPECT_EQ(run.status, 1);
              EXPECT_NE(run.err.find("the item stays MIME"), std::string::npos) << run.err;
            } else {
              EXPECT_NE(page.find(mark), std::string::npos) << "not its MIME text:\n" << page;
              EXPECT_NE(run.err.find(unid), std::string::npos) << run.err;
            }
            break;
          case Becomes::File: {
            EXPECT_NE(page.find(road == Road::Rtimport ? "Attached file: '" + mark + "'" : mark),
                      std::string::npos)
                << mark << " not named in the page:\n"
                << page;
            if (!got.GivesFiles) break;
            const std::string wanted = got.ByMd5 ? contentMd5s[caseContent + 2 * k] : Content(p);
            if (const auto type = got.Types.find(mark); type != got.Types.end()) {
              EXPECT_EQ(type->second, p.FileType) << mark;
            }
            if (got.NamesFiles) {
              const auto file = got.Files.find(mark);
              if (file == got.Files.end()) {
                ADD_FAILURE() << mark << " not a file; the files: "
                              << testing::PrintToString(FileNames(got.Files));
              } else {
                EXPECT_TRUE(file->second == wanted)
                    << mark << ": " << file->second.size() << " bytes";
              }
            } else {
              EXPECT_TRUE(std::any_of(got.Files.begin(), got.Files.end(),
                                      [&](const auto& f) { return f.second == wanted; }))
                  << mark << ": no linked file holds its bytes";
            }
            break;
          }
        }
      }
      if (road != Road::Rtimport || !Has(c, Becomes::Raw)) {
        EXPECT_EQ(run.status, 0) << run.err;
      }
      if (road == Road::Rtimport) {
        EXPECT_EQ(page.find("mimepart"), std::string::npos) << page;
      }
      // No file of anything else: not of a text, nor of an alternative
      // left out. (A picture shown is a file of the page on some roads.)
      if (got.GivesFiles && got.NamesFiles && !Has(c, Becomes::Shown)) {
        std::vector<std::string> wanted;
        for (const ShapePart& p : c.Parts) {
          if (p.What == Becomes::File) wanted.push_back(p.Mark);
        }
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(FileNames(got.Files), wanted);
      }
    }
  }
}

}  // namespace
}  // namespace nntest
