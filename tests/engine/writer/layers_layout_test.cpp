// Layers (box records in record order, schemes, empty layers, braces,
// legacy font tags, a missing end, short box records) and layout regions
// (pixel placement, element flags, element text, a missing end), built with
// the CD kit; the corpus's four layers and its layout region, and the HTML
// checker over the corpus pages with rules, anchors, layers and regions.
#include "writer/layers_layout.h"

#include "engine/writer/corpus_render.h"
#include "engine/writer/writer_fixture.h"
#include "support/cd_builder.h"

#include "writer/record_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace nntest {
namespace {

// Builds small record streams in memory, renders them through the writer and compares the markup
// with exact strings. The free helpers pack binary record bodies and append them to a builder. The
// fixture then loads that builder and either renders a whole document, which is how the layer
// tests run, or calls the layout routine directly on record 1. Expected pixel values follow from
// the packed numbers, so changing a helper's byte layout shifts what the tests read. The last two
// tests run on stored pages instead, and skip when the corpus is not there.
constexpr WORD kLayerSig = 0x006C;
constexpr WORD kBoxSize = 0x006A;
constexpr WORD kPositioning = 0x006B;
constexpr WORD kBackground = 0x0072;
constexpr WORD kLayout = 0x00B7;
constexpr WORD kLayoutEnd = 0x00B9;
constexpr WORD kLayoutField = 0x00BA;
constexpr DWORD kFont = 0x0A000001;  // face 1, 10 points: the base font
constexpr BYTE kPixels = 2;

// A length value in host form: flags, pad, the number, the unit, pad.
void Length(LeBytes& b, double value, BYTE unit = kPixels, WORD flags = 0) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  // The explicit size keeps the zero bytes inside the double; 81.0, for instance, is mostly zero
  // bytes, and a plain C string would stop at the first one.
  b.W(flags).Zeros(6).Str(std::string(bytes, sizeof bytes)).B(unit).Zeros(7);
}

// Body of 118 bytes: scheme, pad byte, stacking order, four lengths and 16 trailing bytes. The
// third and fourth lengths are zero with unit 0, and the expected styles show nothing for them,
// just top, left and z-index.
CdBuilder& Positioning(CdBuilder& b, BYTE scheme, DWORD order, double top, double left) {
  LeBytes body;
  body.B(scheme).B(0).D(order);
  Length(body, top);
  Length(body, left);
  Length(body, 0, 0);
  Length(body, 0, 0);
  body.Zeros(16);
  return b.Opaque(kPositioning, body.str());
}

// Body of 166 bytes: 6 leading bytes, six lengths and 16 trailing bytes. Width and height come
// first; the four lengths after them carry zero with unit 0 and add no declaration to the expected
// styles.
CdBuilder& BoxSize(CdBuilder& b, double width, double height) {
  LeBytes body;
  body.Zeros(6);
  Length(body, width);
  Length(body, height);
  for (int i = 0; i < 4; ++i) Length(body, 0, 0);
  body.Zeros(16);
  return b.Opaque(kBoxSize, body.str());
}

// BEGIN, the layer record and an id attribute.
CdBuilder& LayerStart(CdBuilder& b, const std::string& id) {
  b.Begin(kLayerSig).Opaque(kLayerSig, std::string(18, '\0'));
  if (!id.empty()) b.Add(0xFF7A, {{"IdLength", id.size()}}, id);
  return b;
}

// Takes its numbers in units of which fifteen make a pixel: a width of 10681 comes out as 712px
// and a height of 4501 as 300px, fractions dropped.
CdBuilder& Region(CdBuilder& b, WORD left, WORD width, WORD height) {
  LeBytes body;
  body.W(left).W(width).W(height).Zeros(20);
  return b.Opaque(kLayout, body.str());
}

// Packs a 42-byte element body in the same units as Region. The three colour bytes 0x10, 0x20,
// 0x30 are present in each element, but they show as rgb(16,32,48) just where colorFlags is 1.
CdBuilder& Element(CdBuilder& b, WORD left, WORD top, WORD width, WORD height, DWORD flags,
                   WORD colorFlags = 0) {
  LeBytes body;
  body.Zeros(2).W(left).W(top).W(width).W(height).D(kFont).W(0).W(colorFlags).B(0x10).B(0x20).B(0x30).B(0);
  body.D(flags).Zeros(16);
  return b.Opaque(kLayoutField, body.str());
}

class LayersLayoutTest : public WriterTest {
 protected:
  // The body of the records rendered as a whole XHTML document.
  std::string Render(const CdBuilder& b) {
    LoadBuilt(b, kLanguageXhtml);
    // Text in the tests uses this same font, so it comes out bare, without a span around it, and
    // the expected strings stay short.
    Context()->Writer.Text.BaseFont = kFont;
    EXPECT_EQ(PrXMLStr(Context(), 0, 0, kRenderWhole), NOERROR);
    const std::string out = Output();
    const std::size_t body = out.find("<body>");
    // Skips the six characters of the body tag. Without that tag the full output is returned, so a
    // failed comparison shows what was written.
    return body == std::string::npos ? out : out.substr(body + 6);
  }
  // The layout region at the first record written alone; the record after
  // its end must become current.
  std::string Layout(const CdBuilder& b, std::size_t after) {
    LoadBuilt(b, kLanguageXhtml);
    Context()->Writer.Text.BaseFont = kFont;
    // The layout routine is entered directly here, so the last font is set by hand as well as the
    // base font; both equal the font of the test text.
    Context()->Writer.Text.LastFont = kFont;
    EXPECT_EQ(ProcessXMLLayout(Context(), 1), NOERROR);
    const RecordNode* at = Context()->Writer.CurrentRecord;
    // Zero stands for no current record, which is what a test passes when the region's end is the
    // last record or is missing.
    EXPECT_EQ(at != nullptr ? at->Number : 0, after);
    return Output();
  }
};

// The box records sit between the layer record and the first paragraph, and their values are
// gathered into one style attribute on the div. Text after the end record must land outside that
// div.
TEST_F(LayersLayoutTest, LayerIsAPositionedDivAroundItsContent) {
  CdBuilder b;
  LayerStart(b, "Layer_1");
  Positioning(b, 1, 3, 81, 95);
  BoxSize(b, 295, 161);
  b.Add(kBackground, {{"Flags", 1}, {"Red", 1}, {"Green", 2}, {"Blue", 3}});
  b.Paragraph().PabRef(1).Text(kFont, "inside").End(kLayerSig).Text(kFont, "after");
  EXPECT_EQ(Render(b),
            "<div id=\"Layer_1\" style=\"position: absolute; top: 81px; left: 95px; z-index: 3; "
            "width: 295px; height: 161px; background-color: rgb(1,2,3); \"><div>inside</div></div>after</body></html>");
}

TEST_F(LayersLayoutTest, LayerSchemesBracesAndBackgroundBit) {
  struct Case {
    BYTE scheme;
    bool braces;
    WORD backgroundFlags;
    // The schemes 0, 2 and 3 give static, relative and fixed, and 1 gives absolute in the other
    // tests. The unknown value 9 falls back to absolute. Rows with background flags of 0 still
    // carry the colour 9,9,9, which must then stay out of the style.
    const char* start;
  } cases[] = {
      {0, false, 1, "<div style=\"position: static; top: 1px; left: 2px; z-index: 7; background-color: rgb(9,9,9); \">"},
      {2, false, 0, "<div style=\"position: relative; top: 1px; left: 2px; z-index: 7; \">"},
      {3, true, 0, "<div style=\"{position: fixed; top: 1px; left: 2px; z-index: 7; }\">"},
      {9, false, 0, "<div style=\"position: absolute; top: 1px; left: 2px; z-index: 7; \">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    // Both options are assigned for each row, since the fixture's context is shared by the loop;
    // otherwise the braces of the third row would leak into the fourth.
    Context()->Options.BraceOpen = c.braces ? "{" : "";
    Context()->Options.BraceClose = c.braces ? "}" : "";
    CdBuilder b;
    LayerStart(b, "");
    Positioning(b, c.scheme, 7, 1, 2);
    b.Add(kBackground, {{"Flags", c.backgroundFlags}, {"Red", 9}, {"Green", 9}, {"Blue", 9}});
    b.Paragraph().Text(kFont, "x").End(kLayerSig);
    // A paragraph record without a paragraph reference gives a line break before the text, where
    // the earlier test, with a reference, gets an inner div.
    EXPECT_EQ(Render(b), std::string(c.start) + "<br />x</div></body></html>");
  }
}

TEST_F(LayersLayoutTest, EmptyLayerWritesItsDivAndGoesOnAfterItsEnd) {
  CdBuilder b;
  LayerStart(b, "L");
  BoxSize(b, 10, 20);
  // The layer holds records but no text, so its div must close at once with no inner markup.
  // Rendering then resumes behind the end record, as the trailing text proves.
  b.Paragraph().PabRef(1).Add(0x00D2, {{"Flags", 1}}).End(kLayerSig).Text(kFont, "after");
  EXPECT_EQ(Render(b), "<div id=\"L\" style=\"width: 10px; height: 20px; \"></div>after</body></html>");
  // The depth must be back at zero, or later records would still count as being inside a layer.
  EXPECT_EQ(Context()->Writer.Frame.LayerDepth, 0);
  // A layer whose end follows its box records is empty too.
  CdBuilder bare;
  LayerStart(bare, "");
  BoxSize(bare, 10, 20);
  bare.End(kLayerSig).Text(kFont, "after");
  EXPECT_EQ(Render(bare), "<div style=\"width: 10px; height: 20px; \"></div>after</body></html>");
}

TEST_F(LayersLayoutTest, LegacyFontTagsRenderTheLayerAsAGroup) {
  Context()->Options.StandardFontTags = true;
  CdBuilder b;
  LayerStart(b, "L");
  Positioning(b, 1, 3, 81, 95);
  b.Paragraph().Text(kFont, "inside").End(kLayerSig);
  const std::string out = Render(b);
  // With legacy font tags on, no positioning may appear at all, while the content must survive.
  // The test searches for fragments because the surrounding markup is not its concern.
  EXPECT_EQ(out.find("position"), std::string::npos) << out;
  EXPECT_NE(out.find("inside"), std::string::npos) << out;
}

TEST_F(LayersLayoutTest, DamagedLayersRenderWhatIsSound) {
  // No end record: the content renders to the range's end inside the div.
  CdBuilder open;
  LayerStart(open, "");
  Positioning(open, 2, 1, 1, 2);
  open.Paragraph().Text(kFont, "rest");
  // The div is still closed before the body ends, so the markup stays balanced although no end
  // record asked for it.
  EXPECT_EQ(Render(open), "<div style=\"position: relative; top: 1px; left: 2px; z-index: 1; \"><br />rest</div></body></html>");
  // Box records too short for their values are not read.
  CdBuilder shortBoxes;
  LayerStart(shortBoxes, "");
  // The bodies hold 20 and 30 bytes where full ones have 118 and 166. They are filled with ones
  // rather than zeros, so a reader that took the values anyway would put visible declarations into
  // the style.
  shortBoxes.Opaque(kPositioning, std::string(20, '\x01')).Opaque(kBoxSize, std::string(30, '\x01'));
  // A background record of four bytes in all: signature, length 4 and a flags word of 1. It
  // announces a colour whose bytes are absent, so no background may be written. The count of 4
  // keeps the final zero byte.
  shortBoxes.Raw(std::string("\x72\x04\x01\x00", 4));
  shortBoxes.Paragraph().Text(kFont, "x").End(kLayerSig);
  EXPECT_EQ(Render(shortBoxes), "<div style=\"\"><br />x</div></body></html>");
}

TEST_F(LayersLayoutTest, RegionAndElementsArePlacedInPixels) {
  struct Case {
    WORD regionLeft, elementLeft;
    const char* region;
    const char* element;
  } cases[] = {
      {720, 720, "position:relative;top:0px;left:0px;z-index:1; ", "position:absolute;top:48px;left:0px;z-index:2; "},
      {2880, 2880, "position:relative;top:0px;left:96px;z-index:1; ",
       "position:absolute;top:48px;left:96px;z-index:2; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.regionLeft);
    CdBuilder b;
    Region(b, c.regionLeft, 10681, 4501);
    Element(b, c.elementLeft, 720, 1440, 720, 0);
    b.Opaque(kLayoutEnd, std::string(16, '\0')).Paragraph();
    // The records are region 1, element 2, end 3 and paragraph 4, so the paragraph must be current
    // afterwards.
    EXPECT_EQ(Layout(b, 4), std::string("<div style=\"") + c.region + "width:712px;height:300px; \"><div style=\"" +
                                 c.element + "width:96px;height:48px; \"></div></div>");
  }
}

TEST_F(LayersLayoutTest, ElementFlagsColourAndText) {
  struct Case {
    DWORD flags;
    WORD colorFlags;
    const char* tail;  // after the size
  } cases[] = {
      {0x20000001, 0, "text-align:center; border:1px solid black;"},
      {0x30000001, 0, "text-align:center; "},
      {0x40000000, 1, "background-color:rgb(16,32,48); text-align:right; "},
      {0x81000000, 0, "vertical-align:middle; direction: ltr;"},
      {0x02000000, 0, "direction: rtl;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    CdBuilder b;
    Region(b, 0, 1500, 1500);
    Element(b, 0, 0, 1500, 300, c.flags, c.colorFlags);
    b.Text(kFont, "one").Text(kFont, "two");
    // No record closes an element, so the start of the next one has to. The two texts before it
    // therefore share the first box, and the third goes into a box at 300 / 15 = 20px.
    Element(b, 0, 300, 1500, 300, 0);
    b.Text(kFont, "three").Opaque(kLayoutEnd, std::string(16, '\0'));
    const std::string element = "position:absolute;top:0px;left:0px;z-index:2; width:100px;height:20px; ";
    EXPECT_EQ(Layout(b, 0), "<div style=\"position:relative;top:0px;left:0px;z-index:1; width:100px;height:100px; \">"
                            "<div style=\"" + element + c.tail + "\">onetwo</div>"
                            "<div style=\"position:absolute;top:20px;left:0px;z-index:2; width:100px;height:20px; \">"
                            "three</div></div>");
  }
}

TEST_F(LayersLayoutTest, TextAndPictureElementsRenderTheirContentInTheirBox) {
  // A text element (184) and a button element (194): everything up to the
  // next element renders inside the element's box.
  CdBuilder b;
  Region(b, 0, 1500, 1500);
  Element(b, 0, 0, 1500, 300, 0);
  b.Text(kFont, "label").Paragraph().Text(kFont, "more");
  // The body matches the 42 bytes that Element packs, with the fields after the font all zero, so
  // this element has no flags and no colour.
  b.Opaque(0x00C2, LeBytes().Zeros(2).W(0).W(300).W(1500).W(300).D(kFont).Zeros(28).str());
  b.Text(kFont, "button text").Opaque(kLayoutEnd, std::string(16, '\0')).Text(kFont, "after");
  // The first element as a text element.
  std::string host = b.Record(1, CdForm::kHost);
  LoadBuilt(b, kLanguageXhtml);
  Context()->Writer.Text.BaseFont = kFont;
  Context()->Writer.Text.LastFont = kFont;
  RecordNode* first = Context()->Writer.CurrentRecord->Next;
  // Both the parsed signature and its low byte in the raw data are changed, so the node agrees
  // with itself whichever of the two is read. The rest of the body stays as Element packed it.
  first->Signature = 0x00B8;
  first->Data[0] = 0xB8;
  ASSERT_EQ(ProcessXMLLayout(Context(), 1), NOERROR);
  EXPECT_EQ(Output(),
            "<div style=\"position:relative;top:0px;left:0px;z-index:1; width:100px;height:100px; \">"
            "<div style=\"position:absolute;top:0px;left:0px;z-index:2; width:100px;height:20px; \">label<br />more</div>"
            "<div style=\"position:absolute;top:20px;left:0px;z-index:2; width:100px;height:20px; \">button text</div>"
            "</div>");
  ASSERT_NE(Context()->Writer.CurrentRecord, nullptr);
  // The end is record 8, so the text after it, record 9, is current and has not been written into
  // the region.
  EXPECT_EQ(Context()->Writer.CurrentRecord->Number, 9u);
}

TEST_F(LayersLayoutTest, RegionWithoutEndClosesAtTheRangeEnd) {
  CdBuilder b;
  Region(b, 0, 150, 150);
  Element(b, 0, 0, 150, 150, 0);
  b.Text(kFont, "x");
  // Both the element's div and the region's div are closed when the records run out, and no record
  // is current then. The size is 150 / 15 = 10px.
  EXPECT_EQ(Layout(b, 0), "<div style=\"position:relative;top:0px;left:0px;z-index:1; width:10px;height:10px; \">"
                          "<div style=\"position:absolute;top:0px;left:0px;z-index:2; width:10px;height:10px; \">x"
                          "</div></div>");
  // A region record too short for its size: zero size, and on.
  CdBuilder shortRegion;
  // Length 4 leaves just two bytes after the record header, too few for left, width and height.
  // The end record is still found, so the paragraph, record 3, becomes current.
  shortRegion.Raw(std::string("\xB7\x04\x00\x00", 4)).Opaque(kLayoutEnd, std::string(16, '\0')).Paragraph();
  EXPECT_EQ(Layout(shortRegion, 3),
            "<div style=\"position:relative;top:0px;left:0px;z-index:1; width:0px;height:0px; \"></div>");
}

class LayersLayoutCorpusTest : public CorpusRenderTest {};

TEST_F(LayersLayoutCorpusTest, StoredLayersAndRegionRender) {
  std::vector<BodyItem> items = CorpusBodyItems();
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  const BodyItem* layers = FindBodyItem(items, "jnx-144-Body-1");
  const BodyItem* region = FindBodyItem(items, "jnx-037-Body-1");
  ASSERT_NE(layers, nullptr);
  ASSERT_NE(region, nullptr);

  const std::string html = Render(*layers, "XHTML");
  struct Layer {
    const char* id;
    const char* box;
  } expected[] = {
      {"Layer_1", "top: 81px; left: 95px; z-index: 1; width: 295px; height: 161px; "},
      {"Layer_2", "top: 81px; left: 403px; z-index: 2; width: 295px; height: 161px; "},
      {"Layer_3", "top: 81px; left: 711px; z-index: 3; width: 308px; height: 161px; "},
      {"Layer", "z-index: 6; "},
  };
  for (const Layer& l : expected) {
    SCOPED_TRACE(l.id);
    // The closing quote after the id matters: without it, the search for "Layer" would also match
    // "Layer_1" and check the wrong div.
    const std::size_t at = html.find(std::string("<div id=\"") + l.id + "\" style=\"position: absolute; ");
    ASSERT_NE(at, std::string::npos) << html.substr(0, 4000);
    // Looking at 200 characters from the div's start ties the box to this layer, so the same
    // values further down the page cannot satisfy the check.
    EXPECT_NE(html.substr(at, 200).find(l.box), std::string::npos) << html.substr(at, 200);
  }

  // The element: its box, its font as declarations, its white background.
  const std::string layout = Render(*region, "XHTML");
  EXPECT_NE(layout.find("<div style=\"position:relative;top:0px;left:0px;z-index:1; width:712px;height:300px; \">"),
            std::string::npos) << layout.substr(0, 4000);
  const std::size_t at =
      layout.find("<div style=\"position:absolute;top:62px;left:420px;z-index:2; width:128px;height:24px;  font-size: 10pt; ");
  ASSERT_NE(at, std::string::npos) << layout.substr(0, 4000);
  EXPECT_NE(layout.substr(at, 300).find(" background-color:rgb(255,255,255); \"></div>"), std::string::npos)
      << layout.substr(at, 300);
  // The region's text element and pictures are kept.
  EXPECT_NE(layout.find("text-align:center; vertical-align:middle; \"><div><span style=\"font-size: 10pt; font-family: "
                        "sans-serif; \">I am layout text</span></div></div>"),
            std::string::npos) << layout.substr(0, 4000);
  EXPECT_NE(layout.find("border:1px solid black;\"><div><img "), std::string::npos) << layout.substr(0, 4000);
  ExpectValidXhtml(*layers);
  ExpectValidXhtml(*region);
}

// Every Body item with rules, anchors, layers or layout regions, rendered as
// HTML: the HTML checker reports no error beyond what the stored records
// call for (the HTML 4.01 attributes rules carry are only warnings to it).
// A last page with a stray end tag shows that the checker read the pages.
TEST_F(LayersLayoutCorpusTest, HtmlPagesPassTheHtmlChecker) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0xFFC9 ", "0xFFCB ", "0x006C ", "0x00B7 "});
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  ASSERT_NE(FindBodyItem(items, "jnx-144-Body-1"), nullptr);
  ASSERT_NE(FindBodyItem(items, "jnx-037-Body-1"), nullptr);
  std::vector<std::string> pages;
  for (const BodyItem& body : items) pages.push_back(HtmlPage(Render(body, "HTML")));
  // Appended last, so its page index equals items.size(), while the pages before it share their
  // index with items. The loop below depends on that order.
  pages.push_back(HtmlPage("<div></span></div>"));
  std::vector<CheckerMessage> messages;
  if (!CheckHtmlPages(pages, &messages)) GTEST_SKIP() << "the HTML checker (vnu) or java is not installed";
  bool control = false;
  for (const CheckerMessage& m : messages) {
    if (m.page == items.size()) {
      control = control || m.text.find("Stray end tag") != std::string::npos;
      continue;
    }
    // Pop-ups are acronym elements, which HTML5 no longer has.
    const bool acronym = m.text.find("\xE2\x80\x9C" "acronym\xE2\x80\x9D element is obsolete") != std::string::npos;
    EXPECT_TRUE(acronym || AllowedHtmlError(m.text))
        << (m.page < items.size() ? items[m.page].name : "?") << ": " << m.text;
  }
  // Without this, a checker that ran but reported nothing would look the same as a set of pages
  // with no errors.
  EXPECT_TRUE(control);
}

}  // namespace
}  // namespace nntest
