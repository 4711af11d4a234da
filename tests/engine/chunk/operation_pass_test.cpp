// The record pass over items built with the CD kit: which records each
// chunk definition selects (first and last record numbers of a locating
// walk), Exists, and operations that are not in the pass yet.
#include "pass_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_pass.h"
#include "chunk/chunk_state.h"
#include "chunk/pass_context.h"
#include "session/session_globals.h"
#include "support/cd_builder.h"

#include "nnotes/nnotes.h"

#include <memory>
#include <string>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;  // 10 pt, face 1
constexpr DWORD kBold = 0x0A000101;

// An item with two tables (the second holding a nested one), a hotspot, a
// section and text runs; the record numbers of its landmarks (1-based).
struct Sample {
  CdBuilder b;
  DWORD hello, table1, table1Text, table1Cell2, table1End, table2, nestedBegin, nestedEnd,
      t2r3c1, t2r3c1Text, table2End, hotspot, hotspotText, hotspotEnd, section, sectionEnd;

  DWORD Next() const { return static_cast<DWORD>(b.size() + 1); }

  Sample() {
    b.PabDef(1).PabRef(1);
    hello = Next();
    b.Text(kPlain, "Hello world").Paragraph().PabRef(1);
    table1 = Next();
    b.TableBegin().TableCell(0, 0);
    table1Text = Next();
    b.Text(kPlain, "t1 r1c1");
    table1Cell2 = Next();
    b.TableCell(0, 1).Text(kPlain, "t1 r1c2").TableCell(1, 0).Text(kPlain, "t1 r2c1");
    table1End = Next();
    b.TableEnd().Paragraph().PabRef(1);
    table2 = Next();
    b.TableBegin().TableCell(0, 0).Text(kPlain, "a").TableCell(1, 0);
    nestedBegin = Next();
    b.TableBegin(0x00CF);
    for (BYTE row = 0; row < 3; ++row) b.TableCell(row, 0, 0x00D0).Text(kPlain, "nested");
    nestedEnd = Next();
    b.TableEnd(0x00D1);
    t2r3c1 = Next();
    b.TableCell(2, 0);
    t2r3c1Text = Next();
    b.Text(kPlain, "t2 r3c1").TableCell(2, 1).Text(kPlain, "t2 r3c2");
    table2End = Next();
    b.TableEnd().Paragraph().PabRef(1);
    hotspot = Next();
    b.HotspotBegin(1, 0, "");
    hotspotText = Next();
    b.Text(kBold, "in hotspot");
    hotspotEnd = Next();
    b.HotspotEnd().Text(kPlain, "after");
    section = Next();
    b.HotspotBegin(12, 0, "", 0xFFAD).Text(kPlain, "section text");
    sectionEnd = Next();
    b.HotspotEnd(0x00AE).Text(kPlain, "end");
  }
};

class OperationPassTest : public PassTest {
 protected:
  void SetUp() override {
    PassTest::SetUp();
    Store(sample_.b);
  }

  Sample sample_;
};

TEST_F(OperationPassTest, DefinitionsSelectTheirRecords) {
  const Sample& s = sample_;
  struct {
    const char* definition;
    DWORD first, last;
  } cases[] = {
      {"Table 1", s.table1, s.table1End},
      {"Inside Table 1", s.table1Text, s.table1End - 1},
      {"Table 2", s.table2, s.table2End},
      {"Table 2; Row 3; Column 1", s.t2r3c1, s.t2r3c1Text},  // nested cells are not its rows
      {"Table 1; Row 1; Column 2", s.table1Cell2, s.table1Cell2 + 1},
      {"Hotspot 1", s.hotspot, s.hotspotEnd},
      {"Inside Hotspot 1", s.hotspotText, s.hotspotText},
      {"Section 1", s.section, s.sectionEnd},
      {"Hotspot 2", s.section, s.sectionEnd},
      {"Text Starts 'hello'", s.hello, s.hello},
      {"Text Ends 'WORLD'", s.hello, s.hello},
      {"Text Substr 'o w'", s.hello, s.hello},
      {"Text 'hello world'", s.hello, s.hello},
      {"Text 'hello'", 0, 0},
      {"Text 2", s.table1Text, s.table1Text},
      {"Text Font 'BOLD'", s.hotspotText, s.hotspotText},
      {"Text NotFont '+Bold' 2", s.table1Text, s.table1Text},
      {"Before Paragraph 1", 0, 0},
      {"Table 3", s.nestedBegin, s.nestedEnd},  // the nested table, met third
      {"Table 4", 0, 0},
  };
  for (const auto& c : cases) {
    auto [first, last] = Locate(c.definition);
    EXPECT_EQ(first, c.first) << c.definition;
    EXPECT_EQ(last, c.last) << c.definition;
  }
}

TEST_F(OperationPassTest, ExistsEndsAtTheFirstRecordAndKeepsNothingToSaveInside) {
  static STATUS seen = NOERROR;
  auto probe = [](NurvoRTChunk* chunk, NOTEHANDLE note, const char* name, WORD op, WORD sub, DWORD a,
                  DWORD b, DWORD c, const char* t1, const char* t2, void* p, chunkdef_info* extra,
                  NurvoRTChunk* second) -> STATUS {
    STATUS status = RunChunkOperation(chunk, note, name, op, sub, a, b, c, t1, t2, p, extra, second);
    seen = chunk->StatusWord;
    return status;
  };
  ChunkPassRoutine previous = InstallChunkPassRoutine(probe);
  auto chunk = Define("Table 2");
  EXPECT_EQ(chunk->Exists(), 1);
  EXPECT_EQ(seen, nnstatus::kNothingRewritten);  // set by the pass, turned into 0 by the frame
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  EXPECT_EQ(Session()->Globals->Pass.FirstTarget, sample_.table2);
  EXPECT_EQ(Session()->Globals->Pass.SecondTarget, 0u);  // the walk stopped there

  auto none = Define("Table 3; Row 9");
  EXPECT_EQ(none->Exists(), 0);
  EXPECT_EQ(none->StatusWord, NOERROR);
  InstallChunkPassRoutine(previous);
}

TEST_F(OperationPassTest, CountsAndNavigationRunOnThePass) {
  auto everything = Define("Everything");
  EXPECT_EQ(everything->GetCount("Table"), 3);  // the nested one too, as the start test counts
  EXPECT_EQ(everything->GetCount("Hotspot"), 2);
  EXPECT_EQ(everything->GetCount("Text Starts 't1'"), 3);
  auto table = Define("Table 1");
  EXPECT_EQ(table->GetNextTarget(0), 1);
  EXPECT_EQ(table->Definition, "Table 2");
  EXPECT_EQ(Session()->Globals->Pass.FirstTarget, sample_.table2);
}

// A count ends at the first index that finds nothing, however many indices
// lie past it: here a table of 40 rows whose row numbers skip the 19th
// (a count that searched past it once said 40), after 30 text runs.
TEST_F(PassTest, CountsEndAtTheFirstIndexThatFindsNothing) {
  CdBuilder b;
  b.PabDef(1).PabRef(1);
  for (int i = 0; i < 30; ++i) b.Text(kPlain, "run " + std::to_string(i)).Paragraph().PabRef(1);
  b.TableBegin();
  for (BYTE row = 0; row <= 40; ++row) {
    if (row == 18) continue;
    b.TableCell(row, 0).Text(kPlain, "cell");
  }
  b.TableEnd();
  Store(b);
  auto table = Define("Table 1");
  EXPECT_EQ(table->GetCount("Row"), 18);
  EXPECT_EQ(table->GetCount("Row 20"), 41);
  EXPECT_EQ(table->GetCount("Row 19"), 0);
  auto everything = Define("Everything");
  EXPECT_EQ(everything->GetCount("Text Starts 'run'"), 30);
  EXPECT_EQ(everything->GetCount("Text Starts 'run' 31"), 0);
  EXPECT_EQ(everything->GetCount("Table *; Row"), 18);
  EXPECT_EQ(Session()->Globals->Pass.FirstTarget, 0u);
}

// List and page-break paragraphs take their kind from the definition their
// reference names: the latest of its PABID before it, so a definition given
// again later governs the paragraphs after it.
TEST_F(PassTest, ListParagraphsFollowTheLatestDefinitionOfTheirId) {
  CdBuilder b;
  b.PabDef(1, {{"Flags", 0x0400}}).PabDef(2, {{"Flags", 0x1000}}).PabDef(3, {{"Flags", 0x0001}});
  b.PabRef(1).Text(kPlain, "bullet 1").Paragraph().PabRef(2).Text(kPlain, "number 1");
  b.Paragraph().PabRef(1).Text(kPlain, "bullet 2").Paragraph().PabRef(3).Text(kPlain, "page");
  b.PabDef(1, {{"Flags", 0x1000}}).Paragraph().PabRef(1).Text(kPlain, "number 2");
  b.Paragraph().PabRef(2).Text(kPlain, "number 3").Paragraph().PabRef(3).Text(kPlain, "page 2");
  Store(b);
  // Records: 1-3 the definitions, then paragraphs opening at 6 (number 1),
  // 9 (bullet 2), 12 (page), 15 (id 1 again, numbered), 16 (number 2),
  // 19 (number 3), 22 (page 2); the item's first paragraph opens at 1.
  const struct {
    const char* definition;
    DWORD first;
  } cases[] = {
      {"BulletList 1", 1},  {"BulletList 2", 9},  {"BulletList 3", 0},    {"NumberList 1", 6},
      {"NumberList 2", 16}, {"NumberList 3", 19}, {"NumberList 4", 0},    {"PageBreak 1", 12},
      {"PageBreak 2", 22},  {"PageBreak 3", 0},   {"ParagraphList 5", 19}, {"ParagraphList 6", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Locate(c.definition).first, c.first) << c.definition;
  auto everything = Define("Everything");
  EXPECT_EQ(everything->GetCount("BulletList"), 2);
  EXPECT_EQ(everything->GetCount("NumberList"), 3);
  EXPECT_EQ(everything->GetCount("PageBreak"), 2);
  EXPECT_EQ(everything->GetCount("ParagraphList"), 5);
}

TEST_F(OperationPassTest, UnknownOperationCodesAreRefusedBeforeAnyWalk) {
  auto chunk = Define("Table 1");
  EXPECT_EQ(chunk->RunWalk(2449, 0, 5, 0, 0, "added", nullptr), nnstatus::kBadArgument);
  EXPECT_EQ(LogCount("Chunk operation 2449 (0) not run"), 1);
  // ChangeParagraph without its paragraph text: the parse's status, no walk.
  EXPECT_EQ(chunk->RunWalk(2364, 0, 0, 0, 0, nullptr, nullptr), nnstatus::kMissingArgument);
}

// What a pass takes from the session when it starts: the colour of the
// last font change is cleared, the wiki delimiters come from the current
// options. The walker's interrupt hook sees the context at the first record.
struct SeenAtStart {
  std::string open, close;
};
SeenAtStart g_seen;

TEST_F(OperationPassTest, APassStartsWithoutAColourAndWithTheWikiDelimitersOfItsOptions) {
  UserInterruptHook = [](DWORD, DWORD, DWORD, ChunkPassContext* x) -> WORD {
    g_seen = {x->WikiOpen, x->WikiClose};
    return 0;
  };
  struct Case {
    const char* options;
    const char* open;
    const char* close;
  } cases[] = {
      {nullptr, "", ""},
      {"Other='x' ", "", ""},
      {"WikiDelimiters=[[]] ", "[[", "]]"},
      {"Hotspot=URL WikiDelimiters='<< >' ", "<<", " >"},
      {"WikiDelimiters=[[] ", "", ""},    // three characters
      {"WikiDelimiters=[[]]] ", "", ""},  // five characters
      {"WikiDelimiters= ", "", ""},
  };
  RecordPassState& pass = Session()->Globals->Pass;
  for (const Case& c : cases) {
    pass.CurrentOptions = c.options;
    pass.NewTextRgb = 0x00FF0000;
    pass.NewTextColorFlags = 0x8000;
    g_seen = {"unset", "unset"};
    Locate("Table 1");
    EXPECT_EQ(g_seen.open, c.open) << (c.options ? c.options : "(none)");
    EXPECT_EQ(g_seen.close, c.close) << (c.options ? c.options : "(none)");
    EXPECT_EQ(pass.NewTextRgb, 0u);
    EXPECT_EQ(pass.NewTextColorFlags, 0u);
  }
  pass.CurrentOptions = nullptr;
  UserInterruptHook = nullptr;
}

} // namespace
} // namespace nntest
