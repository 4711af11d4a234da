// The files of routed mail on the collection exports' road: two messages,
// each with a different file named report.pdf, the first also with a
// text/csv file, the second with an enclosed message, routed into a mail
// file with the demo's page form and exported by rtexport. Every file
// comes out apart and whole (its bytes, compared by MD5 where a message
// carries it), under its sender's type, and the archives carry the files
// as FileHandling= says.
#include "routed_mail.h"
#include "support/mime_probe.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The two report.pdf files, the CSV file, and the MD5 of each (Python's
// hashlib).
constexpr char kFirstReport[] = "%PDF-1.4 first report\n";
constexpr char kFirstReportBase64[] = "JVBERi0xLjQgZmlyc3QgcmVwb3J0Cg==";
constexpr char kFirstReportMd5[] = "e6c0b47c0b4f8bafd660c114ed2f7ac6";
constexpr char kSecondReport[] = "%PDF-1.4 second report\n";
constexpr char kSecondReportBase64[] = "JVBERi0xLjQgc2Vjb25kIHJlcG9ydAo=";
constexpr char kSecondReportMd5[] = "b41a21953c0ce561730bd73541e0aaa8";
constexpr char kFiguresBase64[] = "bmFtZSxhbW91bnQNCm5vcnRoLDEyDQpzb3V0aCw3DQo=";
constexpr char kFiguresMd5[] = "c9782944ab43fc00c76c1f35abb8cc3c";
constexpr char kEnclosedSubject[] = "Forwarded note";
// A file of the user's in the export's folder before the export runs.
constexpr char kUsersFile[] = "not an export\n";

std::string Head(const std::string& subject) {
  return "From: Dana Field <dana@partner.example>\r\n"
         "To: Jane Doe <jane.doe@plenthorn.example>\r\n"
         "Subject: " + subject + "\r\n"
         "Date: Wed, 01 May 2024 09:15:00 +0200\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"m1\"\r\n\r\n"
         "--m1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe " + subject + " files.\r\n";
}

std::string Report(const char* base64) {
  return std::string("--m1\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=\"report.pdf\"\r\n\r\n") +
         base64 + "\r\n";
}

std::string FirstMessage() {
  return Head("first") + Report(kFirstReportBase64) +
         "--m1\r\nContent-Type: text/csv; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"figures.csv\"\r\n\r\n" +
         kFiguresBase64 + "\r\n--m1--\r\n";
}

std::string SecondMessage() {
  return Head("second") + Report(kSecondReportBase64) +
         "--m1\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment\r\n\r\n"
         "From: Lee Hart <lee@partner.example>\r\nTo: Dana Field <dana@partner.example>\r\n"
         "Subject: " + std::string(kEnclosedSubject) + "\r\nDate: Tue, 30 Apr 2024 17:00:00 +0200\r\n\r\n"
         "The enclosed text.\r\n"
         "--m1--\r\n";
}

class ExportFilesTest : public nntest::RoutedMailTest {
 protected:
  void SetUp() override {
    RoutedMailTest::SetUp();
    if (!nntest::HavePython()) GTEST_SKIP() << "python3 is not available";
    MailFileWithPageForm();
    nntest::WriteTextFile(DataFile("first.eml"), FirstMessage());
    nntest::WriteTextFile(DataFile("second.eml"), SecondMessage());
    first_ = SubmitForUnid(DataFile("first.eml"));
    second_ = SubmitForUnid(DataFile("second.eml"));
    Run({nntest::BuildTool("/platform/tools/nrouter"), "run", "--once"});
  }

  // rtexport of both messages, in the order sent, into folder/name.
  void Export(const std::string& kind, const std::string& folder, const std::string& name,
              const std::string& options) {
    std::filesystem::create_directories(DataFile(folder));
    Run({nntest::BuildTool("/tools/rtexport"), "mail/jdoe.nsf", "--notes", first_ + "," + second_, "--to", kind,
         DataFile(folder + "/" + name), "--options", "Title=Subject " + options});
  }
  // The messages an archive export wrote: one per document (first, then
  // second), or the capsule.
  std::vector<nntest::MimeProbeResult> Archives(const std::string& kind, const std::string& folder, bool capsule) {
    std::vector<std::string> texts;
    if (capsule) {
      texts.push_back(nntest::ReadTextFile(DataFile(folder + "/mail." + kind)));
    } else {
      for (const std::string& unid : {first_, second_}) {
        texts.push_back(nntest::ReadTextFile(DataFile(folder + "/mail_" + unid + "." + kind)));
      }
    }
    std::vector<nntest::MimeProbeResult> probes = nntest::RunMimeProbes(texts);
    for (const auto& probe : probes) EXPECT_EQ(probe.status, 0) << probe.error;
    return probes;
  }

  std::string first_;
  std::string second_;
};

// The links to report.pdf in a page, in the order they come.
std::vector<std::string> ReportLinks(const std::string& page) {
  std::vector<std::string> links;
  const std::regex href("href=\"([^\"]*report[^\"]*\\.pdf)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), href); it != std::sregex_iterator(); ++it) {
    std::string link = (*it)[1];
    if (link.compare(0, 2, "./") == 0) link.erase(0, 2);
    links.push_back(link);
  }
  return links;
}

// Two documents' files of one name, written beside the pages (HTML pages,
// or the HTML of the archives' messages with AttachmentHandling=Disk; a
// page or message per document, or the capsule), stay two files: each
// page links the file with its own document's bytes, and a file of that
// name that was in the folder before is left as it was.
TEST_F(ExportFilesTest, DocumentsFilesOfOneNameStayApartBesideThePages) {
  const struct {
    const char* kind;
    const char* folder;
    const char* options;
    bool capsule;
    bool usersFile;  // report.pdf in the folder before the export
  } kCases[] = {
      {"html", "pages", "Capsule=No", false, false},
      {"html", "capsule", "", true, false},
      {"html", "pages-beside-users-file", "Capsule=No", false, true},
      {"html", "capsule-beside-users-file", "", true, true},
      {"eml", "eml", "Capsule=No AttachmentHandling=Disk", false, true},
      {"eml", "eml-capsule", "AttachmentHandling=Disk", true, false},
      {"mht", "mht", "Capsule=No AttachmentHandling=Disk", false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = c.folder;
    const std::string kind = c.kind;
    std::filesystem::create_directories(DataFile(folder));
    if (c.usersFile) nntest::WriteTextFile(DataFile(folder + "/report.pdf"), kUsersFile);
    Export(kind, folder, "mail." + kind, c.options);
    // The pages: the files, or the HTML parts of the messages.
    std::vector<std::string> pages;
    if (kind != "html") {
      for (const auto& probe : Archives(kind, folder, c.capsule)) {
        std::string text;
        for (const auto& part : probe.data["parts"]) {
          if (part["type"] == "text/html" && part["text"].is_string()) text += part["text"].get<std::string>();
        }
        pages.push_back(text);
      }
    } else if (c.capsule) {
      pages.push_back(nntest::ReadTextFile(DataFile(folder + "/mail.html")));
    } else {
      for (const std::string& unid : {first_, second_}) {
        pages.push_back(nntest::ReadTextFile(DataFile(folder + "/mail_" + unid + ".html")));
      }
    }
    std::vector<std::string> links;
    for (const std::string& page : pages) {
      const std::vector<std::string> own = ReportLinks(page);
      if (!c.capsule) {
        EXPECT_EQ(own.size(), 1u) << page;
      }
      links.insert(links.end(), own.begin(), own.end());
    }
    ASSERT_EQ(links.size(), 2u) << testing::PrintToString(links);
    EXPECT_NE(links[0], links[1]);
    EXPECT_EQ(nntest::ReadTextFile(DataFile(folder + "/" + links[0])), kFirstReport) << links[0];
    EXPECT_EQ(nntest::ReadTextFile(DataFile(folder + "/" + links[1])), kSecondReport) << links[1];
    if (c.usersFile) {
      EXPECT_EQ(nntest::ReadTextFile(DataFile(folder + "/report.pdf")), kUsersFile);
    }
  }
}

// Every file comes out beside the user's files, however many share its
// name: with report.pdf and report_2.pdf to report_999.pdf of the user's
// in the folder, the HTML pages link report_1000.pdf and report_1001.pdf,
// each with its own document's bytes; the user's files are left as they
// were, and the run ends well.
TEST_F(ExportFilesTest, FilesOfOneNameComeOutPastTheThousandth) {
  std::vector<std::string> users = {"pages/report.pdf"};
  for (int n = 2; n <= 999; ++n) users.push_back("pages/report_" + std::to_string(n) + ".pdf");
  for (const std::string& user : users) nntest::WriteTextFile(DataFile(user), kUsersFile);
  Export("html", "pages", "mail.html", "Capsule=No");
  std::vector<std::string> links;
  for (const std::string& unid : {first_, second_}) {
    const std::vector<std::string> own = ReportLinks(nntest::ReadTextFile(DataFile("pages/mail_" + unid + ".html")));
    links.insert(links.end(), own.begin(), own.end());
  }
  EXPECT_EQ(links, (std::vector<std::string>{"report_1000.pdf", "report_1001.pdf"}));
  EXPECT_EQ(nntest::ReadTextFile(DataFile("pages/report_1000.pdf")), kFirstReport);
  EXPECT_EQ(nntest::ReadTextFile(DataFile("pages/report_1001.pdf")), kSecondReport);
  for (const std::string& user : users) EXPECT_EQ(nntest::ReadTextFile(DataFile(user)), kUsersFile) << user;
}

// FileHandling= among rtexport's options: a web archive carries the files
// only with PLACE, a mail archive all of them unless DISK; a message per
// document or one capsule.
TEST_F(ExportFilesTest, ArchivesCarryTheFilesAsFileHandlingSays) {
  const struct {
    const char* kind;
    const char* options;
    bool capsule;
    bool carried;
  } kCases[] = {
      {"mht", "Capsule=No FileHandling=PLACE", false, true},
      {"mht", "FileHandling=PLACE", true, true},
      {"mht", "Capsule=No", false, false},
      {"eml", "Capsule=No", false, true},
      {"eml", "", true, true},
      {"eml", "Capsule=No FileHandling=DISK", false, false},
      {"eml", "FileHandling=DISK", true, false},
  };
  int row = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.options);
    const std::string folder = "archive" + std::to_string(++row);
    Export(c.kind, folder, std::string("mail.") + c.kind, c.options);
    const std::vector<nntest::MimeProbeResult> probes = Archives(c.kind, folder, c.capsule);
    std::multiset<std::string> reports, names;
    for (const auto& probe : probes) {
      for (const auto& part : probe.data["parts"]) {
        if (part["type"] != "application/pdf") continue;
        reports.insert(part["md5"].get<std::string>());
        names.insert(part["filename"].get<std::string>());
      }
    }
    const std::multiset<std::string> expected =
        c.carried ? std::multiset<std::string>{kFirstReportMd5, kSecondReportMd5} : std::multiset<std::string>{};
    EXPECT_EQ(reports, expected) << probes.front().Tree() << "\n" << probes.back().Tree();
    // Each under the name its sender gave it.
    const std::multiset<std::string> given =
        c.carried ? std::multiset<std::string>{"report.pdf", "report.pdf"} : std::multiset<std::string>{};
    EXPECT_EQ(names, given);
    if (!c.carried || c.capsule) continue;
    // Each document's message carries its own report.
    const nlohmann::json* firstReport = probes[0].Part("application/pdf");
    const nlohmann::json* secondReport = probes[1].Part("application/pdf");
    ASSERT_NE(firstReport, nullptr);
    ASSERT_NE(secondReport, nullptr);
    EXPECT_EQ((*firstReport)["md5"], kFirstReportMd5);
    EXPECT_EQ((*secondReport)["md5"], kSecondReportMd5);
  }
}

// A text/csv file and an enclosed message come back out of the archives
// under the types their sender gave them: the CSV's bytes under its name,
// the enclosed message as a message/rfc822 part that reads as the message.
TEST_F(ExportFilesTest, ArchivesKeepTheSendersTypes) {
  const struct {
    const char* kind;
    const char* options;
    bool capsule;
  } kCases[] = {
      {"eml", "Capsule=No", false},
      {"eml", "", true},
      {"mht", "Capsule=No FileHandling=PLACE", false},
  };
  int row = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.options);
    const std::string folder = "types" + std::to_string(++row);
    Export(c.kind, folder, std::string("mail.") + c.kind, c.options);
    const std::vector<nntest::MimeProbeResult> probes = Archives(c.kind, folder, c.capsule);
    const nntest::MimeProbeResult& first = probes.front();
    const nntest::MimeProbeResult& second = probes.back();
    const nlohmann::json* figures = first.Part("text/csv");
    ASSERT_NE(figures, nullptr) << first.Tree();
    EXPECT_EQ((*figures)["filename"], "figures.csv");
    EXPECT_EQ((*figures)["md5"], kFiguresMd5);
    bool enclosed = false;
    for (const auto& e : second.data["enclosed"]) enclosed = enclosed || e[1] == kEnclosedSubject;
    EXPECT_TRUE(enclosed) << second.Tree();
    for (const auto& probe : probes) {
      EXPECT_EQ(probe.Part("application/octet-stream"), nullptr) << probe.Tree();
    }
  }
}

}  // namespace
