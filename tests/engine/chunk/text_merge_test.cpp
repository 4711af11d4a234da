// The text merge before a merge walk, and unlinking record nodes.
#include "engine/chunk/removal_fixture.h"

#include "chunk/rewriting_pass.h"

#include <gtest/gtest.h>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;

class TextMergeTest : public RewritingPassTest {
 protected:
  // The item's records after the merge, as "81 FF85 ...".
  std::string Merged(const CdBuilder& b, bool autoMerge = false) {
    Store(b);
    Item()->AutoMergeText = autoMerge ? 1 : 0;
    ItemRecords* list = LoadItemRecords(Item(), 0, nullptr, Note(), "Body");
    EXPECT_NE(list, nullptr);
    if (!list) return {};
    MergeTextRecords(list, Item());
    std::string out;
    for (RecordNode* n = list->FirstNode; n; n = n->Next) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%s%X", out.empty() ? "" : " ", n->Signature);
      out += buf;
      if (!n->Next) {
        EXPECT_EQ(list->LastNode, n);
      }
    }
    FreeItemRecords(Session(), list);
    NurvoDealloc(Session(), list);
    return out;
  }
};

TEST_F(TextMergeTest, EmptyTextBesideTextGoes) {
  CdBuilder b;
  b.Paragraph().Text(kPlain, "").Text(kPlain, "a").Text(kPlain, "").Text(kPlain, "b");
  EXPECT_EQ(Merged(b), "81 FF85 FF85");
}

TEST_F(TextMergeTest, EmptyHtmlRangesGo) {
  CdBuilder b;
  b.Paragraph().Opaque(0xFFCC, std::string(4, '\0')).Opaque(0xFFCD, std::string(4, '\0'));
  b.Opaque(0xFFCC, std::string(4, '\0')).Text(kPlain, "").Opaque(0xFFCD, std::string(4, '\0'));
  b.Opaque(0xFFCC, std::string(4, '\0')).Text(kPlain, "<b>").Opaque(0xFFCD, std::string(4, '\0'));
  b.Opaque(0xFFCD, std::string(4, '\0')).Text(kPlain, "end");
  // The second range keeps its empty text; the stray end goes.
  EXPECT_EQ(Merged(b), "81 FF85 FFCC FF85 FFCD FF85");
}

TEST_F(TextMergeTest, EmptyTextGroupsBetweenTextGoOnlyWithAutoMerge) {
  CdBuilder b;
  b.Paragraph().Text(kPlain, "a").Begin(0xFF85).Text(kPlain, "").End(0xFF85).Paragraph();
  EXPECT_EQ(Merged(b), "81 FF85 DD FF85 DE 81");
  EXPECT_EQ(Merged(b, true), "81 FF85 81");
}

// The merge as an operation: the whole item is merged before the walk, the
// records of the range are kept and those outside it copied.
TEST_F(TextMergeTest, TheMergeOperationRewritesTheWholeItem) {
  const std::string html(4, '\0');
  CdBuilder all;
  all.PabDef(1).PabRef(1).Text(kPlain, "").Text(kPlain, "a").Text(kPlain, "").Text(kPlain, "b");
  all.Opaque(0xFFCC, html).Opaque(0xFFCD, html).Text(kPlain, "c");
  Store(all);
  ASSERT_EQ(Run("Everything", kOpMergeText), NOERROR);
  EXPECT_EQ(Stored(), "FF82 83 FF85 FF85 FF85");
  EXPECT_EQ(StoredText(), "a|b|c");

  // A range that is only the table: the text before and after it is merged too.
  CdBuilder table;
  table.PabDef(1).PabRef(1).Text(kPlain, "").Text(kPlain, "a");
  table.TableBegin().TableCell(0, 0).Text(kPlain, "in").Text(kPlain, "").TableEnd();
  table.Paragraph().PabRef(1).Text(kPlain, "").Text(kPlain, "z");
  Store(table);
  ASSERT_EQ(Run("Table 1", kOpMergeText), NOERROR);
  // The writer puts a paragraph ahead of the table begin.
  EXPECT_EQ(Stored(), "FF82 83 FF85 81 A3 A4 FF85 A5 81 83 FF85");
  EXPECT_EQ(StoredText(), "a|in|z");
}

TEST_F(TextMergeTest, UnlinkKeepsTheListEndsRight) {
  CdBuilder b;
  b.Paragraph().Text(kPlain, "a").Paragraph();
  Store(b);
  ItemRecords* list = LoadItemRecords(Item(), 0, nullptr, Note(), "Body");
  ASSERT_NE(list, nullptr);
  RecordNode* second = list->FirstNode->Next;
  EXPECT_EQ(UnlinkRTRecord(list, list->FirstNode), second);
  EXPECT_EQ(list->FirstNode, second);
  EXPECT_EQ(second->Prev, nullptr);
  EXPECT_EQ(UnlinkRTRecord(list, list->LastNode), nullptr);
  EXPECT_EQ(list->LastNode, second);
  EXPECT_EQ(second->Next, nullptr);
  FreeItemRecords(Session(), list);
  NurvoDealloc(Session(), list);
}

} // namespace
} // namespace nntest
