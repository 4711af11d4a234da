// The graphics of corpus items with legacy bitmaps: VerifyGraphics counts
// the graphics whose stored headers disagree with what follows them (as the
// test's own walk finds them), ExportGraphic writes a GIF that an
// independent decoder opens at the bitmap's size, and the same GIF again
// after the graphic went into an attachment ("storage") and back
// ("inline").
#include "engine/chunk/removal_fixture.h"

#include "support/cd_corpus.h"
#include "support/checkers.h"
#include "support/datadir.h"
#include "support/image_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace nntest {
namespace {

WORD Word(const RecordNode* n, DWORD at) { return at + 2 <= n->Length ? static_cast<WORD>(n->Data[at] | n->Data[at + 1] << 8) : 0; }

class GraphicCorpusTest : public RewritingPassTest {
 protected:
  // Graphics whose records disagree: a second bitmap header, or a segment
  // count in the header other than the segments that follow.
  int FaultyGraphics() {
    int faulty = 0;
    const std::vector<RecordNode*> nodes = StoredNodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i]->Signature != 0x99) continue;
      int headers = 0, segments = 0;
      const RecordNode* header = nullptr;
      for (std::size_t k = i + 1; k < nodes.size(); ++k) {
        const WORD s = nodes[k]->Signature;
        if (s == 0xDE || s == 0x99 || s == 0x81 || s == 0x83 || s == 0xFF85) break;
        if (s == 0x95) {
          ++headers;
          if (header == nullptr) header = nodes[k];
        }
        segments += s == 0x96;
      }
      if (headers > 1 || (header != nullptr && Word(header, 34) != segments)) ++faulty;
    }
    return faulty;
  }
  // The first graphic's bitmap size in pixels, or 0 by 0.
  std::pair<WORD, WORD> FirstBitmapSize() {
    for (RecordNode* n : StoredNodes()) {
      if (n->Signature == 0x95) return {Word(n, 24), Word(n, 26)};
    }
    return {0, 0};
  }
};

TEST_F(GraphicCorpusTest, VerifyExportAndStorageRoundTrip) {
  std::vector<std::vector<std::string>> items;
  for (std::vector<std::string>& files : CdCorpusItems()) {
    const std::string& first = files[0];
    for (const char* name : {"jnx-008-", "jnx-017-", "jnx-037-", "jnx-118-"}) {
      if (first.find(name) != std::string::npos && first.find("-Body-") != std::string::npos) items.push_back(files);
    }
  }
  if (items.empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  const bool pillow = HavePillow();
  if (!pillow) SkipForMissingChecker("python3 with Pillow");
  TempDir files;
  int exported = 0;
  for (const std::vector<std::string>& item : items) {
    SCOPED_TRACE(item[0]);
    StoreFiles(item);
    std::unique_ptr<NurvoRTChunk> all(Item()->DefineChunk("Everything"));
    EXPECT_EQ(all->VerifyGraphics(1), FaultyGraphics());

    const auto size = FirstBitmapSize();
    const std::string gif = files.File("first.gif");
    std::unique_ptr<NurvoRTChunk> graphic(Item()->DefineChunk("Graphic 1"));
    ASSERT_EQ(graphic->ExportGraphic(gif.c_str(), nullptr), NOERROR);
    const std::string bytes = ReadBinaryFile(gif);
    ASSERT_EQ(bytes.compare(0, 3, "GIF"), 0);
    if (pillow) {
      char want[64];
      std::snprintf(want, sizeof want, "GIF %u %u\n", size.first, size.second);
      EXPECT_EQ(PillowProbe({"size", gif}, files.path()), want);
    }
    // Into an attachment, and back: the same picture.
    graphic.reset(Item()->DefineChunk("Graphic 1"));
    ASSERT_EQ(graphic->SetPropertyText("GraphicStorage", "storage", 0), 1);
    char storage[256] = {};
    graphic->GetPropertyText("GraphicStorage", storage, sizeof storage - 1);
    EXPECT_STREQ(storage, "Storage Link Attachment");
    graphic.reset(Item()->DefineChunk("Graphic 1"));
    ASSERT_EQ(graphic->SetPropertyText("GraphicStorage", "inline", 0), 1);
    graphic.reset(Item()->DefineChunk("Graphic 1"));
    graphic->GetPropertyText("GraphicStorage", storage, sizeof storage - 1);
    EXPECT_STREQ(storage, "Inline");
    const std::string again = files.File("again.gif");
    ASSERT_EQ(graphic->ExportGraphic(again.c_str(), nullptr), NOERROR);
    EXPECT_EQ(ReadBinaryFile(again), bytes);
    ++exported;
  }
  EXPECT_EQ(exported, 4);
}

}  // namespace
}  // namespace nntest
