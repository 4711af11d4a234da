// The record walker on small kit items: element rules (BEGIN groups of
// text, paragraphs and hide regions, stylized runs, XML markers), the
// positions After and Ends With, the nesting counters and the paragraph
// holder, and the user interrupt.
#include "pass_fixture.h"

#include "chunk/chunk_definition.h"
#include "chunk/pass_context.h"
#include "session/memory_pool.h"
#include "records/record_list.h"

#include <cstring>
#include <tuple>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;
constexpr DWORD kBold = 0x0A000101;

std::string HideRegion(WORD flags) { return LeBytes().W(0).W(flags).str(); }

TEST_F(PassTest, ElementRulesOfTextParagraphsAndMarkers) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "p1")                       // 1-3
      .Paragraph().PabRef(1).Text(kPlain, "p2")                  // 4-6
      .Opaque(0xFF68, HideRegion(1))                             // 7
      .Paragraph().PabRef(1).Text(kPlain, "hidden")              // 8-10
      .Opaque(0xFF68, HideRegion(2))                             // 11
      .Paragraph().PabRef(1).Text(kPlain, "p4")                  // 12-14
      .Begin(0xFF85).Text(kPlain, "grouped").End(0xFF85)         // 15-17
      .Text(kPlain, "a").Text(kPlain, "b").Text(kBold, "c")      // 18-20
      .Text(kPlain, "<?xml version='1.0'?>").Text(kPlain, "<x/>")  // 21-22
      .Text(kPlain, "</xml>").Text(kPlain, "after");            // 23-24
  Store(b);
  struct {
    const char* definition;
    DWORD first, last;
  } cases[] = {
      {"Paragraph 1", 1, 3},       // the first paragraph has no paragraph record
      {"Before Paragraph 1", 0, 0},
      {"Paragraph 2", 4, 7},
      {"Paragraph 3", 12, 24},     // the hidden paragraph is not counted
      {"Text 5", 15, 17},          // a BEGIN group of text is one run, at its BEGIN
      {"Text 6", 18, 18},
      {"StylizedText 6", 18, 19},  // runs in one font
      {"XML 1", 21, 23},           // from "<?xml" to the run ending "</xml>"
  };
  for (const auto& c : cases) {
    auto [first, last] = Locate(c.definition);
    EXPECT_EQ(first, c.first) << c.definition;
    EXPECT_EQ(last, c.last) << c.definition;
  }
}

TEST_F(PassTest, AfterAndEndsWithPositions) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "x")                        // 1-3
      .HotspotBegin(1, 0, "").Text(kPlain, "in").HotspotEnd()    // 4-6
      .Text(kPlain, "y").TableBegin().TableCell(0, 0).Text(kPlain, "z")  // 7-10
      .TableEnd().Text(kPlain, "tail");                          // 11-12
  Store(b);
  struct {
    const char* definition;
    DWORD first, last;
  } cases[] = {
      {"After Hotspot 1", 7, 12},
      {"After Table 1", 12, 12},
      {"Ends With Hotspot 1", 1, 6},
      {"Starts With Table 1", 8, 12},
      {"Inside Hotspot 1", 5, 5},
  };
  for (const auto& c : cases) {
    auto [first, last] = Locate(c.definition);
    EXPECT_EQ(first, c.first) << c.definition;
    EXPECT_EQ(last, c.last) << c.definition;
  }
}

// Definitions with several ranges, or every occurrence, select each
// occurrence once, also where the record that ends one occurrence opens
// the next (a paragraph record, a text after a text effect, a graphic
// after a graphic); ranges before or outside a table end where it begins.
struct TextsCase {
  const char* definition;
  const char* texts;
};

TEST_F(PassTest, EveryOccurrenceOfAMultiRangeDefinitionIsSelected) {
  CdBuilder paragraphs;
  paragraphs.PabDef(1).PabRef(1);
  for (const char* t : {"p1", "p2", "p3", "p4"}) paragraphs.Text(kPlain, t).Paragraph().PabRef(1);
  Store(paragraphs);
  for (const auto& c : std::initializer_list<TextsCase>{
           {"Paragraph *", "p1, p2, p3, p4"},
           {"Paragraph 1-3", "p1, p2, p3"},
           {"Paragraph 2-4", "p2, p3, p4"},
           {"Paragraph 1,3", "p1, p3"},
           {"Paragraph 2,4", "p2, p4"},
           {"Paragraph 3-4,1", "p1, p3, p4"},
           {"Paragraph 2", "p2"},
           {"Paragraph 4-2", "p4"},  // a last index below the first: the first alone
           {"TextParagraph *", "p1, p2, p3, p4"},
           {"Text *", "p1, p2, p3, p4"},
           {"Text 2-3", "p2, p3"},
           {"Before Paragraph 3", "p1, p2"},
           {"After Paragraph 2", "p3, p4"},
       }) {
    EXPECT_EQ(TextsOf(c.definition), c.texts) << c.definition;
  }
}

// Paragraph records and the records that belong to them: a reference
// right after a style name (which belongs to the definition before it) or
// a hide formula opens no second paragraph and does not end the one the
// paragraph record opened, whether the group follows a paragraph record or
// stands within a paragraph. At the item's start a definition followed by
// a style name leaves the opening to the reference after them.
TEST_F(PassTest, ReferencesAfterAStyleNameOrHideFormulaStayInTheirParagraph) {
  CdBuilder b;
  b.PabDef(1).StyleName(0, 1, "Lead").PabRef(1).Text(kPlain, "p1")       // 1-4
      .Paragraph().PabDef(2).StyleName(0, 2, "Body").PabRef(2)           // 5-8
      .Text(kPlain, "p2")                                                // 9
      .Paragraph().PabRef(1).Text(kPlain, "p3")                          // 10-12
      .PabDef(3).StyleName(0, 3, "Quote").PabRef(3).Text(kPlain, "p3b")  // 13-16
      .Paragraph().PabDef(4).Opaque(0xFFBB, LeBytes().W(4).Zeros(8))     // 17-19
      .PabRef(4).Text(kPlain, "p4");                                     // 20-21
  Store(b);
  EXPECT_EQ(TextsOf("Paragraph *"), "p1, p2, p3, p3b, p4");
  for (const auto& c : std::initializer_list<std::tuple<const char*, DWORD, DWORD>>{
           {"Paragraph 1", 3, 4}, {"Paragraph 2", 5, 9}, {"Paragraph 3", 10, 16}, {"Paragraph 4", 17, 21}}) {
    auto [first, last] = Locate(std::get<0>(c));
    EXPECT_EQ(first, std::get<1>(c)) << std::get<0>(c);
    EXPECT_EQ(last, std::get<2>(c)) << std::get<0>(c);
  }
}

TEST_F(PassTest, TableRangesAndRangesBeforeOrOutsideTables) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "before").TableBegin();
  b.TableCell(0, 0).Text(kPlain, "r1c1").TableCell(0, 1).Text(kPlain, "r1c2");
  b.TableCell(1, 0).Text(kPlain, "r2c1").TableCell(1, 1).Text(kPlain, "r2c2");
  b.TableEnd().Paragraph().PabRef(1).Text(kPlain, "between");
  b.TableBegin().TableCell(0, 0).Text(kPlain, "t2").TableEnd();
  b.Paragraph().PabRef(1).Text(kPlain, "after");
  Store(b);
  for (const auto& c : std::initializer_list<TextsCase>{
           {"Table *", "r1c1, r1c2, r2c1, r2c2, t2"},
           {"Table 1-2", "r1c1, r1c2, r2c1, r2c2, t2"},
           {"Table 2", "t2"},
           {"Table 1; Row *", "r1c1, r1c2, r2c1, r2c2"},
           {"Table 1; Row 2", "r2c1, r2c2"},
           {"Table 1; Column 2", "r1c2"},  // one index alone: a single target
           {"Table 1; Column 2-3", "r1c2, r2c2"},
           {"Table 1; Column *", "r1c1, r1c2, r2c1, r2c2"},
           {"Table 1; Row 1-2; Column 1", "r1c1, r2c1"},
           {"Table *; Row 1", "r1c1, r1c2, t2"},
           {"Before Table 1", "before"},
           {"Before Table 2", "before, r1c1, r1c2, r2c1, r2c2, between"},
           {"Outside Table 1", "before, between, t2, after"},
           {"Outside Table *", "before, between, after"},
           {"End Table 1", "before, r1c1, r1c2, r2c1, r2c2"},
           {"After Table 1", "between, t2, after"},
       }) {
    EXPECT_EQ(TextsOf(c.definition), c.texts) << c.definition;
  }
}

// A table that opens with a pre-table record and holds a nested table,
// first in the item: the ranges around it end and resume at its own
// boundaries.
TEST_F(PassTest, RangesAroundATableWithANestedOne) {
  CdBuilder b;
  b.PreTableBegin(std::string(40, '\0')).TableBegin().TableCell(0, 0).Text(kPlain, "n0");
  b.TableBegin(0x00CF).TableCell(0, 0, 0x00D0).Text(kPlain, "n1").TableEnd(0x00D1);
  b.TableCell(0, 1).Text(kPlain, "n2").TableEnd().PabDef(1).PabRef(1).Text(kPlain, "y");
  b.PreTableBegin(std::string(40, '\0')).TableBegin().TableCell(0, 0).Text(kPlain, "m0");
  b.TableEnd().Paragraph().PabRef(1).Text(kPlain, "z");
  Store(b);
  for (const auto& c : std::initializer_list<TextsCase>{
           {"Before Table 1", ""},
           {"Outside Table *", "y, z"},
           {"Outside Table 1", "y, m0, z"},
           {"End Table 1", "n0, n1, n2"},
           {"Before Table 2", "n0, n1, n2, y"},  // the nested table is part of the first
           {"End Table 2", "n0, n1, n2, y, m0"},
       }) {
    EXPECT_EQ(TextsOf(c.definition), c.texts) << c.definition;
  }
}

TEST_F(PassTest, HotspotAndSectionRanges) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "a");
  b.HotspotBegin(1, 0, "").Text(kPlain, "h1").HotspotEnd().Text(kPlain, "b");
  b.HotspotBegin(12, 0, "", 0xFFAD).Text(kPlain, "s1").HotspotEnd(0x00AE);
  b.HotspotBegin(1, 0, "").Text(kPlain, "h2").HotspotEnd();
  b.HotspotBegin(12, 0, "", 0xFFAD).Text(kPlain, "s2").HotspotEnd(0x00AE).Text(kPlain, "c");
  Store(b);
  for (const auto& c : std::initializer_list<TextsCase>{
           {"Hotspot *", "h1, s1, h2, s2"},
           {"Hotspot 2-3", "s1, h2"},
           {"Section *", "s1, s2"},
           {"Inside Hotspot *", "h1, s1, h2, s2"},
           {"Text *", "a, h1, b, s1, h2, s2, c"},
           {"Before Hotspot 2", "a, h1, b"},
           {"Outside Hotspot *", "a, b, c"},
           {"Outside Section 1", "a, h1, b, h2, s2, c"},
       }) {
    EXPECT_EQ(TextsOf(c.definition), c.texts) << c.definition;
  }
}

TEST_F(PassTest, TextAfterTextEffectAndGraphicAfterGraphic) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Opaque(0xFFC3, "ab").Text(kPlain, "e1").Text(kPlain, "e2")  // 1-5
      .Paragraph().PabRef(1).Graphic(10, 10).Graphic(20, 20).Text(kPlain, "z");    // 6-10
  Store(b);
  EXPECT_EQ(TextsOf("Text *"), "e1, e2, z");
  EXPECT_EQ(TextsOf("Text 2-3"), "e2, z");
  auto [first, last] = Locate("Graphic *");
  EXPECT_EQ(first, 8u);
  EXPECT_EQ(last, 9u);
}

// Direct walks of a loaded list, to look at the walker's own state.
class WalkerStateTest : public PassTest {
 protected:
  // Walks the stored item with definition; the context stays for a look.
  void Walk(const char* definition, WORD op = kOperationLocate) {
    list_ = LoadItemRecords(Item(), 0, nullptr, Item()->NoteHandle, "Body");
    ASSERT_NE(list_, nullptr);
    DWORD single = 0;
    clauses_ = ParseChunkDefinition(Session(), nullptr, nullptr, definition, &single);
    ASSERT_NE(clauses_, nullptr);
    context_ = std::make_unique<ChunkPassContext>();
    context_->Session = Session();
    context_->Op = op;
    currentText_ = CDTEXT{};
    context_->CurrentText = &currentText_;
    PrepareClauses(context_.get(), clauses_, nullptr);
    EXPECT_EQ(WalkRecordList(context_.get(), list_), NOERROR);
  }
  void TearDown() override {
    Release();
    PassTest::TearDown();
  }
  // Frees what the last walk made, before another item is walked.
  void Release() {
    FreeChunkDefinition(clauses_);
    clauses_ = nullptr;
    if (list_ != nullptr) {
      FreeItemRecords(Session(), list_);
      NurvoDealloc(Session(), list_);
      list_ = nullptr;
    }
    context_.reset();
  }

  std::unique_ptr<ChunkPassContext> context_;
  CDTEXT currentText_{};  // the item's current text record, as the walk keeps it
  ItemRecords* list_ = nullptr;
  chunkdef_info* clauses_ = nullptr;
};

TEST_F(WalkerStateTest, BeginStackHoldsFiftyAndHotspotPairsCountOnce) {
  CdBuilder b;
  b.PabDef(1).PabRef(1);
  for (int i = 0; i < 51; ++i) b.Begin(0x1234);
  b.HotspotBegin(12, 0, "", 0xFFAD).HotspotBegin(12, 0, "").Text(kPlain, "s");
  Store(b);
  Walk("Everything");
  EXPECT_EQ(context_->BeginDepth, kBeginStackDepth);  // the 51st is not pushed
  EXPECT_EQ(context_->HotspotDepth, 1);               // one hotspot, two begin records

  CdBuilder ends;
  ends.PabDef(1).PabRef(1);
  for (int i = 0; i < 51; ++i) ends.Begin(0x1234);
  for (int i = 0; i < 51; ++i) ends.End(0x1234);
  ends.Text(kPlain, "t");
  Release();
  Store(ends);
  Walk("Everything");
  EXPECT_EQ(context_->BeginDepth, 0);  // every END pops while there is an entry
}

TEST_F(WalkerStateTest, ParagraphHolderTakesAtMostItsSize) {
  std::string longExtension(40, '\x7F');  // a definition past the holder's 92 bytes
  CdBuilder b;
  b.PabDef(7, {{"LeftMargin", 720}}, longExtension).PabRef(7).Text(kPlain, "x");
  Store(b);
  Walk("Everything");
  const BYTE* held = context_->ParagraphDefinition;
  CDPABDEFINITION d;
  std::memcpy(&d, held, sizeof d);
  EXPECT_EQ(d.PABID, 7);
  EXPECT_EQ(d.LeftMargin, 720);
  EXPECT_GT(d.Header.Length, kPassPabDefinitionSize);  // the record's own length
  EXPECT_EQ(held[kPassPabDefinitionSize - 1], 0x7F);   // cut at the holder's end
  EXPECT_EQ(context_->ParagraphReference.PABID, 7);

  CdBuilder shortDef;
  shortDef.PabDef(3).PabRef(3).Text(kPlain, "y");
  Release();
  Store(shortDef);
  Walk("Everything");
  CDPABDEFINITION s;
  std::memcpy(&s, context_->ParagraphDefinition, sizeof s);
  EXPECT_EQ(s.PABID, 3);
  for (DWORD i = s.Header.Length; i < kPassPabDefinitionSize; ++i) {
    EXPECT_EQ(context_->ParagraphDefinition[i], 0) << i;  // the rest is cleared
  }
}

// Once no record can end a rendering's range (an "Everything" chunk), the
// walk takes the rest of the records without matching them. It must leave
// the walker as the walk record by record does, which a hook that never
// interrupts keeps it to: for lists cut off after a table's start (the
// last record counting the table or not) and for one whose last record is a
// text run.
TEST_F(WalkerStateTest, RenderingWalkWithoutMatchingKeepsTheWalkerState) {
  enum Ending { kPreTableAndTable, kTableAlone, kTextRun };
  auto records = [](Ending ending) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "a")
        .HotspotBegin(12, 0, "", 0xFFAD).HotspotBegin(12, 0, "").Text(kPlain, "in").HotspotEnd()
        .TableBegin().TableCell(0, 0).PabDef(2).PabRef(2).Text(kBold, "cell").TableEnd()
        .Opaque(0xFF68, HideRegion(1)).Paragraph().Text(kPlain, "hidden").Opaque(0xFF68, HideRegion(2))
        .Begin(0xFF85).Text(kPlain, "grouped").Begin(0x1234)
        .PabDef(3).PabRef(3).Text(kBold, "last");
    if (ending == kPreTableAndTable) b.PreTableBegin(std::string(44, '\0'));
    if (ending != kTextRun) b.TableBegin();  // cut off after its table's start
    return b;
  };
  auto state = [this] {
    const ChunkPassContext& x = *context_;
    std::vector<long long> v{x.RecordNumber,      x.LastRecordNumber,  x.PreviousSignature, x.HotspotDepth,
                             x.LayerDepth,        x.BeginDepth,        x.TableDepth,        x.OuterTableDepth,
                             x.SkipState,         x.TableExtensionFlag, x.WriterTableDepth, x.InRange,
                             x.DefinitionChanged, x.ReferenceSeen,     x.ParagraphReference.PABID,
                             x.OpAppliedHere,     x.SkipRecordStep,    x.Cursor != nullptr};
    v.insert(v.end(), x.BeginStack, x.BeginStack + kBeginStackDepth + 1);
    v.insert(v.end(), x.ParagraphDefinition, x.ParagraphDefinition + kPassPabDefinitionSize);
    const BYTE* text = reinterpret_cast<const BYTE*>(&currentText_);
    v.insert(v.end(), text, text + sizeof currentText_);
    return v;
  };
  for (Ending ending : {kPreTableAndTable, kTableAlone, kTextRun}) {
    SCOPED_TRACE(ending);
    const CdBuilder b = records(ending);
    Release();
    Store(b);
    Walk("Everything", kOpRender);
    const std::vector<long long> tail = state();
    EXPECT_EQ(context_->RecordNumber, b.size());
    EXPECT_EQ(currentText_.FontID, kBold);

    Release();
    UserInterruptHook = [](DWORD, DWORD, DWORD, ChunkPassContext*) -> WORD { return 0; };
    Walk("Everything", kOpRender);
    UserInterruptHook = nullptr;
    EXPECT_EQ(state(), tail);
  }
}

TEST_F(PassTest, UserInterruptEndsTheWalk) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "x");
  Store(b);
  UserInterruptHook = [](DWORD, DWORD, DWORD, ChunkPassContext*) -> WORD { return 1; };
  auto chunk = Define("Text 1");
  EXPECT_EQ(chunk->RunWalk(kOperationLocate, 0, 0, 0, 0, nullptr, nullptr), nnstatus::kGeneralFailure);
  UserInterruptHook = nullptr;
  EXPECT_NE(HostMessages().find("LARIM: Interrupted by user!"), std::string::npos);
  EXPECT_EQ(Session()->Globals->Pass.FirstTarget, 0u);
}

} // namespace
} // namespace nntest
