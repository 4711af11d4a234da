// Section bars: styled bars of both paths (title box by style, colour
// record and data flags, container reuse, content div), plain sections
// (rules with titles, expand and collapse blocks, the caller's tags), the
// closing at the hotspot's end, nesting, and damaged bars.
#include "writer/section_bars.h"

#include "engine/writer/writer_fixture.h"
#include "engine/writer/page_checks.h"
#include "support/cd_builder.h"
#include "support/page_harness.h"
#include "support/run_program.h"

#include "writer/open_tags.h"
#include "writer/record_renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace nntest {
namespace {

// The high byte tells how a record stores its length. With 0xFF a length word follows the
// signature: the raw bar AC FF 08 00 in DamagedBarsAndDeepNesting is eight bytes long, header
// included. With 0x00 the length takes the place of the high byte: 62 0E starts a record of 14
// bytes.
constexpr WORD kBarSig = 0xFFAC;
constexpr WORD kV4Begin = 0xFFAD;
constexpr WORD kV4End = 0x00AE;
// The bar's CSS class ends in this value written in decimal, so the expected strings depend on it:
// 0x0A000001 is 167772161 and kBlueFont, 0x0A040001, is 168034305. Changing a font here means
// changing those class names too.
constexpr DWORD kFont = 0x0A000001;        // face 1, 10 points, colour 0
constexpr DWORD kBlueFont = 0x0A040001;    // colour index 4
// Flag bit of a bar which says that an extra word stands between the font and the title, moving
// the title from byte 8 of the body to byte 10.
constexpr DWORD kColorWord = 0x04000000;

// The style sits in the top four bits of the bar's flags, so Style(1) is 0x10000000 and the other
// flag bits can be or-ed in below it. Styles 7 to 10 are not asked for this way in these tests;
// they come from DataFlags.
DWORD Style(unsigned s) { return static_cast<DWORD>(s) << 28; }

// Appends one bar record: flags, font, the optional colour word, then the title with its
// terminating zero. The title goes in as raw bytes, so markup characters in it test the writer's
// escaping.
CdBuilder& Bar(CdBuilder& b, DWORD flags, const std::string& title, DWORD font = kFont) {
  LeBytes body;
  body.D(flags).D(font);
  if ((flags & kColorWord) != 0) body.W(0);
  body.Str(title).B(0);
  return b.Opaque(kBarSig, body.str());
}

// Data flags as stored items hold them: a count of flag words, the element
// kind, a reserved double word, the flag words.
CdBuilder& DataFlags(CdBuilder& b, DWORD value, WORD type = 128, WORD count = 1) {
  // The body is 2 + 2 + 4 + 4 = 12 bytes and the record 14 with its signature and length. One flag
  // word is written whatever count says. Against a style 1 bar, values 0, 1, 2 and 3 select styles
  // 7, 8, 9 and 10, provided that type is 128.
  LeBytes body;
  body.W(count).W(type).Zeros(4).D(value);
  return b.Opaque(0x0062, body.str());
}

// With flags 1 the colour also enters the title's class name, as in sctnh-123456167772161. With
// flags 0 the class keeps 000000, while the triangle and the borders still take the colour;
// ColourRecordAndFontColour covers both.
CdBuilder& Color(CdBuilder& b, BYTE r, BYTE g, BYTE bl, WORD flags = 1) {
  return b.Add(0x00D2, {{"Flags", flags}, {"Red", r}, {"Green", g}, {"Blue", bl}});
}

// A section hotspot with its bar (and what follows the bar) and a body.
CdBuilder& Section(CdBuilder& b, DWORD flags, const std::string& title, const std::string& body) {
  // The begin signature has to pair with the end signature written below. The section's flags,
  // such as the style, the hidden title or the expanded state, travel in the bar and not in the
  // hotspot record.
  b.HotspotBegin(13, 0, "", kV4Begin);
  Bar(b, flags, title);
  return b.Paragraph().Text(kFont, body).HotspotEnd(kV4End);
}

// Turns styled sections on for every test; those that need plain sections switch the option off
// again themselves. Tests that must change the context between loading and rendering, or that want
// the markup without the page frame, call LoadBuilt and PrXMLStr directly instead of Render.
class SectionBarsTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    Context()->Options.PlenthornSections = true;
  }
  // Renders the records as a whole page and returns what follows the body tag, so results still
  // end in </body></html>. Without a body tag the output comes back uncut. The full text stays
  // available through Output(), which failure messages print.
  std::string Render(const CdBuilder& b, WORD language = kLanguageXhtml) {
    LoadBuilt(b, language);
    // Text in the base font gets no font span, which is why the expected strings show plain words
    // such as "before" and "body". Text in another font or colour would bring a span with it.
    Context()->Writer.Text.BaseFont = kFont;
    // This has to be EXPECT and not ASSERT, since GoogleTest's fatal assertions return without a
    // value and so do not compile in a function that returns a string.
    EXPECT_EQ(PrXMLStr(Context(), 0, 0, kRenderWhole), NOERROR);
    const std::string out = Output();
    const std::size_t body = out.find("<body>");
    return body == std::string::npos ? out : out.substr(body + 6);
  }
};

// The body's container and content div of style 1 without a colour record.
const char kStyle1Content[] =
    "<div class='sctnc1' id='sctn1c' style=\"border-style:dashed none dashed none; border-color:%s; "
    "padding:1px 0 1px 0; border-width:1px 0 1px 0;margin-bottom:8px;\" >";

// Puts value into a format that must hold exactly one %s. A result longer than 511 characters
// would be cut off by snprintf, so a much longer template needs a larger buffer.
std::string Fill(const char* format, const std::string& value) {
  char text[512];
  std::snprintf(text, sizeof text, format, value.c_str());
  return text;
}

TEST_F(SectionBarsTest, StyledSectionWrapsItsBodyInBothPaths) {
  // The hotspot walk meets the bar (hex colours), or the renderer meets it
  // inside its group (rgb colours); the hotspot's end closes both divs.
  struct Case {
    // True wraps the bar in begin and end records of its own signature, which sends it to the
    // renderer instead of the hotspot walk.
    bool group;
    const char* color;
  } cases[] = {{false, "#000000"}, {true, "rgb(0,0,0)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    CdBuilder b;
    b.Text(kFont, "before").HotspotBegin(13, 0, "", kV4Begin);
    if (c.group) b.Begin(kBarSig);
    Bar(b, Style(1), "A <b>");
    if (c.group) b.End(kBarSig);
    b.Paragraph().Text(kFont, "body").HotspotEnd(kV4End).Text(kFont, "after");
    const std::string k = c.color;
    // The title's div is closed right after the title, so two divs remain open around the body:
    // the content div and the container. The hotspot's end closes them in that order, before
    // "after" is written. Both rows expect number 1, so numbering starts again with each render.
    EXPECT_EQ(Render(b), "before<div class='RTSection1' id='sctn1'><div id='sctn1h' class='sctnh-000000167772161'>"
                         "<font color=\"" + k + "\">&#x25BC;</font>A &lt;b&gt;</div>" +
                             Fill(kStyle1Content, k) + "<br />body</div></div>after</body></html>");
    // This test does not turn on MimeRendering. With it on, a styled bar is expected to leave this
    // flag at 0, as MessagesReferToTheTwistyPart checks.
    EXPECT_EQ(Context()->Render.LinkIconExtra, 1u);
    // The entry's index is the nesting level of the section hotspot, here 1. It must be empty once
    // the section has ended, or a later end could close the same containers again.
    EXPECT_EQ(Context()->Writer.Frame.OpenSections[1], nullptr);
  }
}

// Checks where the bar's colour comes from. A colour record gives #123456 in both paths. Without
// one the font's colour is used, and the paths spell it differently: colour index 4 becomes
// #0000ff in the hotspot walk and rgb(0,0,255) in the renderer, while the span around the title
// has the rgb form in both.
TEST_F(SectionBarsTest, ColourRecordAndFontColour) {
  struct Case {
    bool group;
    bool colorRecord;
    WORD colorFlags;
    const char* head;
    const char* color;
  } cases[] = {
      {false, true, 1, "<div id='sctn1h' class='sctnh-123456167772161' >", "#123456"},
      {true, true, 1, "<div id='sctn1h' class='sctnh-123456167772161' >", "#123456"},
      {false, true, 0, "<div id='sctn1h' class='sctnh-000000167772161'>", "#123456"},
      // The bar font's colour opens a span around the triangle and title.
      {false, false, 0, "<div id='sctn1h' class='sctnh-000000168034305'><span style=\"color: rgb(0,0,255); \">",
       "#0000ff"},
      {true, false, 0, "<div id='sctn1h' class='sctnh-000000168034305'><span style=\"color: rgb(0,0,255); \">",
       "rgb(0,0,255)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.color) + (c.group ? " renderer" : " hotspot"));
    CdBuilder b;
    b.HotspotBegin(13, 0, "", kV4Begin);
    if (c.group) b.Begin(kBarSig);
    // The blue font is used just where no colour record follows, so a row shows one source of
    // colour at a time.
    Bar(b, Style(1), "T", c.colorRecord ? kFont : kBlueFont);
    if (c.colorRecord) Color(b, 0x12, 0x34, 0x56, c.colorFlags);
    if (c.group) b.End(kBarSig);
    b.Paragraph().Text(kFont, "body").HotspotEnd(kV4End);
    const std::string out = Render(b);
    // The span opened for the font's colour lies inside the title's div and must be closed before
    // it.
    const std::string close = c.colorRecord ? "</div>" : "</span></div>";
    EXPECT_NE(out.find(std::string(c.head) + "<font color=\"" + c.color + "\">&#x25BC;</font>T" + close),
              std::string::npos) << out;
    // The content div's border takes the same colour as the triangle. The search has no space
    // after the colon, which fits style 1; several other styles write a space there.
    EXPECT_NE(out.find(std::string("border-color:") + c.color + ";"), std::string::npos) << out;
  }
}

// The title box and content div of each style, in the hotspot walk's
// markup; style 7 to 10 come from the data flags.
TEST_F(SectionBarsTest, TitleBoxByStyle) {
  const std::string k = "#123456";
  const std::string tri = "<font color=\"#123456\">&#x25BC;</font>T</div>";
  struct Case {
    // The style the page should show. For rows with data flags it differs from the one stored in
    // the bar.
    unsigned style;
    int data;  // data flags value, -1 none
    bool rtl;
    const char* box;  // after the class attribute
    const char* content;  // the content div's style
  } cases[] = {
      {0, -1, false, " style=\"border-style:solid; border-color: #123456; padding:1px 2px 2px 1px; border-width:1px 2px 2px 1px;\">",
       "border-style:none none solid none; border-color: #123456; padding:0px 0 2px 0; border-width:0px 0 2px 0;margin-bottom:8px;"},
      {2, -1, false, ">", "border-style:solid none solid none; border-color:#123456; padding:1px 0 1px 0; border-width:1px 0 1px 0;margin-bottom:8px;"},
      {3, -1, false, ">", "border-style:solid none solid none; border-color: #123456; padding:1px 0 1px 0; border-width:2px 0 2px 0;margin-bottom:8px;"},
      {4, -1, false, ">", "border-style:solid none solid none; border-color: #123456; padding:1px 0 1px 0; border-width:3px 0 3px 0;margin-bottom:8px;"},
      {5, -1, false, ">", "border-style:double none double none; border-color:#123456; padding:1px 0 1px 0; border-width:3px 0 3px 0;margin-bottom:8px;"},
      {6, -1, false, " style=\"background-color:#123456;\">",
       "border-style:dashed none dashed none; border-color: #123456; margin: 1px 0 0px 0; padding:1px 0 1px 0; border-width:1px 0 1px 0;"},
      {7, 0, false, " style=\"background:linear-gradient(to right, #123456, #ffffff); background-color:#123456;\">",
       "border-style:dashed none dashed none; border-color: #123456; margin: 1px 0 0px 0; padding:1px 0 1px 0; border-width:1px 0 1px 0;"},
      {7, 0, true, " style=\"background:linear-gradient(to left, #123456, #ffffff); background-color:#123456;\">",
       "border-style:dashed none dashed none; border-color: #123456; margin: 1px 0 0px 0; padding:1px 0 1px 0; border-width:1px 0 1px 0;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.style) + (c.rtl ? " rtl" : ""));
    CdBuilder b;
    b.HotspotBegin(13, 0, "", kV4Begin);
    // Rows with data flags store style 1 in the bar and leave the rest to the record: value 0
    // turns it into style 7. The other rows put their style straight into the bar's flags.
    Bar(b, Style(c.data >= 0 ? 1 : c.style), "T");
    Color(b, 0x12, 0x34, 0x56);
    if (c.data >= 0) DataFlags(b, static_cast<DWORD>(c.data));
    b.Paragraph().Text(kFont, "body").HotspotEnd(kV4End);
    LoadBuilt(b, kLanguageXhtml);
    Context()->Writer.Text.BaseFont = kFont;
    // Direction is set after loading and before rendering, which Render has no room for. It turns
    // the gradient of style 7 from "to right" into "to left".
    Context()->Writer.Paragraph.RightToLeft = c.rtl ? 1 : 0;
    // With 1 as the third argument the output has no page frame, so the whole of Output() can be
    // compared, from the container to its last closing div.
    ASSERT_EQ(PrXMLStr(Context(), 0, 1, kRenderWhole), NOERROR);
    const std::string style = std::to_string(c.style);
    EXPECT_EQ(Output(), "<div class='RTSection" + style + "' id='sctn1'><div id='sctn1h' class='sctnh-123456167772161' " +
                            c.box + tri + "<div class='sctnc" + style + "' id='sctn1c' style=\"" + c.content +
                            "\" ><br />body</div></div>");
  }
}

// The gradient of style 7 normally fades from the bar's colour to white, as in TitleBoxByStyle.
// For a white bar that would show nothing, so the far end has to be black. Both paths are checked
// because their markup differs: a div with a two-stop gradient, and a table cell with three stops.
TEST_F(SectionBarsTest, WhiteStyleSevenShadesToBlack) {
  CdBuilder b;
  b.HotspotBegin(13, 0, "", kV4Begin);
  Bar(b, Style(1), "T");
  Color(b, 0xFF, 0xFF, 0xFF);
  DataFlags(b, 0);
  b.HotspotEnd(kV4End);
  EXPECT_NE(Render(b).find("linear-gradient(to right, #ffffff, #000000); background-color:#ffffff;"), std::string::npos);
  // The renderer's style 7 is a shaded table.
  CdBuilder r;
  r.HotspotBegin(13, 0, "", kV4Begin).Begin(kBarSig);
  Bar(r, Style(1), "T");
  Color(r, 0xFF, 0xFF, 0xFF);
  DataFlags(r, 0);
  r.End(kBarSig).HotspotEnd(kV4End);
  EXPECT_NE(Render(r).find("><table class='RTSection7' width='95%' cellspacing='0' cellpadding='0' border='0'>"
                           "<tr valign='top'><td bgcolor='#ffffff' style=\"background:linear-gradient(#ffffff, "
                           "#ffffff, #000000); background-color:#ffffff;\">&#x25BC;T</td></tr></table></div>"
                           "<div class='sctnc7' id='sctn1c' style=\"border-style:none none solid none;"
                           "border-color:#ffffff; margin:1px 50px 0px 0px;"),
            std::string::npos)
      << Output();
}

// Data flags count only if the kind is 128, there is at least one flag word, and the record is
// long enough for the words it announces. Otherwise the record is ignored without an error and the
// bar keeps its own style 1.
TEST_F(SectionBarsTest, DataFlagsAsStoredItemsHoldThem) {
  // The records after a style 1 bar; the style the page shows.
  struct Case {
    const char* what;
    // The length is passed explicitly because the bytes contain zeros, at which a plain C string
    // would end. In the first row 62 0E is signature and length 14, 01 00 the count, 80 00 kind
    // 128, then four reserved bytes and the flag word 1, giving style 8. A count of 2 would need
    // eight bytes of flags where four are left.
    std::string record;  // canonical, after the bar
    unsigned style;
  } cases[] = {
      {"section kind, first flags 1", std::string("\x62\x0E\x01\x00\x80\x00\0\0\0\0\x01\0\0\0", 14), 8},
      {"section kind, flags 2", std::string("\x62\x0E\x01\x00\x80\x00\0\0\0\0\x02\0\0\0", 14), 9},
      // A record of a stored item for another element kind.
      {"kind 132 as stored", std::string("\x62\x0E\x01\x00\x84\x00\0\0\0\0\0\0\0\0", 14), 1},
      {"kind 128 in the count word", std::string("\x62\x0E\x80\x00\x01\x00\0\0\0\0\x01\0\0\0", 14), 1},
      {"no flag words", std::string("\x62\x0E\x00\x00\x80\x00\0\0\0\0\x01\0\0\0", 14), 1},
      {"count past the end", std::string("\x62\x0E\x02\x00\x80\x00\0\0\0\0\x01\0\0\0", 14), 1},
      {"too short for its flags", std::string("\x62\x0A\x01\x00\x80\x00\0\0\0\0", 10), 1},
  };
  for (const Case& c : cases) {
    CdBuilder b;
    b.HotspotBegin(13, 0, "", kV4Begin);
    Bar(b, Style(1), "T");
    Color(b, 0x12, 0x34, 0x56);
    // Raw adds the bytes with their own header, so a wrong count or a short length reaches the
    // reader unchanged.
    b.Raw(c.record).Paragraph().Text(kFont, "body").HotspotEnd(kV4End);
    const std::string out = Render(b);
    EXPECT_NE(out.find("<div class='RTSection" + std::to_string(c.style) + "' id='sctn1'>"), std::string::npos)
        << c.what << "\n" << out;
  }
}

// Both styles put the title in a table cell filled with the bar's colour. Style 9 adds a second
// cell without text: its thick bottom border meets a transparent right border, which browsers draw
// as a slanted edge. That border must grow with the title, from 1.5em at 30 characters to 4.5em at
// 130.
TEST_F(SectionBarsTest, StylesEightAndNineAreTitleTables) {
  struct Case {
    DWORD data;
    std::size_t chars;
    const char* tail;
  } cases[] = {
      {1, 30, "</td></tr></table></div>"},
      {2, 30, "</td><td style=\"width:10%; border-bottom: 1.5em solid #123456;border-right: 30px solid transparent;\">"
              "</td></tr></table></div>"},
      {2, 130, "</td><td style=\"width:10%; border-bottom: 4.5em solid #123456;border-right: 30px solid transparent;\">"
               "</td></tr></table></div>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.data) + " " + std::to_string(c.chars));
    const std::string title(c.chars, 'x');
    CdBuilder b;
    b.HotspotBegin(13, 0, "", kV4Begin);
    Bar(b, Style(1), title);
    Color(b, 0x12, 0x34, 0x56);
    DataFlags(b, c.data);
    b.HotspotEnd(kV4End);
    const std::string style = c.data == 1 ? "8" : "9";
    EXPECT_NE(Render(b).find("><table class='RTSection" + style + "' cellspacing='0' cellpadding='0' border='0' "
                             "style=\"width:40%;\"><tr><td bgcolor='#123456' style='border: none; "
                             "background-color:#123456;'>&#x25BC;" + title + c.tail),
              std::string::npos)
        << Output();
  }
}

// Style 10 splits the title at "---" into a left, a wide and a right cell. The two paths hand out
// the parts differently: for One---Two---Three the hotspot walk puts Two in the wide cell and
// Three at the right, the renderer the other way round.
TEST_F(SectionBarsTest, StyleTenSplitsItsTitleIntoThreeCells) {
  struct Case {
    bool group;
    bool data;
    const char* first;
    const char* wide;
    const char* right;
  } cases[] = {
      {false, true, "One", "Two", "Three"},
      {true, true, "One", "Three", "Two"},
      {false, false, "One---Two---Three", "", ""},
  };
  // Percent sizes affect just the wide cell here, which shows 100%; the right cell is expected to
  // stay at 10pt.
  Context()->Options.PointSizes = kPointSizePercent;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group ? "renderer" : "hotspot") + (c.data ? " data" : ""));
    CdBuilder b;
    b.HotspotBegin(13, 0, "", kV4Begin);
    if (c.group) b.Begin(kBarSig);
    Bar(b, Style(1), "One---Two---Three");
    Color(b, 0x12, 0x34, 0x56);
    // Value 3 with kind 128 selects style 10. The row without data still writes a record, but of
    // kind 99, which must be ignored and leave style 1.
    DataFlags(b, c.data ? 3 : 0, c.data ? 128 : 99);
    if (c.group) b.End(kBarSig);
    b.Paragraph().Text(kFont, "body");
    LoadBuilt(b, kLanguageXhtml);
    Context()->Writer.Text.BaseFont = kFont;
    ASSERT_EQ(PrXMLStr(Context(), 0, 1, kRenderWhole), NOERROR);
    const std::string out = Output();
    if (!c.data) {
      EXPECT_NE(out.find("class='RTSection1'"), std::string::npos) << out;
      continue;
    }
    EXPECT_NE(out.find("'  style=\"margin-top:2px;\"><table class='sctnht' width='100%' cellspacing='0' "
                       "style='border-collapse:collapse;'><tr valign='middle'><td width='16' "),
              std::string::npos) << out;
    EXPECT_NE(out.find("'>" + std::string(c.first) + "</td><td width='53%'"),
              std::string::npos) << out;
    EXPECT_NE(out.find("<span style='font-size: 100%; color: rgb(66,66,130); font-family: sans-serif; '>" +
                       std::string(c.wide) + "</span>"),
              std::string::npos) << out;
    EXPECT_NE(out.find("<div align='right'><span style='font-size: 10pt; color: rgb(66,66,130); font-family: "
                       "sans-serif; '>" + std::string(c.right) + "</span></div></td></tr></table></div>"),
              std::string::npos) << out;
    // No hotspot end was added, so the section is still open when rendering stops, and the writer
    // must still count itself inside one.
    EXPECT_EQ(Context()->Writer.Text.InSection, 1u);
  }
}

// Bit 0x4000 hides the title but keeps the triangle, so the title's div ends right after the font
// element. Suppressed lines turn the content div's borders to none with zero width.
TEST_F(SectionBarsTest, NoTitleFlagSuppressedLinesAndNumbering) {
  Context()->Options.SuppressSectionLines = true;
  CdBuilder b;
  Section(b, Style(1) | 0x4000, "hidden", "one");
  Section(b, Style(1), "second", "two");
  const std::string out = Render(b);
  EXPECT_EQ(out.find("hidden"), std::string::npos) << out;
  EXPECT_NE(out.find("&nbsp;<div class='RTSection1' id='sctn1'><div id='sctn1h'"), std::string::npos) << out;
  EXPECT_NE(out.find("&#x25BC;</font></div><div class='sctnc1' id='sctn1c' style=\"border-style:none; "
                     "padding:2px 0 2px 0; border-width:0;margin-bottom:8px;\" >"),
            std::string::npos) << out;
  // The second section takes the next number, and its container, title and content div must agree
  // on it.
  for (const char* id : {"id='sctn2'", "id='sctn2h'", "id='sctn2c'"}) EXPECT_NE(out.find(id), std::string::npos) << id;
}

// An open block with no text in it is replaced by the section's container, even when it holds an
// empty span. A div with attributes is kept and closed first, and so is a block with text. With
// UsePTags the block is a paragraph, and an empty one is replaced although it has a class.
TEST_F(SectionBarsTest, ContainerReusesAJustClosedBlockAndKeepsText) {
  struct Case {
    const char* before;
    bool ptags;
    const char* expected;
  } cases[] = {
      {"<div>", false, "<div class='RTSection1' id='sctn1'><div id='sctn1h'"},
      {"<div><span style=\"x\"></span>", false, "<div class='RTSection1' id='sctn1'><div id='sctn1h'"},
      {"<div class='a'>", false, "<div class='a'></div><div class='RTSection1' id='sctn1'><div id='sctn1h'"},
      {"<div>text", false, "<div>text</div><div class='RTSection1' id='sctn1'><div id='sctn1h'"},
      {"<p class='x'>", true, "<div class='RTSection1' id='sctn1'><div id='sctn1h'"},
      {"<p class='x'>text", true, "<p class='x'>text</p><div class='RTSection1' id='sctn1'><div id='sctn1h'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Context()->Options.UsePTags = c.ptags;
    CdBuilder b;
    Bar(b, Style(1), "T");
    LoadBuilt(b, kLanguageXhtml);
    // The open tag and its pending close tag must be set up together: the writer decides from the
    // written text whether the block can go, and needs the matching close tag if it stays.
    OutAppend(Context(), kSelectOutput, c.before);
    PushCloseTag(Context(), c.ptags ? "</p>" : "</div>");
    // The bar is written directly, without PrXMLStr, so the output starts with the text placed
    // above. Just the start is compared, since the title and the content div follow it.
    WriteSectionBar(Context(), SectionBarPath::kHotspot, 0);
    EXPECT_EQ(Output().substr(0, std::string(c.expected).size()), c.expected);
  }
}

TEST_F(SectionBarsTest, NestedSectionsCloseTheirOwnContainersOnce) {
  CdBuilder b;
  b.HotspotBegin(13, 0, "", kV4Begin);
  Bar(b, Style(2), "outer");
  b.Paragraph().Text(kFont, "a").HotspotBegin(13, 0, "", kV4Begin);
  Bar(b, Style(3), "middle");
  b.Paragraph().Text(kFont, "b").HotspotBegin(13, 0, "", kV4Begin);
  Bar(b, Style(4), "inner");
  b.Paragraph().Text(kFont, "c").HotspotEnd(kV4End).Paragraph().Text(kFont, "d").HotspotEnd(kV4End);
  b.Paragraph().Text(kFont, "e").HotspotEnd(kV4End).Text(kFont, "f");
  const std::string out = Render(b);
  std::size_t opened = 0, closed = 0;
  // "<div" does not match "</div>", so the two loops count opening and closing tags separately.
  // Equal counts do not prove correct nesting, which is left to xmllint below.
  for (std::size_t at = out.find("<div"); at != std::string::npos; at = out.find("<div", at + 1)) ++opened;
  for (std::size_t at = out.find("</div>"); at != std::string::npos; at = out.find("</div>", at + 1)) ++closed;
  EXPECT_EQ(opened, closed) << out;
  // Each hotspot end writes exactly two closing divs, the content div and the container of its own
  // level, and the text after it goes on in the section around it.
  EXPECT_NE(out.find("c</div></div><br />d</div></div><br />e</div></div>f"), std::string::npos) << out;
  const std::string path = DataDir() + "/sections.xhtml";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before xmllint opens it. The text is cut before </body> because XhtmlPage builds a page
  // around it.
  std::ofstream(path, std::ios::binary) << XhtmlPage(out.substr(0, out.find("</body>")));
  ProgramResult lint = RunProgram({"xmllint", "--noout", "--nonet", path}, DataDir());
  EXPECT_EQ(lint.status, 0) << lint.err << out;
}

// Bars outside any section hotspot: each ends the section before it, the
// document's end the last one; the page stays well-formed.
TEST_F(SectionBarsTest, BarsOutsideASectionHotspotEndAtTheNextBarAndTheDocumentEnd) {
  CdBuilder b;
  b.Text(kFont, "before");
  Bar(b, Style(1), "A");
  b.Paragraph().Text(kFont, "one");
  Bar(b, Style(1), "B");
  b.Paragraph().Text(kFont, "two");
  const std::string out = Render(b);
  std::size_t opened = 0, closed = 0;
  for (std::size_t at = out.find("<div"); at != std::string::npos; at = out.find("<div", at + 1)) ++opened;
  for (std::size_t at = out.find("</div>"); at != std::string::npos; at = out.find("</div>", at + 1)) ++closed;
  EXPECT_EQ(opened, closed) << out;
  // With no hotspot end to close section 1, the second bar must write its two closing divs before
  // opening container 2.
  EXPECT_NE(out.find("one</div></div><div class='RTSection1' id='sctn2'>"), std::string::npos) << out;
  EXPECT_NE(out.find("two</div></div></body>"), std::string::npos) << out;
  // Bars outside a section hotspot use level 0, where those inside one start at level 1.
  EXPECT_EQ(Context()->Writer.Frame.OpenSections[0], nullptr);
  const std::string path = DataDir() + "/sections.xhtml";
  std::ofstream(path, std::ios::binary) << XhtmlPage(out.substr(0, out.find("</body>")));
  ProgramResult lint = RunProgram({"xmllint", "--noout", "--nonet", path}, DataDir());
  EXPECT_EQ(lint.status, 0) << lint.err << out;
}

// With styled sections off, the options choose the form: the caller's tags, expand and collapse
// blocks, or a rule. The caller's tags stand in front of the body and do not enclose it, so
// "<dl></dl>" comes before the text.
TEST_F(SectionBarsTest, PlainSections) {
  struct Case {
    const char* what;
    const char* open;
    const char* close;
    // Asks for the title in the rule and in the caller's tags; "yes" is accepted in either case.
    // The expand and collapse blocks show their title without it.
    const char* include;
    bool css;
    // Bar flag 0x10 decides which of two blocks is visible. The ids differ in meaning from those
    // of styled sections: sctn1c is here the collapsed view with the link that expands it, and
    // sctn1e holds the body.
    DWORD expanded;
    const char* expected;
    bool epub = false;  // a book's page: shown open, no script link
  } cases[] = {
      {"rule", nullptr, nullptr, nullptr, false, 0, "<hr /><br />body"},
      {"rule with title", nullptr, nullptr, "yes", false, 0, "<hr /><h3>T &amp; U</h3><br />body"},
      {"caller's tags", "<dl>", "</dl>", nullptr, false, 0, "<dl></dl><br />body"},
      {"caller's tags with title", "<dl>", "</dl>", "YES", false, 0, "<dl>T &amp; U</dl><br />body"},
      {"collapsed", nullptr, nullptr, nullptr, true, 0,
       "\n<div id=\"sctn1c\" style=\"display: block\">\n<a href=\"#\" onclick=\"expandCollapseSection(1,'e')\">\n"
       "<h3><img src='/icons/expand.gif' alt='expand section' border='0' />\nT &amp; U</h3></a></div>\n"
       "<div id=\"sctn1e\" style=\"display: none\">\n<a href=\"#\" onclick=\"expandCollapseSection(1,'c')\">\n"
       "<h3><img src='/icons/collapse.gif' alt='collapse section' border='0' />\nT &amp; U</h3></a>\n<br />body</div>"},
      {"expanded", nullptr, nullptr, nullptr, true, 0x10,
       "\n<div id=\"sctn1c\" style=\"display: none\">\n<a href=\"#\" onclick=\"expandCollapseSection(1,'e')\">\n"
       "<h3><img src='/icons/expand.gif' alt='expand section' border='0' />\nT &amp; U</h3></a></div>\n"
       "<div id=\"sctn1e\" style=\"display: block\">\n<a href=\"#\" onclick=\"expandCollapseSection(1,'c')\">\n"
       "<h3><img src='/icons/collapse.gif' alt='collapse section' border='0' />\nT &amp; U</h3></a>\n<br />body</div>"},
      {"collapsed in a book", nullptr, nullptr, nullptr, true, 0,
       "\n<div id=\"sctn1e\">\n<h3><img src='icons/collapse.gif' alt='collapse section' style='border:none;' />\n"
       "T &amp; U</h3>\n<br />body</div>",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConversionOptions& o = Context()->Options;
    o.PlenthornSections = false;
    o.SectionsInCSS = c.css;
    o.EPubRendering = c.epub;
    // The option table takes non-const pointers, while the rows hold string literals, which must
    // not be modified. The cast is good only as long as the writer just reads them.
    o.Texts[kTextSectionOpenTag] = const_cast<char*>(c.open);
    o.Texts[kTextSectionCloseTag] = const_cast<char*>(c.close);
    o.Texts[kTextSectionIncludeTitle] = const_cast<char*>(c.include);
    CdBuilder b;
    Section(b, Style(1) | c.expanded, "T & U", "body");
    b.Text(kFont, "after");
    const std::string out = Render(b);
    // Takes the pointers to literals out of the options again, so that none is left there after
    // the last row.
    o.Texts[kTextSectionOpenTag] = o.Texts[kTextSectionCloseTag] = o.Texts[kTextSectionIncludeTitle] = nullptr;
    // A book's page holds its text in paragraphs.
    EXPECT_EQ(out, std::string(c.expected) + (c.epub ? "<p>after</p>" : "after") + "</body></html>");
    // A plain section takes a number too, even where its markup shows none, and the count starts
    // afresh in each render.
    EXPECT_EQ(Context()->Writer.Frame.SectionCounter, 1);
  }
}

// In a message the expand and collapse icons are the message's twisty part,
// and only they raise the collapse flag that asks the MIME writer for it; a
// styled bar draws its triangle as text. Saved icons keep their files.
TEST_F(SectionBarsTest, MessagesReferToTheTwistyPart) {
  struct Case {
    const char* what;
    bool styled;
    DWORD localSymbols;
    // Expand and collapse share one source in a message, since both refer to the same part. With
    // saved icons they are two separate files and the flag stays 0.
    const char* expand;    // source of the expand icon; null: no icons
    const char* collapse;  // source of the collapse icon
    DWORD flag;
  } cases[] = {
      {"expand and collapse blocks", false, 0, "cid:_a_collapse", "cid:_a_collapse", 1},
      {"saved icons", false, 1, "icons/expand.gif", "icons/collapse.gif", 0},
      {"styled bar", true, 0, nullptr, nullptr, 0},
  };
  ConversionOptions& o = Context()->Options;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    o.MimeRendering = true;
    o.PlenthornSections = c.styled;
    o.SectionsInCSS = !c.styled;
    o.LocalSymbols = c.localSymbols;
    // Cleared for each row, because the first one raises it and the next expects 0.
    Context()->Render.LinkIconExtra = 0;
    CdBuilder b;
    Section(b, Style(1), "T", "body");
    const std::string out = Render(b);
    if (c.expand != nullptr) {
      EXPECT_NE(out.find(std::string("<img src='") + c.expand + "' alt='expand section'"), std::string::npos) << out;
      EXPECT_NE(out.find(std::string("<img src='") + c.collapse + "' alt='collapse section'"), std::string::npos)
          << out;
    } else {
      EXPECT_EQ(out.find("<img"), std::string::npos) << out;
      EXPECT_NE(out.find("&#x25BC;"), std::string::npos) << out;
    }
    EXPECT_EQ(Context()->Render.LinkIconExtra, c.flag);
  }
  o.MimeRendering = false;
  o.SectionsInCSS = false;
  o.LocalSymbols = 0;
}

TEST_F(SectionBarsTest, DamagedBarsAndDeepNesting) {
  // Too short for its fixed part: nothing, and the section's end writes
  // no containers.
  CdBuilder shortBar;
  // The length of 8 covers the four header bytes and the flags, so the font is missing. The bar
  // must be dropped while the body is still written, and the hotspot's end must not close divs
  // that were never opened.
  shortBar.HotspotBegin(13, 0, "", kV4Begin).Raw(std::string("\xAC\xFF\x08\x00\x00\x00\x00\x10", 8));
  shortBar.Paragraph().Text(kFont, "body").HotspotEnd(kV4End).Text(kFont, "after");
  EXPECT_EQ(Render(shortBar), "<br />bodyafter</body></html>");
  // The colour-word bit without room for the word: an empty title.
  CdBuilder noWord;
  // The flags read 0x14000000, style 1 with the colour-word bit, but the record ends after the
  // font. The reader must not look for the word or the title beyond that.
  noWord.HotspotBegin(13, 0, "", kV4Begin).Opaque(kBarSig, std::string("\x00\x00\x00\x14\x01\x00\x00\x0A", 8));
  noWord.HotspotEnd(kV4End);
  EXPECT_NE(Render(noWord).find("&#x25BC;</font></div>"), std::string::npos) << Output();
  // A title without its terminator: the bytes the record holds.
  CdBuilder open;
  // The literal is split before "abc" because those letters are hex digits and would be taken into
  // the \x0A escape. Its 11 bytes are the eight fixed ones and the three of the title, with no
  // zero after them.
  open.HotspotBegin(13, 0, "", kV4Begin).Opaque(kBarSig, std::string("\x00\x00\x00\x10\x01\x00\x00\x0A" "abc", 11));
  open.HotspotEnd(kV4End);
  EXPECT_NE(Render(open).find("&#x25BC;</font>abc</div>"), std::string::npos) << Output();
  // Sixty nested sections: the level stays in range, every div closes.
  CdBuilder deep;
  // Sixty is more than the writer has levels for. The sections beyond the limit open no
  // containers, so their ends must be told apart from those that close two divs.
  for (int i = 0; i < 60; ++i) {
    deep.HotspotBegin(13, 0, "", kV4Begin);
    Bar(deep, Style(1), "s");
    deep.Paragraph().Text(kFont, "x");
  }
  for (int i = 0; i < 60; ++i) deep.HotspotEnd(kV4End);
  const std::string out = Render(deep);
  std::size_t opened = 0, closed = 0;
  for (std::size_t at = out.find("<div"); at != std::string::npos; at = out.find("<div", at + 1)) ++opened;
  for (std::size_t at = out.find("</div>"); at != std::string::npos; at = out.find("</div>", at + 1)) ++closed;
  EXPECT_EQ(opened, closed) << out;
  // Both counters must be back at zero after sixty begins and sixty ends. A remainder in either
  // would shift the level of the sections that follow.
  EXPECT_EQ(Context()->Writer.Frame.SectionLevel, 0);
  EXPECT_EQ(Context()->Writer.Frame.SectionLevelOverflow, 0);
  // The sections past the deepest level are rules with their titles.
  EXPECT_NE(out.find("<br />x<hr /><h3>s</h3><br />x"), std::string::npos) << out;
}

// Two closing divs in a row are what the end of a styled section writes. A plain rule opens none,
// so finding them would mean that the end had closed blocks it does not own.
TEST_F(SectionBarsTest, WithoutStyledSectionsAHotspotEndWritesNoContainers) {
  Context()->Options.PlenthornSections = false;
  CdBuilder b;
  Section(b, Style(1), "T", "body");
  EXPECT_EQ(Render(b).find("</div></div>"), std::string::npos) << Output();
  EXPECT_EQ(Context()->Writer.Frame.OpenSections[1], nullptr);
}

}  // namespace
}  // namespace nntest
