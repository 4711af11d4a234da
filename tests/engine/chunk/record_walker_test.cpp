// The record walker on small kit items: element rules (BEGIN groups of
// text, paragraphs and hide regions, stylized runs, XML markers), the
// positions After and Ends With, the nesting counters and the paragraph
// holder, and the user interrupt.
#include "pass_fixture.h"

#include "chunk/chunk_definition.h"
#include "chunk/pass_context.h"
#include "session/memory_pool.h"
#include "session/record_list.h"

#include <cstring>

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

// Direct walks of a loaded list, to look at the walker's own state.
class WalkerStateTest : public PassTest {
 protected:
  // Walks the stored item with definition; the context stays for a look.
  void Walk(const char* definition) {
    list_ = LoadItemRecords(Item(), 0, nullptr, Item()->NoteHandle, "Body");
    ASSERT_NE(list_, nullptr);
    DWORD single = 0;
    clauses_ = ParseChunkDefinition(Session(), nullptr, nullptr, definition, &single);
    ASSERT_NE(clauses_, nullptr);
    context_ = std::make_unique<ChunkPassContext>();
    context_->Session = Session();
    context_->Op = kOperationLocate;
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
