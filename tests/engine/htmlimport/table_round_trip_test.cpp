// Tables through rtimport and back: HTML imported into records that
// rtdump checks and renders again, the tables of both sides compared by
// table_structure.py (tables in order, rows, cells with their spans and
// text, words kept). Real tables come from the corpus: a Body item
// rendered, imported, rendered again.
#include "engine/htmlimport/import_writer_fixture.h"
#include "engine/htmlimport/import_test_doc.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef NN_CORPORA_DIR
// Lets the file compile when the build names no corpus directory; the corpus test skips itself if
// its folder cannot be opened.
#define NN_CORPORA_DIR ""
#endif

namespace nntest {
namespace {

class TableRoundTripTest : public ImportWriterTest {
 protected:
  // NN_BUILD_DIR must be set, because a std::string cannot be built from a null pointer. The tests
  // therefore call HaveRtdump and skip before they get here. Tools run in the test's data
  // directory.
  ProgramResult Tool(const char* name, const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(std::getenv("NN_BUILD_DIR")) + "/tools/" + name};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, DataDir());
  }
  // The order of the two files matters, as the first is the reference. The --source switch tells
  // the script that the reference is original HTML and not an earlier rendering by rtdump.
  ProgramResult Compare(const std::string& before, const std::string& after, bool source) {
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv{python, std::string(NN_SOURCE_DIR) + "/tests/engine/htmlimport/table_structure.py",
                                  before, after};
    if (source) argv.emplace_back("--source");
    return RunProgram(argv, DataDir());
  }
  // Imports the file, checks the records and renders them; the rendering
  // is compared with before (the input itself when source).
  void RoundTrip(const std::string& input, const std::string& before, bool source, const std::string& what) {
    const std::string cd = DataFile("round.cd");
    const std::string page = DataFile("round.html");
    ProgramResult imported = Tool("rtimport", {input, cd});
    ASSERT_EQ(imported.status, 0) << what << ": " << imported.err;
    ProgramResult check = Tool("rtdump", {"--check", cd});
    // A failed check does not stop the round trip, so the comparison below still reports what was
    // lost. The message keeps the last 2000 characters of the output, which may be long.
    EXPECT_EQ(check.status, 0) << what << ": " << check.err << check.out.substr(check.out.size() > 2000 ? check.out.size() - 2000 : 0);
    ProgramResult rendered = Tool("rtdump", {"--html", cd});
    ASSERT_EQ(rendered.status, 0) << what << ": " << rendered.err;
    WriteTextFile(page, rendered.out);
    ProgramResult compared = Compare(before, page, source);
    EXPECT_EQ(compared.status, 0) << what << ":\n" << compared.out << compared.err;
  }
};

// Each body is a shape that the import has to split, fill or number specially. The 300 rows exceed
// the 255 that one piece of a table holds, yet must compare as the same table; 64 columns is the
// widest row that fits without cutting; and the short row has fewer cells than the grid.
TEST_F(TableRoundTripTest, GeneratedTablesKeepTheirShape) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  if (!HavePython()) GTEST_SKIP() << "python3 missing";
  std::string rows300;
  for (int i = 0; i < 300; ++i) rows300 += "<tr><td>r" + std::to_string(i) + "</td><td>x</td></tr>";
  const std::string nested = "<table><tr><td>one <table><tr><td>two <table><tr><td>three a</td><td>three b</td></tr>"
                             "</table></td></tr></table></td><td>beside</td></tr></table>";
  const struct {
    const char* what;
    std::string body;
  } docs[] = {
      {"nested three deep", nested},
      {"spans, borders, colours and a short row",
       "<table border=1 cellpadding=3><tr><td rowspan=2 bgcolor=red>tall</td><td colspan=2 "
       "style='border-top-width:2px; background: linear-gradient(to bottom, #f00, #00f)'>wide</td></tr>"
       "<tr><td>b</td><td style='background-color: #eee'>c</td></tr><tr><td>short</td></tr></table>"},
      {"thead, tbody and tfoot",
       "<table><thead><tr><th scope=col>H1</th><th>H2</th></tr></thead><tbody><tr><td>a</td><td>b</td></tr>"
       "</tbody><tfoot><tr><td>f1</td><td>f2</td></tr></tfoot></table>"},
      {"300 rows", "<table>" + rows300 + "</table>"},
      {"pre between paragraphs", "<p>before</p><pre style='background-color: yellow'>line one\nline two</pre><p>after</p>"},
      {"64 columns", "<table><tr>" + Repeat("<td>c</td>", 64) + "</tr></table>"},
      {"widths", "<table width='100%'><tr><td width='30%'>a</td><td>b</td></tr></table>"
                 "<table width=6in align=center><tr><td width=1in>c</td><td width=2in>d</td></tr></table>"},
  };
  for (const auto& doc : docs) {
    const std::string input = DataFile("input.html");
    // The paragraphs around the body give the comparison words before and after the table, so text
    // lost at either edge is noticed.
    WriteTextFile(input, "<html><body><p>Start</p>" + doc.body + "<p>End</p></body></html>");
    // The input is also the reference, so the rendering is measured against the original markup.
    RoundTrip(input, input, true, doc.what);
  }
  // The import's document fixtures.
  const std::string data = std::string(NN_SOURCE_DIR) + "/tests/engine/htmlimport/data/";
  for (const char* name : {"newsletter.html", "reply.html", "office.html", "rtl.html", "links.html"}) {
    // The fixtures are read where they lie; the files a round trip writes go to the test's own
    // data directory.
    RoundTrip(data + name, data + name, true, name);
  }
}

// A corpus item has no original HTML, so its first rendering serves as the reference. That page is
// imported and rendered again, and the two renderings must have the same tables.
TEST_F(TableRoundTripTest, CorpusTablesRenderAlikeAfterImport) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  if (!HavePython()) GTEST_SKIP() << "python3 missing";
  const std::string folder = std::string(NN_CORPORA_DIR) + "/cd";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) GTEST_SKIP() << "corpus folder absent: " << folder;
  std::vector<std::string> files;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.find("-Body-") != std::string::npos && name.size() > 3 && name.substr(name.size() - 3) == ".cd") {
      files.push_back(name);
    }
  }
  closedir(dir);
  // The order in which readdir returns names is not defined; sorting makes runs and their failure
  // messages comparable.
  std::sort(files.begin(), files.end());
  int withTables = 0;
  for (const std::string& name : files) {
    ProgramResult first = Tool("rtdump", {"--html", folder + "/" + name});
    // Items that cannot be rendered or contain no table are passed over and not counted as
    // failures.
    if (first.status != 0 || first.out.find("<table") == std::string::npos) continue;
    ++withTables;
    const std::string before = DataFile("before.html");
    WriteTextFile(before, first.out);
    RoundTrip(before, before, false, name);
  }
  // Guards against an empty success: if rendering failed or tables vanished from the pages, the
  // loop would skip its files and report nothing.
  EXPECT_GE(withTables, 14);
}

}  // namespace
}  // namespace nntest
