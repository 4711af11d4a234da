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

#include <algorithm>
#include <cctype>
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

}  // namespace
}  // namespace nntest
