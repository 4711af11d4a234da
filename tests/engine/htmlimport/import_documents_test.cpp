// Whole documents through the text driver (tests/engine/htmlimport/data:
// a newsletter, a mail reply, word-processor HTML, right-to-left text, the
// kinds of links): the records pass rtdump --check, and the rendering, read
// with html5lib, keeps the words and the links of the input.
#include "engine/htmlimport/import_writer_fixture.h"

#include "htmlimport/import_drivers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

class ImportDocumentsTest : public ImportWriterTest {
 protected:
  // The distinct words html5lib reads in the file's text (lower case).
  std::set<std::string> Words(const std::string& file) {
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    ProgramResult r =
        RunProgram({python, std::string(NN_SOURCE_DIR) + "/tests/engine/htmlparse/html5lib_text.py", file}, DataDir());
    std::set<std::string> words;
    if (r.status != 0) return words;
    std::istringstream lines(ReadTextFile(file + ".words"));
    for (std::string line; std::getline(lines, line);) {
      std::string word;
      for (char c : line) {
        if (std::isalnum(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) & 0x80) != 0) {
          word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
          words.insert(word);
          word.clear();
        }
      }
      if (!word.empty()) words.insert(word);
    }
    return words;
  }
  // Imports the fixture and renders it; false when a tool is missing.
  bool ImportAndRender(const std::string& name, std::string* page) {
    const std::string html = ReadTextFile(std::string(NN_SOURCE_DIR) + "/tests/engine/htmlimport/data/" + name);
    EXPECT_FALSE(html.empty()) << name;
    NewOutput();
    EXPECT_EQ(ImportHtmlFromText(html.c_str(), 0, "", Pass(), nullptr, kImportParseAndConvert), NOERROR) << name;
    ProgramResult check = Rtdump({"--check"});
    EXPECT_EQ(check.status, 0) << name << "\n" << check.out << check.err;
    ProgramResult rendered = Rtdump({"--html"});
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    *page = rendered.out;
    return rendered.status == 0;
  }
};

TEST_F(ImportDocumentsTest, RenderingsKeepTheWordsOfTheInput) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  for (const char* name : {"newsletter.html", "reply.html", "office.html", "rtl.html", "links.html"}) {
    std::string page;
    if (!ImportAndRender(name, &page)) continue;
    const std::string out = DataFile(std::string(name) + ".out.html");
    std::ofstream(out, std::ios::binary) << page;
    // html5lib_text.py writes its results beside the file it reads: a copy
    // in the test's own folder.
    const std::string copy = DataFile(name);
    WriteTextFile(copy, ReadTextFile(std::string(NN_SOURCE_DIR) + "/tests/engine/htmlimport/data/" + name));
    const std::set<std::string> input = Words(copy);
    if (input.empty()) GTEST_SKIP() << "html5lib not installed";
    EXPECT_GT(input.size(), 8u) << name;
    const std::set<std::string> output = Words(out);
    std::string lost;
    std::size_t kept = 0;
    for (const std::string& w : input) {
      if (output.count(w) != 0) {
        ++kept;
      } else {
        lost += " " + w;
      }
    }
    EXPECT_GE(kept * 100, input.size() * 97) << name << ": lost" << lost << "\n" << page;
  }
}

TEST_F(ImportDocumentsTest, LinksKeepTheirTargets) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  std::string page;
  ASSERT_TRUE(ImportAndRender("links.html", &page));
  for (const char* href : {"http://plain.example/page?a=1&amp;b=2", "https://secure.example/",
                           "mailto:someone@example.com?subject=Hi", "docs/guide.html"}) {
    EXPECT_NE(page.find(std::string("href=\"") + href + "\""), std::string::npos) << href << "\n" << page;
  }
  const auto tags = Tags(page, {"anchor", "notes", "script"});
  if (tags.empty()) GTEST_SKIP() << "html5lib not installed";
  EXPECT_NE(tags.at("anchor").find("a"), std::string::npos) << page;
  EXPECT_NE(tags.at("notes").find(",a"), std::string::npos) << tags.at("notes") << "\n" << page;
  EXPECT_EQ(tags.at("script").find(",a"), std::string::npos) << "a javascript: link keeps its text only";
  EXPECT_EQ(page.find("javascript:"), std::string::npos);
}

TEST_F(ImportDocumentsTest, MailReplyKeepsItsFormatting) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  std::string page;
  ASSERT_TRUE(ImportAndRender("reply.html", &page));
  const auto tags = Tags(page, {"From:", "Earlier:"});
  if (tags.empty()) GTEST_SKIP() << "html5lib not installed";
  EXPECT_NE(tags.at("From:").find("b"), std::string::npos) << tags.at("From:");
  EXPECT_NE(tags.at("Earlier:"), "-");
  const std::string out = DataFile("reply.out.html");
  std::ofstream(out, std::ios::binary) << page;
  const std::set<std::string> words = Words(out);
  EXPECT_EQ(words.count("grüße"), 1u) << page;
  EXPECT_EQ(words.count("日本"), 1u) << page;
}

}  // namespace
}  // namespace nntest
