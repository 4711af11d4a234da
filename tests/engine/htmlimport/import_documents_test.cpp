// Whole documents through the text driver (tests/engine/htmlimport/data:
// a newsletter, a mail reply, word-processor HTML, right-to-left text, the
// kinds of links): the records pass rtdump --check, and the rendering, read
// with html5lib, keeps the words and the links of the input.
#include "engine/htmlimport/import_writer_fixture.h"

#include "htmlimport/import_drivers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

class ImportDocumentsTest : public ImportWriterTest {
 protected:
  // The distinct words html5lib reads in the file's text (lower case);
  // nullopt when html5lib is not installed. Any other failure of the script
  // fails the test, and then the file has no words.
  std::optional<std::set<std::string>> Words(const std::string& file) {
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    ProgramResult r =
        RunProgram({python, std::string(NN_SOURCE_DIR) + "/tests/engine/htmlparse/html5lib_text.py", file}, DataDir());
    if (r.status == kModuleMissing || (r.status == -1 && !HavePython())) return std::nullopt;
    std::set<std::string> words;
    if (r.status != 0) {
      ADD_FAILURE() << "html5lib_text.py exited with " << r.status << "\n" << r.err;
      return words;
    }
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
    const std::optional<std::set<std::string>> read = Words(copy);
    if (!read) GTEST_SKIP() << "html5lib not installed";
    const std::set<std::string>& input = *read;
    EXPECT_GT(input.size(), 8u) << name;
    const std::set<std::string> output = Words(out).value_or(std::set<std::string>{});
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
  const auto found = Tags(page, {"anchor", "notes", "script"});
  if (!found) GTEST_SKIP() << "html5lib not installed";
  const auto& tags = *found;
  EXPECT_TRUE(HasElement(tags.at("anchor"), "a")) << tags.at("anchor") << "\n" << page;
  EXPECT_TRUE(HasElement(tags.at("notes"), "a")) << tags.at("notes") << "\n" << page;
  EXPECT_NE(tags.at("script"), "-") << page;
  EXPECT_FALSE(HasElement(tags.at("script"), "a")) << "a javascript: link keeps its text only";
  EXPECT_EQ(page.find("javascript:"), std::string::npos);
}

TEST_F(ImportDocumentsTest, MailReplyKeepsItsFormatting) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  std::string page;
  ASSERT_TRUE(ImportAndRender("reply.html", &page));
  const auto found = Tags(page, {"From:", "Earlier:"});
  if (!found) GTEST_SKIP() << "html5lib not installed";
  const auto& tags = *found;
  EXPECT_TRUE(Bold(tags.at("From:"))) << tags.at("From:");
  EXPECT_NE(tags.at("Earlier:"), "-");
  const std::string out = DataFile("reply.out.html");
  std::ofstream(out, std::ios::binary) << page;
  const std::set<std::string> words = Words(out).value_or(std::set<std::string>{});
  EXPECT_EQ(words.count("grüße"), 1u) << page;
  EXPECT_EQ(words.count("日本"), 1u) << page;
}

}  // namespace
}  // namespace nntest
