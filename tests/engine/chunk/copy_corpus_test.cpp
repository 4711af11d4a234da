// Over the corpus's Body items: a copy into another note (CopyBackend)
// renders as the item itself does, and an item appended to a blank one
// (AppendRTItem) brings its whole text along.
#include "engine/chunk/removal_fixture.h"

#include "support/cd_corpus.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace nntest {
namespace {

class CopyCorpusTest : public RewritingPassTest {
 protected:
  std::string Xhtml(NurvoRTItem* item) {
    std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
    if (chunk == nullptr) return "(no chunk)";
    char* text = chunk->GenerateHTML(nullptr, "XHTML", "", 0, nullptr, nullptr, nullptr);
    std::string out = text != nullptr ? text : "";
    NurvoDealloc(Session(), text);
    // Pictures are addressed by their note and their place in the stored
    // item, which a copy cuts into pieces of its own.
    static const std::regex kPicture("/[0-9A-F]{32}/Body/[0-9a-f]+\\.[0-9a-f]+\\?");
    return std::regex_replace(out, kPicture, "/NOTE/Body/PLACE?");
  }
  std::string Text(NOTEHANDLE note, const char* name) {
    std::unique_ptr<NurvoRTItem> item(NewItem());
    if (item->ConnectBackend(note, name, 0) != NOERROR) return "(not bound)";
    ItemRecords* list = LoadItemRecords(item.get(), 0, nullptr, note, name);
    std::string out;
    for (RecordNode* n = list != nullptr ? list->FirstNode : nullptr; n != nullptr; n = n->Next) {
      if (n->Signature == 0xFF85 && n->Length > 8) out.append(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
    }
    if (list != nullptr) {
      FreeItemRecords(Session(), list);
      NurvoDealloc(Session(), list);
    }
    return out;
  }
};

TEST_F(CopyCorpusTest, CopiesRenderAsTheirSources) {
  std::vector<std::vector<std::string>> items = CdCorpusItems();
  if (items.empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  int tried = 0;
  for (const std::vector<std::string>& files : items) {
    if (files[0].find("-Body-") == std::string::npos) continue;
    SCOPED_TRACE(files[0]);
    std::vector<std::string> values;
    for (const std::string& file : files) values.push_back(std::string("\x01\x00", 2) + ReadBinaryFile(file));
    Store(values);
    const std::string source = Xhtml(Item());
    NOTEHANDLE target = NewNote();
    const std::size_t mark = Log().size();
    ASSERT_EQ(Item()->CopyBackend(target, "Body", 0), NOERROR) << Log().substr(mark);
    std::unique_ptr<NurvoRTItem> copy(NewItem());
    ASSERT_EQ(copy->ConnectBackend(target, "Body", 0), NOERROR);
    EXPECT_EQ(Xhtml(copy.get()), source);
    copy.reset();

    NOTEHANDLE blank = NewNote();
    std::unique_ptr<NurvoRTItem> into(NewItem());
    ASSERT_EQ(into->CreateBackend(blank, "Body", 1), NOERROR);
    std::unique_ptr<NurvoRTChunk> chunk(into->DefineChunk("Everything"));
    ASSERT_EQ(chunk->AppendRTItem(Item()), NOERROR);
    chunk.reset();
    EXPECT_EQ(Text(blank, "Body"), Text(Note(), "Body"));
    ++tried;
  }
  EXPECT_GT(tried, 0);
}

}  // namespace
}  // namespace nntest
