// ConvertBitmaps on stored items with legacy bitmaps: the bitmaps become
// GIF image records whose pixels equal the GIF stored for the same picture,
// a second call changes nothing, the letters choose the walks, bitmaps
// behind a storage link or refused by the converter stay as they were, and
// the rewritten item loads and saves again unchanged.
#include "engine/chunk/removal_fixture.h"

#include "records/image_chain.h"
#include "support/cd_corpus.h"
#include "support/image_probe.h"

#include <gtest/gtest.h>

namespace nntest {
namespace {

class ConvertBitmapsTest : public RewritingPassTest {
 protected:
  void StoreCorpus(const char* prefix) {
    for (const auto& files : CdCorpusItems()) {
      if (files[0].find(prefix) == std::string::npos) continue;
      std::vector<std::string> values;
      for (const std::string& f : files) values.push_back(std::string("\x01\x00", 2) + ReadBinaryFile(f));
      Store(values);
      return;
    }
    FAIL() << prefix << " not in the corpus";
  }
  STATUS Convert(const char* letters) {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
    EXPECT_NE(chunk, nullptr);
    if (!chunk) return nnstatus::kGeneralFailure;
    chunk->ConvertBitmaps(letters);
    return chunk->StatusWord;
  }
  // The bytes of every image chain the Body holds now.
  std::vector<std::string> Images() {
    std::vector<std::string> out;
    for (RecordNode* n : StoredNodes()) {
      ImageChain chain;
      if (!OpenImageChain(n, &chain)) continue;
      std::string bytes;
      ImageChainReader reader(chain);
      const BYTE* p = nullptr;
      DWORD len = 0;
      while (reader.Next(&p, &len)) bytes.append(reinterpret_cast<const char*>(p), len);
      out.push_back(bytes);
    }
    return out;
  }
  int Count(WORD signature) {
    int n = 0;
    for (RecordNode* r : StoredNodes()) n += r->Signature == signature;
    return n;
  }
  std::string StoredGif() {
    for (const auto& files : CdCorpusItems()) {
      if (files[0].find("jnx-109-") == std::string::npos) continue;
      Store({std::string("\x01\x00", 2) + ReadBinaryFile(files[0])});
      return Images().at(0);
    }
    return {};
  }
};

TEST_F(ConvertBitmapsTest, CorpusBitmapsBecomeTheGifOfTheirPicture) {
  if (CdCorpusItems().empty()) GTEST_SKIP() << "corpus absent";
  if (!HavePillow()) GTEST_SKIP() << "python3 with Pillow not available";
  const std::string stored = DataFile("stored.gif");
  WriteTextFile(stored, StoredGif());
  const struct {
    const char* prefix;
    int bitmaps;
  } cases[] = {{"jnx-037-", 2}, {"jnx-046-", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    StoreCorpus(c.prefix);
    ASSERT_EQ(Count(0x95), c.bitmaps);
    EXPECT_EQ(Convert(""), NOERROR) << Log();
    for (WORD s : {0x95, 0x96, 0x97, 0x98}) EXPECT_EQ(Count(s), 0) << s;
    EXPECT_EQ(Count(0x99), c.bitmaps);  // the graphics stay
    std::vector<std::string> images = Images();
    ASSERT_EQ(images.size(), static_cast<std::size_t>(c.bitmaps));
    for (const std::string& gif : images) {
      const std::string path = DataFile("converted.gif");
      WriteTextFile(path, gif);
      EXPECT_EQ(PillowProbe({"same", path, stored}, DataDir()), "GIF 39 31\nsame\n");
    }
    // A second call finds no bitmap and changes nothing; the item loads and
    // rewrites unchanged.
    std::vector<std::string> after = StoredValues();
    EXPECT_EQ(Convert(""), NOERROR);
    EXPECT_EQ(StoredValues(), after);
    EXPECT_EQ(Remove("Table 99"), NOERROR);
    EXPECT_EQ(StoredValues(), after);
    EXPECT_EQ(Log().find("orrupt"), std::string::npos) << Log();
  }
}

TEST_F(ConvertBitmapsTest, LettersChooseTheWalks) {
  if (CdCorpusItems().empty()) GTEST_SKIP() << "corpus absent";
  StoreCorpus("jnx-046-");
  const std::vector<std::string> before = StoredValues();
  for (const char* letters : {"b", "S", "s", "X"}) {
    EXPECT_EQ(Convert(letters), NOERROR) << letters;
    EXPECT_EQ(StoredValues(), before) << letters;
  }
  EXPECT_EQ(Convert("B"), NOERROR);
  EXPECT_EQ(Count(0x95), 0);
  EXPECT_EQ(Count(0x7D), 1);
}

TEST_F(ConvertBitmapsTest, StorageLinkedAndRefusedBitmapsStay) {
  // A bitmap behind a storage link, and one the converter refuses (an index
  // past its two colours), beside one that converts.
  auto header = [](WORD w, WORD h) {
    return std::vector<CdField>{{"Width", w}, {"Height", h}, {"BitsPerPixel", 8}, {"SamplesPerPixel", 1},
                                {"BitsPerSample", 8}, {"SegmentCount", 1}, {"ColorCount", 2}};
  };
  auto segment = [](CdBuilder& b, WORD lines, const std::string& data) -> CdBuilder& {
    return b.Add(0x96, {{"ScanlineCount", lines}, {"DataSize", data.size()}}, data);
  };
  const std::string white("\x02\x01\x01"), wrong("\x02\x00\x05", 3);
  const std::string colours = LeBytes().B(0).B(0).B(0).B(255).B(255).B(255).str();
  CdBuilder b;
  segment(b.Paragraph().Graphic(0, 0).Add(0x95, header(2, 1)), 1, white).Add(0x97, {}, colours);
  b.Paragraph().Graphic(0, 0).Opaque(0xFFC4, LeBytes().W(1).W(1).Zeros(14).str());
  segment(b.Add(0x95, header(2, 1)), 1, white).Add(0x97, {}, colours);
  segment(b.Paragraph().Graphic(0, 0).Add(0x95, header(2, 1)), 1, wrong).Add(0x97, {}, colours);
  b.Paragraph().Text(0x0A000001, "end");
  Store(b);
  EXPECT_EQ(Convert(""), NOERROR);
  EXPECT_EQ(Count(0x7D), 1);  // the first one
  EXPECT_EQ(Count(0x95), 2);
  EXPECT_EQ(Count(0x96), 2);
  EXPECT_EQ(Count(0x97), 2);
  EXPECT_EQ(LogCount("Unable to convert bitmap graphic"), 1);
  EXPECT_EQ(LogCount("colour index past its table"), 1) << Log();
}

}  // namespace
}  // namespace nntest
