// Sections and layers of the HTML import: the recognisers on parsed
// documents, the property text a section div gives, and section and layer
// divs walked into records, replayed and rendered back.
#include "engine/htmlimport/import_test_doc.h"
#include "engine/htmlimport/import_writer_fixture.h"

#include "htmlimport/html_sections.h"
#include "htmlimport/layers_controls.h"
#include "htmlimport/tree_walk.h"
#include "htmlimport/walk_internal.h"
#include "nnotes/log.h"
#include "records/signatures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace nntest {
namespace {

struct Recognised {
  int result = 0;
  std::string label, title, second;
  DWORD flags = 0, colour = 0;
};

// Runs the recogniser on the element with that id and copies its buffers into strings, so that the
// result outlives the local arrays and compares by value with the case tables.
Recognised Recognise(ImportDoc& doc, const char* id = "x") {
  Recognised r;
  // The second label comes from a label cell too, so its buffer has the label's size and not the
  // title's.
  char label[kSectionLabelSize], title[kSectionTitleSize], second[kSectionLabelSize];
  r.result = RecognizeCollapsibleSection(&doc.context, doc.Id(id), label, title, second, &r.flags, &r.colour);
  r.label = label;
  r.title = title;
  r.second = second;
  return r;
}

TEST(RecognizeCollapsibleSection, HeadersOfThisSystemAndTwistiesOfThePlatform) {
  // The class after "sctnh-" holds six hex digits of colour, then the flags in decimal.
  // "sctnh-ff00004711" splits into ff0000 and 4711; red is 0x0000FF here because the colour keeps
  // its red in the low byte. Without digits after the colour the flags are 0, as in
  // "sctnh-00ff00". The twisty tables and paragraphs carry no such class and give 0 for both.
  struct Case {
    const char* name;
    const char* html;
    int result;
    const char* label;
    const char* title;
    const char* second;
    DWORD flags;
    DWORD colour;  // 0x00BBGGRR
  } cases[] = {
      {"writer's header, title after the twisty's font",
       "<div id=x class=RTSection1><div class='sctnh-ff00004711'><font color=red>\xE2\x96\xBC</font> Title here "
       "</div><div class=sctnc1>x</div></div>",
       1, "", "Title here", "", 4711, 0x0000FF},
      {"title in the twisty's own text", "<div id=x><div class='sctnh-00ff00'>\xE2\x96\xBC My title </div></div>", 1,
       "", "My title", "", 0, 0x00FF00},
      {"only the twisty", "<div id=x><div class='sctnh-0000ff1'><span>\xE2\x96\xBC</span></div><p>c</p></div>", 1, "",
       "No subject", "", 1, 0xFF0000},
      {"header table", "<div id=x><table><tr><td><font>\xE2\x96\xBC</font>In a cell</td></tr></table>c</div>", 1, "",
       "In a cell", "", 0, 0},
      {"twisty table: label, title, second label",
       "<div id=x><table><tr><td><img src=\"/icons/_A_Collapse.gif\"></td><td>Author</td><td> Subject </td>"
       "<td>Date</td></tr></table>content</div>",
       1, "Author", "Subject", "Date", 0, 0},
      {"twisty by its alt text, one text cell",
       "<div id=x><table><tr><td><img alt=\"Inactive - section collapsed\"></td><td>Text</td></tr></table></div>", 1,
       "", "Text", "", 0, 0},
      {"empty label cell", "<div id=x><table><tr><td><img src=_a_collapse></td><td> </td><td>T</td></tr></table></div>",
       1, "Unknown", "T", "", 0, 0},
      {"twisty in a paragraph", "<div id=x><p><img src=_a_collapse.gif>  Title text</p>body</div>", 1, "",
       "Title text", "", 0, 0},
      {"twisty without a title", "<div id=x><p><img src=_a_collapse.gif></p></div>", 0, "", "", "", 0, 0},
      {"header without the twisty", "<div id=x><div class='sctnh-ff0000'>Plain</div></div>", 0, "", "", "", 0, 0},
      {"plain div", "<div id=x><p>text</p></div>", 0, "", "", "", 0, 0},
      {"empty div", "<div id=x></div>", 0, "", "", "", 0, 0},
  };
  for (const Case& c : cases) {
    // A document for each case, since the cases use the same id x.
    ImportDoc doc(c.html);
    const Recognised r = Recognise(doc);
    EXPECT_EQ(r.result, c.result) << c.name;
    // For a div that is no section just the result counts; the texts and numbers of such a case
    // are not compared.
    if (c.result == 0) continue;
    EXPECT_EQ(r.label, c.label) << c.name;
    EXPECT_EQ(r.title, c.title) << c.name;
    EXPECT_EQ(r.second, c.second) << c.name;
    EXPECT_EQ(r.flags, c.flags) << c.name;
    EXPECT_EQ(r.colour, c.colour) << c.name;
  }
}

TEST(RecognizeCollapsibleSection, TableStandsForTheDivItStarts) {
  // Three twisty tables of the same form, so that their place alone decides: first in a div,
  // second in the same div, and outside any div.
  ImportDoc doc(
      "<div><table id=t><tr><td><img src=_a_collapse></td><td>T</td></tr></table>"
      "<table id=second><tr><td><img src=_a_collapse></td><td>U</td></tr></table></div>"
      "<table id=alone><tr><td><img src=_a_collapse></td><td>V</td></tr></table>");
  // The five output pointers may be null when a caller wants nothing but the yes or no.
  EXPECT_EQ(RecognizeCollapsibleSection(&doc.context, doc.Id("t"), nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(RecognizeCollapsibleSection(&doc.context, doc.Id("second"), nullptr, nullptr, nullptr, nullptr, nullptr),
            0)
      << "not the div's first table";
  EXPECT_EQ(RecognizeCollapsibleSection(&doc.context, doc.Id("alone"), nullptr, nullptr, nullptr, nullptr, nullptr),
            0)
      << "no div around it";
  // A null element is answered with 0 as well.
  EXPECT_EQ(RecognizeCollapsibleSection(&doc.context, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(IsPositionedElement, InlineStyleOrWithTheRules) {
  // A z-index below 1000 does not make a layer by itself, while 1000 and the unreadable "abc" do.
  // On a div of class sctnc1 the inline style is judged differently: "top:1px" alone is not enough
  // there, yet "z-index:5" is. A margin is no position in either mode.
  struct Case {
    const char* html;
    int inlineOnly;
    int withRules;
  } cases[] = {
      {"<div id=x style=\"z-index:999\">a</div>", 0, 0},
      {"<div id=x style=\"z-index:1000\">a</div>", 1, 1},
      {"<div id=x style=\"z-index:abc\">a</div>", 1, 1},
      {"<div id=x style=\"left:10px; top:20px\">a</div>", 1, 1},
      {"<div id=x style=\"z-index:999; position:absolute\">a</div>", 1, 1},
      {"<div id=x class=sctnc1 style=\"top:1px\">a</div>", 0, 1},
      {"<div id=x class=sctnc1 style=\"z-index:5\">a</div>", 1, 1},
      {"<div id=x class=layer>a</div>", 0, 1},
      {"<div id=x style=\"margin-left:1in\">a</div>", 0, 0},
  };
  for (const Case& c : cases) {
    // The same rules go with each case. They touch just the divs of class layer or sctnc1, which
    // is why "class=layer" and the "top:1px" case differ between the two modes.
    ImportDoc doc(c.html, ".layer { position: absolute } .sctnc1 { bottom: 0 }");
    EXPECT_EQ(IsPositionedElement(&doc.context, doc.Id("x"), 0), c.inlineOnly) << c.html;
    EXPECT_EQ(IsPositionedElement(&doc.context, doc.Id("x"), 1), c.withRules) << c.html;
  }
}

TEST(SectionContentStyle, TheContentDivsOwnStyle) {
  ImportDoc doc(
      "<div id=s class=RTSection1><div class='sctnh-ff00001'>h</div>"
      "<div id=c class=sctnc1 style=\"border-color: #123456; color: red\">x</div></div>"
      "<div id=other class=RTSection2><div class=sctnc2 style=\"border-color:red\">x</div><div class=z>y</div></div>"
      "<div id=plain style=\"border-color:red\">p</div>");
  int owned = 0;
  // Asked about the section div, the function answers from the content div inside it. The next
  // call passes the content div itself, which works the same way.
  EXPECT_EQ(Take(SectionContentStyle(doc.Id("s"), "border-color", &owned), owned), "#123456");
  EXPECT_EQ(Take(SectionContentStyle(doc.Id("c"), "color", &owned), owned), "red");
  EXPECT_EQ(Take(SectionContentStyle(doc.Id("other"), "border-color", &owned), owned), "<null>")
      << "the last classed div is no content div";
  // The div has the very property in its own style, but it is neither a section nor a section's
  // content, so nothing is returned.
  EXPECT_EQ(Take(SectionContentStyle(doc.Id("plain"), "border-color", &owned), owned), "<null>");
  EXPECT_EQ(Take(SectionContentStyle(doc.Id("s"), "margin", &owned), owned), "<null>");
}

TEST(SectionProperties, StyleColourAndTitleOfASectionDiv) {
  // The border colour comes from the hr, the content div's border-color or the header cell's
  // gradient, and is #008080 when none of them is there. The title joins label, second label and
  // title with "---", as in "Ann---Today---Re: x"; an empty second label drops out with its
  // dashes. In the last case the values hold quotes: each gets a delimiter it does not contain, so
  // "red' Expanded='Yes" stays one value and adds no Expanded key.
  struct Case {
    const char* html;
    const char* options;
    const char* title;
  } cases[] = {
      {"<div id=x><div class='sctnh-ff00001'>\xE2\x96\xBC T</div><hr color=red></div>",
       "BorderStyle='None' BorderColor='red' ", "T"},
      {"<div id=x><div class='sctnh-ff00001'>\xE2\x96\xBC T</div></div>", "BorderStyle='None' BorderColor='#008080' ",
       "T"},
      {"<div id=x class=RTSection5><div class='sctnh-ff00001'>\xE2\x96\xBC T</div>"
       "<div class=sctnc5 style=\"border-color:#00ff00\">c</div></div>",
       "BorderStyle='#5' BorderColor='#00ff00' ", "T"},
      {"<div id=x class=RTSection7><div class='sctnh-ff00001'><table class=RTSection7><tr>"
       "<td style=\"background:linear-gradient(#ff0000, #ff0000, #ffffff); background-color:#ff0000;\">"
       "\xE2\x96\xBC T</td></tr></table></div></div>",
       "BorderStyle='#7' BorderColor='#ff0000' ", "T"},
      {"<div id=x><table><tr><td><img src=_a_collapse></td><td>Ann</td><td>Re: x</td><td>Today</td></tr></table>"
       "</div>",
       "BorderStyle='PostReply' BorderColor='#008080' ", "Ann---Today---Re: x"},
      {"<div id=x><table><tr><td><img src=_a_collapse></td><td>Ann</td><td>Re: x</td></tr></table></div>",
       "BorderStyle='None' BorderColor='#008080' ", "Ann---Re: x"},
      {"<div id=x class=\"RTSection1'&quot;|\"><div class='sctnh-ff00001'>\xE2\x96\xBC T</div>"
       "<hr color=\"red' Expanded='Yes\"></div>",
       "BorderStyle=~#1'\"|~ BorderColor=\"red' Expanded='Yes\" ", "T"},
  };
  for (const Case& c : cases) {
    ImportDoc doc(c.html);
    // The recogniser's texts are the input of SectionProperties, so this test covers the two in
    // the order in which they depend on each other.
    const Recognised r = Recognise(doc);
    ASSERT_EQ(r.result, 1) << c.html;
    char options[512];
    std::string title;
    EXPECT_TRUE(walk::SectionProperties(&doc.context, doc.Id("x"), r.label.c_str(), r.title.c_str(),
                                        r.second.c_str(), options, sizeof options, &title));
    // The comparison takes in the blank at the end, which lets further options be appended
    // directly.
    EXPECT_EQ(std::string(options), c.options) << c.html;
    EXPECT_EQ(title, c.title) << c.html;
  }
}

class SectionWalkTest : public ImportWalkTest {
 protected:
  // The queue's signatures and texts: T"x" for text, B/E with the enclosed
  // signature for BEGIN and END; paragraphs and definitions left out.
  std::string Queue() const {
    std::string out;
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      if (n->Signature == cdsig::kParagraph || n->Signature == cdsig::kPabReference ||
          n->Signature == cdsig::kPabDefinition) {
        continue;
      }
      std::string item;
      if (n->Signature == cdsig::kText) {
        // The characters of a text record start after eight fixed bytes, so the record's length
        // less 8 is the length of the text. There is no NUL to rely on.
        const std::string text(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
        // The walk also writes text records without characters; they are left out so that the
        // expected strings show real content.
        if (text.empty()) continue;
        item = "T\"" + text + "\"";
      } else if (n->Signature == 221 || n->Signature == 222) {
        WORD enclosed = 0;
        // Copied byte by byte because a WORD inside record data need not be aligned. For BEGIN and
        // END it names the signature they enclose, which tells nested pairs apart in the output.
        std::memcpy(&enclosed, n->Data + 4, 2);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s%X", n->Signature == 221 ? "B" : "E", enclosed);
        item = buf;
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%X", n->Signature);
        item = buf;
      }
      out += (out.empty() ? "" : " ") + item;
    }
    return out;
  }

};

TEST_F(SectionWalkTest, SectionDivOpensASectionItsEndCloses) {
  Walk("<body><p>before</p><div class=RTSection5 id=sctn1><div id=sctn1h class='sctnh-ff000010'>"
       "<font color=\"#ff0000\">\xE2\x96\xBC</font>Heading</div><div class=sctnc5 style=\"border-color:#ff0000\">"
       "<p>inside</p></div></div><p>after</p></body>");
  // The bar has its own pair, BFFAC to EFFAC, with the colour record D2 inside, and is complete
  // before the content. The section's pair opens with BFFAD, but its END carries the signature of
  // the closing record: AE, then EAE. "inside" must lie between the two, and "after" behind both.
  EXPECT_EQ(Queue(),
            "T\"before\" BFFAD FFAD BFFAC FFAC D2 EFFAC T\"inside\" AE EAE T\"after\"");
  const RecordNode* bar = Find(cdsig::kBar);
  ASSERT_NE(bar, nullptr);
  // The string is read up to its NUL, so this also checks that the title ends after "Heading".
  // Fourteen fixed bytes stand before it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bar->Data) + 14), "Heading");
  DWORD flags = 0;
  std::memcpy(&flags, bar->Data + 4, 4);
  // The shift binds tighter than the &, so this takes bits 28 to 30: 0x50000000 gives 5.
  EXPECT_EQ(flags >> 28 & 7, 5u) << "border type 5 from RTSection5";
  const RecordNode* colour = Find(0xD2);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->Data[4], 0xFF) << "red from the content's border colour";
  EXPECT_EQ(colour->Data[5], 0);
  // A depth of 0 shows that the end of the div closed what its start had opened; otherwise later
  // blocks would count as inside the section.
  EXPECT_EQ(context_.sectionDepth, 0);
  // The title paragraph is the paragraph in force, a quarter inch out.
  const RecordNode* title = nullptr;
  // Stops at the hotspot's begin and keeps the last definition seen, which is the one the bar's
  // paragraph uses. Definitions of the content come later and must not be taken.
  for (const RecordNode* n = context_.queue.First; n != nullptr && n->Signature != cdsig::kV4HotspotBegin;
       n = n->Next) {
    if (n->Signature == cdsig::kPabDefinition) title = n;
  }
  ASSERT_NE(title, nullptr);
  // 1440 twips are one inch and 360 a quarter, so the title starts at 1080.
  EXPECT_EQ(reinterpret_cast<const CDPABDEFEXT*>(title->Data)->LeftMargin, 1440 - 360);
}

TEST_F(SectionWalkTest, UntitledAndUnclosedMarkersConvertTheirText) {
  // A header whose twisty stands alone: "No subject"; a div holding only
  // an sctnh- class without twisty stays a plain block with its text.
  Walk("<body><div id=a><div class='sctnh-00ff001'><font>\xE2\x96\xBC</font></div><div class=sctnc1>one</div></div>"
       "<div class=RTSection1>two</div></body>");
  const RecordNode* bar = Find(cdsig::kBar);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bar->Data) + 14), "No subject");
  EXPECT_EQ(Queue(), "BFFAD FFAD BFFAC FFAC D2 EFFAC T\"one\" AE EAE T\"two\"")
      << "the RTSection div that opened nothing closes nothing";
}

TEST_F(SectionWalkTest, PositionedDivsBecomeLayersUnlessHidden) {
  // The z-index limit is the same as for the recogniser: 999 stays a plain block and 1000 makes a
  // layer. A hidden div is no layer even with an absolute position, and "Hidden" counts whatever
  // its case.
  struct Case {
    const char* html;
    bool layer;
  } cases[] = {
      {"<div style=\"z-index:999\">text</div>", false},
      {"<div style=\"z-index:1000\">text</div>", true},
      {"<div class=box style=\"left:10px; top:20px\">text</div>", true},
      {"<div style=\"position:absolute; visibility:Hidden\">text</div>", false},
      {"<div style=\"z-index: abc\">text</div>", true},
  };
  for (const Case& c : cases) {
    Walk(std::string("<body>") + c.html + "</body>");
    EXPECT_EQ(Find(cdsig::kLayer) != nullptr, c.layer) << c.html << ": " << Queue();
    // Checked for both outcomes: whether or not a layer is made, the text of the div has to reach
    // the queue, even when the div is hidden.
    EXPECT_NE(Queue().find("T\"text\""), std::string::npos) << c.html;
    EXPECT_EQ(context_.conversionStatus, NOERROR) << c.html;
  }
  ImportDoc doc("<div id=x class=box style=\"left:10px; top:20px\">a</div>");
  char options[256];
  // The options carry the offsets with their units, then the div's class and id under the layer's
  // own keys. Each pair ends with a blank.
  BuildLayerOptions(&doc.context, doc.Id("x"), options, sizeof options);
  EXPECT_EQ(std::string(options), "left='10px' top='20px' LayerHTMLClass='box' LayerHTMLID='x' ");
}

TEST_F(SectionWalkTest, NestedSectionsReplayedPassTheCheckAndRenderAsSections) {
  // The check and the rendering are done by a program from the build tree. Without it the test is
  // skipped and does not fail.
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  Walk("<body><p>before</p>"
       "<div class=RTSection1><div class='sctnh-0000ff1'><font>\xE2\x96\xBC</font>Outer</div><div class=sctnc1>"
       "<p>outer text</p><div class=RTSection2><div class='sctnh-00ff001'>\xE2\x96\xBC Inner</div>"
       "<div class=sctnc2><p>inner text</p></div></div></div></div>"
       "<div><table><tr><td><img src=_a_collapse.gif></td><td>Ann</td><td>Platform title</td></tr></table>"
       "<p>platform text</p></div>"
       "<div style=\"position:absolute; left:10px; top:20px\"><p>layer text</p></div><p>after</p></body>");
  // The queue holds records in memory; replaying writes them to the output that the two program
  // runs read. It has to come before both.
  ReplayQueue(context_.queue);
  ProgramResult check = Rtdump({"--check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  ProgramResult page = Rtdump({"--html"});
  ASSERT_EQ(page.status, 0) << page.err;
  for (const char* text : {"Outer", "outer text", "Inner", "inner text", "platform text", "layer text", "after"}) {
    EXPECT_NE(page.out.find(text), std::string::npos) << text << "\n" << page.out;
  }
  // The first hit belongs to the outer section and must come before its text. Searching again from
  // one character further on finds a second class name, not the same one.
  const std::size_t outer = page.out.find("RTSection");
  ASSERT_NE(outer, std::string::npos) << page.out;
  EXPECT_LT(outer, page.out.find("outer text"));
  EXPECT_NE(page.out.find("RTSection", outer + 1), std::string::npos) << "the inner section too";
}

TEST_F(SectionWalkTest, ImportedBarStylesRenderWithTheirBars) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  // Styles 7 to 9 show in the gradient or in the class of the bar's table, while 10 is known by
  // the class sctnht. The number alone would not prove that the bar itself was drawn in its style.
  struct Case {
    int style;          // of the RTSection div
    const char* shown;  // what the page holds for its bar
  } cases[] = {
      {7, "linear-gradient(#ff0000, #ff0000, #ffffff)"},
      {8, "<table class='RTSection8'"},
      {9, "<table class='RTSection9'"},
      {10, "class='sctnht'"},
  };
  for (const Case& c : cases) {
    const std::string n = std::to_string(c.style);
    // A new output for each style. With the old one kept, a match could come from the page of an
    // earlier case.
    NewOutput();
    // The same number goes into the section's class, the content's class and both texts, so a page
    // that mixed up the styles would fail one of the searches below.
    Walk("<body><div class=RTSection" + n + "><div class='sctnh-ff00001'>\xE2\x96\xBC Bar " + n +
         "</div><div class=sctnc" + n + " style=\"border-color:#ff0000\"><p>text " + n + "</p></div></div></body>");
    ReplayQueue(context_.queue);
    ProgramResult page = Rtdump({"--html"});
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_NE(page.out.find("RTSection" + n), std::string::npos) << page.out;
    EXPECT_NE(page.out.find(c.shown), std::string::npos) << c.style << "\n" << page.out;
    EXPECT_NE(page.out.find("text " + n), std::string::npos) << page.out;
  }
}

}  // namespace
}  // namespace nntest
