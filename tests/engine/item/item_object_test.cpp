// The item object: construction and its defaults, the platform structures
// it builds records from, the blank item, the face table, the session's
// ownership of forgotten items, and the calls that wait for later parts.
#include "engine/item/item_fixture.h"

#include "NurvoRTChunk.h"

#include "session/messages.h"

#include "nnotes/ods.h"

#include <cstring>
#include <memory>

namespace {

using nntest::Bytes;
using nntest::ItemTest;

// Each record type has two lengths: the size of its structure in memory, and the canonical size it
// takes when stored. Code that builds records in structures relies on both. The font face has two
// rows because FontFaceEntry must be as long as CDFACE.
TEST(CdRecordsTest, HostStructuresMatchTheConversionCatalogue) {
  struct Case {
    WORD type;
    std::size_t host;
    WORD canonical;
  } cases[] = {
      {_CDPABDEFINITION, sizeof(CDPABDEFINITION), 70}, {_CDPABREFERENCE, sizeof(CDPABREFERENCE), 4},
      {_CDTEXT, sizeof(CDTEXT), 8},                    {_CDFONTTABLE, sizeof(CDFONTTABLE), 6},
      {_CDFONTFACE, sizeof(CDFACE), 34},               {_CDFONTFACE, sizeof(FontFaceEntry), 34},
      {_CDFILEHEADER, sizeof(CDFILEHEADER), 24},       {_CDFILESEGMENT, sizeof(CDFILESEGMENT), 18},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nn::ODSHostLength(c.type), c.host) << c.type;
    EXPECT_EQ(ODSLength(c.type), c.canonical) << c.type;
  }
}

TEST_F(ItemTest, ConstructionSetsTheDefaultsAndRegisters) {
  // Both flags start at the opposite of what the constructor sets, so its writes can be seen.
  MessageSuppressionFlag = 0;
  ClientColorFlag = 1;
  NurvoRTItem* item = NewItem();
  EXPECT_EQ(MessageSuppressionFlag, 1);
  EXPECT_EQ(ClientColorFlag, 0);
  EXPECT_EQ(Session()->FirstRTITEM(), item);
  EXPECT_EQ(item->IsConnected, 0);
  EXPECT_EQ(item->DefaultChunk, nullptr);
  // Six inches at 1440 units to the inch.
  EXPECT_EQ(item->DefaultTableWidth, 8640);
  EXPECT_STREQ(item->URLFont, "BLUE +UNDERLINE");
  EXPECT_STREQ(item->ImportExportFile, "default.cd");
  EXPECT_EQ(item->GetContainerType(), 0);
  // The attachment icon of the HTML import, whatever the name.
  EXPECT_STREQ(item->AddFileImageToMime("report.pdf"), "/icons/fileatt.gif");
  EXPECT_STREQ(item->AddFileImageToMime(nullptr), "/icons/fileatt.gif");
  EXPECT_EQ(item->State->DefaultText.Header.Signature, SIG_CD_TEXT);
  // The same font as the empty text run of the blank item: face 1, 10 points.
  EXPECT_EQ(item->State->DefaultText.FontID, MakeFontId(1, 0, 0, 10));

  const char* expected[8] = {"Default Serif", "Default Sans Serif", "Default MultiLingual", "Default Monospace",
                             "Default User Interface", "COURIER", "Roman", "Swiss"};
  // Ids are not positions in the table: entries 3 and 4 have ids 4 and 3, and the last three names
  // reuse 4, 0 and 1.
  const BYTE ids[8] = {0, 1, 2, 4, 3, 4, 0, 1};
  ASSERT_EQ(item->State->FaceCount, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(Face(*item, i).Name, expected[i]);
    EXPECT_EQ(Face(*item, i).Face, ids[i]);
    EXPECT_EQ(Face(*item, i).Family, 0);
  }
  // The destructor has to take the item off the session's list, or the session would later destroy
  // it a second time.
  delete item;
  EXPECT_EQ(Session()->FirstRTITEM(), nullptr);
}

TEST_F(ItemTest, MethodsKeptForCallersDoNothing) {
  std::unique_ptr<NurvoRTItem> item(NewItem());
  EXPECT_EQ(item->ConvertFromHTML("a", "b", 1, "c", "d", 2), NOERROR);
  EXPECT_EQ(item->RemoveFileImageFromMime("x.gif"), NOERROR);
  EXPECT_EQ(item->ReplaceTextInFileResource("a", "b"), NOERROR);
  EXPECT_EQ(item->IsConnected, 0);
  EXPECT_EQ(item->LastStatus, NOERROR);
}

TEST_F(ItemTest, StyleTextsShareTheirConstantsUntilSet) {
  std::unique_ptr<NurvoRTItem> item(NewItem());
  // The field's address is passed because the call changes where it points: to a private copy for
  // a text of its own, to the shared constant for the default text.
  NurvoRTItem::SetStyleText(&item->HighlightFont, NurvoRTItem::kDefaultHighlightFont, "GREEN +ITALIC");
  EXPECT_STREQ(item->HighlightFont, "GREEN +ITALIC");
  NurvoRTItem::SetStyleText(&item->HighlightFont, NurvoRTItem::kDefaultHighlightFont, "RED +BOLD");
  // This compares addresses, not characters: an equal text in a separate copy would fail.
  EXPECT_EQ(item->HighlightFont, NurvoRTItem::kDefaultHighlightFont);
  NurvoRTItem::SetStyleText(&item->PopUpFont, NurvoRTItem::kDefaultPopUpFont, "BOLD");
  // The owned copy is freed by the destructor (the sanitizer build checks).
}

TEST_F(ItemTest, BlankItemIsThe96BytesOfOneEmptyParagraph) {
  NOTEHANDLE note = NewNote();
  std::unique_ptr<NurvoRTItem> item(NewItem());
  ASSERT_EQ(item->ConnectBackend(note, "Body", 1), NOERROR);
  EXPECT_EQ(item->IsConnected, 1);
  Bytes value = ItemValue(note, "Body");
  // 96 is 2 for the type word, 82 for the paragraph definition with its extension, 4 for the
  // paragraph reference and 8 for the text run.
  EXPECT_EQ(value.size(), 96u);
  EXPECT_EQ(value, nntest::BlankItemBytes());
  ASSERT_NE(item->DefaultChunk, nullptr);
  EXPECT_EQ(item->DefaultChunk->Definition, "Everything");

  // The blank item replaces every item of the name.
  AppendComposite(note, "Body", Bytes{0x85, 0xFF, 8, 0, 0, 0, 0, 0});
  // The note now holds two items named Body. Afterwards the first lookup must succeed and the
  // search for a next one must fail, which proves that one item is left.
  ASSERT_EQ(item->CreateBlankRichTextItem(), NOERROR);
  EXPECT_EQ(ItemValue(note, "Body"), nntest::BlankItemBytes());
  BLOCKID first{};
  BLOCKID next{};
  ASSERT_EQ(NSFItemInfo(note, "Body", MAXWORD, &first, nullptr, nullptr, nullptr), NOERROR);
  EXPECT_NE(NSFItemInfoNext(note, first, "Body", MAXWORD, &next, nullptr, nullptr, nullptr), NOERROR);
}

TEST_F(ItemTest, BlankItemFailuresLeaveTheNoteAsItWas) {
  NOTEHANDLE note = NewNote();
  std::unique_ptr<NurvoRTItem> item(NewItem());
  // Makes the next allocation fail, so the blank item cannot be built while connecting.
  nn::FailNextAllocations(1);
  EXPECT_EQ(item->ConnectBackend(note, "Body", 1), NOERROR);  // callers test IsConnected
  EXPECT_EQ(item->IsConnected, 0);
  EXPECT_TRUE(ItemValue(note, "Body").empty());

  // Counted after the failed connect, so that the comparison covers the next call alone.
  DWORD blocks = nn::CountMemoryBlocks();
  // Here the allocation works and the append fails, so the block has no item to go to and the
  // method must free it itself.
  nn::FailNextItemAppends(1);
  EXPECT_NE(item->CreateBlankRichTextItem(), NOERROR);
  EXPECT_EQ(nn::CountMemoryBlocks(), blocks);  // the block did not leak
}

TEST_F(ItemTest, FaceTableLoadsTheNoteFonts) {
  // The count is the 8 built-in faces plus those loaded: 3 give 11, and 300 stop at 8 + 246 = 254.
  // In the last row the header claims 40 faces but the value holds two, so the count is 10.
  struct Case {
    int faces;
    int declared;
    WORD count;
  } cases[] = {
      {0, -1, 8},
      {3, -1, 11},
      {300, -1, 254},  // at most 246 loaded faces
      {2, 40, 10},     // a count past the value's end loads what is there
  };
  for (const Case& c : cases) {
    NOTEHANDLE note = NewNote();
    AppendComposite(note, "Body", nntest::BlankRecords());
    AppendComposite(note, "$Fonts", nntest::FontTable(c.faces, c.declared));
    std::unique_ptr<NurvoRTItem> item(NewItem());
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR);
    EXPECT_EQ(item->State->FaceCount, c.count) << c.faces;
    if (c.count > 8) {
      // Loaded faces follow the built-in ones, so the first is at index 8, with the id 5 that
      // FontTable gives it.
      EXPECT_STREQ(Face(*item, 8).Name, "Face0");
      EXPECT_EQ(Face(*item, 8).Face, 5);
      EXPECT_EQ(Face(*item, 8).Family, 0x20);
    }
  }
  // Only the row that declares 40 faces logs this; stopping at the limit does not.
  EXPECT_EQ(LogCount("face count past the end of $Fonts"), 1);

  NOTEHANDLE plain = NewNote();
  AppendComposite(plain, "Body", Bytes{0x85, 0xFF, 8, 0, 0, 0, 0, 0});
  NSFItemSetText(plain, "$Fonts", "not a font table", MAXWORD);
  std::unique_ptr<NurvoRTItem> item(NewItem());
  item->ConnectBackend(plain, "Body", 0);
  // The $Fonts item exists but is text, so the load is refused and the built-in faces stay as they
  // were.
  EXPECT_EQ(item->InitialFontTable(), nnstatus::kGeneralFailure);
  EXPECT_EQ(item->State->FaceCount, 8);
}

TEST_F(ItemTest, TheSessionDestroysItemsLeftBehind) {
  NOTEHANDLE note = NewNote();
  AppendComposite(note, "Body", nntest::BlankRecords());
  // Stored first, because Connect opens the note from the database by its id.
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NurvoRTItem* owner = NewItem();
  ASSERT_EQ(owner->Connect("", kDbPath, IdOf(note), "Body", 0, nullptr), NOERROR);
  NurvoRTItem* borrower = NewItem();
  // The borrower works on the owner's note and opens none itself.
  borrower->ConnectBackendInternal(owner, "Body");
  EXPECT_EQ(borrower->IsConnected, 1);
  DWORD notes = OpenNotes();
  // The test must not delete the two items, since the session does. The count falls by exactly
  // one: the owner closes the note it opened, the borrower closes nothing, and the test's own
  // handle stays open.
  EndSession();  // destroys both, whatever their order
  EXPECT_EQ(OpenNotes(), notes - 1);
}

TEST_F(ItemTest, CallsThatWaitSayItAndAnswer259) {
  NOTEHANDLE note = NewNote();
  AppendComposite(note, "Body", nntest::BlankRecords());
  std::unique_ptr<NurvoRTItem> item(NewItem());
  char form[64] = "x";
  // Without a connection the call fails on that, even with a usable buffer.
  EXPECT_EQ(item->GetFormName(form, nullptr), nnstatus::kItemNotConnected);
  ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR);
  EXPECT_EQ(item->GetFormName(nullptr, nullptr), nnstatus::kEngineBadArgument);

  // Preset to 7, as the form buffer is to x, to show that a failed search still resets both
  // outputs.
  int usedDefault = 7;
  // Neither Form nor a default form in the database.
  EXPECT_EQ(item->GetFormName(form, &usedDefault), nnstatus::kNotFound);
  EXPECT_EQ(usedDefault, 0);
  EXPECT_STREQ(form, "");
  NSFItemSetText(note, "Form", "Memo", MAXWORD);
  EXPECT_EQ(item->GetFormName(form, &usedDefault), NOERROR);
  EXPECT_STREQ(form, "Memo");
  item->CleanupArgBuffer(1);
}

} // namespace
