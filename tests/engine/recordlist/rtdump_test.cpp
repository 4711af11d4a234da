// rtdump --check over every item of the corpus, and on a corrupt file.
#include "support/cd_builder.h"
#include "support/datadir.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace nntest {
namespace {

// Runs the tool with its output to a file; the exit status, or -1.
int RunRtdump(const std::vector<std::string>& args, const std::string& output) {
  const char* build = std::getenv("NN_BUILD_DIR");
  if (!build) return -1;
  std::string tool = std::string(build) + "/tools/rtdump";
  std::vector<char*> argv{tool.data()};
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool ToolPresent() { return std::getenv("NN_BUILD_DIR") != nullptr; }

// Every item runs in-process in the corpus round-trip test; the tool runs
// on the items of several pieces and a sample of the others.
TEST(RtdumpTest, CheckAgreesOnCorpusItems) {
  if (!ToolPresent()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  std::string dir = std::string(NN_CORPORA_DIR) + "/cd";
  std::ifstream index(dir + "/index.tsv");
  if (!index) GTEST_SKIP() << "corpus folder absent: " << dir;
  // Pieces of one item follow each other; piece 1 starts the next item.
  std::vector<std::vector<std::string>> items;
  std::string line;
  std::getline(index, line);
  while (std::getline(index, line)) {
    std::stringstream ss(line);
    std::vector<std::string> cols;
    for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
    if (cols.size() < 5) continue;
    if (cols[4] == "1" || items.empty()) items.emplace_back();
    items.back().push_back(dir + "/" + cols[0]);
  }
  TempDir tmp;
  std::string out = tmp.File("out.txt");
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::vector<std::string>& files = items[i];
    if (files.size() == 1 && i % 8 != 0) continue;
    std::vector<std::string> args{"--check"};
    args.insert(args.end(), files.begin(), files.end());
    int rc = RunRtdump(args, out);
    ASSERT_NE(rc, -1) << "rtdump did not run";
    std::string text = ReadTextFile(out);
    EXPECT_EQ(rc, 0) << files[0] << "\n" << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
    EXPECT_NE(text.find("load and save agree"), std::string::npos) << files[0];
  }
}

TEST(RtdumpTest, CorruptRecordAndTypeWordFlag) {
  if (!ToolPresent()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  TempDir tmp;
  CdBuilder b;
  b.Paragraph().Text(1, "fine").Raw(LeBytes().W(0xFF85).W(40).W(0).str());
  WriteTextFile(tmp.File("bad.cd"), b.Stream());
  std::string out = tmp.File("out.txt");
  EXPECT_EQ(RunRtdump({"--check", tmp.File("bad.cd")}, out), 1);
  std::string text = ReadTextFile(out);
  EXPECT_NE(text.find("CORRUPT record 0xff85 of length 40"), std::string::npos) << text;

  CdBuilder good;
  good.Paragraph().Text(0x0A000001, "typed");
  WriteTextFile(tmp.File("typed.cd"), good.ItemValue());
  EXPECT_EQ(RunRtdump({"--typeword", "--check", tmp.File("typed.cd")}, out), 0);
  EXPECT_NE(ReadTextFile(out).find("0xFF85 CDTEXT len=13 Font=0xa000001 \"typed\""),
            std::string::npos);
}

} // namespace
} // namespace nntest
