// The README's mail road as a newcomer takes it: the notes.ini it gives for
// the mail programs, pasted as it stands into a new folder (only the paths
// it marks as the reader's own replaced), and its commands run there in
// order: the hook in the router journals the demo's invoice. The same
// notes.ini without its KitType line leaves the hook aside, and the router
// says so once, with the line to add.
#include "support/datadir.h"
#include "support/fault_kit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kSource = NN_SOURCE_DIR;

// The fenced blocks of a Markdown text, in order.
std::vector<std::string> FencedBlocks(const std::string& text) {
  std::vector<std::string> blocks;
  std::istringstream in(text);
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      if (inside) blocks.push_back(block);
      inside = !inside;
      block.clear();
      continue;
    }
    if (inside) block += line + "\n";
  }
  return blocks;
}

// The README's block that holds what, "" when none does.
std::string ReadmeBlock(const std::string& what) {
  for (const std::string& block : FencedBlocks(nntest::ReadTextFile(kSource + "/README.md"))) {
    if (block.find(what) != std::string::npos) return block;
  }
  return {};
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The build folder the README calls build/ in the checkout.
std::string BuildDir() {
  const char* build = std::getenv("NN_BUILD_DIR");
  return build != nullptr ? build : "build";
}

// One command line of the README, run in folder: "build/..." is a program
// of the build, "demo/..." a file of the checkout; "" when it ran well,
// else what it said.
std::string RunReadmeLine(const std::string& line, const std::string& folder, nntest::FaultResult* result) {
  std::istringstream words(line);
  std::vector<std::string> argv;
  for (std::string word; words >> word;) {
    if (word.rfind("build/", 0) == 0) word = BuildDir() + word.substr(5);
    else if (word.rfind("demo/", 0) == 0) word = kSource + "/" + word;
    argv.push_back(word);
  }
  *result = nntest::RunWithFault({.argv = argv, .workDir = folder});
  return result->exitCode == 0 ? std::string()
                               : line + ": exit " + std::to_string(result->exitCode) + "\n" + result->err;
}

struct RoadOutcome {
  std::string routerErr;  // what nrouter run said on standard error
  std::string journal;    // ndb dump mail/journal.nsf, the README's last line
  std::string routerCopies;  // ndb dump mailjrn.nsf
  std::string jane;          // ndb dump mail/jdoe.nsf
  std::string log;           // log.txt of the data folder
};

// The README's notes.ini (less the lines dropped) in a folder of its own,
// the data directory another, and the README's commands run in the first.
void TakeTheRoad(const std::vector<std::string>& dropped, RoadOutcome* outcome) {
  const std::string iniBlock = ReadmeBlock("EXTMGR_ADDINS=");
  ASSERT_NE(iniBlock, "") << "the README gives no notes.ini for the mail programs";
  const std::string commands = ReadmeBlock("nrouter submit demo/invoice.eml");
  ASSERT_NE(commands, "") << "the README gives no commands that route demo/invoice.eml";
  ASSERT_EQ(std::string(ZK_HOOK_LIBRARY), BuildDir() + "/product/hook/libnZKJournal64.so");

  nntest::TempDir current;
  nntest::TempDir data;
  std::string ini = ReplaceAll(iniBlock, "/home/me/notes-data", data.path());
  ini = ReplaceAll(ini, "/home/me/plenthorn/build", BuildDir());
  ini = ReplaceAll(ini, "/home/me/plenthorn", kSource);
  ASSERT_EQ(ini.find("/home/me"), std::string::npos) << ini;
  for (const std::string& line : dropped) {
    ASSERT_NE(ini.find(line + "\n"), std::string::npos) << line;
    ini = ReplaceAll(ini, line + "\n", "");
  }
  nntest::WriteTextFile(current.File("notes.ini"), ini);
  // The notes.ini of the current folder, as the README runs its commands.
  ::unsetenv("NOTESINI");

  std::istringstream lines(commands);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    nntest::FaultResult r;
    ASSERT_EQ(RunReadmeLine(line, current.path(), &r), "");
    if (line.find("nrouter run") != std::string::npos) outcome->routerErr = r.err;
    if (line.find("ndb dump mail/journal.nsf") != std::string::npos) outcome->journal = r.out;
  }
  nntest::FaultResult r;
  ASSERT_EQ(RunReadmeLine("build/platform/tools/ndb dump mailjrn.nsf", current.path(), &r), "");
  outcome->routerCopies = r.out;
  ASSERT_EQ(RunReadmeLine("build/platform/tools/ndb dump mail/jdoe.nsf", current.path(), &r), "");
  outcome->jane = r.out;
  outcome->log = nntest::ReadTextFile(data.File("log.txt"));
}

const char* const kKitLine =
    "nrouter: notes.ini has no KitType=2, so the Extension Manager libraries of EXTMGR_ADDINS take this router "
    "for no server and may journal nothing; add the line KitType=2 to ";

TEST(ReadmeMailRoad, TheReadmesNotesIniJournalsTheInvoiceByTheHook) {
  RoadOutcome road;
  TakeTheRoad({}, &road);
  if (HasFatalFailure()) return;
  // Jane (of the group Finance) has the invoice, the Journal database the
  // hook's memo of it, and the router kept no copy of its own.
  EXPECT_EQ(Count(road.jane, "Invoice"), 1u) << road.jane << road.log;
  EXPECT_EQ(Count(road.journal, "$ZELKJournalVersion"), 1u) << road.journal << road.log;
  EXPECT_EQ(Count(road.routerCopies, "note "), 0u) << road.routerCopies;
  EXPECT_EQ(Count(road.log, "KitType"), 0u) << road.log;
}

TEST(ReadmeMailRoad, WithoutKitTypeTheRouterSaysWhyTheHookStandsAside) {
  RoadOutcome road;
  TakeTheRoad({"KitType=2"}, &road);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Count(road.journal, "$ZELKJournalVersion"), 0u) << road.journal;
  EXPECT_EQ(Count(road.routerCopies, "Invoice"), 1u) << road.routerCopies;
  // Once, at the default level, in the log and on standard error.
  EXPECT_EQ(Count(road.log, kKitLine), 1u) << road.log;
  EXPECT_EQ(Count(road.routerErr, kKitLine), 1u) << road.routerErr;
}

}  // namespace
