// The paragraph writer: blocks with inline styles or style classes, bare
// blocks, lists and nested lists, hidden paragraphs.
#include "engine/writer/paragraph_records.h"

#include "writer/open_tags.h"
#include "writer/paragraph_css.h"
#include "writer/paragraph_style_map.h"
#include "writer/record_renderer.h"
#include "writer/writer_services.h"


#include <initializer_list>

namespace {

using nntest::HideFormula;
using nntest::PabDef;
using nntest::PabRef;
using nntest::TextRun;

// One paragraph of an item: its definition id and text.
struct Para {
  WORD id;
  const char* text;
};

class ParagraphWriterTest : public nntest::WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    ConversionOptions& o = Context()->Options;
    o.MoveStylesInline = true;
    o.RespectHiddenFormulas = true;
    o.AllowEmptyDivs = true;
    o.ForceParagraphs = true;
    o.BraceOpen = "";
    o.BraceClose = "";
    o.Css3Mask = kCss3All;
  }
  ConversionOptions& Options() { return Context()->Options; }

  // The item: the definitions (and extra records), then for each paragraph
  // a paragraph record, its reference and its text; a final paragraph.
  void Build(std::initializer_list<PabDef> defs, std::initializer_list<Para> paras,
             std::initializer_list<std::vector<BYTE>> extra = {}) {
    ResetRecords();
    for (const PabDef& d : defs) AddRecord(d.Bytes());
    for (const auto& r : extra) AddRecord(r);
    for (const Para& p : paras) {
      AddRecord(nntest::Paragraph());
      AddRecord(PabRef(p.id));
      AddRecord(TextRun(p.text));
    }
    AddRecord(nntest::Paragraph());
  }

  // Pre-scan and record loop as the renderer runs them; text runs are
  // copied as they stand.
  std::string Render() {
    WriterState& w = Context()->Writer;
    RendererState& f = w.Frame;
    EXPECT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
    ReleaseDocumentTables(Context());
    BeginParagraphPrescan(Context());
    for (RecordNode* n = Records()->FirstNode; n != nullptr; n = n->Next) {
      if (n->Signature == 0xFF82) n = PrescanParagraphDefinition(Context(), n, 0, 0);
    }
    OutReset(Context(), kSelectOutput, 0);
    f.PendingLineBreak = 0;
    for (w.CurrentRecord = Records()->FirstNode; w.CurrentRecord != nullptr;) {
      RecordNode* at = w.CurrentRecord;
      if (at->Signature == 0x81) {
        if (f.PendingLineBreak) WriteLineBreak(Context(), 0, 0);
        f.PendingLineBreak = at->Number > 2 ? 1 : 0;
        w.CurrentRecord = at->Next;
      } else if (at->Signature == 0x83 && f.PendingLineBreak) {
        EXPECT_EQ(WriteParagraphReference(Context(), 0, 0), NOERROR);
      } else if (at->Signature == 0xFF85) {
        if (f.PendingLineBreak) WriteLineBreak(Context(), 0, 0);
        f.PendingLineBreak = 0;
        OutAppend(Context(), kSelectOutput, std::string(reinterpret_cast<char*>(at->Data) + 8, at->Length - 8).c_str());
        w.CurrentRecord = at->Next;
      } else {
        w.CurrentRecord = at->Next;
      }
    }
    CloseTagsThrough(Context(), kMainStack, "*", 1, 0, 0, 0, 0);
    return Output();
  }
};

TEST_F(ParagraphWriterTest, BulletParagraphsMakeOneList) {
  PabDef plain{.id = 1};
  PabDef bullet{.id = 2, .left = 2160, .first = 2160, .flags = kPabBullet};
  Build({plain, bullet}, {{1, "intro"}, {2, "one"}, {2, "two"}, {2, "three"}});
  std::string out = Render();
  EXPECT_EQ(out,
            "<div>intro</div><ul type=\"disc\" style=\"padding-left: 0.25in; margin-left: 0.25in; "
            "margin-top: 0; margin-bottom: 0; list-style-type: disc;\">"
            "<li type=\"disc\" style=\"list-style-type: disc;\">one</li>"
            "<li type=\"disc\" style=\"list-style-type: disc;\">two</li>"
            "<li type=\"disc\" style=\"list-style-type: disc;\">three</li></ul>")
      << out;
}

TEST_F(ParagraphWriterTest, ListsNestByMargin) {
  PabDef plain{.id = 1};
  PabDef outer{.id = 2, .left = 2160, .first = 2160, .flags = kPabBullet};
  PabDef inner{.id = 3, .left = 2880, .first = 2880, .flags = kPabBullet};
  PabDef numbered{.id = 4, .left = 2160, .first = 2160, .flags = kPabNumberedList};
  Build({plain, outer, inner, numbered}, {{1, "intro"}, {2, "a"}, {3, "b"}, {2, "c"}, {1, "after"}, {4, "n"}});
  std::string out = Render();
  // The inner list opens inside the outer item and closes before the next.
  std::string shape;
  for (std::size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at + 1)) {
    std::size_t end = out.find_first_of(" >", at);
    shape += out.substr(at, end - at) + (out[end] == ' ' ? ">" : ">");
  }
  EXPECT_EQ(shape, "<div></div><ul><li><ul><li></li></ul></li><li></li></ul><div></div><ol><li></li></ol>") << out;
  EXPECT_NE(out.find("c</li></ul><div>after</div><ol type=\"1\""), std::string::npos) << out;
}

TEST_F(ParagraphWriterTest, BlocksInlineOrByClass) {
  PabDef plain{.id = 1};
  PabDef indented{.id = 2, .before = 2, .left = 2880, .first = 2880};
  Build({plain, indented}, {{1, "intro"}, {2, "styled"}, {1, "plain"}});
  std::string out = Render();
  EXPECT_NE(out.find("<div style=\"margin-left: 1.00in; margin-top: 1em;\">styled</div><div>plain</div>"),
            std::string::npos)
      << out;

  Options().MoveStylesInline = false;
  out = Render();
  EXPECT_NE(out.find("<div class=\"pabid2\">styled</div><div>plain</div>"), std::string::npos) << out;

  // Paragraph tags and an alignment.
  Options().MoveStylesInline = true;
  Options().UsePTags = true;
  PabDef centred{.id = 2, .align = 3};
  Build({plain, centred}, {{1, "intro"}, {2, "middle"}});
  out = Render();
  EXPECT_NE(out.find("<p style=\"margin-top: 0em; margin-bottom: 0em;\" align='center'>middle</p>"),
            std::string::npos)
      << out;
}

TEST_F(ParagraphWriterTest, EmptyDeclarationsGiveABareDiv) {
  PabDef plain{.id = 1};
  Build({plain}, {{1, "intro"}, {1, "two"}});
  EXPECT_EQ(Render(), "intro<div>two</div>");
  // Without empty blocks the paragraph is a line break.
  Options().AllowEmptyDivs = false;
  EXPECT_EQ(Render(), "intro<br />two");
}

TEST_F(ParagraphWriterTest, HiddenParagraphsAreLeftOut) {
  PabDef plain{.id = 1};
  PabDef hideIf{.id = 2, .left = 2880, .first = 2880, .flags = kPabHideIf};
  Build({plain, hideIf}, {{1, "intro"}, {2, "secret"}, {1, "shown"}}, {HideFormula(2, nntest::CompileFormula("1"))});
  std::string out = Render();
  EXPECT_EQ(out.find("secret"), std::string::npos) << out;
  EXPECT_NE(out.find("shown"), std::string::npos) << out;

  Build({plain, hideIf}, {{1, "intro"}, {2, "secret"}, {1, "shown"}}, {HideFormula(2, nntest::CompileFormula("\"a\" * 2"))});
  out = Render();
  EXPECT_NE(out.find("<div style=\"margin-left: 1.00in;\">secret"), std::string::npos) << out;

  PabDef hideRead{.id = 2, .left = 2880, .first = 2880, .flags = kPabHideRead};
  Build({plain, hideRead}, {{1, "intro"}, {2, "secret"}, {1, "shown"}});
  out = Render();
  EXPECT_EQ(out.find("secret"), std::string::npos) << out;
}

TEST_F(ParagraphWriterTest, StyleRuleOfTheClassFormThroughTheRenderer) {
  // No text runs: the paragraphs after the item's first records are blank.
  Options().MoveStylesInline = false;
  ResetRecords();
  AddRecord(PabDef{.id = 1, .before = 2, .left = 2880, .first = 2880}.Bytes());
  for (int i = 0; i < 4; ++i) AddRecord(nntest::Paragraph());
  AddRecord(PabRef(1));
  AddRecord(nntest::Paragraph());
  ASSERT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
  Context()->Writer.CurrentRecord = Records()->FirstNode;
  ASSERT_EQ(PrXMLStr(Context(), 0, 0, 0), NOERROR);
  EXPECT_NE(Output().find("div.pabid1 {margin-left: 1.00in; margin-top: 1em; }"), std::string::npos) << Output();
  EXPECT_NE(Output().find("<div class=\"pabid1\">"), std::string::npos) << Output();
}

} // namespace
