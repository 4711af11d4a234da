// The paragraph writer: blocks with inline styles or style classes, bare
// blocks, lists and nested lists, hidden paragraphs.
#include "engine/writer/paragraph_records.h"

#include "writer/css_class_refs.h"
#include "writer/open_tags.h"
#include "writer/paragraph_css.h"
#include "writer/paragraph_style_map.h"
#include "writer/record_renderer.h"
#include "writer/writer_services.h"
#include "support/cd_builder.h"


#include <algorithm>
#include <cstddef>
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

// Builds items as record lists and renders them in two ways: RenderWhole goes through PrXMLStr,
// while Render runs the pre-scan and a small record loop itself, so that its output holds the
// paragraph markup and raw text without a style block. Both build the style map first.
class ParagraphWriterTest : public nntest::WriterTest {
 protected:
  // The base set-up runs first; the options are then written into its context. Tests change single
  // options from this starting point, and a change holds for each later render of the same test.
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
    // The font of the fixture's text runs (face 0, 10 points).
    Context()->Writer.Text.BaseFont = 0x0A000000;
  }
  ConversionOptions& Options() { return Context()->Options; }

  // The item: the definitions (and extra records), then for each paragraph
  // a paragraph record, its reference and its text; a final paragraph.
  void Build(std::initializer_list<PabDef> defs, std::initializer_list<Para> paras,
             std::initializer_list<std::vector<BYTE>> extra = {}) {
    // Drops the item of an earlier Build, so one test can build and render several items.
    ResetRecords();
    // Definitions come before the references, since the style map counts a definition only when a
    // reference to it follows.
    for (const PabDef& d : defs) AddRecord(d.Bytes());
    for (const auto& r : extra) AddRecord(r);
    for (const Para& p : paras) {
      // The paragraph record has to precede the reference: it sets the pending break without which
      // Render passes over the reference and writes no block.
      AddRecord(nntest::Paragraph());
      AddRecord(PabRef(p.id));
      AddRecord(TextRun(p.text));
    }
    // Its break is still pending when the loop ends, so it adds nothing to what Render returns.
    AddRecord(nntest::Paragraph());
  }

  // The item through the renderer, style block and all.
  void RenderWhole() {
    ASSERT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
    // PrXMLStr starts at CurrentRecord, which must therefore stand on the first node.
    Context()->Writer.CurrentRecord = Records()->FirstNode;
    ASSERT_EQ(PrXMLStr(Context(), 0, 0, 0), NOERROR);
  }

  // Pre-scan and record loop as the renderer runs them; text runs are
  // copied as they stand.
  std::string Render() {
    WriterState& w = Context()->Writer;
    RendererState& f = w.Frame;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
    // A test may render several times on one context, so the tables of the run before are released
    // ahead of the new pre-scan.
    ReleaseDocumentTables(Context());
    BeginParagraphPrescan(Context());
    for (RecordNode* n = Records()->FirstNode; n != nullptr; n = n->Next) {
      // The call gives back the node from which the walk goes on, and the loop then steps to its
      // Next; a null return would crash here.
      if (n->Signature == 0xFF82) n = PrescanParagraphDefinition(Context(), n, 0, 0);
    }
    // Reset after the pre-scan, so that the returned text starts with what the loop below writes.
    OutReset(Context(), kSelectOutput, 0);
    // A new document: no list open, no paragraph written.
    f.PendingLineBreak = 0;
    f.ListDepth = 0;
    // List levels hold record nodes; one left from the last render would tie a new paragraph to a
    // list of another item.
    for (RecordNode*& level : f.ListLevels) level = nullptr;
    Context()->Writer.Paragraph.LastPabId = 0;
    // The loop header has no step: each branch moves CurrentRecord on. For a reference,
    // WriteParagraphReference does it, which also lets it jump past the records of a hidden
    // paragraph.
    for (w.CurrentRecord = Records()->FirstNode; w.CurrentRecord != nullptr;) {
      RecordNode* at = w.CurrentRecord;
      if (at->Signature == 0x81) {
        // A break still pending at the next paragraph record means nothing used it, so an empty
        // paragraph comes out as a line break.
        if (f.PendingLineBreak) WriteLineBreak(Context(), 0, 0);
        // Number counts records from 1. A paragraph record among the first two leaves no break
        // pending: after one definition the first paragraph is record 2 and its text stands bare,
        // after two definitions it is record 3 and gets a block.
        f.PendingLineBreak = at->Number > 2 ? 1 : 0;
        w.CurrentRecord = at->Next;
      } else if (at->Signature == 0x83 && f.PendingLineBreak) {
        // A reference without a pending break falls through to the last branch and is skipped.
        EXPECT_EQ(WriteParagraphReference(Context(), 0, 0), NOERROR);
      } else if (at->Signature == 0xFF85) {
        if (f.PendingLineBreak) WriteLineBreak(Context(), 0, 0);
        f.PendingLineBreak = 0;
        // The text starts after the 8 header bytes and has no terminator in the record, so its
        // length is taken from Length; the temporary string adds the terminator. Nothing is
        // escaped.
        OutAppend(Context(), kSelectOutput, std::string(reinterpret_cast<char*>(at->Data) + 8, at->Length - 8).c_str());
        w.CurrentRecord = at->Next;
      } else {
        w.CurrentRecord = at->Next;
      }
    }
    // Closes whatever is still open, such as the last list item and its list, so expected strings
    // can end with the closing tags.
    CloseTagsThrough(Context(), kMainStack, "*", 1, 0, 0, 0, 0);
    return Output();
  }
};

TEST_F(ParagraphWriterTest, BulletParagraphsMakeOneList) {
  PabDef plain{.id = 1};
  // Margins count 1440 to the inch from a common margin of 1440: 2160 is 720 further in, or 0.5in,
  // which the list writes as 0.25in padding plus 0.25in margin.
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

// Definitions of one look share an id; a reference stands under the latest
// of them written before it, whichever of their ids it names.
TEST_F(ParagraphWriterTest, AReferenceTakesTheLatestDefinitionOfItsLook) {
  PabDef plain{.id = 1};
  PabDef spaced{.id = 2, .before = 2};
  // The copy differs from spaced in its id alone, so both fold onto id 2, the first in record
  // order.
  PabDef same = spaced;
  same.id = 3;
  PabDef other{.id = 4, .after = 1};
  // The references run 1, 4, 3, 2: the look of 4, the last definition, is used before the shared
  // look, so the current definition has to go back.
  Build({plain, spaced, same, other}, {{1, "intro"}, {4, "x"}, {3, "a"}, {2, "b"}});
  // The markup is not looked at; the state left after the last reference is what counts.
  Render();
  // Fatal, because the check after it means nothing unless 2 and 3 share an id.
  ASSERT_EQ(CanonicalPabId(Context(), 3), 2);
  EXPECT_EQ(Context()->Writer.Pab.CurrentDefinition, 2);
}

TEST_F(ParagraphWriterTest, ListsNestByMargin) {
  PabDef plain{.id = 1};
  PabDef outer{.id = 2, .left = 2160, .first = 2160, .flags = kPabBullet};
  PabDef inner{.id = 3, .left = 2880, .first = 2880, .flags = kPabBullet};
  PabDef numbered{.id = 4, .left = 2160, .first = 2160, .flags = kPabNumberedList};
  // The margins drive the nesting: a opens a list at 2160, b at 2880 opens one inside a's item, c
  // at 2160 closes the inner list and a's item, and the plain paragraph ends the list before the
  // numbered one starts.
  Build({plain, outer, inner, numbered}, {{1, "intro"}, {2, "a"}, {3, "b"}, {2, "c"}, {1, "after"}, {4, "n"}});
  std::string out = Render();
  // The inner list opens inside the outer item and closes before the next.
  std::string shape;
  // Reduces the output to its tags: each is cut at the first space or closing bracket, so
  // attributes and text drop out.
  for (std::size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at + 1)) {
    std::size_t end = out.find_first_of(" >", at);
    shape += out.substr(at, end - at) + (out[end] == ' ' ? ">" : ">");
  }
  EXPECT_EQ(shape, "<div></div><ul><li><ul><li></li></ul></li><li></li></ul><div></div><ol><li></li></ol>") << out;
  // The shape has lost the text, so this checks that c is the last item of the first list and that
  // the numbered list comes after the plain block.
  EXPECT_NE(out.find("c</li></ul><div>after</div><ol type=\"1\""), std::string::npos) << out;
}

TEST_F(ParagraphWriterTest, BlocksInlineOrByClass) {
  PabDef plain{.id = 1};
  // Left margin 2880 is 1440 past the common margin, hence 1.00in; a spacing of 2 before the
  // paragraph comes out as 1em.
  PabDef indented{.id = 2, .before = 2, .left = 2880, .first = 2880};
  Build({plain, indented}, {{1, "intro"}, {2, "styled"}, {1, "plain"}});
  std::string out = Render();
  EXPECT_NE(out.find("<div style=\"margin-left: 1.00in; margin-top: 1em;\">styled</div><div>plain</div>"),
            std::string::npos)
      << out;

  // The same item is rendered again. In the class form the declarations leave the block, which
  // names the definition id instead: pabid2.
  Options().MoveStylesInline = false;
  out = Render();
  EXPECT_NE(out.find("<div class=\"pabid2\">styled</div><div>plain</div>"), std::string::npos) << out;

  // Paragraph tags and an alignment.
  Options().MoveStylesInline = true;
  // Paragraph tags spell out zero margins, since browsers give such a tag margins of its own.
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
  // With one definition the first paragraph record is number 2, which leaves no break pending, so
  // "intro" gets no block; the second is number 5 and does.
  Build({plain}, {{1, "intro"}, {1, "two"}});
  EXPECT_EQ(Render(), "intro<div>two</div>");
  // Without empty blocks the paragraph is a line break.
  Options().AllowEmptyDivs = false;
  EXPECT_EQ(Render(), "intro<br />two");
}

TEST_F(ParagraphWriterTest, HiddenParagraphsAreLeftOut) {
  PabDef plain{.id = 1};
  // This flag hides by formula, so the item also needs a hide-formula record naming id 2, given to
  // Build as an extra record.
  PabDef hideIf{.id = 2, .left = 2880, .first = 2880, .flags = kPabHideIf};
  Build({plain, hideIf}, {{1, "intro"}, {2, "secret"}, {1, "shown"}}, {HideFormula(2, nntest::CompileFormula("1"))});
  std::string out = Render();
  EXPECT_EQ(out.find("secret"), std::string::npos) << out;
  // Also shows that the skip ends at the next paragraph and does not swallow the rest of the item.
  EXPECT_NE(out.find("shown"), std::string::npos) << out;

  // A text times a number cannot be evaluated; a failing formula leaves the paragraph visible with
  // its normal style.
  Build({plain, hideIf}, {{1, "intro"}, {2, "secret"}, {1, "shown"}}, {HideFormula(2, nntest::CompileFormula("\"a\" * 2"))});
  out = Render();
  EXPECT_NE(out.find("<div style=\"margin-left: 1.00in;\">secret"), std::string::npos) << out;

  // This flag hides by itself, so no formula record is added.
  PabDef hideRead{.id = 2, .left = 2880, .first = 2880, .flags = kPabHideRead};
  Build({plain, hideRead}, {{1, "intro"}, {2, "secret"}, {1, "shown"}});
  out = Render();
  EXPECT_EQ(out.find("secret"), std::string::npos) << out;
}

// The style map's walk keeps the records the document pre-scan acts on and
// those where a hidden paragraph's skip ends, so that neither walks every
// record. Each item is rendered whole and to a range end among hidden
// records, once with the map's records and once walking, to the same bytes.
TEST_F(ParagraphWriterTest, HiddenSkipsAndThePrescanFromTheMapsRecords) {
  constexpr DWORD kFont = 0x0A000000;
  constexpr DWORD kBig = 0x0E000000;  // 14 points
  const std::string effect = nntest::LeBytes().D(kBig).str();
  // Puts the three shared definitions into a builder and returns it for chaining: 1 is visible, 2
  // and 3 are hidden, and 3 has a margin besides.
  auto start = [](nntest::CdBuilder& b) -> nntest::CdBuilder& {
    return b.PabDef(1, {{"LeftMargin", 2880}, {"FirstLineLeftMargin", 2880}})
        .PabDef(2, {{"Flags", kPabHideRead}})
        .PabDef(3, {{"LeftMargin", 2160}, {"FirstLineLeftMargin", 2160}, {"Flags", kPabHideRead}});
  };
  struct Case {
    const char* name;
    nntest::CdBuilder item;
    std::size_t rangeEnd;  // the range's last record, by index; 0: the list's end
  };
  std::vector<Case> cases;
  {
    nntest::CdBuilder b;
    // The hidden part holds text at 14 points and an effect record with that font, so a difference
    // in how the two ways treat skipped fonts can show in the bytes.
    start(b).PabRef(1).Text(kFont, "one").Paragraph().PabRef(2).Text(kBig, "secret").Opaque(0xFFC3, effect);
    b.Text(kFont, "more secret").Paragraph().TableBegin().TableCell(0, 0).PabRef(1).Text(kFont, "cell");
    b.Paragraph().PabRef(2).Text(kFont, "secret in the cell");
    b.TableCell(0, 1).PabRef(1).Text(kFont, "next cell").TableEnd().Paragraph().PabRef(1).Text(kFont, "after");
    cases.push_back({"text, then a table", b, 0});
    // The builder is copied into each case, so one item serves both a full render and one that
    // stops early.
    cases.push_back({"a range end among hidden records", b, 7});
  }
  {
    nntest::CdBuilder b;
    // No visible paragraph follows the hidden ones, so the skip has to end with the list itself.
    start(b).PabRef(1).Text(kFont, "one").Paragraph().PabRef(2).Text(kFont, "secret").Paragraph().PabRef(3);
    b.Text(kFont, "also secret").Paragraph().PabRef(2).Begin(0x006C).End(0x006C).Text(kFont, "secret too");
    cases.push_back({"hidden paragraphs to the list's end", b, 0});
    cases.push_back({"a range end at a hidden reference", b, 10});
  }
  {
    nntest::CdBuilder b;
    start(b).PabRef(1).Text(kFont, "one").Paragraph().PabRef(2).Text(kFont, "secret").Begin(0xFFFB).End(0xFFFB);
    b.Paragraph().PabRef(1).Text(kFont, "shown");
    b.Begin(0x006C).PabDef(3, {{"Flags", kPabHideRead}}).PabRef(3).Text(kFont, "in layer").End(0x006C);
    cases.push_back({"a wrapped table begin ends the skip, a layer", b, 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rendered[2];
    STATUS status[2] = {};
    for (int walking = 0; walking < 2; ++walking) {
      // Loaded afresh for each pass, so the second does not start from state the first left
      // behind; the settings below follow the load for the same reason.
      LoadBuilt(c.item, kLanguageXhtml);
      Options().CSSBorders = true;
      Context()->Writer.Text.BaseFont = kFont;
      ASSERT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
      PabStyleMap& map = Context()->Writer.Pab;
      // Without kept records both passes would walk the list, and comparing them would prove
      // nothing.
      ASSERT_NE(map.Records, nullptr);
      if (walking) {
        // The map owns these records. Deleting them and clearing the pointer makes the writer walk
        // the list, and keeps the map from holding a freed block.
        delete map.Records;
        map.Records = nullptr;
      }
      RecordNode* last = nullptr;
      for (RecordNode* n = Records()->FirstNode; n != nullptr && c.rangeEnd != 0; n = n->Next) {
        // Number counts from 1 and rangeEnd from 0, so a rangeEnd of 7 picks record number 8. With
        // rangeEnd 0 the loop does not run and last stays null, for the list's end.
        if (n->Number == c.rangeEnd + 1) last = n;
      }
      Context()->Writer.LastRecord = last;
      Context()->Writer.CurrentRecord = Records()->FirstNode;
      status[walking] = PrXMLStr(Context(), 0, 0, kRenderWhole);
      rendered[walking] = Output();
    }
    // The two ways must agree on the status as well; its value is not checked.
    EXPECT_EQ(status[0], status[1]);
    EXPECT_EQ(rendered[0], rendered[1]);
    EXPECT_EQ(rendered[0].find("secret"), std::string::npos) << rendered[0];
  }
}

TEST_F(ParagraphWriterTest, RestoredRulesGiveElementAndClass) {
  struct Case {
    const char* what;
    const char* style;  // name of paragraph 2's named style
    bool restore, inlineForm, pTags;
    const char* expected;  // part of the output
  };
  // The style name splits at the dot into element and class. "p.Intro" gives both; "h1" has no
  // class attribute; ".warn" names no element, so the block's usual tag stands, div or p by the
  // UsePTags option. With restoring off, the name is ignored and the margin is written inline.
  const Case cases[] = {
      {"element and class", "p.Intro", true, true, false, "<div>intro</div><p class=\"Intro\">styled</p><div>plain</div>"},
      {"element alone", "h1", true, true, false, "<div>intro</div><h1>styled</h1><div>plain</div>"},
      {"class alone", ".warn", true, true, false, "<div>intro</div><div class=\"warn\">styled</div><div>plain</div>"},
      {"class alone, class form", ".warn", true, false, false, "<div class=\"warn\">styled</div><div>plain</div>"},
      {"class form, element", "li.x", true, false, false, "<div>intro</div><li class=\"x\">styled</li><div>plain</div>"},
      {"class alone, p tags", ".warn", true, true, true, "<p class=\"warn\">styled</p>"},
      {"class alone, p tags, class form", ".warn", true, false, true, "<p class=\"warn\">styled</p>"},
      {"class escaped", "p.a\"b", true, true, false, "<p class=\"a&quot;b\">styled</p>"},
      {"restoring off", "p.Intro", false, true, false, "<div style=\"margin-left: 1.00in;\">styled</div>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Options().RestoreCSSRefs = c.restore;
    Options().MoveStylesInline = c.inlineForm;
    Options().UsePTags = c.pTags;
    PabDef plain{.id = 1};
    PabDef styled{.id = 2, .left = 2880, .first = 2880};
    Build({plain, styled}, {{1, "intro"}, {2, "styled"}, {1, "plain"}}, {nntest::StyleName(2, c.style)});
    // CollectCssClasses begins at CurrentRecord, and has to run before Render, which writes the
    // tags from what it collected. That must outlive the release of the document tables inside
    // Render.
    Context()->Writer.CurrentRecord = Records()->FirstNode;
    ASSERT_EQ(CollectCssClasses(Context()), NOERROR);
    std::string out = Render();
    EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    // In the class form a paragraph without a restored rule would be given the class pabid2.
    EXPECT_EQ(out.find("pabid2"), std::string::npos) << out;
  }
}

TEST_F(ParagraphWriterTest, RestoredRuleThroughTheRendererKeepsItsFont) {
  // The paragraph's own text font would need a span; the style's font
  // stands for it.
  const DWORD styleFont = 0x0A050000, runFont = 0x0C020000;
  Options().RestoreCSSRefs = true;
  ResetRecords();
  AddRecord(PabDef{.id = 1}.Bytes());
  AddRecord(PabDef{.id = 2, .left = 2880, .first = 2880}.Bytes());
  AddRecord(nntest::StyleName(2, "h1.Title", styleFont));
  for (WORD id : {1, 1, 2}) {
    AddRecord(nntest::Paragraph());
    AddRecord(PabRef(id));
    std::vector<BYTE> run = TextRun(id == 1 ? "plain" : "title");
    // Overwrites the whole font word at bytes 4 to 7, of which TextRun fills just the point size.
    if (id == 2) std::memcpy(run.data() + 4, &runFont, sizeof runFont);
    AddRecord(run);
  }
  AddRecord(nntest::Paragraph());
  RenderWhole();
  EXPECT_NE(Output().find("<h1 class=\"Title\">title</h1>"), std::string::npos) << Output();
  EXPECT_EQ(Output().find("<span"), std::string::npos) << Output();
}

TEST_F(ParagraphWriterTest, StyleRuleOfTheClassFormThroughTheRenderer) {
  // No text runs: the paragraphs after the item's first records are blank.
  Options().MoveStylesInline = false;
  // Built by hand, because Build gives every paragraph a text.
  ResetRecords();
  AddRecord(PabDef{.id = 1, .before = 2, .left = 2880, .first = 2880}.Bytes());
  for (int i = 0; i < 4; ++i) AddRecord(nntest::Paragraph());
  AddRecord(PabRef(1));
  AddRecord(nntest::Paragraph());
  // The rule stands in the style block, which Render does not write, so this test needs the whole
  // renderer.
  RenderWhole();
  EXPECT_NE(Output().find("div.pabid1 {margin-left: 1.00in; margin-top: 1em; }"), std::string::npos) << Output();
  EXPECT_NE(Output().find("<div class=\"pabid1\">"), std::string::npos) << Output();
}

// A text run (CDTEXT, or CDBIDI_TEXT) with a whole font word.
std::vector<BYTE> FontRun(DWORD font, const std::string& text, WORD signature = 0xFF85) {
  // TextRun sets the length and places the text; the signature and the font word, with its default
  // 10 points, are then replaced. Render copies text for 0xFF85 alone, so a run with another
  // signature shows in the tags but not as text.
  std::vector<BYTE> b = TextRun(text);
  nntest::Put16(&b, 0, signature);
  std::memcpy(b.data() + 4, &font, sizeof font);
  return b;
}

std::vector<BYTE> TextEffect(DWORD font) {
  std::vector<BYTE> b(12, 0);
  nntest::Put16(&b, 0, 0xFFC3);
  nntest::Put16(&b, 2, 12);
  std::memcpy(b.data() + 4, &font, sizeof font);
  return b;
}

// The header is one signature byte and one length byte; the flags at offset 2 decide whether the
// colour bytes count, as in the highlighter case, which leaves them 0.
std::vector<BYTE> ColorRecord(WORD flags, BYTE red, BYTE green, BYTE blue) {
  std::vector<BYTE> b(8, 0);
  b[0] = 0xD2;
  b[1] = 8;
  nntest::Put16(&b, 2, flags);
  b[4] = red;
  b[5] = green;
  b[6] = blue;
  return b;
}

// An HTML attributes record (CDIDNAME) with an identifier and a class.
std::vector<BYTE> IdName(const std::string& id, const std::string& cls) {
  const std::size_t texts = id.size() + cls.size();
  // The length field covers the padding, the two text lengths do not: "a" and "intro" make 32
  // bytes, and so do an empty identifier and "intro", with one byte of padding.
  std::vector<BYTE> b(26 + texts + texts % 2, 0);  // padded to even
  nntest::Put16(&b, 0, 0xFF7A);
  nntest::Put16(&b, 2, static_cast<WORD>(b.size()));
  nntest::Put16(&b, 4, static_cast<WORD>(id.size()));
  nntest::Put16(&b, 6, static_cast<WORD>(cls.size()));
  std::copy(id.begin(), id.end(), b.begin() + 26);
  // The class follows the identifier with no separator, so a reader finds it only through the
  // identifier's length.
  std::copy(cls.begin(), cls.end(), b.begin() + 26 + static_cast<std::ptrdiff_t>(id.size()));
  return b;
}

class ParagraphContentTest : public ParagraphWriterTest {
 protected:
  // A plain paragraph, then a paragraph of definition `def` made of the
  // given records, then the end of the item.
  std::string RenderSecond(const PabDef& def, std::initializer_list<std::vector<BYTE>> records) {
    // The definition passed in needs an id other than 1, which the plain one takes. With two
    // definitions ahead of it, the first paragraph record is number 3, so the intro gets a block
    // too.
    ResetRecords();
    AddRecord(PabDef{.id = 1}.Bytes());
    AddRecord(def.Bytes());
    AddRecord(nntest::Paragraph());
    AddRecord(PabRef(1));
    AddRecord(TextRun("intro"));
    AddRecord(nntest::Paragraph());
    AddRecord(PabRef(def.id));
    for (const auto& r : records) AddRecord(r);
    AddRecord(nntest::Paragraph());
    return Render();
  }
  // The start tag that begins with open ("<li", "<div"), after the intro.
  static std::string StartTag(const std::string& out, const char* open) {
    // Searching from the intro skips the first paragraph's own tag. When either text is not found,
    // the result is an empty string.
    std::size_t at = out.find(open, out.find("intro"));
    return at == std::string::npos ? "" : out.substr(at, out.find('>', at) + 1 - at);
  }
};

TEST_F(ParagraphContentTest, ListItemCarriesTheFontOfItsText) {
  const PabDef bullet{.id = 2, .left = 2160, .first = 2160, .flags = kPabBullet};
  constexpr DWORD kBase = 0x0A000000;
  struct Case {
    const char* name;
    std::vector<std::vector<BYTE>> records;
    WORD pointSizes;
    const char* style;  // the item's style after "list-style-type: disc;"
  } cases[] = {
      {"base font", {FontRun(kBase, "x")}, kPointSizeAbsolute, ""},
      {"larger", {FontRun(0x0C000000, "x")}, kPointSizeAbsolute, "font-size: 12pt; "},
      {"percent of points", {FontRun(0x0C000000, "x")}, kPointSizePercent, "font-size: 120%; "},
      {"highlighter", {FontRun(kBase, "x"), ColorRecord(0x8000, 0, 0, 0)}, kPointSizeAbsolute,
       "background: #ffffc2;"},
      {"exact colour", {FontRun(kBase, "x"), ColorRecord(0x0001, 1, 2, 3)}, kPointSizeAbsolute,
       "color: rgb(1,2,3); "},
      {"underline and strike", {FontRun(kBase | 0x0C00, "x")}, kPointSizeAbsolute,
       "text-decoration: underline line-through; "},
      {"text effect gives the font", {TextEffect(0x0E000000), FontRun(kBase, "x")}, kPointSizeAbsolute,
       "font-size: 14pt; "},
      {"right-to-left text", {FontRun(kBase, "x", 0xFFE4)}, kPointSizeAbsolute, "direction: rtl;"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Options().PointSizes = k.pointSizes;
    Context()->Writer.Text.DirectionSet = 0;
    // A value that no case uses as a font, so the check at the end of the loop shows whether
    // writing the item changed it.
    Context()->Writer.Text.LastFont = 0x12345678;
    std::string out;
    // An initializer list has a length fixed in the source, so cases of one and of two records are
    // written out apart.
    if (k.records.size() == 1) out = RenderSecond(bullet, {k.records[0]});
    else out = RenderSecond(bullet, {k.records[0], k.records[1]});
    EXPECT_EQ(StartTag(out, "<li"), std::string("<li type=\"disc\" style=\"list-style-type: disc;") + k.style + "\">")
        << out;
    // The item's style leaves the font of the text to the text.
    EXPECT_EQ(Context()->Writer.Text.LastFont, 0x12345678u);
  }
  // Legacy font elements never go into the item's style; legacy markup
  // gives the item no style at all.
  Options().PointSizes = kPointSizeAbsolute;
  Options().HybridFontTags = true;
  // The same 12 point run gave "font-size: 12pt;" in the loop above.
  EXPECT_EQ(StartTag(RenderSecond(bullet, {FontRun(0x0C000000, "x")}), "<li"),
            "<li type=\"disc\" style=\"list-style-type: disc;\">");
  Options().HybridFontTags = false;
  Options().StandardFontTags = true;
  EXPECT_EQ(StartTag(RenderSecond(bullet, {FontRun(0x0C000000, "x")}), "<li"), "<li type=\"disc\">");
}

TEST_F(ParagraphContentTest, ParagraphClassFromItsHtmlAttributes) {
  const PabDef styled{.id = 2, .left = 2880, .first = 2880};
  // In the class form the fallback is visible as pabid2, which tells a class taken from the
  // attributes from one that was not.
  Options().MoveStylesInline = false;
  const std::vector<BYTE> graphic = nntest::HostRecord(0x99, 8);  // a graphic ends the search
  struct Case {
    const char* name;
    bool check;
    bool usePTags;
    std::vector<BYTE> before;  // a record before the attributes, or none
    std::vector<BYTE> attributes;
    const char* tag;
  } cases[] = {
      {"not asked", false, false, {}, IdName("a", "intro"), "<div class=\"pabid2\">"},
      {"asked", true, false, {}, IdName("a", "intro"), "<div class=\"intro\">"},
      {"paragraph tags", true, true, {}, IdName("", "intro"), "<p class=\"intro\">"},
      {"escaped", true, false, {}, IdName("", "a\"><b"), "<div class=\"a&quot;&gt;&lt;b\">"},
      {"no class", true, false, {}, IdName("a", ""), "<div class=\"pabid2\">"},
      {"after a graphic", true, false, graphic, IdName("a", "intro"), "<div class=\"pabid2\">"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Options().CheckParaIDs = k.check;
    Options().UsePTags = k.usePTags;
    std::string out = k.before.empty() ? RenderSecond(styled, {k.attributes, TextRun("x")})
                                       : RenderSecond(styled, {k.before, k.attributes, TextRun("x")});
    // StartTag stops at the first closing bracket, so a class that was not escaped would cut the
    // tag short and fail here.
    EXPECT_EQ(StartTag(out, k.usePTags ? "<p" : "<div"), k.tag) << out;
  }
  // Lengths that pass the record's end: the style rule stays, and the log
  // names the record.
  Options().CheckParaIDs = true;
  Options().UsePTags = false;
  std::vector<BYTE> bad = IdName("a", "intro");
  // Offset 6 is the class length. The record has 32 bytes, while the class would now run from 27
  // to 527.
  nntest::Put16(&bad, 6, 500);
  EXPECT_EQ(StartTag(RenderSecond(styled, {bad, TextRun("x")}), "<div"), "<div class=\"pabid2\">");
  EXPECT_NE(Log().find("HTML attribute lengths"), std::string::npos) << Log();
}

} // namespace
