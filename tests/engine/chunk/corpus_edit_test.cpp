// Every Body item of the corpus edited in place through the chunk: ChangeFont
// "+Bold", HighlightText of its first word, HideFormula set and cleared,
// and ReplaceTextQuick of its first word to a text it does not hold and
// back. Each edit leaves records that read back without a corrupt or
// skipped record, the last gives the text digest of the start again, and
// the edited item still renders to XHTML that xmllint parses.
#include "engine/writer/corpus_render.h"

#include "chunk/record_descriptions.h"
#include "item/item_faces.h"
#include "records/record_list.h"
#include "session/font_change_text.h"
#include "session/memory_pool.h"
#include "support/checkers.h"

#include <cctype>
#include <cstring>
#include <string>

namespace nntest {
namespace {

class CorpusEditTest : public CorpusRenderTest {
 protected:
  // Whether the note's Body reads back without a corrupt or skipped record.
  bool ReadsCleanly(NurvoRTItem* item, NOTEHANDLE note) {
    auto* list = static_cast<ItemRecords*>(NurvoAlloc(Session(), __LINE__, "test", sizeof(ItemRecords), 1));
    list->NoteHandle = note;
    list->ItemName = "Body";
    const STATUS status = ReadItemRecords(item, 0, list);
    FreeItemRecords(Session(), list);
    NurvoDealloc(Session(), list);
    return status == NOERROR;
  }
  std::string TextDigest(NurvoRTChunk* chunk) {
    chunk->GetTextMD5(nullptr);
    return Session()->ResultBuffer;
  }
};

// The first word of three letters or more of the item's first text.
std::string FirstWord(NurvoRTChunk* chunk) {
  char text[4096] = "";
  chunk->GetPropertyText("Text", text, sizeof text - 1);
  std::string word;
  for (const char* p = text; *p != '\0'; ++p) {
    if (std::isalpha(static_cast<unsigned char>(*p))) {
      word += *p;
    } else if (word.size() >= 3) {
      break;
    } else {
      word.clear();
    }
  }
  return word.size() >= 3 ? word : "";
}

TEST_F(CorpusEditTest, EditsReadBackAndRender) {
  std::vector<BodyItem> items;
  for (BodyItem& item : CorpusBodyItems())
    if (!item.passThroughHtml) items.push_back(item);
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  const bool lint = HaveXmllint();
  if (!lint) SkipForMissingChecker("xmllint");
  int replaced = 0;
  for (const BodyItem& body : items) {
    std::string xhtml;
    auto edit = [&](NurvoRTItem* item, NOTEHANDLE note) {
      std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
      ASSERT_NE(chunk, nullptr);
      chunk->CaseSensitive = 1;  // the word comes back as it was spelled
      const std::string word = FirstWord(chunk.get());
      const std::string digest = TextDigest(chunk.get());
      ASSERT_EQ(chunk->ChangeFont("+Bold", nullptr, 0), NOERROR) << body.name;
      EXPECT_TRUE(ReadsCleanly(item, note)) << body.name << ": ChangeFont";
      if (!word.empty()) {
        chunk->AlterRichText(2373, 0, static_cast<DWORD>(word.size()), 0, 0, nullptr, word.c_str(), nullptr, nullptr);
        EXPECT_EQ(chunk->StatusWord, NOERROR) << body.name << ": HighlightText " << word;
        EXPECT_TRUE(ReadsCleanly(item, note)) << body.name << ": HighlightText";
      }
      // Checked wherever the setter serves it.
      if (chunk->SetPropertyText("HideFormula", "Form = \"x\"", 0) == 1) {
        EXPECT_TRUE(ReadsCleanly(item, note)) << body.name << ": HideFormula set";
        chunk->SetPropertyText("HideFormula", "", 0);
        EXPECT_TRUE(ReadsCleanly(item, note)) << body.name << ": HideFormula cleared";
      }
      if (!word.empty()) {
        const char* absent = "QzxQjvQ";
        EXPECT_EQ(chunk->ReplaceTextQuick(word.c_str(), 0, absent, 0, "TEXT"), NOERROR) << body.name;
        EXPECT_TRUE(ReadsCleanly(item, note)) << body.name << ": ReplaceTextQuick";
        EXPECT_EQ(chunk->ReplaceTextQuick(absent, 0, word.c_str(), 0, "TEXT"), NOERROR) << body.name;
        EXPECT_TRUE(ReadsCleanly(item, note)) << body.name << ": ReplaceTextQuick back";
        EXPECT_EQ(TextDigest(chunk.get()), digest) << body.name << ": " << word;
        ++replaced;
      }
    };
    xhtml = Render(body, "XHTML", "UseXMLEntities=Yes", edit);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(xhtml.empty()) << body.name;
    if (lint) {
      ProgramResult parsed = Lint(XhtmlPage(xhtml), false);
      EXPECT_EQ(parsed.status, 0) << body.name << "\n" << parsed.err.substr(0, 2000);
    }
  }
  EXPECT_GT(replaced, 0);
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

// Each text run of every Body item: its TextAttributes, FontColor,
// PointSize and FontFace texts, parsed back as one font text, give its
// font ID again (and its RGB colour when a colour record follows it).
TEST_F(CorpusEditTest, FontTextsRebuildEachRunsFont) {
  std::vector<BodyItem> items = CorpusBodyItems();
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  int runs = 0;
  for (const BodyItem& body : items) {
    NOTEHANDLE note = Store(body);
    std::unique_ptr<NurvoRTItem> item(NewItem());
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR) << body.name;
    ItemRecords* list = LoadItemRecords(item.get(), 0, nullptr, note, "Body");
    ASSERT_NE(list, nullptr) << body.name;
    FaceNameList faces = FacesOf(item.get());
    for (RecordNode* n = NextRecord(list, nullptr); n != nullptr; n = NextRecord(list, n)) {
      if (n->Signature != 0xFF85 || n->Length < 8) continue;
      DWORD font;
      std::memcpy(&font, n->Data + 4, 4);
      const RecordNode* colour = n->Next;
      if (colour != nullptr && colour->Signature == 0x00DE) colour = colour->Next;
      if (colour != nullptr && (colour->Signature != 0x00D2 || colour->Length < 8)) colour = nullptr;
      // Each text parsed by itself gives its part of the font.
      FontChangeSpec parts[4];
      std::string texts;
      const WORD properties[4] = {kFontPropAttributes, kFontPropColor, kFontPropPointSize, kFontPropFace};
      for (int k = 0; k < 4; ++k) {
        char part[kFontTextSize];
        DescribeFont(font, colour != nullptr ? colour->Data : nullptr, colour != nullptr ? colour->Length : 0,
                     item.get(), part, properties[k]);
        texts += std::string(part) + "|";
        FontChangeSpec specs[2];
        FontChangeFlags given[2];
        ASSERT_EQ(ParseFontSpec(part, nullptr, &faces, specs, given), NOERROR) << body.name << ": " << part;
        parts[k] = specs[0];
        // A face the item's table does not name has no text to give.
        if (k == 3 && !given[0].Face) parts[k].Face = static_cast<BYTE>(font & 0xFF);
      }
      FontChangeSpec rebuilt{};
      rebuilt.Attributes = parts[0].Attributes;
      rebuilt.ColorIndex = parts[1].ColorIndex;
      rebuilt.PointSize = parts[2].PointSize;
      rebuilt.Face = parts[3].Face;
      EXPECT_EQ(FontIdOf(rebuilt), font) << body.name << ": \"" << texts << "\"";
      if (colour != nullptr && (colour->Data[2] & 0x01) != 0) {
        const DWORD rgb = colour->Data[4] | (colour->Data[5] << 8) | (colour->Data[6] << 16);
        EXPECT_EQ(parts[1].Rgb, rgb) << body.name << ": \"" << texts << "\"";
      }
      ++runs;
    }
    FreeItemRecords(Session(), list);
    NurvoDealloc(Session(), list);
  }
  EXPECT_GT(runs, 0);
}

}  // namespace
}  // namespace nntest
