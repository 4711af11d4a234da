// Writing the item back (Commit, Save), the special items it writes
// directly (file resources, header and footer, formula items), its export,
// checksum text and form, and the multi-byte test of its text records.
#include "engine/item/bound_item_fixture.h"

#include "item/item_commit.h"
#include "item/multibyte_text.h"
#include "session/database_helpers.h"
#include "records/file_resource.h"
#include "records/record_list.h"

#include "nnotes/status.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

using nntest::Bytes;

class ItemSaveTest : public nntest::BoundItemTest {
 protected:
  // Makes the item's own records its pending list, as a rewriting pass does.
  void LoadPending() {
    item_->State->PendingRecords = LoadItemRecords(item_.get(), 0, nullptr, NULLHANDLE, nullptr);
    ASSERT_NE(item_->State->PendingRecords, nullptr);
  }
  // The stored value of an item of the note as it is in the database.
  Bytes StoredValue(const char* name) {
    NOTEHANDLE fresh = NULLHANDLE;
    if (NSFNoteOpen(Db(), IdOf(note_), 0, &fresh) != NOERROR) return {};
    Bytes b = ItemValue(fresh, name);
    NSFNoteClose(fresh);
    return b;
  }
};

TEST_F(ItemSaveTest, CommitWritesThePendingRecordsBack) {
  Bytes before = ItemValue(note_, "Body");
  LoadPending();
  item_->Commit();
  EXPECT_EQ(item_->State->PendingRecords, nullptr);
  EXPECT_EQ(ItemValue(note_, "Body"), before);
  EXPECT_EQ(item_->Save(), NOERROR);
  EXPECT_EQ(StoredValue("Body"), before);
}

TEST_F(ItemSaveTest, FailedCommitKeepsTheItemAndSaveRefuses) {
  Bytes before = ItemValue(note_, "Body");
  NSFItemSetText(note_, "Subject", "changed", MAXWORD);
  LoadPending();
  nn::FailNextItemAppends(1);
  EXPECT_EQ(CommitPendingRecords(item_.get()), nnstatus::kGeneralFailure);
  EXPECT_EQ(ItemValue(note_, "Body"), before);
  EXPECT_EQ(item_->State->PendingRecords, nullptr);
  EXPECT_EQ(item_->Save(), nnstatus::kGeneralFailure);
  EXPECT_TRUE(StoredValue("Subject").empty());  // the note was not updated
  EXPECT_GE(LogCount("could not be written"), 1);

  // A later commit that succeeds lets Save store the note again.
  LoadPending();
  EXPECT_EQ(CommitPendingRecords(item_.get()), NOERROR);
  EXPECT_EQ(item_->Save(), NOERROR);
  EXPECT_FALSE(StoredValue("Subject").empty());
}

TEST_F(ItemSaveTest, SaveCommitsCachedRecordsAndReportsUpdateFailures) {
  item_->CacheRecords = 1;
  LoadPending();
  EXPECT_EQ(item_->Save(), NOERROR);
  EXPECT_EQ(item_->State->PendingRecords, nullptr);
  nn::FailNextNoteUpdates(1);
  EXPECT_EQ(item_->Save(), nnstatus::kGeneralFailure);
}

// Another writer stored the note after the item's note was read: Save
// fails with the platform's conflict and reports it, and the other
// writer's version stays; read again, the item's note saves. (Forced, the
// save stored the item's note over the other version, losing it.)
TEST_F(ItemSaveTest, SaveOverAnotherWritersVersionConflictsAndKeepsTheirs) {
  ASSERT_EQ(NSFNoteUpdate(note_, 0), NOERROR);
  NOTEHANDLE other = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(Db(), IdOf(note_), 0, &other), NOERROR);
  NSFItemSetText(other, "Subject", "theirs", MAXWORD);
  ASSERT_EQ(NSFNoteUpdate(other, 0), NOERROR);
  NSFNoteClose(other);

  NSFItemSetText(note_, "Subject", "mine", MAXWORD);
  EXPECT_EQ(item_->Save(), nnstatus::kNoteConflict);
  const Bytes stored = StoredValue("Subject");
  EXPECT_EQ(std::string(stored.begin() + std::min<std::size_t>(2, stored.size()), stored.end()), "theirs");
  EXPECT_NE(HostMessages().find("Someone else changed this note since it was opened"), std::string::npos)
      << HostMessages();
  EXPECT_EQ(LogCount("was changed by another writer since it was opened"), 1) << Log();
}

TEST_F(ItemSaveTest, FileResourceOfThreeSegmentsReadsBack) {
  std::string data(25000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  NurvoRTItem item(Session());
  ASSERT_EQ(item.ConnectBackend(note_, "$FileData", 1), NOERROR);
  ASSERT_EQ(item.CreateFileResourceRichTextItemFromBuffer("css", data.data(), 25000), NOERROR);

  NUMBER size = 0;
  ASSERT_TRUE(NSFItemGetNumber(note_, "$FileSize", &size));
  EXPECT_EQ(size, 25000);
  Bytes value = ItemValue(note_, "$FileData");
  std::string expected;
  Bytes header = nntest::FileHeaderRecord(25000, 3);
  header[2] = 24 + 3 + 1;  // record length: the extension and its pad byte
  header[6] = 3;       // extension length
  Bytes want = {1, 0};
  want.insert(want.end(), header.begin(), header.end());
  want.insert(want.end(), {'c', 's', 's', 0});
  for (std::size_t at : {0, 10240, 20480}) {
    Bytes seg = nntest::FileSegmentRecord(data.substr(at, at == 20480 ? 4520 : 10240));
    want.insert(want.end(), seg.begin(), seg.end());
  }
  EXPECT_EQ(value, want);

  char* out = nullptr;
  DWORD length = 0;
  ASSERT_EQ(ReadCompositeItemContent(note_, "$FileData", &out, &length, 0, 0), NOERROR);
  EXPECT_EQ(length, 25000u);
  EXPECT_EQ(std::string(out, length), data);
  delete[] out;

  // Export writes the bytes themselves.
  std::string path = DataFile("out.css");
  EXPECT_EQ(item.Export(path.c_str(), nullptr), NOERROR);
  EXPECT_EQ(nntest::ReadTextFile(path), data);
}

TEST_F(ItemSaveTest, FileResourceLimitsAndFiles) {
  NurvoRTItem item(Session());
  ASSERT_EQ(item.ConnectBackend(note_, "$FileData", 1), NOERROR);
  std::string big(64383, 'x');
  EXPECT_EQ(item.CreateFileResourceRichTextItemFromBuffer("txt", big.data(), 64383), nnstatus::kNoMemory);
  EXPECT_EQ(item.CreateFileResourceRichTextItem("txt", DataFile("missing").c_str()), nnstatus::kUnsupported);
  nntest::WriteTextFile(DataFile("big.txt"), big);
  EXPECT_EQ(item.CreateFileResourceRichTextItem("txt", DataFile("big.txt").c_str()), nnstatus::kNoMemory);
  nntest::WriteTextFile(DataFile("small.txt"), "hello");
  ASSERT_EQ(item.CreateFileResourceRichTextItem("txt", DataFile("small.txt").c_str()), NOERROR);
  Bytes before = ItemValue(note_, "$FileData");
  // A failing append leaves the old file resource.
  nn::FailNextItemAppends(1);
  EXPECT_EQ(item.CreateFileResourceRichTextItemFromBuffer("txt", "other", 5), nnstatus::kGeneralFailure);
  EXPECT_EQ(ItemValue(note_, "$FileData"), before);
  NUMBER size = 0;
  ASSERT_TRUE(NSFItemGetNumber(note_, "$FileSize", &size));
  EXPECT_EQ(size, 5);  // still the size of the data kept
  // Other items need an export filter or a .CD target (no filter names .rtf).
  EXPECT_EQ(item_->Export(DataFile("x.rtf").c_str(), nullptr), nnstatus::kMissingArgument);
}

TEST_F(ItemSaveTest, HeaderAndFooter) {
  ASSERT_EQ(item_->ResetHeaderFooter(1, "Page", 0x0A000001, "A face name longer than thirty-one characters"),
            NOERROR);
  Bytes value = ItemValue(note_, "$Header");
  ASSERT_EQ(value.size(), 2u + 43 + 5);  // type word, fixed part, text and zero
  EXPECT_EQ(value[0], 1);
  EXPECT_EQ(value[2] | value[3] << 8, 0xFF8E);
  EXPECT_EQ(value[4] | value[5] << 8, 43 + 5);
  EXPECT_EQ(value[6], 0x20);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&value[7])), std::string("A face name longer than thirty-").substr(0, 31));
  EXPECT_EQ(value[2 + 37] | value[2 + 40] << 24, 0x0A000001);
  EXPECT_EQ(value[2 + 41], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&value[2 + 43])), "Page");
  EXPECT_EQ(item_->ResetHeaderFooter(0, "", 0, nullptr), NOERROR);
  EXPECT_EQ(ItemValue(note_, "$Footer").size(), 2u + 43 + 1);
}

TEST_F(ItemSaveTest, FormulaItemsRoundTrip) {
  const char* formula = "@If(Total > 100; \"big\"; \"small\")";
  ASSERT_EQ(item_->SetFormulaItem("$Check", formula, static_cast<WORD>(std::strlen(formula))), NOERROR);
  EXPECT_EQ(GetItemDataType(note_, "$Check"), TYPE_FORMULA);
  std::string buffer(MAXFORMULATEXT + 1, '\0');
  WORD n = item_->GetFormulaItem("$Check", buffer.data());
  EXPECT_EQ(std::string(buffer.data(), n), formula);

  EXPECT_EQ(item_->SetFormulaItem("$Check", "@If(", 4), nnstatus::kGeneralFailure);
  EXPECT_EQ(item_->ErrorNumber, nnstatus::kEngineBadArgument);
  EXPECT_EQ(item_->GetFormulaItem("$Check", buffer.data()), n);  // the old formula stays

  NSFItemSetText(note_, "Plain", "text", MAXWORD);
  EXPECT_EQ(item_->GetFormulaItem("Plain", buffer.data()), 0);
  EXPECT_EQ(item_->GetFormulaItem("Missing", buffer.data()), 0);
  EXPECT_EQ(item_->SetFormulaItem("$Check", nullptr, 0), NOERROR);
  EXPECT_EQ(GetItemDataType(note_, "$Check"), 0);
}

TEST_F(ItemSaveTest, ChecksumText) {
  char text[32];
  ASSERT_EQ(item_->CalculateRTItemCRC(text, 8, 6), NOERROR);
  EXPECT_EQ(std::strlen(text), 20u);
  Bytes value = ItemValue(note_, "Body");
  long sum = 0, weighted = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    sum += value[i];
    weighted += value[i] * static_cast<long>(i % 128);
  }
  char want[32];
  std::snprintf(want, sizeof want, "%08zu%06ld%06ld", value.size(), sum % 1000000, weighted % 1000000);
  EXPECT_STREQ(text, want);
  // A second value of the name counts in the length and the byte sum only.
  AppendComposite(note_, "Body", nntest::BlankRecords());
  char again[32];
  ASSERT_EQ(item_->CalculateRTItemCRC(again, 8, 6), NOERROR);
  EXPECT_NE(std::string(again).substr(0, 14), std::string(text).substr(0, 14));
  EXPECT_EQ(std::string(again).substr(14), std::string(text).substr(14));

  NurvoRTItem unbound(Session());
  EXPECT_EQ(unbound.CalculateRTItemCRC(text, 8, 6), NOERROR);
  EXPECT_STREQ(text, "");
}

TEST_F(ItemSaveTest, FormNameAndUnstoreForm) {
  char form[64];
  int usedDefault = 0;
  MakeDesign(NOTE_CLASS_FORM | NOTE_CLASS_DEFAULT, "Memo", "");
  ASSERT_EQ(item_->GetFormName(form, &usedDefault), NOERROR);
  EXPECT_STREQ(form, "Memo");
  EXPECT_EQ(usedDefault, 1);

  NSFItemSetText(note_, "$Body", "stored", MAXWORD);
  NSFItemAppendTextList(note_, "$Fields", "Total", MAXWORD, TRUE);
  NSFItemSetText(note_, "Total", "5", MAXWORD);
  NSFItemSetText(note_, "Subject", "kept?", MAXWORD);
  NSFItemAppendTextList(note_, "$Fields", "Subject", MAXWORD, TRUE);
  EXPECT_EQ(item_->UnstoreForm("RemoveFields=Yes Form=Memo"), NOERROR);
  EXPECT_FALSE(NSFItemIsPresent(note_, "$Body", MAXWORD));
  EXPECT_FALSE(NSFItemIsPresent(note_, "Total", MAXWORD));
  EXPECT_FALSE(NSFItemIsPresent(note_, "Subject", MAXWORD));  // no keep flag here
  ASSERT_EQ(item_->GetFormName(form, &usedDefault), NOERROR);
  EXPECT_STREQ(form, "Memo");
  EXPECT_EQ(usedDefault, 0);
}

TEST_F(ItemSaveTest, MultibyteTextInPendingRecords) {
  EXPECT_EQ(RichTextHasMultibyteText(nullptr, 1), 0);
  EXPECT_EQ(RichTextHasMultibyteText(item_.get(), 1), 0);  // nothing pending

  std::string lmbcs = nn::Utf8ToLmbcs("\xE6\x97\xA5\xE6\x9C\xAC plain");  // two ideographs
  Bytes text;
  nntest::PutWord(&text, 0xFF85);
  nntest::PutWord(&text, static_cast<WORD>(8 + lmbcs.size()));
  text.insert(text.end(), {1, 0, 0, 10});
  text.insert(text.end(), lmbcs.begin(), lmbcs.end());
  if (text.size() % 2) text.push_back(0);
  NOTEHANDLE note = NewNote();
  AppendComposite(note, "Body", nntest::Join({nntest::BlankRecords(), text}));
  NurvoRTItem item(Session());
  ASSERT_EQ(item.ConnectBackend(note, "Body", 0), NOERROR);
  item.State->PendingRecords = LoadItemRecords(&item, 0, nullptr, NULLHANDLE, nullptr);
  ASSERT_NE(item.State->PendingRecords, nullptr);
  EXPECT_EQ(RichTextHasMultibyteText(&item, 1), 1);
  EXPECT_EQ(RichTextHasMultibyteText(&item, 0), 0);  // two are fewer than five

  EXPECT_EQ(RichTextHasMultibyteText(item_.get(), 1), 0);
  LoadPending();
  EXPECT_EQ(RichTextHasMultibyteText(item_.get(), 1), 0);  // plain text only
}

}  // namespace
