// rtdump --check over every item of the corpus, and on a corrupt file.
#include "support/cd_builder.h"
#include "support/cd_corpus.h"
#include "support/datadir.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Runs the tool; its exit status and what it printed.
ProgramResult RunRtdump(const std::vector<std::string>& args, const std::string& workDir) {
  std::vector<std::string> argv{std::string(std::getenv("NN_BUILD_DIR")) + "/tools/rtdump"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, workDir);
}

bool ToolPresent() { return std::getenv("NN_BUILD_DIR") != nullptr; }

// Every item runs in-process in the corpus round-trip test; the tool runs
// on the items of several pieces and a sample of the others.
TEST(RtdumpTest, CheckAgreesOnCorpusItems) {
  if (!ToolPresent()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  std::vector<std::vector<std::string>> items = CdCorpusItems();
  if (items.empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  TempDir tmp;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::vector<std::string>& files = items[i];
    if (files.size() == 1 && i % 8 != 0) continue;
    std::vector<std::string> args{"--check"};
    args.insert(args.end(), files.begin(), files.end());
    ProgramResult r = RunRtdump(args, tmp.path());
    ASSERT_NE(r.status, -1) << "rtdump did not run";
    EXPECT_EQ(r.status, 0) << files[0] << "\n" << r.err
                           << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_NE(r.out.find("load and save agree"), std::string::npos) << files[0];
  }
}

TEST(RtdumpTest, CorruptRecordAndTypeWordFlag) {
  if (!ToolPresent()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  TempDir tmp;
  CdBuilder b;
  b.Paragraph().Text(1, "fine").Raw(LeBytes().W(0xFF85).W(40).W(0).str());
  WriteTextFile(tmp.File("bad.cd"), b.Stream());
  ProgramResult r = RunRtdump({"--check", tmp.File("bad.cd")}, tmp.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("CORRUPT record 0xff85 of length 40"), std::string::npos) << r.out;

  CdBuilder good;
  good.Paragraph().Text(0x0A000001, "typed");
  WriteTextFile(tmp.File("typed.cd"), good.ItemValue());
  r = RunRtdump({"--typeword", "--check", tmp.File("typed.cd")}, tmp.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("0xFF85 CDTEXT len=13 Font=0xa000001 \"typed\""), std::string::npos);
}

TEST(RtdumpTest, RendersAsHtmlAndXhtml) {
  if (!ToolPresent()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  TempDir tmp;
  CdBuilder b;
  b.Text(0x0A000001, "one <1>").Paragraph().Paragraph().Paragraph().Text(0x0A000001, "two");
  WriteTextFile(tmp.File("body.cd"), b.Stream());
  ProgramResult r = RunRtdump({"--html", tmp.File("body.cd")}, tmp.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("<html><body>", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("one &lt;1&gt;</span><br>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("</body></html>"), std::string::npos) << r.out;
  r = RunRtdump({"--xhtml", tmp.File("body.cd")}, tmp.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("<br />"), std::string::npos) << r.out;
}

} // namespace
} // namespace nntest
