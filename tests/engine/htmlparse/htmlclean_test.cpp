// The htmlclean tool over every HTML file the parser tests use (its own
// inputs: malformed tables, deep nesting, bad references, a whole page;
// the outside checks' malformed inputs and corpus renders; the parser fuzz
// seeds): its XHTML output is well-formed for xmllint, and its exit status
// follows the parse.
#include "html_sources.h"

#include "support/datadir.h"
#include "support/run_program.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs the built htmlclean program as a child process and judges it by its exit status, standard
// output and standard error. RunHtmlclean puts the program's path before the arguments and runs it
// with the given folder for RunProgram's output files. It builds the path straight from
// NN_BUILD_DIR, so a test has to skip on an unset variable before calling it. The well-formedness
// tests write HTML to files, run the tool with --xhtml, save what it printed and hand that to
// xmllint. The other tests pin the exit status, the messages and the stream each one goes to.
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

// The parser fuzz seeds: an option byte, then the HTML.
std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  const std::string dir = std::string(NN_SOURCE_DIR) + "/fuzz/seeds/htmlparse";
  DIR* d = opendir(dir.c_str());
  // A missing seed folder gives an empty list, so the caller goes on with its other inputs instead
  // of failing.
  if (d == nullptr) return seeds;
  while (dirent* e = readdir(d)) {
    // This passes over "." and ".." as well as hidden files.
    if (e->d_name[0] == '.') continue;
    std::string seed = nntest::ReadAll(dir + "/" + e->d_name);
    // Dropping the first byte removes the option byte. A seed of one byte or none has no HTML left
    // and is not added.
    if (seed.size() > 1) seeds.push_back(seed.substr(1));
  }
  closedir(d);
  return seeds;
}

class HtmlcleanTest : public nntest::HtmlSourcesTest {};

// The work goes in three steps: gather the inputs as files, run the tool over them in parallel,
// then check the results on the main thread and lint the saved outputs in one xmllint call.
TEST_F(HtmlcleanTest, XhtmlOutputOfEveryTestInputIsWellFormed) {
  if (std::getenv("NN_BUILD_DIR") == nullptr) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  if (access("/usr/bin/xmllint", X_OK) != 0) GTEST_SKIP() << "xmllint not installed";
  // The input with a NUL is built with its length, 10 (3 + 1 + 6), because a std::string made from
  // the bare literal would stop at the NUL. The eight nested tables are one fewer than the nine
  // that UsageAndStatus expects to end with status 1.
  std::vector<std::string> inputs = {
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
  for (const std::string& seed : FuzzSeeds()) inputs.push_back(seed);
  std::vector<nntest::Source> sources = CollectSources();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // The index keeps the file names apart and ties a failure to its input: the 14 literals become
    // input0 to input13, and the first seed, if there is one, becomes input14.html, traced as
    // "input 14".
    std::string path = DataDir() + "/input" + std::to_string(i) + ".html";
    std::ofstream(path, std::ios::binary) << inputs[i];
    sources.push_back({"input " + std::to_string(i), path});
  }
  // Four runs at a time, each in a folder of its own (RunProgram's output
  // files), results checked here.
  std::vector<nntest::ProgramResult> results(sources.size());
  std::vector<std::thread> runners;
  for (std::size_t t = 0; t < 4; ++t) {
    std::string work = DataDir() + "/runner" + std::to_string(t);
    mkdir(work.c_str(), 0755);
    // t and work are captured by value because both change or go away with the loop pass that
    // starts the thread. sources and results are captured by reference and outlive the threads,
    // which are joined below.
    runners.emplace_back([&, t, work] {
      // Stepping by four from t splits the sources without overlap: runner 1 takes 1, 5, 9 and so
      // on.
      for (std::size_t i = t; i < sources.size(); i += 4) results[i] = RunHtmlclean({"--xhtml", sources[i].path}, work);
    });
  }
  // The results may be read only after every runner is done. Destroying a thread that was not
  // joined would also end the test program.
  for (std::thread& r : runners) r.join();
  std::vector<std::string> lint = {"/usr/bin/xmllint", "--noout", "--nonet"};
  for (std::size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(sources[i].name);
    const nntest::ProgramResult& r = results[i];
    ASSERT_NE(r.status, -1) << r.err;
    // Both a parse without errors (0) and one with errors (1) must still give output. Status 2, a
    // refused command line, would mean that the tool never parsed the input.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
    EXPECT_NE(r.err.find("htmlclean: "), std::string::npos);
    // The output lies beside its source under a longer name, so the input stays as it was and
    // xmllint's messages point back to it.
    std::string out = sources[i].path + ".clean.xhtml";
    std::ofstream(out, std::ios::binary) << r.out;
    lint.push_back(out);
  }
  // This guards against a run that passes because few inputs were found. Without the corpus, the
  // inputs above and the malformed list must at least all be there.
  EXPECT_GE(sources.size(), nntest::HaveCorpus() ? 61u : inputs.size() + std::size(nntest::kMalformed));
  nntest::ProgramResult checked = nntest::RunProgram(lint, DataDir());
  // One malformed file is enough to make xmllint's status nonzero. Its messages name the file, and
  // the cut at 4000 characters keeps a failure readable.
  EXPECT_EQ(checked.status, 0) << checked.err.substr(0, 4000);
}

// The three exit statuses in turn: 2 without a file, 1 for a parse that reports an error, 0 for
// one that does not.
TEST(Htmlclean, UsageAndStatus) {
  if (std::getenv("NN_BUILD_DIR") == nullptr) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  nntest::TempDir dir;
  nntest::ProgramResult r = RunHtmlclean({}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage: htmlclean [--xhtml] [--options \"...\"] FILE.html"), std::string::npos);
  EXPECT_NE(r.err.find("exit 0 when the parse reported no error"), std::string::npos);
  std::string nine = dir.File("nine.html");
  // The + binds tighter than <<, so the file holds nine unclosed nested tables followed by the x.
  std::ofstream(nine) << Repeat("<table><tr><td>", 9) + "x";
  r = RunHtmlclean({nine}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("status 14409"), std::string::npos);
  std::string fine = dir.File("fine.html");
  // The page has a doctype, a title and closed elements, so the parse has no error to report and
  // the status must be 0.
  std::ofstream(fine) << "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html><head><title>t</title></head>"
                         "<body><p>ok</p></body></html>";
  // --options takes the argument after it as its value, and the file name still counts as the one
  // input.
  r = RunHtmlclean({"--options", "Wrap=40", fine}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("<p>ok</p>"), std::string::npos) << r.out;
}

// The usage asked for goes to standard output; a command line that cannot
// run is refused with its reason (exit 2), a folder and a missing file
// among them.
TEST(Htmlclean, HelpAndRefusals) {
  if (std::getenv("NN_BUILD_DIR") == nullptr) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  nntest::TempDir dir;
  std::filesystem::create_directories(dir.File("pages"));
  std::ofstream(dir.File("a.html")) << "<p>a</p>";
  // err is a piece of text that standard error must contain. It is read only where status is not
  // 0, so the help cases leave it empty.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // missing.html is never created. The two-file case names the same existing file twice, so the
  // count alone causes the refusal.
  const Case cases[] = {
      {{"--help"}, 0, ""},
      {{"-h"}, 0, ""},
      {{dir.File("pages")}, 2, "htmlclean: cannot read " + dir.File("pages") + ": it is a folder"},
      {{dir.File("missing.html")}, 2, "htmlclean: cannot read " + dir.File("missing.html") + ": no such file\n"},
      {{"--bogus", dir.File("a.html")}, 2, "htmlclean: unknown option '--bogus'"},
      {{dir.File("a.html"), dir.File("a.html")}, 2, "htmlclean: one FILE.html at a time"},
      {{"--options"}, 2, "htmlclean: --options needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    nntest::ProgramResult r = RunHtmlclean(c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      // rfind with position 0 can match only at the start, so the usage must be the first thing
      // printed.
      EXPECT_EQ(r.out.rfind("usage: htmlclean", 0), 0u) << r.out;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      // A refusal leaves standard output empty, so a caller that redirects it does not take a
      // message for HTML.
      EXPECT_EQ(r.out, "");
    }
  }
}

// Without a notes.ini the log's lines reach standard error only: no
// log.txt appears in the folder the tool runs in.
TEST(Htmlclean, WritesNoLogFileWhereItRuns) {
  if (std::getenv("NN_BUILD_DIR") == nullptr) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  nntest::TempDir dir;
  const std::string deep = dir.File("deep.html");
  // 300 levels go past the 256 named in the message, which gives the tool a line to log. Without
  // one, a missing log.txt would prove nothing.
  std::ofstream(deep) << Repeat("<div>", 300) + "deep";
  const std::string work = dir.File("work");
  std::filesystem::create_directories(work);
  // env -C starts the tool inside the work folder, and -u takes NOTESINI out of its environment,
  // so a setting of the person running the tests cannot lead it to a notes.ini.
  nntest::ProgramResult r = nntest::RunProgram(
      {"env", "-C", work, "-u", "NOTESINI", std::string(std::getenv("NN_BUILD_DIR")) + "/tools/htmlclean", deep}, work);
  // Too deep nesting is reported but does not count as an error, so the status stays 0.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("nested deeper than 256 elements"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(work + "/log.txt"));
}

}  // namespace

// Markup no XML parser takes, as mail from outside carries it: a comment
// closed by "--!>", a comment cut off by the end of the input, and Word's
// conditional sections. The XHTML output is well-formed and keeps the text
// around and inside them.
TEST(Htmlclean, OddCommentsAndConditionalSectionsGiveWellFormedXhtml) {
  if (std::getenv("NN_BUILD_DIR") == nullptr) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  if (access("/usr/bin/xmllint", X_OK) != 0) GTEST_SKIP() << "xmllint not installed";
  // kept lists text that must still be in the output. The comment's own words, such as "note", are
  // not listed, so the test does not say what becomes of them.
  const struct {
    const char* html;
    std::vector<std::string> kept;
  } cases[] = {
      {"<p>before</p><!----!><p>after</p>", {"before", "after"}},
      {"<p>one</p><!-- note --!> <p>two</p><!-- closed --><p>three</p>", {"one", "two", "three"}},
      {"<p>start</p><!-- never closed -", {"start"}},
      {"<html><body><p class=MsoListParagraph><![if !supportLists]><span>1.<span>&nbsp;</span></span>"
       "<![endif]>First item</p><![if !vml]><img src=\"x.png\" alt=\"pic\"><![endif]><p>end</p></body></html>",
       {"1.", "First item", "end", "alt=\"pic\""}},
  };
  nntest::TempDir dir;
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    const std::string in = dir.File("odd" + std::to_string(k) + ".html");
    // k goes up only here, after the input's name was made, so both names carry the same number:
    // odd0.html and odd0.xhtml for the first case.
    const std::string out = dir.File("odd" + std::to_string(k++) + ".xhtml");
    std::ofstream(in, std::ios::binary) << c.html;
    nntest::ProgramResult r = RunHtmlclean({"--xhtml", in}, dir.path());
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;
    std::ofstream(out, std::ios::binary) << r.out;
    // xmllint runs once per case here, so a failure shows under the markup that caused it.
    nntest::ProgramResult lint = nntest::RunProgram({"/usr/bin/xmllint", "--noout", "--nonet", out}, dir.path());
    EXPECT_EQ(lint.status, 0) << lint.err << r.out;
    for (const std::string& text : c.kept) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    // No section opener of any kind may be left, which covers CDATA as well as the conditional
    // sections.
    EXPECT_EQ(r.out.find("<!["), std::string::npos) << r.out;
  }
}
