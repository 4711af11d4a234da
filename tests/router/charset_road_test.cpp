// Mail in every common character set on its road: submitted to the router,
// converted into rich text as binding converts it (rtimport --mime) and
// rendered (rtdump --html). The rendering holds the text as Python's codecs
// wrote it (tests/support/charset_cases.py: one table of charsets, each as
// a text/plain and a text/html body; sets of the platform's table and sets
// only the converter library knows), and a charset no set has is read as
// UTF-8 with one log line.
#include "routed_mail.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using nntest::BuildTool;

const std::string kCases = std::string(NN_SOURCE_DIR) + "/tests/support/charset_cases.py";

class CharsetRoadTest : public nntest::RoutedMailTest {};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(CharsetRoadTest, EveryLetterOfEveryCharsetIsRendered) {
  if (!nntest::HavePython()) GTEST_SKIP() << "python3 is not available";
  const std::vector<std::string> stems = Lines(Run({"python3", kCases, "mail", DataDir()}).out);
  ASSERT_GT(stems.size(), 30u);
  std::vector<std::string> check = {"python3", kCases, "check"};
  std::string unknownLog;
  for (const std::string& stem : stems) {
    SCOPED_TRACE(stem);
    const std::string note = Submit(DataFile(stem + ".eml"));
    ASSERT_NE(note, "");
    const std::string cd = DataFile(stem + ".cd");
    const nntest::ProgramResult imported =
        Run({BuildTool("/tools/rtimport"), "=" + IniPath(), "--mime", "mail.box", note, "Body", cd});
    if (stem.rfind("x_no_such_set", 0) == 0) unknownLog += imported.err;
    const std::string page = DataFile(stem + ".html");
    nntest::WriteTextFile(page, Run({BuildTool("/tools/rtdump"), "--html", cd}).out);
    check.push_back(stem + "=" + page);
  }
  Run(check);
  // One line for each message in a set no one knows (each rtimport is a
  // process of its own), naming the charset, and nothing after what it says.
  EXPECT_EQ(Count(unknownLog, "charset 'x-no-such-set' is no character set known here; read as UTF-8\n"), 2u)
      << unknownLog;
}

}  // namespace
