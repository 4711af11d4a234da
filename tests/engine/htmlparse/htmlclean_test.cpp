// The htmlclean tool over the HTML the parser tests use (malformed tables,
// deep nesting, bad references, a whole page): its XHTML output is
// well-formed for xmllint, and its exit status follows the parse.
#include "support/datadir.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

nntest::ProgramResult RunHtmlclean(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> argv{std::string(std::getenv("NN_BUILD_DIR")) + "/tools/htmlclean"};
  argv.insert(argv.end(), args.begin(), args.end());
  return nntest::RunProgram(argv, dir);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Htmlclean, XhtmlOutputIsWellFormed) {
  if (std::getenv("NN_BUILD_DIR") == nullptr) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  if (access("/usr/bin/xmllint", X_OK) != 0) GTEST_SKIP() << "xmllint not installed";
  const std::vector<std::string> inputs = {
      "<table>a<b>b</b><tr><td>c</table>",
      "<table><tbody>a<b>b</b><tr><td>c</table>",
      "<table><tr><b>x</tr><td>y</table>",
      "<table><tr><td>a</td></tr></b><tr><td>b</table>",
      "<table><tr><td rowspan=5>a<td>b</table><table><td>x<form>y</form></table>",
      "<p align=Center><font size=+2 face=Arial>big</font></p><center>c</center><ul><ul><li>i</ul></ul>",
      "<body bgcolor=red text=blue><div style=\"color: red\"><div>x</div></div></body>",
      "<p title=\"a&quot;b'c\" class=a class=b>&#160;&nbsp;&eacute;&bogus;&#0;&#xD800;\x01</p>",
      "<pre>  keep\n  this &lt; that</pre><!-- a -- comment --><select><option>o</select>",
      "<html xmlns:o=\"urn:o\"><head><title>T</title></head><body><p>x<br></p></body></html>",
      Repeat("<div>", 400) + "deep",
      Repeat("<table><tr><td>", 8) + "eight",
      std::string("nul\0inside", 10),
      "<input type=checkbox checked><img src=\"https://x/y.png\" alt=y><br><hr>",
  };
  nntest::TempDir dir;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    std::string in = dir.File("in" + std::to_string(i) + ".html");
    std::ofstream(in, std::ios::binary) << inputs[i];
    nntest::ProgramResult r = RunHtmlclean({"--xhtml", in}, dir.path());
    ASSERT_NE(r.status, -1) << r.err;
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
    EXPECT_NE(r.err.find("htmlclean: "), std::string::npos);
    std::string out = dir.File("out" + std::to_string(i) + ".xhtml");
    std::ofstream(out, std::ios::binary) << r.out;
    nntest::ProgramResult lint = nntest::RunProgram({"/usr/bin/xmllint", "--noout", "--nonet", out}, dir.path());
    EXPECT_EQ(lint.status, 0) << lint.err << "\n" << r.out;
  }
}

TEST(Htmlclean, UsageAndStatus) {
  if (std::getenv("NN_BUILD_DIR") == nullptr) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  nntest::TempDir dir;
  nntest::ProgramResult r = RunHtmlclean({}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage: htmlclean [--xhtml] [--options \"...\"] FILE.html"), std::string::npos);
  EXPECT_NE(r.err.find("exit 0 when the parse reported no error"), std::string::npos);
  r = RunHtmlclean({dir.File("missing.html")}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("status 259"), std::string::npos);
  std::string nine = dir.File("nine.html");
  std::ofstream(nine) << Repeat("<table><tr><td>", 9) + "x";
  r = RunHtmlclean({nine}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("status 14409"), std::string::npos);
  std::string fine = dir.File("fine.html");
  std::ofstream(fine) << "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html><head><title>t</title></head>"
                         "<body><p>ok</p></body></html>";
  r = RunHtmlclean({"--options", "Wrap=40", fine}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("<p>ok</p>"), std::string::npos) << r.out;
}

}  // namespace
