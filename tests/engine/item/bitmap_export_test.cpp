// A legacy bitmap exported as a GIF file: the corpus picture against the
// GIF stored for it (Pillow), and the cases that write nothing.
#include "item/bitmap_conversion.h"

#include "item_fixture.h"
#include "records/image_chain.h"
#include "records/record_list.h"
#include "session/memory_pool.h"
#include "support/cd_corpus.h"
#include "support/image_probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <unistd.h>

namespace nntest {
namespace {

class BitmapExportTest : public NoteStoreTest {
 protected:
  void TearDown() override {
    FreeList();
    item_.reset();
    NoteStoreTest::TearDown();
  }
  void FreeList() {
    if (list_ == nullptr) return;
    FreeItemRecords(Session(), list_);
    NurvoDealloc(Session(), list_);
    list_ = nullptr;
  }
  // The records of a corpus file stored as the note's Body.
  RecordNode* Load(const char* prefix) {
    for (const auto& files : CdCorpusItems()) {
      if (files[0].find(prefix) == std::string::npos) continue;
      FreeList();
      NOTEHANDLE note = NewNote(false);
      std::string bytes = ReadBinaryFile(files[0]);
      AppendComposite(note, "Body", nntest::Bytes(bytes.begin(), bytes.end()));
      item_ = std::make_unique<NurvoRTItem>(Session());
      EXPECT_EQ(item_->ConnectBackend(note, "Body", 0), NOERROR);
      list_ = LoadItemRecords(item_.get(), 0, nullptr, note, "Body");
      return list_ != nullptr ? list_->FirstNode : nullptr;
    }
    return nullptr;
  }
  static RecordNode* Find(RecordNode* n, WORD signature) {
    while (n != nullptr && n->Signature != signature) n = n->Next;
    return n;
  }
  std::unique_ptr<NurvoRTItem> item_;
  ItemRecords* list_ = nullptr;
};

TEST_F(BitmapExportTest, ExportedBitmapsEqualTheStoredGif) {
  if (CdCorpusItems().empty()) GTEST_SKIP() << "corpus absent";
  if (!HavePillow()) GTEST_SKIP() << "python3 with Pillow not available";
  ImageChain chain;
  ASSERT_TRUE(OpenImageChain(Find(Load("jnx-109-"), 0x7D), &chain));
  std::string gif(ImageChainLength(chain), '\0');
  ImageChainPeek(chain, reinterpret_cast<BYTE*>(gif.data()), static_cast<DWORD>(gif.size()));
  const std::string stored = DataFile("stored.gif");
  WriteTextFile(stored, gif);
  int exported = 0;
  for (const char* prefix : {"jnx-037-", "jnx-046-"}) {
    for (RecordNode* n = Find(Load(prefix), 0x95); n != nullptr; n = Find(n->Next, 0x95)) {
      const std::string path = DataFile("bitmap" + std::to_string(exported++) + ".gif");
      ASSERT_EQ(ExportBitmapToFile(item_.get(), path.c_str(), n), NOERROR) << prefix;
      EXPECT_EQ(PillowProbe({"same", path, stored}, DataDir()), "GIF 39 31\nsame\n") << prefix;
    }
  }
  EXPECT_EQ(exported, 3);
}

TEST_F(BitmapExportTest, NothingIsWrittenWithoutABitmapToConvert) {
  if (CdCorpusItems().empty()) GTEST_SKIP() << "corpus absent";
  RecordNode* first = Load("jnx-046-");
  RecordNode* header = Find(first, 0x95);
  ASSERT_NE(header, nullptr);
  const std::string path = DataFile("kept.gif");
  WriteTextFile(path, "sentinel");
  EXPECT_EQ(ExportBitmapToFile(item_.get(), path.c_str(), first), nnstatus::kMissingArgument);  // a graphic
  EXPECT_EQ(ExportBitmapToFile(item_.get(), path.c_str(), header->Next), nnstatus::kMissingArgument);
  EXPECT_EQ(ExportBitmapToFile(nullptr, path.c_str(), header), nnstatus::kMissingArgument);
  EXPECT_EQ(ReadTextFile(path), "sentinel");
  // A folder in the way: the file cannot be made.
  EXPECT_EQ(ExportBitmapToFile(item_.get(), DataDir().c_str(), header), nnstatus::kMissingArgument);
  // A refused bitmap (its first line made shorter, so the lines no longer
  // match the data) leaves no file behind.
  header->Next->Data[20] = 0x02;  // the first control byte: a raw run of 2 pixels
  header->Next->Data[21] = 0xFF;
  const std::string broken = DataFile("broken.gif");
  STATUS s = ExportBitmapToFile(item_.get(), broken.c_str(), header);
  EXPECT_NE(s, NOERROR);
  EXPECT_NE(access(broken.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace nntest
