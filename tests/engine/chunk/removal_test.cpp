// The removal operations over kit items: what each leaves in the note's
// item (as the record writer normalises it), attachments a removed range
// takes with it, and the end of a rewriting pass: the closing text record,
// CacheRecords, and a commit that fails.
#include "engine/chunk/removal_fixture.h"

#include "chunk/pass_context.h"
#include "chunk/removal_operations.h"
#include "records/writer_book.h"

#include <cstring>

#include <gtest/gtest.h>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;

// A field (CDFIELD, canonical) named name with a default-value formula
// before the name, wrapped in BEGIN/END as stored fields are.
CdBuilder& Field(CdBuilder& b, const std::string& name) {
  const std::string formula = "\"x\"";
  LeBytes r;
  r.W(0xFF8A).W(36 + formula.size() + name.size());
  r.W(0).W(0x0500).W(0x3000).Zeros(8).D(kPlain);
  r.W(formula.size()).W(0).W(0).W(0).W(name.size()).W(0).W(0);
  r.Str(formula).Str(name);
  return b.Begin(0xFF8A).Raw(r.str()).End(0xFF8A);
}

CdBuilder Start() {
  CdBuilder b;
  b.PabDef(1).PabRef(1);
  return b;
}

TEST_F(RewritingPassTest, RemoveHotspotsKeepsTheTextAndDropsLinkGroups) {
  const DWORD link[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  CdBuilder b = Start();
  b.Text(kPlain, "a").HotspotBegin(2, 0, "").Text(kPlain, "action").HotspotEnd();
  b.Begin(0xFF92).Link(link).End(0xFF92).Text(kPlain, "b");
  Store(b);
  ASSERT_EQ(Run("Everything", kOpRemoveHotspots), NOERROR);
  EXPECT_EQ(Stored(), "FF82 83 FF85 FF85 FF85");
  EXPECT_EQ(StoredText(), "a|action|b");
  EXPECT_EQ(Item()->Modified, 1);
}

// Three hotspots: a URL link, a note link and an action.
CdBuilder Links() {
  CdBuilder b = Start();
  b.Text(kPlain, "a").HotspotBegin(32, 0, "").Add(0xFFF6, {{"Kind", 1}}).Text(kPlain, "url")
      .HotspotEnd();
  b.HotspotBegin(32, 0, "").Add(0xFFF6, {{"Kind", 2}}, std::string(2, '\0')).Text(kPlain, "note").HotspotEnd();
  b.HotspotBegin(2, 0, "").Text(kPlain, "act").HotspotEnd();
  return b;
}

TEST_F(RewritingPassTest, RemoveLinksWithAndWithoutItsFlag) {
  Store(Links());
  ASSERT_EQ(Run("Everything", kOpRemoveLinks, 0), NOERROR);
  EXPECT_EQ(Stored(), "FF82 83 FF85 FF85 FF85 FFA9 FF85 AA FF85");
  EXPECT_EQ(StoredText(), "a|url|note|act");

  Store(Links());
  ASSERT_EQ(Run("Everything", kOpRemoveLinks, 1), NOERROR);  // web links stay
  EXPECT_EQ(Stored(), "FF82 83 FF85 FFA9 FFF6 FF85 AA FF85 FFA9 FF85 AA FF85");
}

TEST_F(RewritingPassTest, RemoveSectionsKeepsContentAndInnerHotspots) {
  CdBuilder b = Start();
  b.Text(kPlain, "a").Begin(0xFFAC).Opaque(0xFFAC, std::string(8, '\0')).End(0xFFAC);
  b.HotspotBegin(12, 0, "", 0xFFAD).Text(kPlain, "in");
  b.HotspotBegin(2, 0, "").Text(kPlain, "act").HotspotEnd();
  b.HotspotBegin(13, 0, "", 0xFFAD).Text(kPlain, "nested").HotspotEnd(0xAE);
  b.HotspotEnd(0xAE).Text(kPlain, "after").HotspotBegin(2, 0, "").Text(kPlain, "x").HotspotEnd();
  Store(b);
  ASSERT_EQ(Run("Everything", kOpRemoveSections), NOERROR);
  EXPECT_EQ(Stored(), "FF82 83 FF85 FF85 FFA9 FF85 AA FF85 FF85 FFA9 FF85 AA FF85");
  EXPECT_EQ(StoredText(), "a|in|act|nested|after|x");
}

TEST_F(RewritingPassTest, RemoveFieldsAllOrByWholeName) {
  auto fields = [] {
    CdBuilder b = Start();
    b.Text(kPlain, "a");
    Field(b, "Subject");
    b.Text(kPlain, "b");
    Field(b, "SubjectLine");
    b.Text(kPlain, "c");
    return b;
  };
  Store(fields());
  ASSERT_EQ(Run("Everything", kOpRemoveFields, 0, "subject"), NOERROR);
  EXPECT_EQ(Stored(), "FF82 83 FF85 FF85 DD FF8A DE FF85");
  Store(fields());
  ASSERT_EQ(Run("Everything", kOpRemoveFields, 0, nullptr), NOERROR);
  EXPECT_EQ(Stored(), "FF82 83 FF85 FF85 FF85");
  EXPECT_EQ(StoredText(), "a|b|c");
}

CdBuilder WithTable() {
  CdBuilder b = Start();
  b.Text(kPlain, "a").Paragraph().PabRef(1).TableBegin().TableCell(0, 0).Text(kPlain, "x");
  b.TableCell(0, 1).Text(kPlain, "y").TableCell(0, 0).Text(kPlain, "z").TableEnd();
  b.Paragraph().PabRef(1).Text(kPlain, "b");
  return b;
}

TEST_F(RewritingPassTest, RemoveTakesTheRangeAndRepairsTheParagraphs) {
  Store(WithTable());
  ASSERT_EQ(Remove("Table 1"), NOERROR);
  // The range ends at the table end, which closes the gap with a
  // paragraph and a reference; the one before merges into the caller's.
  EXPECT_EQ(Stored(), "FF82 83 FF85 81 83 81 83 81 83 FF85");
  EXPECT_EQ(StoredText(), "a|b");
}

TEST_F(RewritingPassTest, RemoveInsideATableKeepsItsCellsAndRenumbersRows) {
  Store(WithTable());
  ASSERT_EQ(Remove("Inside Table 1"), NOERROR);
  // The writer puts a paragraph ahead of the table; the gap ends at the
  // table end, before which a paragraph and a reference close it.
  EXPECT_EQ(Stored(), "FF82 83 FF85 81 83 81 A3 A4 A4 A4 81 83 A5 81 83 FF85");
  std::vector<BYTE> rows;
  for (RecordNode* n : StoredNodes())
    if (n->Signature == 0xA4) rows.push_back(n->Data[2]);
  EXPECT_EQ(rows, (std::vector<BYTE>{0, 0, 1}));
  EXPECT_EQ(StoredText(), "a|b");
}

TEST_F(RewritingPassTest, RemoveDeletesOnlyTheAttachmentsOfFileHotspots) {
  CdBuilder b = Start();
  b.Text(kPlain, "a").HotspotBegin(4, 0, std::string("a.txt\0", 6)).Text(kPlain, "file")
      .HotspotEnd();
  b.HotspotBegin(1, 0, std::string("b.txt\0", 6)).Text(kPlain, "popup").HotspotEnd();
  b.Paragraph().Text(kPlain, "after");
  Store(b);
  for (const char* name : {"a.txt", "b.txt"})
    ASSERT_EQ(NSFNoteAttachMemory(Note(), name, "data", 4), NOERROR);
  ASSERT_EQ(Remove("Hotspot 1-2"), NOERROR);
  BLOCKID item{};
  FILEOBJECT object{};
  EXPECT_EQ(nn::FindAttachment(Note(), "a.txt", &item, &object), nnstatus::kNotFound);
  EXPECT_EQ(nn::FindAttachment(Note(), "b.txt", &item, &object), NOERROR);
  EXPECT_EQ(StoredText(), "a|after");
}

// A file is shared when another record of the item (outside the range) or
// another rich-text item of the note names it, as a same-note copy does:
// Remove keeps it then, and detaches it when the range held its only name.
TEST_F(RewritingPassTest, RemoveKeepsAFileThatARecordLeftInTheNoteNames) {
  struct Case {
    const char* what;
    bool secondHotspot;  // a hotspot naming a.txt after the removed one
    bool otherItem;      // an item "Other" naming a.txt
    bool cached;         // the item caches its records (nothing saved yet)
    bool kept;
  };
  const Case cases[] = {
      {"alone", false, false, false, false},
      {"named outside the range", true, false, false, true},
      {"named by another item", false, true, false, true},
      {"records not saved yet", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CdBuilder b = Start();
    b.Text(kPlain, "a").HotspotBegin(4, 0, std::string("a.txt\0", 6)).Text(kPlain, "file")
        .HotspotEnd();
    if (c.secondHotspot)
      b.Paragraph().HotspotBegin(4, 0, std::string("a.txt\0", 6)).Text(kPlain, "again").HotspotEnd();
    Store(b);
    if (c.otherItem) {
      CdBuilder o = Start();
      o.HotspotBegin(4, 0, std::string("a.txt\0", 6)).Text(kPlain, "copy").HotspotEnd();
      const std::string v = o.ItemValue();
      ASSERT_EQ(NSFItemAppend(Note(), 0, "Other", MAXWORD, TYPE_COMPOSITE, v.data() + 2,
                              static_cast<DWORD>(v.size() - 2)),
                NOERROR);
    }
    ASSERT_EQ(NSFNoteAttachMemory(Note(), "a.txt", "data", 4), NOERROR);
    Item()->CacheRecords = c.cached ? 1 : 0;
    ASSERT_EQ(Remove("Hotspot 1"), NOERROR);
    BLOCKID item{};
    FILEOBJECT object{};
    EXPECT_EQ(nn::FindAttachment(Note(), "a.txt", &item, &object),
              c.kept ? NOERROR : nnstatus::kNotFound);
    if (c.cached) Item()->Commit();
    EXPECT_EQ(StoredText(), c.secondHotspot ? "a|again" : "a");
  }
}

TEST_F(RewritingPassTest, RemoveAfterAFruitlessSearchLeavesAttachmentsAndRecords) {
  CdBuilder b = Start();
  b.Text(kPlain, "a").HotspotBegin(4, 0, std::string("a.txt\0", 6)).HotspotEnd();
  b.Text(kPlain, "b");
  Store(b);
  ASSERT_EQ(NSFNoteAttachMemory(Note(), "a.txt", "data", 4), NOERROR);
  std::string before = Stored();
  ASSERT_EQ(Remove("Table 1"), NOERROR);
  BLOCKID item{};
  FILEOBJECT object{};
  EXPECT_EQ(nn::FindAttachment(Note(), "a.txt", &item, &object), NOERROR);
  EXPECT_EQ(Stored(), before);
}

TEST_F(RewritingPassTest, AFailedRemoveKeepsTheAttachmentsItNamed) {
  CdBuilder b = Start();
  b.Text(kPlain, "a").HotspotBegin(4, 0, std::string("a.txt\0", 6)).HotspotEnd();
  b.Paragraph().TableBegin().Text(kPlain, "no cell").TableEnd();
  Store(b);
  ASSERT_EQ(NSFNoteAttachMemory(Note(), "a.txt", "data", 4), NOERROR);
  std::vector<std::string> before = StoredValues();
  EXPECT_EQ(Remove("Hotspot 1"), nnstatus::kStructureError);
  BLOCKID item{};
  FILEOBJECT object{};
  EXPECT_EQ(nn::FindAttachment(Note(), "a.txt", &item, &object), NOERROR);
  EXPECT_EQ(StoredValues(), before);
}

TEST_F(RewritingPassTest, AnItemEndingInATableGetsAClosingTextRecord) {
  CdBuilder b = Start();
  b.Text(kPlain, "a").Paragraph().TableBegin().TableCell(0, 0).Text(kPlain, "x").TableEnd();
  Store(b);
  ASSERT_EQ(Run("Everything", kOpRemoveHotspots), NOERROR);
  EXPECT_EQ(Stored(), "FF82 83 FF85 81 A3 A4 FF85 A5 FF85");
  std::vector<RecordNode*> n = StoredNodes();
  ASSERT_FALSE(n.empty());
  EXPECT_EQ(n.back()->Length, 8u);
}

TEST_F(RewritingPassTest, CachedRecordsWaitForCommit) {
  Store(Links());
  std::vector<std::string> before = StoredValues();
  Item()->CacheRecords = 1;
  ASSERT_EQ(Run("Everything", kOpRemoveLinks, 0), NOERROR);
  EXPECT_EQ(StoredValues(), before);
  ASSERT_NE(Item()->State->PendingRecords, nullptr);
  Item()->Commit();
  EXPECT_EQ(Stored(), "FF82 83 FF85 FF85 FF85 FFA9 FF85 AA FF85");
}

TEST_F(RewritingPassTest, AFailedCommitFailsThePassAndKeepsTheStoredItem) {
  Store(Links());
  std::vector<std::string> before = StoredValues();
  nn::FailNextItemAppends(1);
  EXPECT_NE(Run("Everything", kOpRemoveLinks, 0), NOERROR);
  EXPECT_EQ(StoredValues(), before);
  // Nothing of the failed pass stays marked: a second pass removes as the
  // first would have.
  ASSERT_EQ(Run("Everything", kOpRemoveLinks, 0), NOERROR);
  EXPECT_EQ(Stored(), "FF82 83 FF85 FF85 FF85 FFA9 FF85 AA FF85");
}

TEST_F(RewritingPassTest, AStructureErrorLeavesTheItemAsItWas) {
  CdBuilder b = Start();
  b.Paragraph().TableBegin().Text(kPlain, "no cell").TableEnd().Text(kPlain, "b");
  Store(b);
  std::vector<std::string> before = StoredValues();
  EXPECT_EQ(Run("Everything", kOpRemoveHotspots), nnstatus::kStructureError);
  EXPECT_EQ(StoredValues(), before);
  EXPECT_EQ(Item()->State->OutputRecords, nullptr);
}

} // namespace
TEST_F(RewritingPassTest, RemoveKeepsARemovedFirstRowDefinitionForItsColumn) {
  // A cell of the first row whose definition is removed: the definition
  // goes to its column's slot; in a later row it does not.
  ChunkPassContext x{};
  x.Session = Session();
  x.Writer.Session = Session();
  x.Op = kOpRemove;
  RecordNode node{};
  x.Cursor = &node;
  x.Writer.Book.TableDepth = 1;
  WriterTableLevel& level = x.Writer.Book.Levels[1];
  level.InTable = 1;
  level.AwaitingCellPabDef = 1;
  level.Column = 2;
  BYTE definition[92] = {0x82, 0xFF, 92, 0, 7, 0};
  ASSERT_EQ(ApplyRemovalOperation(definition, 0xFF82, sizeof definition, &x), NOERROR);
  EXPECT_EQ(std::memcmp(level.ColumnPabDefs[2], definition, sizeof definition), 0);
  level.Row = 1;
  level.Column = 3;
  ASSERT_EQ(ApplyRemovalOperation(definition, 0xFF82, sizeof definition, &x), NOERROR);
  EXPECT_EQ(level.ColumnPabDefs[3][0], 0);
}

} // namespace nntest
