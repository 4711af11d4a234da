// Loading an item into the record list, its side data and bad-record
// handling, saving it back, and the writer's segments.
#include "engine/records/record_fixture.h"

#include "item/item_state.h"
#include "support/cd_dump.h"
#include "session/messages.h"
#include "session/pool_slices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace nntest {
namespace {

// Slabs of the record list's slices in use in the pool of the block list.
int SlabsInUse(const PoolBlock* head) {
  int n = 0;
  for (const PoolBlock* b = head; b != nullptr; b = b->Next)
    n += b->Size == kPoolSliceSlabSize && std::strcmp(b->CallerFile, "rtproc4") == 0;
  return n;
}

TEST_F(RecordListTest, MissingItemGivesAnEmptyList) {
  ItemRecords* list = Load("Body");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(NextRecord(list, nullptr), nullptr);
  ItemRecords fresh{};
  fresh.NoteHandle = Note();
  fresh.ItemName = "Body";
  EXPECT_EQ(ReadItemRecords(Item(), 0, &fresh), NOERROR);
  EXPECT_EQ(Load("0Body"), nullptr);  // names starting with the digit 0 are refused
  EXPECT_EQ(LoadItemRecords(nullptr, 0, nullptr, Note(), "Body"), nullptr);
}

TEST_F(RecordListTest, RecordsOfAllPiecesAreNumberedInOneList) {
  CdBuilder first, second;
  first.PabDef(1).PabRef(1).Text(1, "one");
  second.Paragraph().Text(1, "two").Text(1, "three");
  StoreItem("Body", {first.ItemValue(), second.ItemValue()});
  ItemRecords* list = Load("Body");
  ASSERT_NE(list, nullptr);
  std::vector<RecordNode*> nodes = Nodes(list);
  ASSERT_EQ(nodes.size(), 6u);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i]->Number, i + 1);
    EXPECT_EQ(nodes[i]->Flags, kNodeOwnsData);
    EXPECT_EQ(PrevRecord(list, nodes[i]), i ? nodes[i - 1] : nullptr);
  }
  ItemPiece* p0 = list->FirstPiece;
  ASSERT_NE(p0, nullptr);
  ASSERT_NE(p0->Next, nullptr);
  EXPECT_EQ(p0->PieceNumber, 0);
  EXPECT_EQ(p0->FirstRecord, 1u);
  EXPECT_EQ(p0->LastRecord, 3u);
  EXPECT_EQ(p0->Next->PieceNumber, 1);
  EXPECT_EQ(p0->Next->FirstRecord, 4u);
  EXPECT_EQ(p0->Next->LastRecord, 6u);
  CdBuilder both;
  both.PabDef(1).PabRef(1).Text(1, "one").Paragraph().Text(1, "two").Text(1, "three");
  EXPECT_EQ(HostStream(list), both.Stream(CdForm::kHost));
}

// A list's nodes lie back to back in slabs, and a piece's last records have
// few bytes after them: records of each header form, short and long, as
// they stand and converted, read at every place of a slab and at the ends
// of pieces (the last without its pad byte), are the kit's host records,
// each odd one with a zero byte after it.
TEST_F(RecordListTest, RecordsAreReadWholeWhereverTheyLie) {
  CdBuilder b;
  for (int i = 0; i < 1200; ++i) {
    b.Paragraph().Text(
        1, std::string(static_cast<std::size_t>(i % 41), static_cast<char>('a' + i % 26)));
    if (i % 5 == 0) b.PabDef(static_cast<WORD>(i % 9 + 1)).PabRef(static_cast<WORD>(i % 9 + 1));
    // Byte headers up to 252 bytes, long headers above.
    if (i % 11 == 0) b.Opaque(0x00C1, std::string(static_cast<std::size_t>(200 + i % 9 * 25), 'L'));
    if (i % 13 == 0) b.Add(0x0096, {}, std::string(static_cast<std::size_t>(i % 5), 'v'));
  }
  b.Text(1, "odd");
  std::vector<std::string> values = CutStream(b.Stream(), 9000);
  ASSERT_GT(values.size(), 3u);
  ASSERT_EQ(values.back().back(), '\0');
  values.back().pop_back();  // the last record's pad byte
  StoreItem("Body", values);
  ItemRecords* list = Load("Body");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(HostStream(list), b.Stream(CdForm::kHost));
  for (RecordNode* n : Nodes(list)) {
    if (n->Length % 2) {
      EXPECT_EQ(n->Data[n->Length], 0) << n->Number;
    }
  }
  EXPECT_EQ(list->Remaining, 0u);
}

TEST_F(RecordListTest, TablesGetTheirShapeAndCellsTheirTable) {
  CdBuilder b;
  b.PreTableBegin(std::string(40, '\0')).TableBegin();
  for (BYTE row = 0; row < 3; ++row)
    for (BYTE column = 0; column < 2; ++column) b.TableCell(row, column).Text(1, "cell");
  b.TableEnd().TableCell(0, 0, 0x00D0);  // a nested cell outside any table
  StoreItem("Body", b);
  std::vector<RecordNode*> nodes = Nodes(Load("Body"));
  ASSERT_EQ(nodes.size(), 16u);
  auto* table = static_cast<TableSide*>(nodes[1]->SideData);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Rows, 3);
  EXPECT_EQ(table->Columns, 2);
  auto* cell = static_cast<CellSide*>(nodes[2]->SideData);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->TableBegin, nodes[1]);
  EXPECT_EQ(cell->PreTable, nodes[0]);
  EXPECT_EQ(nodes[15]->Signature, 0x00A4);
  EXPECT_EQ(nodes[15]->SideData, nullptr);
}

TEST_F(RecordListTest, TableStackKeepsNineLevels) {
  CdBuilder b;
  for (int i = 0; i < 10; ++i) b.TableBegin(0x00CF);
  b.TableCell(4, 6, 0x00D0);
  for (int i = 0; i < 10; ++i) b.TableEnd(0x00D1);
  b.TableCell(0, 0);  // every table closed: no side data
  StoreItem("Body", b);
  std::vector<RecordNode*> nodes = Nodes(Load("Body"));
  ASSERT_EQ(nodes.size(), 22u);
  auto* cell = static_cast<CellSide*>(nodes[10]->SideData);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->TableBegin, nodes[9]);  // the tenth replaced the ninth
  EXPECT_EQ(static_cast<TableSide*>(nodes[9]->SideData)->Columns, 7);
  EXPECT_EQ(static_cast<TableSide*>(nodes[8]->SideData)->Columns, 0);
  // Nine ends closed the nine tracked levels; the tenth found none open.
  EXPECT_EQ(nodes[21]->SideData, nullptr);
}

TEST_F(RecordListTest, GraphicAndBitmapRecordsKnowTheirPlaceInThePiece) {
  CdBuilder b;
  b.Text(1, "abc").Graphic(10, 10).Add(0x0095, {{"DestWidth", 5}});
  StoreItem("Body", b);
  std::vector<RecordNode*> nodes = Nodes(Load("Body"));
  ASSERT_EQ(nodes.size(), 3u);
  auto* graphic = static_cast<GraphicSide*>(nodes[1]->SideData);
  ASSERT_NE(graphic, nullptr);
  EXPECT_EQ(graphic->ListSize, 2u + 12 + 28);  // type word, padded text, graphic
  EXPECT_EQ(graphic->PieceNumber, 0);
  auto* bitmap = static_cast<RecordOffsetSide*>(nodes[2]->SideData);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Offset, 2u + 12 + 28);
}

TEST_F(RecordListTest, BadRecordsAreLoggedAndEndTheirPiece) {
  struct Case {
    const char* what;
    std::string bad;
    const char* logged;
    std::size_t kept;
  } cases[] = {
      {"length 1", LeBytes().W(0x0181).str(), "Invalid rich text record #2 of length 1", 2},
      {"length past the piece", LeBytes().W(0xFF85).W(200).D(0).str(),
       "Corrupt rich text record #2 of length 200", 2},
      {"length below its header", LeBytes().W(0xFF85).W(3).str(),
       "Invalid rich text record #2 of length 3", 2},
      {"resource hints past its end",
       CdBuilder().Add(0xFF71, {{"Kind", 1}, {"ServerHintLength", 90}}, "ab").Record(0),
       "Corrupt rich text record #2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NSFItemDelete(Note(), "Body", MAXWORD);
    CdBuilder b;
    b.Paragraph().Text(1, "before").Raw(c.bad);
    CdBuilder next;
    next.Text(1, "next piece");
    StoreItem("Body", {b.ItemValue(), next.ItemValue()});
    ItemRecords fresh{};
    fresh.NoteHandle = Note();
    fresh.ItemName = "Body";
    EXPECT_EQ(ReadItemRecords(Item(), 0, &fresh), nnstatus::kGeneralFailure);
    std::size_t count = Nodes(&fresh).size();
    EXPECT_EQ(count, c.kept + 1) << DumpStream(b.Stream());  // the next piece is read
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    FreeItemRecords(Session(), &fresh);
  }
}

// However a piece's read ends, the list keeps the last header read and the
// bytes left (the debug log's last step shows them); a record longer than
// any read is skipped within its piece and the records after it are read.
// At level four every record linked gets its step-8 line.
TEST_F(RecordListTest, TheListKeepsTheLastHeaderReadHoweverThePieceEnds) {
  const std::string oversized = CdBuilder().Opaque(0x00C1, std::string(65407 - 6, 's')).Record(0);
  const std::string z = CdBuilder().Text(1, "z").Record(0);
  struct Case {
    const char* what;
    std::string tail;  // after a paragraph and the text "abc" (11 bytes)
    STATUS status;
    std::size_t nodes;
    const char* end;     // the last step's line
    const char* logged;  // a bad record's line, or null
  } cases[] = {
      {"read to the end", "", NOERROR, 2,
       "Step 35 (Out): Remaining length=0 record_length=11 record_type=65413", nullptr},
      {"a zero header", LeBytes().W(0).W(0).W(0).W(0).str(), 546, 2,
       "Step 35 (Out): Remaining length=8 record_length=11 record_type=65413", nullptr},
      {"a zero header cut short", LeBytes().W(0).W(0).str(), nnstatus::kGeneralFailure, 2,
       "Step 35 (Out): Remaining length=4 record_length=11 record_type=65413",
       "Corrupt rich text record #2 of length 4"},
      {"a length past the piece", LeBytes().W(0xFF85).W(200).D(0).str(),
       nnstatus::kGeneralFailure, 2,
       "Step 35 (Out): Remaining length=8 record_length=200 record_type=65413",
       "Corrupt rich text record #2 of length 200"},
      {"an oversized record", oversized + '\0' + z + '\0', nnstatus::kGeneralFailure, 3,
       "Step 35 (Out): Remaining length=0 record_length=9 record_type=65413",
       "Skipping oversized rich text record #2 of length 65407"},
  };
  const long saved = JournalDebugLevel;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NSFItemDelete(Note(), "Body", MAXWORD);
    CdBuilder b;
    b.Paragraph().Text(1, "abc").Raw(c.tail);
    StoreItem("Body", b);
    ItemRecords fresh{};
    fresh.NoteHandle = Note();
    fresh.ItemName = "Body";
    const std::size_t logged = Log().size();
    JournalDebugLevel = 4;
    const STATUS status = ReadItemRecords(Item(), 0, &fresh);
    JournalDebugLevel = saved;
    EXPECT_EQ(status, c.status);
    std::vector<RecordNode*> nodes = Nodes(&fresh);
    EXPECT_EQ(nodes.size(), c.nodes);
    if (!nodes.empty()) {
      EXPECT_EQ(nodes.back()->Number, c.nodes);
    }
    const std::string log = Log().substr(logged);
    EXPECT_NE(log.find(c.end), std::string::npos) << log;
    if (c.logged) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    // One step-8 line per node linked, in order.
    std::size_t at = 0;
    for (std::size_t n = 1; n <= c.nodes; ++n) {
      at = log.find("Step 8 #" + std::to_string(n) + " ", at);
      EXPECT_NE(at, std::string::npos) << n << log;
    }
    EXPECT_EQ(log.find("Step 8 #" + std::to_string(c.nodes + 1) + " "), std::string::npos) << log;
    FreeItemRecords(Session(), &fresh);
  }
}

TEST_F(RecordListTest, SubjectFollowsTheBadRecordLine) {
  ASSERT_EQ(NSFItemSetText(Note(), "Subject", "Quarterly figures", MAXWORD), NOERROR);
  CdBuilder b;
  b.Paragraph().Raw(LeBytes().W(0x0181).str());
  StoreItem("Body", b);
  Load("Body");
  EXPECT_NE(Log().find("[INF} Subject='Quarterly figures'"), std::string::npos) << Log();
}

// A record too long to convert ends the read: no list, so nothing rewrites
// the item, which stays as stored.
TEST_F(RecordListTest, UnconvertibleRecordGivesNoList) {
  CdBuilder b;
  b.Text(1, "x").Opaque(0x00C1, std::string(64383 - 6, 'y')).Text(1, "z");
  StoreItem("Body", b);
  EXPECT_EQ(Load("Body"), nullptr);
  EXPECT_NE(Log().find("Unconvertible rich text record #1 of length 64383"), std::string::npos);
  EXPECT_EQ(StoredValues("Body"), std::vector<std::string>{b.ItemValue()});
}

TEST_F(RecordListTest, TextItemBecomesOneTextRecordInTheDefaultFont) {
  ASSERT_EQ(NSFItemSetText(Note(), "Body", "plain words", MAXWORD), NOERROR);
  ItemRecords* list = Load("Body");
  ASSERT_NE(list, nullptr);
  std::vector<RecordNode*> nodes = Nodes(list);
  ASSERT_EQ(nodes.size(), 1u);
  CDTEXT expected = Item()->State->DefaultText;
  expected.Header.Length = 19;
  EXPECT_EQ(nodes[0]->Signature, 0xFF85);
  EXPECT_EQ(nodes[0]->Length, 19u);
  EXPECT_EQ(std::memcmp(nodes[0]->Data, &expected, 8), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(nodes[0]->Data) + 8, 11), "plain words");
}

TEST_F(RecordListTest, EntityPassWritesMultiByteCharactersAsReferences) {
  // LMBCS group 1: 0x01 and the code page 850 byte of e-acute.
  std::string text = std::string("caf") + "\x01\x82" + "!";
  CdBuilder b;
  b.Text(1, text).Text(1, "plain");
  StoreItem("Body", b);
  std::vector<RecordNode*> nodes = Nodes(Load("Body", 1));
  ASSERT_EQ(nodes.size(), 2u);
  auto* side = static_cast<EntityTextSide*>(nodes[0]->SideData);
  ASSERT_NE(side, nullptr);
  EXPECT_TRUE(nodes[0]->Flags & kNodeOwnsSideText);
  EXPECT_EQ(std::string(side->Text, side->Length), "caf&#233;!");
  EXPECT_EQ(nodes[1]->SideData, nullptr);  // nothing to encode
}

TEST_F(RecordListTest, SaveCutsItemsAndWritesTheRecordsBack) {
  CdBuilder b;
  b.PabDef(1).PabRef(1);
  for (int i = 0; i < 60; ++i) b.Text(1, std::string(991, 'a' + i % 26));  // 999 bytes, odd
  b.Paragraph();
  StoreItem("Source", b);
  ItemRecords* list = Load("Source");
  ASSERT_NE(list, nullptr);
  list->ItemName = "Saved";
  ASSERT_EQ(SaveItemRecords(list, Item()), NOERROR);
  std::vector<std::string> saved = StoredValues("Saved");
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_LE(saved[0].size(), kStoredItemLimit);
  EXPECT_EQ(saved, b.Pieces());
  // The list itself is not changed by a save.
  EXPECT_EQ(Nodes(list).size(), 63u);
}

TEST_F(RecordListTest, FinalSmallRecordGetsItsOwnItem) {
  CdBuilder b;
  b.Text(1, std::string(49022 - 2 - 8, 'x')).Paragraph();  // fills the first item exactly
  ASSERT_EQ(b.Pieces().size(), 2u);
  StoreItem("Source", b.Pieces());
  ItemRecords* list = Load("Source");
  ASSERT_NE(list, nullptr);
  list->ItemName = "Saved";
  ASSERT_EQ(SaveItemRecords(list, Item()), NOERROR);
  EXPECT_EQ(StoredValues("Saved"), b.Pieces());
}

// An older record shorter than its structure, cut at a field boundary: in
// host form its last field sits past its length (the long length is
// aligned), and a save must write it back, not zeros.
TEST_F(RecordListTest, ShortRecordCutAtAFieldKeepsItsFieldsThroughASave) {
  CdBuilder b;
  b.Paragraph().Raw(LeBytes().W(0x0099).D(8).W(0x1234).str()).Text(1, "after");
  StoreItem("Body", b);
  ItemRecords* list = Load("Body");
  ASSERT_NE(list, nullptr);
  list->ItemName = "Saved";
  ASSERT_EQ(SaveItemRecords(list, Item()), NOERROR);
  EXPECT_EQ(StoredValues("Saved"), b.Pieces());
}

TEST_F(RecordListTest, RefusedNodeEndsTheSaveWithNothingWritten) {
  CdBuilder b;
  b.Text(1, "kept");
  StoreItem("Body", b);
  ItemRecords* list = Load("Body");
  ASSERT_NE(list, nullptr);
  RecordNode* last = list->LastNode;
  last->Length = 64383;  // beyond what the conversion takes
  ASSERT_NE(RenewRecordData(Session(), last, 64384, 8), nullptr);
  NSFItemDelete(Note(), "Body", MAXWORD);
  EXPECT_EQ(SaveItemRecords(list, Item()), nnstatus::kGeneralFailure);
  EXPECT_TRUE(StoredValues("Body").empty());
  EXPECT_NE(Log().find("cannot be saved"), std::string::npos);
}

TEST_F(RecordListTest, AFailedAppendIsTheStatus) {
  CdBuilder b;
  b.Text(1, "x");
  StoreItem("Body", b);
  ItemRecords* list = Load("Body");
  ASSERT_NE(list, nullptr);
  nn::FailNextItemAppends(1);
  EXPECT_NE(SaveItemRecords(list, Item()), NOERROR);
}

// A record longer than an item's limit goes alone into its own item, with
// the records before and after it in items of their own.
TEST_F(RecordListTest, ALongerRecordGoesAloneBetweenItsNeighbours) {
  struct Case {
    int before;
    std::size_t text;  // the long text record is 8 bytes more
    int after;
  };
  const Case cases[] = {{0, 49993, 2}, {3, 49992, 0}, {2, 64374, 1}, {1, 49013, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CdBuilder b;
    for (int i = 0; i < c.before; ++i) b.Text(1, std::string(991, 'b'));
    b.Text(1, std::string(c.text, 'L'));
    for (int i = 0; i < c.after; ++i) b.Text(1, std::string(991, 'a')).Paragraph();
    StoreItem("Source", b.Pieces());
    EXPECT_EQ(LoadAndSave("Source", "Saved"), b.Pieces());
    NSFItemDelete(Note(), "Source", MAXWORD);
    NSFItemDelete(Note(), "Saved", MAXWORD);
  }
}

// A save whose append is refused leaves no platform block behind, and the
// same list saved again writes every item.
TEST_F(RecordListTest, ARefusedAppendLeavesNoBlockAndTheNextSaveWritesAll) {
  CdBuilder b;
  for (int i = 0; i < 60; ++i) b.Text(1, std::string(991, 'a' + i % 26));
  StoreItem("Source", b);
  ItemRecords* list = Load("Source");
  ASSERT_NE(list, nullptr);
  list->ItemName = "Saved";
  const DWORD blocks = nn::CountMemoryBlocks();
  nn::FailNextItemAppends(1);
  EXPECT_EQ(SaveItemRecords(list, Item()), nnstatus::kGeneralFailure);
  EXPECT_EQ(nn::CountMemoryBlocks(), blocks);
  EXPECT_TRUE(StoredValues("Saved").empty());
  ASSERT_EQ(SaveItemRecords(list, Item()), NOERROR);
  EXPECT_EQ(nn::CountMemoryBlocks(), blocks);
  EXPECT_EQ(StoredValues("Saved"), b.Pieces());
}

// MIME parts are kept raw and written back byte for byte when the list holds
// no edited HTML document (tests/engine/item/html_reprint_test.cpp has those).
TEST_F(RecordListTest, MimePartsAreSavedAsTheyWereRead) {
  Item()->State->ContainerType = kContainerMime;
  std::string html = LeBytes().W(TYPE_MIME_PART).Str("header Content-Type: text/html; <p>x</p>").str();
  std::string plain = LeBytes().W(TYPE_MIME_PART).Str("Content-Type: text/plain\r\n\r\nbody").str();
  StoreItem("Body", {html, plain});
  ItemRecords* list = Load("Body");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->FirstNode, nullptr);
  list->ItemName = "Saved";
  EXPECT_EQ(SaveItemRecords(list, Item()), NOERROR);
  EXPECT_EQ(StoredValues("Saved"), (std::vector<std::string>{html, plain}));
  EXPECT_EQ(list->FirstPiece, nullptr);  // the save frees the pieces
}

TEST_F(RecordListTest, WriterSegmentsChainPiecesOfTheOutputList) {
  Item()->NoteHandle = Note();
  Item()->ItemName = "Body";
  RecordWriterState writer{};
  writer.Session = Session();
  writer.Item = Item();
  ASSERT_EQ(WriterNewSegment(&writer), NOERROR);
  ItemRecords* out = Item()->State->OutputRecords;
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->WriterFlag, 1u);
  EXPECT_EQ(out->NoteHandle, Note());
  EXPECT_EQ(writer.SegmentCapacity, kWriterSegmentSize);
  EXPECT_EQ(writer.SegmentStart, writer.WritePosition);
  EXPECT_EQ(out->StartBuffer, writer.SegmentStart);
  ItemPiece* first = out->CurrentPiece;
  EXPECT_EQ(first->FirstRecord, 1u);
  EXPECT_EQ(first->Length, kWriterSegmentSize);

  // What the record writer does for three records: nodes at the tail,
  // bytes at the write position.
  for (int i = 0; i < 3; ++i) {
    auto* node = static_cast<RecordNode*>(std::calloc(1, sizeof(RecordNode)));
    node->Number = out->LastNode ? out->LastNode->Number + 1 : 1;
    node->Prev = out->LastNode;
    (out->LastNode ? out->LastNode->Next : out->FirstNode) = node;
    out->LastNode = node;
    writer.WritePosition += 100;
  }
  ASSERT_EQ(WriterCloseSegment(&writer), NOERROR);
  EXPECT_EQ(first->Length, 300u);
  EXPECT_EQ(first->LastRecord, 3u);
  ASSERT_EQ(WriterNewSegment(&writer), NOERROR);
  ItemPiece* second = out->CurrentPiece;
  EXPECT_EQ(first->Next, second);
  EXPECT_EQ(second->PieceNumber, 1);
  EXPECT_EQ(second->FirstRecord, 4u);
  EXPECT_EQ(second->LastRecord, 4u);
  ASSERT_EQ(WriterCloseSegment(&writer), NOERROR);
  EXPECT_EQ(second->Length, 0u);
}

TEST_F(RecordListTest, ReleaseWriterHandlesFreesFromTheFirstIndex) {
  DHANDLE handles[3] = {};
  for (DHANDLE& h : handles) ASSERT_EQ(OSMemAlloc(0, 16, &h), NOERROR);
  RecordWriterState writer{};
  writer.Handles = handles;
  writer.HandleCount = 3;
  ASSERT_EQ(OSMemAlloc(0, 16, &writer.LockedBuffer), NOERROR);
  DHANDLE locked = writer.LockedBuffer;
  ASSERT_NE(OSLockObject(locked), nullptr);
  EXPECT_EQ(ReleaseWriterHandles(&writer, 1), NOERROR);
  EXPECT_EQ(writer.HandleCount, 0);
  EXPECT_EQ(writer.LockedBuffer, NULLHANDLE);
  EXPECT_NE(handles[0], NULLHANDLE);
  EXPECT_EQ(handles[1], NULLHANDLE);
  EXPECT_EQ(handles[2], NULLHANDLE);
  EXPECT_EQ(OSLockObject(locked), nullptr);  // freed
  OSMemFree(handles[0]);
}

// Nodes and side data are slices of the session's pool, accounted in its
// blocks under the record list's tag; freeing a node (one by one or with
// the list) gives them back, and the last one returns the slabs.
TEST_F(RecordListTest, NodesAreSlicesOfThePoolTaggedByTheRecordList) {
  CdBuilder b;
  b.TableBegin().TableCell(0, 0).Text(1, "cell").TableEnd().Text(1, "after");
  StoreItem("Body", b);
  ItemRecords* list = Load("Body");
  ASSERT_NE(list, nullptr);
  std::vector<RecordNode*> nodes = Nodes(list);
  ASSERT_EQ(nodes.size(), 5u);
  for (RecordNode* n : nodes) EXPECT_EQ(n->Origin, kNodeFromPool);
  EXPECT_GE(SlabsInUse(Globals()->BlockList), 1);
  EXPECT_EQ(Globals()->Slices.Live, 7u) << "five nodes, the table's and the cell's side data";

  list->FirstNode = nodes[1];
  nodes[1]->Prev = nullptr;
  FreeRecordNode(nodes[0]);
  EXPECT_EQ(Globals()->Slices.Live, 5u) << "the table node with its shape";
  // The list's release takes a node's data given later, and a node made
  // without a session (of the heap), as FreeRecordNode does.
  ASSERT_NE(RenewRecordData(Session(), nodes[3], 300, 8), nullptr);
  EXPECT_EQ(Globals()->Slices.Live, 6u);
  RecordNode* heapNode = NewRecordNode(nullptr, 0xFF85, 9, "\x85\xFF\x09\0\1\0\0\0x", 9, 10);
  ASSERT_NE(heapNode, nullptr);
  nodes[4]->Next = heapNode;
  heapNode->Prev = nodes[4];
  FreeList();
  EXPECT_EQ(Globals()->Slices.Live, 0u);
  EXPECT_EQ(SlabsInUse(Globals()->BlockList), 0);

  // A node made without a session comes from the heap, and is freed there.
  RecordNode* loose = NewRecordNode(nullptr, 0xFF85, 9, "\x85\xFF\x09\0\1\0\0\0x", 9, 10);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(std::memcmp(loose->Data, "\x85\xFF\x09\0\1\0\0\0x\0", 10), 0);
  EXPECT_EQ(loose->Flags, kNodeOwnsData);
  FreeRecordNode(loose);
  EXPECT_EQ(Log().find("Attempted"), std::string::npos) << Log();
}

// A list as read gives its slabs back whole; one that holds a node made
// elsewhere, lost a node, or gave a node new memory is freed node by node.
// Either way nothing of the list stays in use.
TEST_F(RecordListTest, EveryListGoesBackWhateverWasDoneToIt) {
  CdBuilder b;
  b.TableBegin().TableCell(0, 0).Text(1, "cell").TableEnd().Text(1, "after");
  StoreItem("Body", b);
  static const char kText[] = "\x85\xFF\x09\0\1\0\0\0x";
  const struct {
    const char* what;
    void (*change)(LSXLsiSession* session, std::vector<RecordNode*>& nodes);
  } cases[] = {
      {"as read", [](LSXLsiSession*, std::vector<RecordNode*>&) {}},
      {"a node of the session added",
       [](LSXLsiSession* session, std::vector<RecordNode*>& nodes) {
         RecordNode* added = NewRecordNode(session, 0xFF85, 9, kText, 9, 10);
         nodes.back()->Next = added;
         added->Prev = nodes.back();
       }},
      {"a node of the heap added first",
       [](LSXLsiSession*, std::vector<RecordNode*>& nodes) {
         RecordNode* added = NewRecordNode(nullptr, 0xFF85, 9, kText, 9, 10);
         added->Next = nodes.front();
         nodes.front()->Prev = added;
         nodes.front() = added;
       }},
      {"a node freed alone",
       [](LSXLsiSession*, std::vector<RecordNode*>& nodes) {
         nodes[3]->Next = nullptr;
         FreeRecordNode(nodes[4]);
       }},
      {"new data and side data",
       [](LSXLsiSession* session, std::vector<RecordNode*>& nodes) {
         RenewRecordData(session, nodes[2], 300, 8);
         nodes[4]->SideData = NewRecordSide(session, nodes[4], sizeof(RecordOffsetSide));
       }},
  };
  for (const auto& c : cases) {
    ItemRecords* list = Load("Body");
    ASSERT_NE(list, nullptr) << c.what;
    std::vector<RecordNode*> nodes = Nodes(list);
    ASSERT_EQ(nodes.size(), 5u);
    c.change(Session(), nodes);
    list->FirstNode = nodes.front();
    FreeList();
    EXPECT_EQ(Globals()->Slices.Live, 0u) << c.what;
    EXPECT_EQ(Globals()->Slices.LooseNodes, 0u) << c.what;
    EXPECT_EQ(SlabsInUse(Globals()->BlockList), 0) << c.what;
  }
  // A node made alone while the list is read keeps the list from going
  // back whole until it is freed.
  RecordNode* loose = NewRecordNode(Session(), 0xFF85, 9, kText, 9, 10);
  ASSERT_NE(Load("Body"), nullptr);
  FreeList();
  EXPECT_EQ(Globals()->Slices.Live, 1u);
  FreeRecordNode(loose);
  EXPECT_EQ(Globals()->Slices.Live, 0u);
  EXPECT_EQ(SlabsInUse(Globals()->BlockList), 0);
  EXPECT_EQ(Log().find("Attempted"), std::string::npos) << Log();
}

TEST_F(RecordListTest, FreeingLeavesTheListRecordEmpty) {
  CdBuilder b;
  b.Text(1, "x").Graphic(1, 1);
  StoreItem("Body", b);
  ItemRecords* list = Load("Body");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(FreeItemRecordList(Session(), list), NOERROR);
  EXPECT_EQ(list->FirstNode, nullptr);
  EXPECT_EQ(list->FirstPiece, nullptr);
  EXPECT_EQ(list->StartBuffer, nullptr);
  EXPECT_EQ(list->NoteHandle, Note());  // other fields stay
  EXPECT_EQ(FreeItemRecords(Session(), list), NOERROR);
}

} // namespace
} // namespace nntest
