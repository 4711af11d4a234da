// The change and removal methods of a chunk over kit items: what they hand
// the record pass, and the arguments they refuse or cut before any walk.
#include "engine/chunk/removal_fixture.h"

#include "chunk/change_methods.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nntest {
namespace {

// Stores small hand-built items, runs a chunk's change and removal methods on them, and compares
// the records left in the item with an expected list of signatures. Removal tests go through
// OnChunk, which defines a chunk, makes one call and drops the chunk. The argument tests keep one
// chunk over several calls and show that refused or empty arguments leave the stored values as
// they were.
constexpr DWORD kPlain = 0x0A000001;

CdBuilder Fields() {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "a");
  for (const char* name : {"Sub", "Subject"}) {
    const std::string formula = "\"x\"";
    const std::string n = name;
    LeBytes r;
    // 36 is the fixed part with signature and length word: 2 + 2, then 6, 8, 4 and 14 bytes. The
    // formula keeps its quotes, so Sub gives 36 + 3 + 3 = 42 and Subject 46.
    r.W(0xFF8A).W(36 + formula.size() + n.size());
    r.W(0).W(0x0500).W(0x3000).Zeros(8).D(kPlain);
    r.W(formula.size()).W(0).W(0).W(0).W(n.size()).W(0).W(0);
    r.Str(formula).Str(n);
    b.Begin(0xFF8A).Raw(r.str()).End(0xFF8A).Text(kPlain, "b");
  }
  return b;
}

// A plain function pointer takes only lambdas without captures. The chunk is gone before the
// caller reads the stored records.
STATUS OnChunk(NurvoRTItem* item, const char* definition, STATUS (*call)(NurvoRTChunk*)) {
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk(definition));
  if (!chunk) return nnstatus::kGeneralFailure;
  return call(chunk.get());
}

TEST_F(RewritingPassTest, RemoveFieldsByNameOrAll) {
  Store(Fields());
  ASSERT_EQ(OnChunk(Item(), "Everything", [](NurvoRTChunk* c) { return c->RemoveFields("Sub", 0); }), NOERROR);
  EXPECT_EQ(Stored(), "FF82 83 FF85 FF85 DD FF8A DE FF85");  // Subject stays
  Store(Fields());
  ASSERT_EQ(OnChunk(Item(), "Everything", [](NurvoRTChunk* c) { return c->RemoveFields(nullptr, 0); }), NOERROR);
  EXPECT_EQ(Stored(), "FF82 83 FF85 FF85 FF85");
}

TEST_F(RewritingPassTest, RemoveHotspotsAndSectionsThroughTheMethods) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "a").HotspotBegin(2, 0, "").Text(kPlain, "act").HotspotEnd();
  Store(b);
  ASSERT_EQ(OnChunk(Item(), "Everything", [](NurvoRTChunk* c) { return c->RemoveSections(); }), NOERROR);
  EXPECT_EQ(Stored(), "FF82 83 FF85 FFA9 FF85 AA FF85");
  ASSERT_EQ(OnChunk(Item(), "Everything", [](NurvoRTChunk* c) { return c->RemoveHotspots(); }), NOERROR);
  EXPECT_EQ(StoredText(), "a|act");
  EXPECT_EQ(Stored().find("FFA9"), std::string::npos);
}

// The words act as bits, and their order and case count: TEXT NONTEXT gives 1 + 2 = 3, NONTEXT
// TEXT only 2, lowercase text 0. Null and empty both fall back to 1.
TEST(ReplaceModeFlagsTest, ModeWordsGiveThePassItsFlags) {
  const struct {
    const char* words;
    WORD flags;
  } cases[] = {{"NONTEXT", 2},    {"TEXT NONTEXT", 3}, {"NONTEXT TEXT", 2}, {"EVERYTHING", 31},
               {"text", 0},       {"", 1},             {nullptr, 1},        {"FORMULA URL", 20},
               {"HIDEWHEN", 8}};
  for (const auto& c : cases) EXPECT_EQ(ReplaceModeFlags(c.words), c.flags) << (c.words ? c.words : "null");
}

TEST_F(RewritingPassTest, ArgumentsRefusedOrCutBeforeAnyWalk) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "a");
  Store(b);
  std::vector<std::string> before = StoredValues();
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(chunk->ReplaceTextQuick("a", 1, nullptr, 0, "TEXT"), nnstatus::kEngineBadArgument);
  EXPECT_EQ(chunk->ReplaceTextQuick(nullptr, 0, "b", 1, "TEXT"), nnstatus::kEngineBadArgument);
  EXPECT_EQ(chunk->ChangeTable(nullptr, 10), NOERROR);
  EXPECT_EQ(chunk->ChangeParagraph(nullptr, "Bold", 0), NOERROR);
  EXPECT_EQ(chunk->ChangeFont(nullptr, nullptr, 0), NOERROR);
  // Sorting wants a table chunk.
  std::unique_ptr<NurvoRTChunk> row(Item()->DefineChunk("Table 1; Row 1"));
  ASSERT_NE(row, nullptr);
  // The item holds no table, yet the row chunk is defined, so the refusal comes from the sort call
  // itself.
  EXPECT_EQ(row->SortByRow(1, 0, 0, 0, nullptr), nnstatus::kEngineNotTable);
  EXPECT_EQ(StoredValues(), before);
}

TEST_F(RewritingPassTest, ChangeTableCutsTheCallersTextInPlaceOnly) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "a");
  Store(b);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  ASSERT_NE(chunk, nullptr);
  const char text[] = "RowCycleMilliseconds=500 TableName=x";
  char cut[sizeof text];
  std::memcpy(cut, text, sizeof text);
  // The method writes a zero into the caller's buffer, so the text must be writable: cut[24], the
  // blank after 500, becomes the end.
  chunk->ChangeTable(cut, 24);
  EXPECT_STREQ(cut, "RowCycleMilliseconds=500");
  // A length past the text's end takes the text whole and writes nothing.
  char whole[sizeof text + 4];
  std::memset(whole, 'Z', sizeof whole);
  std::memcpy(whole, text, sizeof text);
  // 60 lies beyond the 41 bytes of the buffer, so a zero written at that offset would land outside
  // it.
  chunk->ChangeTable(whole, 60);
  EXPECT_STREQ(whole, text);
  EXPECT_EQ(whole[sizeof text], 'Z');
}

}  // namespace
}  // namespace nntest
