// Record writer: normalisation (paragraph ids, merged references, cell
// rows and margins, borders), structure checks with their messages, the
// table depth, pending paragraph definitions, forwarding to an import list,
// and the fixed-layout record builders.
#include "engine/compose/writer_fixture.h"

#include "compose/import_output_list.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "session/session_globals.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nntest {
namespace {

// Sequences of records are built with CdBuilder, sent through the writer, and compared with the
// nodes that reach the output list and with the state the writer keeps in Book(). What happens to
// a record depends on those before it: the last paragraph id, the open tables and hotspots, the
// cell margins and any queued definitions all carry over from one write to the next. Settings in
// the book, item or session therefore have to be in place before the records they should affect.
// Failing sequences must report an error and leave the bad record out, and the closing tests cover
// the builders of fixed layouts and pending records.
TEST_F(WriterTest, ParagraphIdsFollowTheLastIdAndReferencesMerge) {
  CdBuilder b;
  b.PabRef(0)          // no definition yet: the last id, 1
      .Paragraph()
      .PabDef(0)       // 0 becomes last id + 1 = 2
      .PabRef(0)       // the last id, 2
      .PabRef(7)       // merges into the previous reference, which takes 7
      .Text(0x0A000001, "Hi");
  for (STATUS s : WriteAll(b)) EXPECT_EQ(s, NOERROR);
  // Six records go in and five come out, because the last two references become one node.
  EXPECT_EQ(Signatures(), "83 81 FF82 83 FF85");
  std::vector<RecordNode*> n = OutNodes();
  ASSERT_EQ(n.size(), 5u);
  // The id is at offset 2 in a reference (83) but at offset 4 in a definition (FF82).
  EXPECT_EQ(Word(n[0]->Data + 2), 1);
  EXPECT_EQ(Word(n[2]->Data + 4), 2);
  EXPECT_EQ(Word(n[3]->Data + 2), 7);
  // The explicit reference to 7 does not move this; only the definition did.
  EXPECT_EQ(Book().LastPabId, 2);
  for (std::size_t i = 0; i < n.size(); ++i) {
    // Numbers start at 1 and have no gap where the merged reference was.
    EXPECT_EQ(n[i]->Number, i + 1);
    EXPECT_EQ(n[i]->Flags, kNodeOwnsData);
  }
  EXPECT_EQ(Book().LastTextState, kLastTextWithText);
  EXPECT_EQ(LastWrittenSignature(), 0xFF85);
}

TEST_F(WriterTest, ForcedIdsReplaceTheCallersIds) {
  Book().ForcedNextPabId = 9;
  CdBuilder b;
  b.PabDef(3).Paragraph().PabRef(3);
  WriteAll(b);
  // Set only after the first batch, since the reference in that batch would have used it up.
  Book().ForcedRefPabId = 4;
  CdBuilder c;
  c.Text(0, "x").PabRef(3);
  WriteAll(c);
  std::vector<RecordNode*> n = OutNodes();
  ASSERT_EQ(n.size(), 5u);
  EXPECT_EQ(Word(n[0]->Data + 4), 9);   // forced definition id, then cleared
  EXPECT_EQ(Word(n[2]->Data + 2), 3);   // the reference keeps its own
  EXPECT_EQ(Word(n[4]->Data + 2), 4);   // forced for one reference
  EXPECT_EQ(Book().ForcedNextPabId, 0);
  EXPECT_EQ(Book().ForcedRefPabId, 0);
}

TEST_F(WriterTest, EmptyTextAfterEmptyTextIsDropped) {
  CdBuilder b;
  b.Text(0, "").Text(0, "").Text(0, "a").Text(0, "");
  WriteAll(b);
  // The second empty text is dropped. The fourth stays, because "a" stands between it and the
  // earlier empty one.
  EXPECT_EQ(Signatures(), "FF85 FF85 FF85");
  EXPECT_EQ(Book().LastTextState, kLastTextEmpty);
}

TEST_F(WriterTest, EmptyTextInsideTextBeginSetsTheItemFlag) {
  CdBuilder b;
  b.Begin(0xFF85).Text(0, "").End(0xFF85);
  WriteAll(b);
  EXPECT_EQ(Item()->State->EmptyTextInBegin, 1);
  EXPECT_EQ(Book().LastTextState, kLastTextEnd);
  EXPECT_EQ(Book().InsideTextBegin, 0u);
}

TEST_F(WriterTest, CellsAreRenumberedAndATableStartsAParagraph) {
  CdBuilder b;
  b.Text(0, "before").TableBegin();
  // Every pass asks for row 0 again. The writer counts rows itself and starts a new one when the
  // column falls back to 0, so the three passes become rows 0, 1 and 2.
  for (int i = 0; i < 3; ++i) b.TableCell(0, 0).Text(0, "a").TableCell(0, 1).Text(0, "b");
  b.TableEnd().Paragraph();
  for (STATUS s : WriteAll(b)) EXPECT_EQ(s, NOERROR);
  // The paragraph ahead of the table begin is the writer's own.
  EXPECT_EQ(Signatures(),
            "FF85 81 A3 A4 FF85 A4 FF85 A4 FF85 A4 FF85 A4 FF85 A4 FF85 A5 81");
  std::vector<BYTE> rows;
  for (RecordNode* n : OutNodes())
    if (n->Signature == 0xA4) {
      rows.push_back(n->Data[2]);
      EXPECT_EQ(n->Data[1], 18);
    }
  EXPECT_EQ(rows, (std::vector<BYTE>{0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(Book().TableDepth, 0);
  EXPECT_EQ(Book().AfterTableEnd, 0u);  // cleared by the paragraph
}

TEST_F(WriterTest, NoParagraphIsAddedAfterAParagraphOrAPreTableBegin) {
  CdBuilder b;
  b.Paragraph().TableBegin().TableCell(0, 0).TableEnd();
  // This table follows a table end with no paragraph between, yet none is added, because the
  // pre-table record announces it.
  b.Begin(0xFFFB).PreTableBegin(std::string(4, '\0')).TableBegin().TableCell(0, 0).TableEnd();
  b.End(0xFFFB);
  for (STATUS s : WriteAll(b)) EXPECT_EQ(s, NOERROR);
  EXPECT_EQ(Signatures(), "81 A3 A4 A5 DD FFFB A3 A4 A5 DE");
}

TEST_F(WriterTest, NineNestedTablesShareTheEighthLevel) {
  CdBuilder b;
  b.Paragraph().TableBegin().TableCell(0, 0);
  // With the outer table this makes nine table begins, one more than the levels the writer tracks.
  for (int i = 0; i < 8; ++i) b.TableBegin(0xCF).TableCell(0, 0, 0xD0);
  for (STATUS s : WriteAll(b)) ASSERT_EQ(s, NOERROR);
  EXPECT_EQ(Book().TableDepth, kWriterMaxTableDepth);
  CdBuilder e;
  e.TableEnd(0xD1);
  EXPECT_EQ(WriteLast(e), NOERROR);
  // The depth stopped at 8 although nine tables are open, so a single end brings it to 7.
  EXPECT_EQ(Book().TableDepth, 7);
}

struct StructureCase {
  const char* name;
  CdBuilder records;  // the last one fails
  const char* message;
};

// The parameter is only an index; the test builds the case list again and picks its entry.
class WriterStructureTest : public WriterTest,
                            public ::testing::WithParamInterface<int> {};

std::vector<StructureCase> StructureCases() {
  std::vector<StructureCase> cases;
  auto add = [&](const char* name, const char* message) -> CdBuilder& {
    cases.push_back({name, CdBuilder(), message});
    // The reference points into the vector and holds only until the next add, which may move the
    // elements. Each case must therefore finish its chain of records in the same statement.
    return cases.back().records;
  };
  add("ParagraphAfterTableBegin", "LARIM: Invalid table format.  Operation failed!")
      .Paragraph().TableBegin().Paragraph();
  add("TextAfterTableBegin", "LARIM: Invalid table format.  Operation failed!")
      .Paragraph().TableBegin().Text(0, "x");
  add("EndWithoutCell", "LARIM: Table must contain at least one cell. Operation failed!")
      .Paragraph().TableBegin().TableEnd();
  add("EndOutsideTable", "LARIM: Table end outside of table.  Operation failed!")
      .Paragraph().TableEnd();
  add("LayoutInsideTable", "LARIM: Layout region cannot be inside table.  Operation failed!")
      .Paragraph().TableBegin().TableCell(0, 0).Opaque(183, std::string(4, '\0'));
  // Types 4 and 10 both count as file hotspots, so either one inside the other is refused.
  add("NestedFileHotspot", "LARIM: Non-nestable file hotspot.  Operation failed!")
      .HotspotBegin(4, 0, "a.txt").HotspotBegin(10, 0, "b.txt");
  add("NestedV4FileHotspot", "LARIM: Non-nestable file hotspot.  Operation failed!")
      .HotspotBegin(4, 0, "a.txt", 0xFFAD).HotspotBegin(4, 0, "b.txt", 0xFFAD);
  add("V4InsideOldFileHotspot", "LARIM: Non-nestable file hotspot.  Operation failed!")
      .HotspotBegin(4, 0, "a.txt", 0xFFAD).HotspotBegin(4, 0, "b.txt");
  // Columns count from 0, so 64 would be the sixty-fifth.
  add("ColumnSixtyFour", "LARIM: Table has too many columns.  Operation failed!")
      .Paragraph().TableBegin().TableCell(0, 64);
  return cases;
}

TEST_P(WriterStructureTest, FailsWithItsMessage) {
  StructureCase c = StructureCases()[GetParam()];
  SCOPED_TRACE(c.name);
  std::vector<STATUS> s = WriteAll(c.records);
  for (std::size_t i = 0; i + 1 < s.size(); ++i) EXPECT_EQ(s[i], NOERROR) << i;
  EXPECT_EQ(s.back(), nnstatus::kStructureError);
  EXPECT_EQ(Book().ErrorNumber, kWriterStructureError);
  // Both outputs are searched together, so the message may turn up in either.
  EXPECT_NE((HostMessages() + Log()).find(c.message), std::string::npos) << HostMessages();
  // The failing record is not written.
  EXPECT_EQ(OutNodes().size() + 1, c.records.size());
}

// The range comes from the list itself, so a case added there runs without a change here.
INSTANTIATE_TEST_SUITE_P(All, WriterStructureTest,
                         ::testing::Range(0, static_cast<int>(StructureCases().size())));

TEST_F(WriterTest, TheTableExtensionRecordMayPrecedeTheFirstCell) {
  CdBuilder b;
  // Text or a paragraph in this place would fail as an invalid table format; this record is let
  // through before the first cell.
  b.Paragraph().TableBegin().Opaque(0xE2, std::string(2, '\0')).TableCell(0, 0).TableEnd();
  for (STATUS s : WriteAll(b)) EXPECT_EQ(s, NOERROR);
  EXPECT_EQ(Signatures(), "81 A3 E2 A4 A5");
}

TEST_F(WriterTest, FileHotspotsMayFollowEachOtherOnceClosed) {
  // Every hotspot end closes the hotspot, the 0x7F end as well: a file
  // hotspot closed by one must not make the next file hotspot "nested".
  CdBuilder b;
  for (WORD end : {WORD{0x00AA}, WORD{0x00AE}, WORD{0x007F}})
    b.HotspotBegin(4, 0, "a.txt").Text(0, "a").HotspotEnd(end).HotspotBegin(10, 0, "b.txt")
        .HotspotEnd(end);
  // Left open on purpose, so that the open flags can be seen to go from 1 to 0 with the last end.
  b.HotspotBegin(4, 0, "c.txt");
  std::vector<STATUS> s = WriteAll(b);
  for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i], NOERROR) << i;
  EXPECT_EQ(Book().FileHotspotOpen, 1u);
  EXPECT_EQ(WriteOne(CdBuilder().HotspotEnd(0x007F), 0), NOERROR);
  EXPECT_EQ(Book().FileHotspotOpen, 0u);
  EXPECT_EQ(Book().HotspotOpen, 0u);
}

TEST_F(WriterTest, CellOutsideATableNamesTheNote) {
  // This label heads the message where the other cases show LARIM.
  std::strcpy(Session()->ProductLabel, "Plenthorn Journal");
  CdBuilder b;
  b.TableCell(0, 0);
  EXPECT_EQ(WriteLast(b), nnstatus::kStructureError);
  EXPECT_EQ(Book().ErrorNumber, kWriterStructureError);
  ORIGINATORID oid{};
  NSFNoteGetInfo(Note(), _NOTE_OID, &oid);
  char expected[200];
  // Each half of the id is printed with its second DWORD first, so the order of the arguments
  // below matters.
  std::snprintf(expected, sizeof expected,
                "Plenthorn Journal: Table cell outside of table. UNID %.8X%.8X%.8X%.8X.  "
                "Operation failed!",
                oid.File.Innards[1], oid.File.Innards[0], oid.Note.Innards[1],
                oid.Note.Innards[0]);
  EXPECT_NE(HostMessages().find(expected), std::string::npos) << HostMessages();
  EXPECT_NE(Log().find(expected), std::string::npos);
  EXPECT_EQ(Output()->FirstNode, nullptr);
}

TEST_F(WriterTest, RecordsOverTheWorkingCopyAreRefused) {
  std::string big(kMaxWriterRecord + 2, '\0');
  // The signature 0xFF85 is put in place, low byte first, so that the size is what gets the record
  // refused.
  big[0] = '\x85';
  big[1] = '\xFF';
  EXPECT_EQ(WriteCDRecord(big.data(), 0xFF85, static_cast<DWORD>(big.size()), Writer()),
            nnstatus::kStructureError);
  EXPECT_NE(HostMessages().find("LARIM: Record too large.  Operation failed!"), std::string::npos);
  EXPECT_EQ(Output()->FirstNode, nullptr);
}

TEST_F(WriterTest, CellMarginsBoundParagraphDefinitionsInCells) {
  Book().CellMarginPolicy = 0;  // margins adjusted in every cell
  CdBuilder b;
  // The inner margin of 100 narrows the cell's 1000 to 3000 on both sides, giving the bounds 1100
  // and 2900 checked below.
  b.Paragraph().Add(0x00A3, {{"V4HorizInnerMargin", 100}});
  b.Add(0x00A4, {{"Column", 0}, {"LeftMargin", 1000}, {"RightMargin", 3000}});
  b.PabDef(0, {{"LeftMargin", 0}, {"RightMargin", 5000}, {"FirstLineLeftMargin", 2000}});
  for (STATUS s : WriteAll(b)) ASSERT_EQ(s, NOERROR);
  RecordNode* def = OutNodes().back();
  ASSERT_EQ(def->Signature, 0xFF82);
  EXPECT_EQ(Word(def->Data + 14), 1100);  // raised to cell left + inner margin
  EXPECT_EQ(Word(def->Data + 16), 2900);  // lowered to cell right - inner margin
  EXPECT_EQ(Word(def->Data + 18), 2000);  // already inside
  EXPECT_EQ(Word(def->Data + 62) & 0x0184, 0x0184);
  // The first row's definition is kept for the column with the cell's margins.
  const BYTE* column = Book().Levels[1].ColumnPabDefs[0];
  EXPECT_EQ(Word(column + 0), 0xFF82);
  EXPECT_EQ(Word(column + 14), 1100);
  EXPECT_EQ(Word(column + 16), 2900);
  EXPECT_EQ(Word(column + 18), 1100);
  EXPECT_EQ(Book().Levels[1].AwaitingCellPabDef, 0u);
}

TEST_F(WriterTest, CellMarginPolicyLeavesDefinitionsAloneUnlessForced) {
  Book().CellMarginPolicy = 1;
  CdBuilder b;
  b.Paragraph().Add(0x00A3, {{"V4HorizInnerMargin", 100}});
  b.Add(0x00A4, {{"Column", 0}, {"LeftMargin", 1000}, {"RightMargin", 3000}});
  b.PabDef(0, {{"LeftMargin", 0}, {"RightMargin", 5000}});
  WriteAll(b);
  EXPECT_EQ(Word(OutNodes().back()->Data + 14), 0);
  // The first batch never ended its table, so level 1 is still the open one when the flag is set.
  Book().Levels[1].ForceCellMargins = 1;
  CdBuilder c;
  // 1500 already lies between 1100 and 2900 and would survive mere bounding. That it still comes
  // out as 1100 shows that the margins are replaced, not limited.
  c.PabDef(0, {{"LeftMargin", 1500}, {"RightMargin", 500}, {"FirstLineLeftMargin", 1500}});
  WriteAll(c);
  RecordNode* def = OutNodes().back();
  EXPECT_EQ(Word(def->Data + 14), 1100);  // forced to the cell's margins
  EXPECT_EQ(Word(def->Data + 16), 2900);
  EXPECT_EQ(Word(def->Data + 18), 1100);
}

TEST_F(WriterTest, TopBordersInheritTheBottomBorderAbove) {
  Book().BorderInheritance = 1;
  // Border byte: left 0-1, right 2-3, top 4-5, bottom 6-7.
  CdBuilder b;
  b.Paragraph().TableBegin();
  // All four cells use column 0, so each begins a new row and the cell just before it is the one
  // above.
  b.Add(0x00A4, {{"Column", 0}, {"Border", 2 << 6 | 1 << 4 | 1}});       // bottom double
  // Top 1 gives way to the bottom 2 of the cell above and left 1 stays, so 0x1D comes out as 0x21.
  b.Add(0x00A4, {{"Column", 0}, {"Border", 1 << 4 | 3 << 2 | 1}});       // top single
  b.Add(0x00A4, {{"Column", 0}, {"Flags", 0x02}, {"V42Border", 0x3100}});  // top 1, bottom 3
  // The wide form keeps the top in bits 8 to 11 and the bottom in bits 12 to 15. Top 5 is replaced
  // by the bottom 3 of the cell above, so 0x0500 becomes 0x0300.
  b.Add(0x00A4, {{"Column", 0}, {"Flags", 0x02}, {"V42Border", 0x0500}});
  b.TableEnd();
  for (STATUS s : WriteAll(b)) ASSERT_EQ(s, NOERROR);
  std::vector<RecordNode*> cells;
  for (RecordNode* n : OutNodes())
    if (n->Signature == 0xA4) cells.push_back(n);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0]->Data[10], 2 << 6 | 1 << 4 | 1);  // first row unchanged
  // Top becomes the double border above; right 3 is no kind and becomes 0.
  EXPECT_EQ(cells[1]->Data[10], 2 << 4 | 1);
  EXPECT_EQ(Word(cells[2]->Data + 12), 0x3000);  // bottom above was 0
  EXPECT_EQ(Word(cells[3]->Data + 12), 0x0300);  // bottom above was 3
}

TEST_F(WriterTest, PendingDefinitionGoesAheadOfItsFirstReference) {
  CdBuilder defs;
  defs.PabDef(5, {{"LeftMargin", 720}}).PabDef(6);
  for (std::size_t i = 0; i < defs.size(); ++i) {
    std::string r = defs.Record(i, CdForm::kHost);
    // The definitions are queued in the session, not written, so nothing is in the output until a
    // reference asks for one.
    ASSERT_EQ(QueuePendingPabDefinition(Session(), r.data(), static_cast<DWORD>(r.size())),
              NOERROR);
  }
  CdBuilder b;
  b.Paragraph().PabRef(5).Text(0, "a").PabDef(6).Paragraph().PabRef(6).Text(0, "b")
      .Paragraph().PabRef(5);
  for (STATUS s : WriteAll(b)) ASSERT_EQ(s, NOERROR);
  // 5 is released once, ahead of its first reference; 6 was written
  // directly and is never released.
  EXPECT_EQ(Signatures(), "81 FF82 83 FF85 FF82 81 83 FF85 81 83");
  // The margin of 720 shows that the node is the queued definition with its own fields.
  EXPECT_EQ(Word(OutNodes()[1]->Data + 14), 720);
  // Definition 6 has left the queue too, although it was written directly and never released.
  EXPECT_EQ(Session()->Globals->PendingPabDefCount, 0u);
}

TEST_F(WriterTest, ImportListTakesRecordsUnchecked) {
  ImportOutputList list{};
  Book().ImportList = &list;
  CdBuilder b;
  // Outside a table both records would fail the structure checks on the normal path; with an
  // import list set they are passed on as they are.
  b.TableCell(0, 0).TableEnd();
  for (STATUS s : WriteAll(b)) EXPECT_EQ(s, NOERROR);
  EXPECT_EQ(Output()->FirstNode, nullptr);
  ASSERT_NE(list.First, nullptr);
  EXPECT_EQ(list.First->Signature, 0xA4);
  EXPECT_EQ(list.Tail->Signature, 0xA5);
  FreeImportOutputList(&list);
}

TEST_F(WriterTest, ImageResourceItemsTakeNoText) {
  Item()->State->ImageData = 1;
  CdBuilder b;
  b.PabDef(1).PabRef(1).Begin(0xFF85).Text(0, "x").End(0xFF85).Opaque(0xFFC3, "ab")
      .Graphic(10, 10);
  // The dropped records still report success, so a caller cannot tell from the status that only
  // the graphic was kept.
  for (STATUS s : WriteAll(b)) EXPECT_EQ(s, NOERROR);
  EXPECT_EQ(Signatures(), "99");
}

TEST_F(WriterTest, DroppedSignatureAndMarks) {
  Session()->Globals->MarkNewRecords = 1;
  CdBuilder b;
  b.Opaque(0xFF68, "abcd").Paragraph().Text(0, "x");
  WriteAll(b);
  EXPECT_EQ(Signatures(), "81 FF85");
  for (RecordNode* n : OutNodes()) EXPECT_EQ(n->Flags, kNodeOwnsData | kNodeNewMark);
  Session()->Globals->MarkNewRecords = 0;
  // This marks the nodes already in the list when the next record is written, and not the new
  // record itself.
  Book().MarkExistingRecords = 1;
  CdBuilder c;
  c.PabRef(1);
  WriteAll(c);
  std::vector<RecordNode*> n = OutNodes();
  EXPECT_TRUE(n[0]->Flags & kNodeMarked);
  EXPECT_TRUE(n[1]->Flags & kNodeMarked);
  EXPECT_FALSE(n[2]->Flags & kNodeMarked);
}

TEST_F(WriterTest, AutoMergeTextIsCleared) {
  Item()->AutoMergeText = 1;
  CdBuilder b;
  b.Text(0, "a");
  WriteAll(b);
  EXPECT_EQ(Item()->AutoMergeText, 0);
}

TEST_F(WriterTest, CallersBytesAreNotChanged) {
  CdBuilder b;
  // Row 9 is a value the writer has to change to 0, so the comparison would notice if it worked on
  // the caller's bytes.
  b.Paragraph().TableBegin().TableCell(9, 0);
  std::string cell = b.Record(2, CdForm::kHost);
  std::string before = cell;
  WriteCDRecord(b.Record(0, CdForm::kHost).data(), 0x81, 2, Writer());
  std::string begin = b.Record(1, CdForm::kHost);
  WriteCDRecord(begin.data(), 0xA3, static_cast<DWORD>(begin.size()), Writer());
  EXPECT_EQ(WriteCDRecord(cell.data(), 0xA4, static_cast<DWORD>(cell.size()), Writer()), NOERROR);
  EXPECT_EQ(cell, before);
  EXPECT_EQ(OutNodes().back()->Data[2], 0);
}

TEST_F(WriterTest, SegmentIsReplacedBeforeItRunsLow) {
  ItemPiece* first = Output()->CurrentPiece;
  // Moves the position to where only the reserve is left in the segment, so one short text is
  // enough to bring in a new piece.
  Writer()->WritePosition = Writer()->SegmentStart + (kWriterSegmentSize - kWriterSegmentReserve);
  CdBuilder b;
  b.Text(0, "a");
  EXPECT_EQ(WriteLast(b), NOERROR);
  EXPECT_NE(Output()->CurrentPiece, first);
  EXPECT_EQ(Writer()->WritePosition, Writer()->SegmentStart);
}

TEST_F(WriterTest, BuildersMakeTheirFixedLayouts) {
  const BYTE header[8] = {0x85, 0xFF, 0, 0, 4, 1, 2, 12};
  ASSERT_EQ(WriteBeginRecord(0xFF85, 0, Writer()), NOERROR);
  ASSERT_EQ(WriteTextRecord("abc", 3, header, Writer()), NOERROR);
  ASSERT_EQ(WriteTextRecord("d", 1, nullptr, Writer()), NOERROR);
  ASSERT_EQ(WriteEndRecord(0xFF85, 0, Writer()), NOERROR);
  ASSERT_EQ(WriteColorRecord(0xD2, 0x00332211, 0x0100, Writer()), NOERROR);
  // The label is cut to 127 characters and a terminator. The record stays at 140 bytes whatever
  // the label's length, with the first argument in its last two bytes.
  ASSERT_EQ(WriteTabLabelRecord(0x0007, std::string(200, 'L').c_str(), 200, Writer()), NOERROR);
  ASSERT_EQ(WriteTwoValueRecord(87, 0x11111111, 0x22222222, Writer()), NOERROR);
  std::vector<RecordNode*> n = OutNodes();
  ASSERT_EQ(n.size(), 7u);
  auto bytes = [](RecordNode* r) {
    return std::string(reinterpret_cast<const char*>(r->Data), r->Length);
  };
  EXPECT_EQ(bytes(n[0]), std::string("\xDD\x06\x00\x00\x85\xFF", 6));
  // The length bytes, zero in the header passed in, come out as 0B, 8 + 3. The literal is split
  // before "abc" because those letters would otherwise be read as part of the hex escape.
  EXPECT_EQ(bytes(n[1]), std::string("\x85\xFF\x0B\x00\x04\x01\x02\x0C" "abc", 11));
  // Without a header the writer supplies its own font bytes, with 0A in the last one.
  EXPECT_EQ(bytes(n[2]), std::string("\x85\xFF\x09\x00\x01\x00\x00\x0A" "d", 9));
  EXPECT_EQ(bytes(n[3]), std::string("\xDE\x06\x00\x00\x85\xFF", 6));
  // 0x0100 is stored with its lowest bit set as well, giving 01 01, and the colour 0x00332211
  // follows low byte first.
  EXPECT_EQ(bytes(n[4]), std::string("\xD2\x08\x01\x01\x11\x22\x33\x00", 8));
  ASSERT_EQ(n[5]->Length, 140u);
  EXPECT_EQ(Word(n[5]->Data), 0xFFE3);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(n[5]->Data + 4)), 127u);
  EXPECT_EQ(Word(n[5]->Data + 138), 7);
  EXPECT_EQ(bytes(n[6]), std::string("\x57\x14\x02\x00\x83\x00\x00\x00\x00\x00\x00\x00"
                                     "\x11\x11\x11\x11\x22\x22\x22\x22", 20));
}

TEST_F(WriterTest, ATextRecordWithoutMemoryWritesNothing) {
  // Only one allocation fails, so the second call below must succeed and leave exactly one record,
  // with nothing left over from the first.
  nn::FailNextAllocations(1);
  EXPECT_EQ(WriteTextRecord("x", 1, nullptr, Writer()), nnstatus::kNoMemory);
  EXPECT_EQ(Output()->FirstNode, nullptr);
  EXPECT_EQ(WriteTextRecord("x", 1, nullptr, Writer()), NOERROR);
  EXPECT_EQ(Signatures(), "FF85");
}

TEST_F(WriterTest, PendingRecordsAroundNewText) {
  BYTE begin[6] = {0xDD, 6, 0, 0, 0x85, 0xFF};
  BYTE colour[8] = {0xD2, 8, 1, 0, 1, 2, 3, 0};
  BYTE text[9] = {0x85, 0xFF, 9, 0, 1, 0, 0, 10, 'o'};
  BYTE end[6] = {0xDE, 6, 0, 0, 0x85, 0xFF};
  // The chain is built from its end, because each record points to the next; it reads begin, text,
  // colour, text, end. The records point into the arrays above, which must outlive both calls.
  PendingRecord e{0xDE, 6, end, nullptr};
  PendingRecord t2{0xFF85, 9, text, &e};
  PendingRecord c{0xD2, 8, colour, &t2};
  PendingRecord t{0xFF85, 9, text, &c};
  PendingRecord b{0xDD, 6, begin, &t};
  // The new text takes the place of the first pending text and the second one is left out, so one
  // text comes out between begin and end.
  EXPECT_EQ(WriteTextWithPendingRecords("new", 3, nullptr, &b, Writer()), NOERROR);
  EXPECT_EQ(Signatures(), "DD FF85 D2 DE");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(OutNodes()[1]->Data + 8), 3), "new");
  // The same chain is used again, so the first call must not have changed or released it. This
  // time the pending text itself is written, once, as the 'o' below shows.
  EXPECT_EQ(FlushPendingRecords(&b, Writer()), NOERROR);
  EXPECT_EQ(Signatures(), "DD FF85 D2 DE DD FF85 D2 DE");
  EXPECT_EQ(OutNodes()[5]->Data[8], 'o');
}

} // namespace
} // namespace nntest
