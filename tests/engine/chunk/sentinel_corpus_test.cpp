// Text outside the chunk stays: on every Body item of the corpus, a
// sentinel text is put just before and just after "Paragraph 2", "Table 1"
// and "Graphic 1"; then each building or editing method runs on the chunk,
// and the item's text up to the first sentinel and after the last is what
// it was.
#include "engine/chunk/removal_fixture.h"

#include "support/cd_corpus.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;
constexpr char kBefore[] = "QQFIRSTQ";
constexpr char kAfter[] = "QQLASTQQ";
constexpr WORD kMarkLength = 8;

// The texts of the runs, blanks collapsed.
std::string Collapsed(const std::string& runs) {
  std::string out;
  for (char c : runs) {
    const bool blank = c == '|' || std::isspace(static_cast<unsigned char>(c)) || c == '\0';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

class SentinelCorpusTest : public RewritingPassTest {
 protected:
  STATUS On(const char* definition, const std::function<STATUS(NurvoRTChunk*)>& call, int position = 1) {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk(definition));
    if (!chunk) return nnstatus::kGeneralFailure;
    chunk->PositionFlag = position;
    return call(chunk.get());
  }
  // The sentinels around the chunk: for a paragraph, at the end of the
  // one before and the start of the one after; else just before and after
  // the element. False when the item lacks what they need.
  bool PutSentinels(const char* definition) {
    if (std::string(definition) == "Paragraph 2") {
      if (On("Paragraph 1", [](NurvoRTChunk* c) { return c->AppendText(kBefore, kMarkLength, nullptr); }) != NOERROR) return false;
      if (On("Paragraph 3", [](NurvoRTChunk* c) { return c->InsertText(kAfter, kMarkLength, nullptr); }) != NOERROR) return false;
    } else {
      if (On(definition, [](NurvoRTChunk* c) { return c->InsertText(kBefore, kMarkLength, nullptr); }) != NOERROR) return false;
      if (On(definition, [](NurvoRTChunk* c) { return c->AppendText(kAfter, kMarkLength, nullptr); }) != NOERROR) return false;
    }
    const std::string text = StoredText();
    const std::size_t first = text.find(kBefore);
    return first != std::string::npos && text.find(kAfter, first) != std::string::npos;
  }
};

TEST_F(SentinelCorpusTest, TextOutsideTheChunkStays) {
  std::vector<std::vector<std::string>> items;
  for (std::vector<std::string>& files : CdCorpusItems()) {
    if (files[0].find("-Body-") != std::string::npos) items.push_back(files);
  }
  if (items.empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();

  // The source of AppendRTItem: a note of its own.
  NOTEHANDLE sourceNote = NewNote(false);
  CdBuilder source;
  source.PabDef(1).PabRef(1).Text(kPlain, "inserted text");
  const std::string value = source.ItemValue();
  ASSERT_EQ(NSFItemAppend(sourceNote, 0, "Body", MAXWORD, TYPE_COMPOSITE, value.data() + 2,
                          static_cast<DWORD>(value.size() - 2)),
            NOERROR);
  std::unique_ptr<NurvoRTItem> sourceItem(NewItem());
  ASSERT_EQ(sourceItem->ConnectBackend(sourceNote, "Body", 0), NOERROR);

  const struct {
    const char* name;
    bool tableOnly;
    std::function<STATUS(NurvoRTChunk*)> run;
  } edits[] = {
      {"AppendText", false, [](NurvoRTChunk* c) { return c->AppendText("added", 5, nullptr); }},
      {"InsertParagraph", false, [](NurvoRTChunk* c) { return c->InsertParagraph(nullptr, nullptr, nullptr, 0); }},
      {"Remove", false, [](NurvoRTChunk* c) { return c->Remove(); }},
      {"ReplaceTextQuick", false, [](NurvoRTChunk* c) { return c->ReplaceTextQuick("e", 1, "E", 1, "TEXT"); }},
      {"ChangeFont", false, [](NurvoRTChunk* c) { return c->ChangeFont("+Bold", nullptr, 0); }},
      {"AppendRow", true, [](NurvoRTChunk* c) { return c->AppendRow(1, 0, nullptr); }},
      {"SortByRow", true, [](NurvoRTChunk* c) { return c->SortByRow(1, 0, 0, 0, "TitleRows=0"); }},
      {"AppendRTItem", false, [&](NurvoRTChunk* c) { return c->AppendRTItem(sourceItem.get()); }},
  };
  int checked = 0;
  for (const std::vector<std::string>& files : items) {
    for (const char* definition : {"Paragraph 2", "Table 1", "Graphic 1"}) {
      for (const auto& edit : edits) {
        if (edit.tableOnly && std::string(definition) != "Table 1") continue;
        SCOPED_TRACE(files[0] + " " + definition + " " + edit.name);
        StoreFiles(files);
        if (!PutSentinels(definition)) break;  // the item has no such element
        const std::string before = Collapsed(StoredText());
        const std::size_t mark = Log().size();
        On(definition, edit.run);
        const std::string after = Collapsed(StoredText());
        EXPECT_EQ(Log().find("Corrupt", mark), std::string::npos) << Log().substr(mark);
        const std::size_t first = after.find(kBefore);
        const std::size_t last = after.rfind(kAfter);
        ASSERT_NE(first, std::string::npos) << after;
        ASSERT_NE(last, std::string::npos) << after;
        EXPECT_EQ(after.substr(0, first), before.substr(0, before.find(kBefore)));
        EXPECT_EQ(after.substr(last), before.substr(before.rfind(kAfter)));
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace nntest
