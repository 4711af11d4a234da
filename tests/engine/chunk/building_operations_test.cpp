// Page breaks, anchors and new paragraphs at a chunk's target, after it or
// (PositionFlag 0) before it.
#include "removal_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;  // face 1, 10 pt

WORD Word(const RecordNode* n, DWORD at) {
  WORD w = 0;
  if (at + 2 <= n->Length) std::memcpy(&w, n->Data + at, 2);
  return w;
}

class BuildingTest : public RewritingPassTest {
 protected:
  // The stored records: signatures in hex, text records as 'text'; a
  // paragraph definition as FF82#id, a reference as 83#id. (A pass that
  // ends in another record than text adds an empty text run.)
  std::string Records() {
    std::string out;
    for (RecordNode* n : StoredNodes()) {
      if (!out.empty()) out += ' ';
      char sig[16];
      if (n->Signature == 0xFF85) {
        out += "'" + std::string(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8) + "'";
      } else if (n->Signature == 0xFF82) {
        std::snprintf(sig, sizeof sig, "FF82#%u", Word(n, 4));
        out += sig;
      } else if (n->Signature == 0x83) {
        std::snprintf(sig, sizeof sig, "83#%u", Word(n, 2));
        out += sig;
      } else {
        std::snprintf(sig, sizeof sig, "%X", n->Signature);
        out += sig;
      }
    }
    return out;
  }
  // The first stored record of a signature, or null.
  RecordNode* First(WORD signature, WORD id = 0) {
    for (RecordNode* n : StoredNodes())
      if (n->Signature == signature && (id == 0 || Word(n, 4) == id)) return n;
    return nullptr;
  }
  std::unique_ptr<NurvoRTChunk> Chunk(const char* definition, int position = 1) {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk(definition));
    if (chunk) chunk->PositionFlag = position;
    return chunk;
  }
};

CdBuilder& PlainPabDef(CdBuilder& b, WORD id) {
  return b.PabDef(id, {{"LeftMargin", 1440}, {"FirstLineLeftMargin", 1440}});
}

// One paragraph, "one".
CdBuilder OneParagraph() {
  CdBuilder b;
  PlainPabDef(b, 1).PabRef(1).Text(kPlain, "one");
  return b;
}

// Three paragraphs; the third styled by definition 5.
CdBuilder ThreeParagraphs() {
  CdBuilder b;
  PlainPabDef(b, 1).PabRef(1).Text(kPlain, "p1").Paragraph().PabRef(1).Text(kPlain, "p2").Paragraph();
  PlainPabDef(b, 5).PabRef(5).Text(kPlain, "p3");
  return b;
}

TEST_F(BuildingTest, PageBreakIsAParagraphOfItsOwn) {
  Store(OneParagraph());
  ASSERT_EQ(Chunk("Everything")->AppendPageBreak(), NOERROR);
  EXPECT_EQ(Records(), "FF82#1 83#1 'one' 81 FF82#2 83#2 '' 81 ''");
  RecordNode* page = First(0xFF82, 2);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Length, 72u);
  EXPECT_EQ(Word(page, 62), 0x0101) << "page break before";
  EXPECT_EQ(Word(page, 14), 1440);

  Store(ThreeParagraphs());
  ASSERT_EQ(Chunk("Paragraph 2", 0)->AppendPageBreak(), NOERROR);
  EXPECT_EQ(Records(),
            "FF82#1 83#1 'p1' 81 FF82#6 83#6 '' 81 81 83#1 'p2' 81 FF82#5 83#5 'p3'")
      << "the new id is above every id of the item, also those further on";
}

TEST_F(BuildingTest, AnchorsAndTheirEmptyRun) {
  const struct {
    int position;
    const char* records;
  } cases[] = {{1, "FF82#1 83#1 'one' '' FFCB ''"}, {0, "FFCB '' FF82#1 83#1 'one'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    Store(OneParagraph());
    ASSERT_EQ(Chunk("Everything", c.position)->AppendAnchor("top", 3), NOERROR);
    EXPECT_EQ(Records(), c.records);
    RecordNode* anchor = First(0xFFCB);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->Length, 16u);
    EXPECT_EQ(Word(anchor, 4), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(anchor->Data) + 10, 3), "top");
  }
  // A length past the name's end reads no further than its terminator.
  Store(OneParagraph());
  ASSERT_EQ(Chunk("Everything")->AppendAnchor("ab", 60), NOERROR);
  RecordNode* anchor = First(0xFFCB);
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(Word(anchor, 4), 2);
  EXPECT_EQ(anchor->Length, 14u);
}

TEST_F(BuildingTest, InsertAndAppendParagraph) {
  Store(ThreeParagraphs());
  auto chunk = Chunk("Paragraph 2");
  ASSERT_EQ(chunk->InsertParagraph("", nullptr, nullptr, 0), NOERROR);
  EXPECT_EQ(chunk->PositionFlag, 0);
  EXPECT_EQ(Records(), "FF82#1 83#1 'p1' 81 FF82#6 83#6 '' 81 83#1 'p2' 81 FF82#5 83#5 'p3'");

  Store(ThreeParagraphs());
  chunk = Chunk("Paragraph 2");
  ASSERT_EQ(chunk->AppendParagraph("Justify='Center'", nullptr, nullptr, 0), NOERROR);
  EXPECT_EQ(Records(), "FF82#1 83#1 'p1' 81 83#1 'p2' 81 FF82#6 83#6 '' 81 FF82#5 83#5 'p3'");
  RecordNode* added = First(0xFF82, 6);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(Word(added, 6), 3) << "the spec is applied: centred";
  EXPECT_EQ(Word(added, 14), 1440) << "the rest as the current paragraph";

  // In front of the item's first record the paragraph record follows.
  Store(OneParagraph());
  ASSERT_EQ(Chunk("Everything")->InsertParagraph("", nullptr, nullptr, 0), NOERROR);
  EXPECT_EQ(Records(), "FF82#2 83#2 '' 81 FF82#1 83#1 'one'");
}

TEST_F(BuildingTest, AParagraphWithAHideFormula) {
  Store(OneParagraph());
  ASSERT_EQ(Chunk("Everything")->AppendParagraph("", nullptr, "@True", 5), NOERROR);
  EXPECT_EQ(Records(), "FF82#1 83#1 'one' 81 FF82#2 FFBB 83#2 ''");
  RecordNode* added = First(0xFF82, 2);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(Word(added, 62) & 0x0800, 0x0800);
  RecordNode* hide = First(0xFFBB);
  ASSERT_NE(hide, nullptr);
  EXPECT_EQ(Word(hide, 4), 2) << "the formula belongs to the new paragraph";
  EXPECT_GT(hide->Length, 14u);
  EXPECT_EQ(hide->Length % 2, 0u);

  // The next paragraph without a formula has none.
  Store(OneParagraph());
  ASSERT_EQ(Chunk("Everything")->AppendParagraph("", nullptr, nullptr, 0), NOERROR);
  EXPECT_EQ(First(0xFFBB), nullptr);
  EXPECT_EQ(Word(First(0xFF82, 2), 62) & 0x0800, 0);
}

}  // namespace
}  // namespace nntest
