// Mail as it arrives from the Internet, routed into a mail file that has
// the demo's page form (the demo's directory and invoice), then exported by rtexport as HTML pages, web
// archives and mail archives: each page holds the message's text, and
// the archives carry its picture (by cid:) and its attachment under their
// own names and types, read back with Python's email package.
#include "routed_mail.h"
#include "support/mime_probe.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string Tool(const std::string& name) {
  const char* build = std::getenv("NN_BUILD_DIR");
  return std::string(build != nullptr ? build : "build") + name;
}

// A 2x2 PNG and a small PDF in base64, as the message below carries them,
// and the MD5 of their bytes.
const char* const kPictureBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGP4z8DAAMIM/4EAAB/uBfsL2WiLAAAAAElFTkSuQmCC";
const char* const kPictureMd5 = "3fba7388a7e52c18ce0f6a7eb483db90";
const char* const kReportBase64 = "JVBERi0xLjQgcXVhcnRlcmx5IHJlcG9ydAo=";
const char* const kReportMd5 = "5bd280a1420f61fe6893f8fd3ebabd71";

std::string ChartMessage() {
  const std::string crlf = "\r\n";
  std::string m = "From: Dana Field <dana@partner.example>\r\n"
                  "To: Jane Doe <jane.doe@plenthorn.example>\r\n"
                  "Subject: Quarterly chart\r\n"
                  "Date: Wed, 01 May 2024 09:15:00 +0200\r\n"
                  "Message-ID: <chart-1@partner.example>\r\n"
                  "MIME-Version: 1.0\r\n"
                  "Content-Type: multipart/mixed; boundary=\"m1\"\r\n\r\n"
                  "--m1\r\nContent-Type: multipart/related; boundary=\"r1\"\r\n\r\n"
                  "--r1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                  "<p>The <b>quarterly</b> chart follows.</p><p><img src=\"cid:chart@partner.example\" alt=\"chart\"></p>"
                  "\r\n--r1\r\nContent-Type: image/png; name=\"chart.png\"\r\nContent-Transfer-Encoding: base64\r\n"
                  "Content-ID: <chart@partner.example>\r\nContent-Disposition: inline; filename=\"chart.png\"\r\n\r\n";
  m += kPictureBase64 + crlf + "--r1--\r\n";
  m += "--m1\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment; filename=\"report.pdf\"\r\n\r\n";
  m += kReportBase64 + crlf + "--m1--\r\n";
  return m;
}

// The text of HTML as a reader sees it: tags gone, every run of blanks
// (no-break spaces, as "&nbsp;" or as the character, and line ends) one
// space.
std::string VisibleText(const std::string& markup) {
  std::string out;
  bool inTag = false;
  bool blank = false;
  for (std::size_t i = 0; i < markup.size(); ++i) {
    const char c = markup[i];
    if (inTag || c == '<') {
      inTag = c != '>';
      continue;
    }
    std::size_t skip = 0;
    if (markup.compare(i, 6, "&nbsp;") == 0) skip = 6;
    if (markup.compare(i, 2, "\xC2\xA0") == 0) skip = 2;
    if (skip != 0 || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      blank = true;
      if (skip != 0) i += skip - 1;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

constexpr char kInvoiceText[] = "Please find the invoice details below.";
constexpr char kChartText[] = "The quarterly chart follows.";

class PageExportsTest : public nntest::RoutedMailTest {
 protected:
  void SetUp() override {
    RoutedMailTest::SetUp();
    if (!nntest::HavePython()) GTEST_SKIP() << "python3 is not available";
    MailFileWithPageForm();
    nntest::WriteTextFile(DataFile("chart.eml"), ChartMessage());
    invoice_ = SubmitForUnid(std::string(NN_SOURCE_DIR) + "/demo/invoice.eml");
    chart_ = SubmitForUnid(DataFile("chart.eml"));
    Run({Tool("/platform/tools/nrouter"), "run", "--once"});
  }

  // rtexport of the two messages from the mail file; its standard error.
  std::string Export(const std::string& kind, const std::string& out, const std::string& options) {
    std::filesystem::create_directories(std::filesystem::path(out).parent_path());
    const nntest::ProgramResult r = Run({Tool("/tools/rtexport"), "mail/jdoe.nsf", "--notes", invoice_ + "," + chart_,
                                         "--to", kind, out, "--options", "Title=Subject " + options});
    return r.err;
  }

  std::string invoice_;
  std::string chart_;
};

// Each page of an HTML export, and the capsule, holds each message's own
// text; nothing is logged as not rendered, and the messages stay in the
// mail file as they arrived (MIME).
TEST_F(PageExportsTest, HtmlPagesHoldTheMessagesText) {
  std::string err = Export("html", DataFile("html/mail.html"), "Capsule=No");
  err += Export("html", DataFile("capsule/mail.html"), "");
  EXPECT_EQ(err.find("is not rendered"), std::string::npos) << err;
  const std::string dump = Run({Tool("/platform/tools/ndb"), "dump", "mail/jdoe.nsf"}).out;
  for (std::size_t at = dump.find("\n  Body "); at != std::string::npos; at = dump.find("\n  Body ", at + 1)) {
    const std::string line = dump.substr(at + 1, dump.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find(" mime "), std::string::npos) << line;
  }
  EXPECT_NE(dump.find("\n  Body "), std::string::npos) << dump;
  const std::string invoice = nntest::ReadTextFile(DataFile("html/mail_" + invoice_ + ".html"));
  EXPECT_NE(VisibleText(invoice).find(kInvoiceText), std::string::npos) << invoice;
  const std::string chart = nntest::ReadTextFile(DataFile("html/mail_" + chart_ + ".html"));
  EXPECT_NE(VisibleText(chart).find(kChartText), std::string::npos) << chart;
  EXPECT_NE(chart.find("<img"), std::string::npos) << chart;
  const std::string capsule = VisibleText(nntest::ReadTextFile(DataFile("capsule/mail.html")));
  EXPECT_NE(capsule.find(kInvoiceText), std::string::npos) << capsule;
  EXPECT_NE(capsule.find(kChartText), std::string::npos) << capsule;
}

// The web and mail archives, a file per message and one capsule: the
// message's text in the HTML part and its picture, the bytes sent, as an
// image/png part that the HTML names by cid:; the mail archive also
// carries its attachment as report.pdf, the bytes sent.
TEST_F(PageExportsTest, ArchivesCarryTextPictureAndAttachment) {
  const struct {
    const char* kind;
    const char* options;
    const char* folder;
    bool perDocument;
  } kCases[] = {
      {"eml", "Capsule=No", "eml", true},
      {"mht", "Capsule=No", "mht", true},
      {"eml", "", "eml-capsule", false},
      {"mht", "", "mht-capsule", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.options);
    const std::string folder = c.folder;
    const std::string err = Export(c.kind, DataFile(folder + "/mail." + c.kind), c.options);
    EXPECT_EQ(err.find("is not rendered"), std::string::npos) << err;
    std::vector<std::string> names;
    if (c.perDocument) {
      for (const std::string& unid : {invoice_, chart_}) {
        names.push_back(folder + "/mail_" + unid + "." + c.kind);
      }
    } else {
      names.push_back(folder + "/mail." + c.kind);
    }
    std::vector<std::string> messages;
    for (const std::string& name : names) messages.push_back(nntest::ReadTextFile(DataFile(name)));
    const std::vector<nntest::MimeProbeResult> probes = nntest::RunMimeProbes(messages);
    ASSERT_EQ(probes.size(), names.size());
    std::string text;
    for (const auto& probe : probes) {
      ASSERT_EQ(probe.status, 0) << probe.error;
      for (const auto& part : probe.data["parts"]) {
        if (part["type"] == "text/html" && part["text"].is_string()) text += part["text"].get<std::string>();
      }
    }
    EXPECT_NE(VisibleText(text).find(kInvoiceText), std::string::npos) << text.substr(0, 4000);
    EXPECT_NE(VisibleText(text).find(kChartText), std::string::npos) << text.substr(0, 4000);

    const nntest::MimeProbeResult& chart = probes.back();
    const nlohmann::json* picture = chart.Part("image/png");
    ASSERT_NE(picture, nullptr) << chart.Tree();
    EXPECT_EQ((*picture)["md5"], kPictureMd5);
    ASSERT_TRUE((*picture)["cid"].is_string()) << chart.Tree();
    std::string cid = (*picture)["cid"].get<std::string>();
    if (cid.size() > 2 && cid.front() == '<') cid = cid.substr(1, cid.size() - 2);
    EXPECT_NE(text.find("cid:" + cid), std::string::npos) << cid << "\n" << text.substr(0, 4000);

    if (std::string(c.kind) != "eml") continue;
    const nlohmann::json* report = chart.Part("application/pdf");
    ASSERT_NE(report, nullptr) << chart.Tree();
    EXPECT_EQ((*report)["filename"], "report.pdf");
    EXPECT_EQ((*report)["md5"], kReportMd5) << chart.Tree();
  }
}

} // namespace
