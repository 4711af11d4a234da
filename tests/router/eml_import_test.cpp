// Messages delivered by nrouter submit, converted into rich text with
// rtimport --mime: the records pass rtdump --check and their rendering
// keeps the words of the text part converted (the text/html part, else the
// text/plain one) and the links of an HTML part (read with html5lib).
#include "nnotes/nnotes.h"
#include "support/datadir.h"
#include "support/run_program.h"

#include <unistd.h>

#include <algorithm>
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

class EmlImportTest : public nntest::DataDirTest {
 protected:
  // Submits the message; its mail box and note id as nrouter prints them.
  bool Submit(const std::string& eml, std::string* box, std::string* note) {
    auto r = nntest::RunProgram({Tool("/platform/tools/nrouter"), "submit", eml}, DataDir());
    char name[64] = "";
    unsigned id = 0;
    if (r.status != 0 || std::sscanf(r.out.c_str(), "%63s 0x%x", name, &id) != 2) return false;
    *box = name;
    *note = std::to_string(id);
    return true;
  }
  // rtimport --mime into a .cd file; its path, or "" when the message
  // stayed MIME (rtimport's standard error in *why).
  std::string Import(const std::string& box, const std::string& note, const std::string& stem, std::string* why) {
    const std::string cd = DataFile(stem + ".cd");
    auto imported = nntest::RunProgram({Tool("/tools/rtimport"), "=" + IniPath(), "--mime", box, note, "Body", cd},
                                       DataDir());
    EXPECT_EQ(imported.out, "");
    *why = imported.err;
    return imported.status == 0 ? cd : "";
  }
  // Checks and renders the records; the rendering's path, or "" (failures reported).
  std::string Render(const std::string& cd, const std::string& stem) {
    auto check = nntest::RunProgram({Tool("/tools/rtdump"), "--check", cd}, DataDir());
    EXPECT_EQ(check.status, 0) << stem << ": " << check.out << check.err;
    auto page = nntest::RunProgram({Tool("/tools/rtdump"), "--html", cd}, DataDir());
    EXPECT_EQ(page.status, 0) << stem << ": " << page.err;
    if (page.status != 0) return "";
    const std::string out = DataFile(stem + ".html");
    nntest::WriteTextFile(out, page.out);
    return out;
  }
  // eml_import_check.py's exit status (2: no text part of the message's
  // own, 3: html5lib missing), its output in *report.
  int Compare(const std::string& eml, const std::string& rendered, std::string* report) {
    // The system's Python, which has html5lib when it is installed.
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    auto r = nntest::RunProgram(
        {python, std::string(NN_SOURCE_DIR) + "/tests/router/eml_import_check.py", eml, rendered}, DataDir());
    *report = r.out + r.err;
    return r.status;
  }
};

// Python's test messages that are not compared, each with its reason;
// every other one is delivered, becomes rich text and is compared.
constexpr struct {
  const char* name;
  const char* reason;
} kLeftOut[] = {
    {"msg_17.txt", "multipart/mixed whose boundary never occurs: no text part, it stays MIME"},
    {"msg_19.txt", "no header line: the router refuses it"},
    {"msg_25.txt", "multipart/report whose boundary parameter is cut to \"bo\": no text part, it stays MIME"},
    {"msg_31.txt", "multipart/mixed whose boundary BOUNDARY_ never occurs: no text part, it stays MIME"},
    {"msg_37.txt", "its parts are text/x-one and text/x-two: no text/html or text/plain part to compare"},
    {"msg_41.txt", "multipart/alternative without a boundary: no text part, it stays MIME"},
};

const char* LeftOutReason(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  for (const auto& l : kLeftOut) {
    if (name == l.name) return l.reason;
  }
  return nullptr;
}

// The demo invoice and every one of Python's email test messages (when
// libpython3.11-testsuite is installed) not left out above is delivered,
// becomes rich text, and its rendering keeps 98% of the distinct words of
// the part converted (as eml_import_check.py chooses it) and the links of
// an HTML part.
TEST_F(EmlImportTest, MessagesWithATextPartBecomeRichTextAndKeepTheirWords) {
  if (!nntest::HavePython()) GTEST_SKIP() << "python3 is not available";
  std::vector<std::string> messages{std::string(NN_SOURCE_DIR) + "/demo/invoice.eml"};
  const std::string dir = "/usr/lib/python3.11/test/test_email/data";
  if (std::filesystem::is_directory(dir)) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("msg_", 0) == 0 && e.path().extension() == ".txt") messages.push_back(e.path().string());
    }
  } else {
    std::printf("Python's test messages are not installed (libpython3.11-testsuite): only the demo invoice\n");
  }
  std::sort(messages.begin() + 1, messages.end());
  std::size_t compared = 0;
  std::size_t leftOut = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(messages[i]);
    const char* reason = LeftOutReason(messages[i]);
    if (reason != nullptr) ++leftOut;
    const std::string stem = "m" + std::to_string(i);
    const std::string eml = DataFile(stem + ".eml");
    std::filesystem::copy_file(messages[i], eml, std::filesystem::copy_options::overwrite_existing);
    std::string box, note;
    if (!Submit(eml, &box, &note)) {
      EXPECT_NE(reason, nullptr) << "the router refused it";
      continue;
    }
    std::string why;
    const std::string cd = Import(box, note, stem, &why);
    const std::string rendered = cd.empty() ? std::string("/dev/null") : Render(cd, stem);
    if (rendered.empty()) continue;
    std::string report;
    const int status = Compare(eml, rendered, &report);
    if (status == 3) GTEST_SKIP() << "html5lib not installed";
    if (reason != nullptr) {
      // A listed message that became comparable leaves the list.
      EXPECT_EQ(status, 2) << "listed as left out (" << reason << "), yet it has a text part: " << report;
      continue;
    }
    EXPECT_NE(status, 2) << "no text part to compare, and it is not listed as left out";
    EXPECT_FALSE(cd.empty()) << "it stayed MIME: " << why;
    EXPECT_EQ(status, 0) << report << nntest::ReadTextFile(rendered);
    if (status == 0 && !cd.empty()) ++compared;
  }
  EXPECT_EQ(compared, messages.size() - leftOut) << "every message not left out is delivered, converted and compared";
}

// Shapes of real mail that a mail reader shows as text: each is delivered
// and becomes rich text whose rendering holds its text once, its files kept
// with a hotspot; a message whose only part is an attachment stays MIME,
// and rtimport says why.
TEST_F(EmlImportTest, RealMailShapesBecomeRichText) {
  const std::string head = "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nDate: Fri, 21 Nov 1997 09:55:06 -0600\r\n";
  const struct {
    const char* what;
    std::string message;
    const char* text;  // in the rendering
    const char* file = nullptr;    // a file of the message with a hotspot in the records
    const char* absent = nullptr;  // not in the rendering
  } cases[] = {
      {"no Content-Type (a plain RFC 5322 reply)",
       head + "Subject: Re: Saying Hello\r\nReply-To: ann@example.net\r\nIn-Reply-To: <1234@local.machine.example>\r\n"
              "References: <1234@local.machine.example>\r\nMessage-ID: <3456@example.net>\r\n\r\n"
              "This is a reply to your hello.\r\n",
       "This is a reply to your hello."},
      {"Content-Type: text with no subtype",
       head + "Subject: no subtype\r\nMIME-Version: 1.0\r\nContent-Type: text; charset=us-ascii\r\n"
              "Content-Transfer-Encoding: 7bit\r\n\r\nA header with no subtype.\r\n",
       "A header with no subtype."},
      {"a delivery notice whose notification part has a description only",
       head + "Subject: Delivery Status Notification\r\nMIME-Version: 1.0\r\n"
              "Content-Type: multipart/report; report-type=delivery-status;\r\n\tboundary=\"dsn.1\"\r\n\r\n"
              "--dsn.1\r\nContent-Description: Notification\r\n\r\nYour message could not be delivered.\r\n"
              "--dsn.1\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx.example.com\r\n\r\n"
              "Final-Recipient: rfc822; nobody@example.com\r\nAction: failed\r\nStatus: 5.1.1\r\n"
              "--dsn.1\r\nContent-Type: text/rfc822-headers\r\n\r\nSubject: original\r\n--dsn.1--\r\n",
       "Your message could not be delivered."},
      {"a multipart/mixed whose boundary is an RFC 2231 value",
       head + "Subject: extended boundary\r\nMIME-Version: 1.0\r\n"
              "Content-Type: multipart/mixed;\r\n\tboundary*=\"us-ascii'en'odd%3Dboundary\"\r\n\r\n"
              "--odd=boundary\r\nContent-Type: text/plain; charset*=us-ascii''us-ascii\r\n\r\n"
              "The first part.\r\n--odd=boundary\r\nContent-Type: application/octet-stream\r\n\r\nxx\r\n"
              "--odd=boundary--\r\n",
       "The first part."},
      {"two Content-Type headers, the first without its boundary",
       head + "Subject: two types\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative\r\n"
              "Content-Type: multipart/alternative; boundary=alt\r\n\r\n--alt\r\nContent-Type: text/plain\r\n\r\n"
              "Plain words.\r\n--alt\r\nContent-Type: text/html\r\n\r\n<p>The HTML words.</p>\r\n--alt--\r\n",
       "The HTML words."},
      {"two Content-Type fields: a usable multipart/alternative, then a bare text/plain",
       head + "Subject: two types\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n"
              "Content-type: text/plain\r\n\r\n--alt\r\nContent-Type: text/plain\r\n\r\nPlain words.\r\n"
              "--alt\r\nContent-Type: text/html\r\n\r\n<p>The HTML words.</p>\r\n--alt--\r\n",
       "The HTML words.", nullptr, "Plain words."},
      {"a file part with a broken filename and a base64 body cut short",
       head + "Subject: a bad attachment\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
              "--mix\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nThe text of the message is fine.\r\n"
              "--mix\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"report.pdf\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5\r\n",
       "The text of the message is fine.", "file001.pdf"},
      {"a delivery report of a status and the returned message",
       head + "Subject: Undelivered Mail\r\nMIME-Version: 1.0\r\n"
              "Content-Type: multipart/report; report-type=delivery-status; boundary=\"dsn\"\r\n\r\n"
              "--dsn\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx.example.com\r\n\r\n"
              "Final-Recipient: rfc822; nobody@example.org\r\nAction: failed\r\nStatus: 5.1.1\r\n\r\n"
              "--dsn\r\nContent-Type: message/rfc822\r\n\r\nFrom: ann@example.com\r\nSubject: Lunch\r\n\r\n"
              "Shall we meet at noon?\r\n--dsn--\r\n",
       "Action: failed", "file001.eml"},
      {"a whole body that is an enclosed message holding a digest",
       head + "Subject: Digest forwarded\r\nMIME-Version: 1.0\r\nContent-Type: message/rfc822\r\n\r\n"
              "From: list@example.com\r\nSubject: Weekly digest\r\nMIME-Version: 1.0\r\n"
              "Content-Type: multipart/digest; boundary=\"dig\"\r\n\r\n--dig\r\n\r\nFrom: bob@example.com\r\n"
              "Subject: First\r\n\r\nThe first digest message.\r\n\r\n--dig\r\n\r\nFrom: cid@example.com\r\n"
              "Subject: Second\r\n\r\nThe second digest message.\r\n\r\n--dig--\r\n",
       "The first digest message.", "file001.eml"},
      // Bytes that are no UTF-8 in a UTF-8 part (0xE9, a Latin-1 letter, and
      // 0x86, junk) render once: as text in a plain part, as the entity
      // the HTML reads in an HTML part; never as the words "&#134;".
      {"a base64 text/plain part with bytes that are no UTF-8",
       head + "Subject: stray bytes\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\nQ2Fm6SBBhkI=\r\n",
       "Caf&eacute; A&#65533;B", nullptr, "&amp;"},
      {"a base64 text/html part with bytes that are no UTF-8",
       head + "Subject: stray bytes\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\nPHA+Q2Fm6SBBhkI8L3A+\r\n",
       "Caf&eacute; A&#134;B", nullptr, "&amp;"},
      {"an attachment only",
       head + "Subject: attachment only\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
              "--m\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=a.pdf\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQ=\r\n--m--\r\n",
       "a.pdf", "a.pdf"},
  };

  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stem = "shape" + std::to_string(n++);
    const std::string eml = DataFile(stem + ".eml");
    nntest::WriteTextFile(eml, c.message);
    std::string box, note;
    ASSERT_TRUE(Submit(eml, &box, &note));
    std::string why;
    const std::string cd = Import(box, note, stem, &why);
    EXPECT_NE(cd, "") << why;
    if (cd.empty()) continue;
    const std::string rendered = Render(cd, stem);
    EXPECT_NE(nntest::ReadTextFile(rendered).find(c.text), std::string::npos) << nntest::ReadTextFile(rendered);
    if (c.absent != nullptr) {
      EXPECT_EQ(nntest::ReadTextFile(rendered).find(c.absent), std::string::npos) << nntest::ReadTextFile(rendered);
    }
    if (c.file != nullptr) {
      const auto records = nntest::RunProgram({Tool("/tools/rtdump"), cd}, DataDir());
      EXPECT_NE(records.out.find(std::string(" - ") + c.file + "\""), std::string::npos) << records.out;
    }
  }
}

}  // namespace
