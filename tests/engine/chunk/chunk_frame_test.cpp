// The method frame: when the pass runs, what becomes of its statuses, the
// single-target flag around it, AutoSave, and extra definitions.
#include "chunk_fixture.h"

namespace nntest {
namespace {

constexpr WORD kRewrite = 2361;  // any operation; the double decides the outcome
constexpr WORD kUnknown = 2449;  // a code in the content range that names no operation

TEST_F(ChunkTest, FrameStatusRules) {
  auto chunk = Define("Table 1");
  chunk->State->ParseFlag = 1;
  const struct {
    const char* Name;
    PassStep Step;
    STATUS Result;
    STATUS StatusWord;
    bool Saved;  // with AutoSave on
  } cases[] = {
      {"rewrote", {0, 0, false, NOERROR}, NOERROR, NOERROR, true},
      {"nothing rewritten (status word)", {0, 0, true, NOERROR}, NOERROR, NOERROR, false},
      {"nothing rewritten (result)", {0, 0, false, nnstatus::kNothingRewritten}, NOERROR, NOERROR, false},
      {"failure", {0, 0, false, nnstatus::kGeneralFailure}, nnstatus::kGeneralFailure,
       nnstatus::kGeneralFailure, false},
      {"failure after marking", {0, 0, true, nnstatus::kNotFound}, nnstatus::kNotFound, nnstatus::kNotFound,
       false},
  };
  Item()->AutoSave = 1;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    chunk->StatusWord = 4711;  // cleared by every walk
    Pass().Script.push_back(test.Step);
    DWORD before = Sequence();
    EXPECT_EQ(chunk->RunWalk(kRewrite, 7, 1, 2, 3, "a", "b"), test.Result);
    EXPECT_EQ(chunk->StatusWord, test.StatusWord);
    EXPECT_EQ(Sequence(), before + (test.Saved ? 1 : 0));
    // The pass's scribbling on the single-target flag is undone.
    EXPECT_EQ(chunk->State->ParseFlag, 1u);
  }
  ASSERT_EQ(Pass().Calls.size(), std::size(cases));
  EXPECT_EQ(Pass().Calls[0].Operation, kRewrite);
  EXPECT_EQ(Pass().Calls[0].SubCode, 7);
  EXPECT_EQ(Pass().Calls[0].Definition, "Table 1");
  EXPECT_EQ(Pass().Calls[0].Extra, "");

  // Without AutoSave nothing is stored; with it, one update per walk.
  Item()->AutoSave = 0;
  DWORD before = Sequence();
  Pass().Script.push_back({});
  EXPECT_EQ(chunk->RunWalk(kRewrite, 0, 0, 0, 0, nullptr, nullptr), NOERROR);
  EXPECT_EQ(Sequence(), before);
  Item()->AutoSave = 1;
  Pass().Script.push_back({});
  Pass().Script.push_back({});
  chunk->RunWalk(kRewrite, 0, 0, 0, 0, nullptr, nullptr);
  chunk->RunWalk(kRewrite, 0, 0, 0, 0, nullptr, nullptr);
  EXPECT_EQ(Sequence(), before + 2);
}

TEST_F(ChunkTest, ReadOnlyWalksNeverSave) {
  Item()->AutoSave = 1;
  Pass().Targets = 3;
  auto chunk = Define("Table 1");
  DWORD before = Sequence();
  EXPECT_EQ(chunk->Exists(), 1);
  EXPECT_EQ(chunk->GetCount("Table"), 3);
  EXPECT_EQ(chunk->GetNextTarget(0), 1);
  EXPECT_EQ(Sequence(), before);
  EXPECT_EQ(chunk->StatusWord, 0);
}

TEST_F(ChunkTest, ItemMissingFromTheNoteRunsNoPass) {
  auto chunk = Define("Table 1");
  ASSERT_EQ(NSFItemDelete(Note(), "Body", MAXWORD), NOERROR);
  Pass().Targets = 3;
  EXPECT_EQ(chunk->Exists(), 0);
  EXPECT_EQ(chunk->GetCount("Table"), 0);
  EXPECT_EQ(chunk->StatusWord, 0);
  EXPECT_TRUE(Pass().Calls.empty());
  // A success that changed nothing: AutoSave still writes the note.
  Item()->AutoSave = 1;
  DWORD before = Sequence();
  EXPECT_EQ(chunk->RunWalk(kRewrite, 0, 0, 0, 0, nullptr, nullptr), NOERROR);
  EXPECT_EQ(Sequence(), before + 1);
  EXPECT_TRUE(Pass().Calls.empty());
}

TEST_F(ChunkTest, MimeModeRunsThePassWithoutARichTextItem) {
  auto chunk = Define("Table 1");
  ASSERT_EQ(NSFItemDelete(Note(), "Body", MAXWORD), NOERROR);
  Item()->State->ContainerType = kContainerMime;
  Pass().Targets = 1;
  EXPECT_EQ(chunk->Exists(), 1);
  EXPECT_EQ(Pass().Calls.size(), 1u);
}

TEST_F(ChunkTest, ExistsKeepsNoFailure) {
  auto chunk = Define("Table 1");
  Pass().Script.push_back({40, 50, false, nnstatus::kGeneralFailure});
  EXPECT_EQ(chunk->Exists(), 1);  // the counters speak, the failure is dropped
  EXPECT_EQ(chunk->StatusWord, 0);
  Pass().Script.push_back({0, 0, false, nnstatus::kGeneralFailure});
  EXPECT_EQ(chunk->Exists(), 0);
  EXPECT_EQ(chunk->StatusWord, 0);
  // Navigation keeps it.
  Pass().Script.push_back({0, 0, false, nnstatus::kGeneralFailure});
  EXPECT_EQ(chunk->GetNextTarget(0), 0);
  EXPECT_EQ(chunk->StatusWord, nnstatus::kGeneralFailure);
}

TEST_F(ChunkTest, ExtraDefinitionNarrowsOneWalk) {
  auto chunk = Define("Table 1");
  chunk->State->ParseFlag = 1;
  Pass().Script.push_back({});
  chunk->AlterRichText(kRewrite, 0, 0, 0, 0, nullptr, nullptr, "Row 2", nullptr);
  Pass().Script.push_back({});
  chunk->AlterRichText(kRewrite, 0, 0, 0, 0, nullptr, nullptr, "Inside Row *", nullptr);
  Pass().Script.push_back({});
  chunk->AlterRichText(kRewrite, 0, 0, 0, 0, nullptr, nullptr, "", nullptr);
  ASSERT_EQ(Pass().Calls.size(), 3u);
  EXPECT_EQ(Pass().Calls[0].Extra, "Row 2");
  EXPECT_EQ(Pass().Calls[0].ParseFlag, 1u);
  EXPECT_EQ(Pass().Calls[1].Extra, "Inside Row *");
  EXPECT_EQ(Pass().Calls[1].ParseFlag, 0u);
  EXPECT_EQ(Pass().Calls[2].Extra, "");
  EXPECT_EQ(chunk->Definition, "Table 1");
  EXPECT_EQ(chunk->State->Clauses->Next, nullptr);
  EXPECT_EQ(chunk->State->ParseFlag, 1u);

  // An extra definition that does not parse runs nothing.
  chunk->AlterRichText(kRewrite, 0, 0, 0, 0, nullptr, nullptr, "Column", nullptr);
  EXPECT_EQ(Pass().Calls.size(), 3u);
  EXPECT_EQ(chunk->StatusWord, nnstatus::kMissingArgument);
  EXPECT_EQ(LogCount("its definition 'Column' does not parse"), 1);
}

TEST_F(ChunkTest, ChunkWithoutClausesRunsNoPass) {
  NurvoRTChunk bare(Session(), Item());
  EXPECT_EQ(bare.RunWalk(kRewrite, 0, 0, 0, 0, nullptr, nullptr), nnstatus::kEngineBadArgument);
  EXPECT_EQ(bare.GetNextTarget(0), 0);
  EXPECT_EQ(bare.GetLastTarget(0), 0);
  EXPECT_TRUE(Pass().Calls.empty());
  EXPECT_EQ(LogCount("the chunk has no definition"), 1);
}

// Without a stand-in every walk reaches the record pass entry, which
// refuses a code that names no operation: 265 and a log line, never a
// made-up target.
TEST_F(ChunkTest, RecordPassRefusesUnknownOperationCodes) {
  auto chunk = Define("Table 1");
  ChunkPassRoutine stand = InstallChunkPassRoutine(nullptr);
  EXPECT_EQ(chunk->RunWalk(kUnknown, 0, 0, 0, 0, nullptr, nullptr), nnstatus::kBadArgument);
  EXPECT_EQ(chunk->StatusWord, nnstatus::kBadArgument);
  EXPECT_EQ(LogCount("not run: no operation has that code"), 1);
  EXPECT_EQ(chunk->Exists(), 0);  // navigation runs: the blank item holds no table
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  InstallChunkPassRoutine(stand);
}

} // namespace
} // namespace nntest
