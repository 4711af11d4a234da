// Target navigation against a stand-in pass that plays an item of a given
// number of targets.
#include "chunk_fixture.h"

namespace nntest {
namespace {

TEST_F(ChunkTest, NextAndPreviousMoveTheLastClause) {
  Pass().Targets = 2;
  auto chunk = Define("Table 1");
  EXPECT_EQ(chunk->GetNextTarget(0), 1);
  EXPECT_EQ(chunk->Definition, "Table 2");
  EXPECT_EQ(chunk->GetNextTarget(0), 0);
  EXPECT_EQ(chunk->Definition, "Table 3");  // the moved index stays
  EXPECT_EQ(Session()->Globals->Pass.FirstTarget, 0u);

  const struct {
    const char* Start;
    bool Next;
    const char* Moved;
  } moves[] = {
      {"Table 2-4", true, "Table 3-5"},
      {"Table 3-3", true, "Table 4"},
      {"Table 5-3", true, "Table 6"},
      {"Table 1,4-6", true, "Table 2,5-7"},
      {"Table 1", false, "Table 0"},
      {"Table 0", false, "Table 0"},
      {"Table 3-5", false, "Table 2-4"},
      {"Table 3-3", false, "Table 2"},
      {"Table 1; Row 2", true, "Table 1; Row 3"},
  };
  for (const auto& move : moves) {
    auto moved = Define(move.Start);
    ASSERT_NE(moved, nullptr) << move.Start;
    if (move.Next) {
      moved->GetNextTarget(0);
    } else {
      moved->GetPreviousTarget(0);
    }
    EXPECT_EQ(moved->Definition, move.Moved) << move.Start;
  }
  auto first = Define("Table 1");
  EXPECT_EQ(first->GetPreviousTarget(0), 0);

  // Every occurrence: nothing to move, no walk.
  std::size_t calls = Pass().Calls.size();
  auto all = Define("Table *");
  EXPECT_EQ(all->GetNextTarget(0), 0);
  EXPECT_EQ(all->GetPreviousTarget(0), 0);
  EXPECT_EQ(all->GetLastTarget(0), 0);
  EXPECT_EQ(all->Definition, "Table *");
  EXPECT_EQ(Pass().Calls.size(), calls);
}

TEST_F(ChunkTest, LastTarget) {
  Pass().Targets = 3;
  auto chunk = Define("Table 1");
  EXPECT_EQ(chunk->GetLastTarget(0), 1);
  EXPECT_EQ(chunk->Definition, "Table 3");
  EXPECT_EQ(Session()->Globals->Pass.FirstTarget, 0u);

  Pass().Targets = 0;
  auto none = Define("Table 1");
  EXPECT_EQ(none->GetLastTarget(0), 0);
  EXPECT_EQ(none->Definition, "Table 0");
}

TEST_F(ChunkTest, CountAndExists) {
  Pass().Targets = 3;
  auto chunk = Define("Everything");
  EXPECT_EQ(chunk->GetCount("Table"), 3);
  EXPECT_EQ(chunk->GetCount("Table 2"), 3);
  EXPECT_EQ(chunk->GetCount("Table 5"), 0);
  std::size_t calls = Pass().Calls.size();
  EXPECT_EQ(chunk->GetCount("Table *"), 0);
  EXPECT_EQ(Pass().Calls.size(), calls);
  EXPECT_EQ(chunk->GetCount("Nothing"), -1);
  EXPECT_EQ(chunk->Definition, "Everything");
  EXPECT_EQ(chunk->State->Clauses->Next, nullptr);
  EXPECT_EQ(chunk->TargetType, 0);
  // The counting clause follows the chunk's own during the count.
  EXPECT_EQ(Pass().Calls.back().Definition, "Everything; Table 5");

  // An index that selects what the one before it selected ends the count:
  // indexes 2 and 3 select, 4 selects what 3 did (as a Before clause past
  // the last table does for every index, which the count once ran through).
  Pass().Script = {PassStep{10, 15}, PassStep{20, 25}, PassStep{20, 25}};
  calls = Pass().Calls.size();
  EXPECT_EQ(chunk->GetCount("Before Table 2"), 3);
  EXPECT_EQ(Pass().Calls.size(), calls + 3);

  auto table = Define("Table 1");
  EXPECT_EQ(table->GetCount("Row"), 3);
  EXPECT_EQ(table->Exists(), 1);
  auto fourth = Define("Table 4");
  EXPECT_EQ(fourth->Exists(), 0);
  EXPECT_EQ(fourth->StatusWord, 0);
}

// Long counts: the first indices are walked one by one, then the count is
// searched, with a number of walks that grows with the logarithm of the
// count. The last walk is the index after the count, as with short counts.
TEST_F(ChunkTest, LongCountsTakeFewWalks) {
  const struct {
    DWORD targets, sameFrom;
    LONG count;
    std::size_t maxWalks;
  } cases[] = {
      {15, 0, 15, 16},  {16, 0, 16, 30},  {17, 0, 17, 40},   {31, 0, 31, 40},
      {32, 0, 32, 40},  {33, 0, 33, 50},  {1000, 0, 1000, 80}, {100000, 0, 100000, 130},
      {1000, 40, 40, 60}, {1000, 16, 16, 40},
  };
  auto chunk = Define("Everything");
  for (const auto& c : cases) {
    Pass().Targets = c.targets;
    Pass().SameFrom = c.sameFrom;
    const std::size_t calls = Pass().Calls.size();
    EXPECT_EQ(chunk->GetCount("Table"), c.count) << c.targets << " " << c.sameFrom;
    EXPECT_LE(Pass().Calls.size() - calls, c.maxWalks) << c.targets << " " << c.sameFrom;
    EXPECT_EQ(Pass().Calls.back().Definition, "Everything; Table " + std::to_string(c.count + 1))
        << c.targets << " " << c.sameFrom;
  }
}

TEST_F(ChunkTest, CountTextsAreBounded) {
  Pass().Targets = 1;
  auto chunk = Define("Everything");
  std::string fits = "Table" + std::string(4093 - 5, ' ');
  EXPECT_EQ(chunk->GetCount(fits.c_str()), 1);
  std::string tooLong = fits + " ";
  EXPECT_EQ(chunk->GetCount(tooLong.c_str()), -1);
  EXPECT_EQ(chunk->StatusWord, nnstatus::kEngineBadArgument);
  EXPECT_EQ(LogCount("GetCount refused"), 1);
}

TEST_F(ChunkTest, NavigationThatWouldOverflowTheDefinitionKeepsIt) {
  // A last clause of 99 nine-digit indexes: moving up adds 99 digits.
  std::string last = "Text 999999999";
  for (int i = 1; i < 99; ++i) last += ",999999999";
  std::string definition = last;
  while (definition.size() + last.size() + 2 <= 3996) definition = "Table 1; " + definition;
  while (definition.size() <= 3996) definition = "Text 1; " + definition;
  ASSERT_LE(definition.size(), kMaxChunkDefinitionLength);
  auto chunk = Define(definition.c_str());
  ASSERT_NE(chunk, nullptr);
  ASSERT_EQ(chunk->Definition, definition);
  std::size_t calls = Pass().Calls.size();
  EXPECT_EQ(chunk->GetNextTarget(0), 0);
  EXPECT_EQ(chunk->StatusWord, nnstatus::kEngineBadArgument);
  EXPECT_EQ(chunk->Definition, definition);
  EXPECT_EQ(LastChunkClause(chunk->State->Clauses)->From[98], 999999999u);
  EXPECT_EQ(Pass().Calls.size(), calls);
  EXPECT_EQ(LogCount("its printed form does not fit"), 1);
}

} // namespace
} // namespace nntest
