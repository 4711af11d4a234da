// Paragraph style texts from an element's CSS and attributes.
#include "htmlimport/paragraph_style_css.h"

#include "import_test_doc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nntest::ImportDoc;

// Lays out small HTML pages, asks ParagraphStyleFromCSS for the paragraph style text of the
// element with id x, and compares that text with the expected keys. Style carries the settings of
// Options into the document's context and hands over a buffer of the chosen size. One test
// compares whole texts; the other picks single keys out of the text with Keys. The cases fill
// Options by position, so {nullptr, 0, 0, 31} means no sheet, table depth 0, left to right and 31
// bytes; reordering the fields would silently change them.
struct Options {
  const char* sheet = nullptr;
  LONG tableDepth = 0;
  DWORD rightToLeft = 0;
  // Bytes offered for the text, its terminating zero included: "-LIST_TYPE Justify='left' -RTL"
  // has 30 characters, so 31 holds it exactly and nothing after it.
  std::size_t size = 1024;
};

// The buffer starts full of '#', so a call that wrote nothing would show up as a run of '#' and
// not as an empty text. Returning through c_str() cuts the result at the first zero byte, which
// drops the unused rest of the buffer.
std::string Style(const char* html, Options o = {}) {
  ImportDoc doc(html, o.sheet);
  doc.context.tableDepth = o.tableDepth;
  doc.context.queue.RightToLeft = o.rightToLeft;
  std::string text(o.size, '#');
  ParagraphStyleFromCSS(&doc.context, doc.Id("x"), text.data(), o.size);
  return text.c_str();
}

// The margins and right margin of an element without CSS outside tables.
constexpr const char* kPlainMargins =
    " LeftMargin='1.00in' LeftMarginOffset='1.00in' LeftMarginFirst='1.00in' FirstLeftMarginOffset='1.00in'"
    " RightMarginPercent='100%'";

// In the summed case the offset is 1.00 + 0.5 + 0.25 + 1 = 2.75in; LeftMargin comes to 3.50in, the
// further 0.75in standing for the 10% padding. With 5 bytes not even the first key fits, and the
// text is empty instead of cut inside a key.
TEST(ParagraphStyleFromCSS, WholeTexts) {
  struct Case {
    const char* what;
    const char* html;
    Options options;
    std::string text;
  } cases[] = {
      {"no CSS", "<div id=x>a</div>", {}, std::string("-LIST_TYPE Justify='left' -RTL") + kPlainMargins},
      {"in a cell: offsets from the cell", "<table><tr><td><div id=x>a</div></table>", {nullptr, 1},
       "-LIST_TYPE Justify='left' -RTL LeftMargin='1.00in' LeftMarginOffset='0.00in' LeftMarginFirst='1.00in'"
       " FirstLeftMarginOffset='0.00in' RightMarginPercent='100%'"},
      {"right to left", "<div id=x>a</div>", {nullptr, 0, 1},
       std::string("-LIST_TYPE Justify='left' +RTL") + kPlainMargins},
      {"a quote in the align value stays a value", "<div id=x align=\"x' Above='double\">a</div>", {},
       std::string("-LIST_TYPE Justify=\"x' Above='double\" -RTL") + kPlainMargins},
      {"blockquote", "<blockquote id=x>a</blockquote>", {},
       "-LIST_TYPE Justify='left' -RTL LeftMargin='1.25in' LeftMarginOffset='1.25in' LeftMarginFirst='1.25in'"
       " FirstLeftMarginOffset='1.25in' RightMarginPercent='100%'"},
      {"margins and paddings summed up the ancestors",
       "<div style='margin-left:0.5in;padding-left:0.25in'><div id=x style='margin-left:1in;padding-left:10%'>a</div>"
       "</div>",
       {},
       "-LIST_TYPE Justify='left' -RTL LeftMargin='3.50in' LeftMarginOffset='2.75in' LeftMarginFirst='3.50in'"
       " FirstLeftMarginOffset='2.75in' RightMarginPercent='100%'"},
      {"a margin lent by the parent", "<div style='margin-left:0.5in'><div id=x>a</div></div>", {},
       "-LIST_TYPE Justify='left' -RTL LeftMargin='1.50in' LeftMarginOffset='1.50in' LeftMarginFirst='1.50in'"
       " FirstLeftMarginOffset='1.50in' RightMarginPercent='100%'"},
      {"no room past the first key", "<div id=x>a</div>", {nullptr, 0, 0, 31}, "-LIST_TYPE Justify='left' -RTL"},
      {"no room at all", "<div id=x>a</div>", {nullptr, 0, 0, 5}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Style(c.html, c.options), c.text) << c.what;
}

// The keys of one kind the text holds, in order.
std::string Keys(const std::string& text, const char* prefix) {
  // The prefixes begin with a space, which ties a match to the start of a key: " First" finds
  // FirstLeftMarginOffset but not LeftMarginFirst. The first key of a text has no space before it
  // and is not found.
  std::string out;
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    // A key ends at the next space, or at the end of the text. For " Justify" in "-LIST_TYPE
    // Justify='left' -RTL", at is 10 and end is 25, so 14 characters from 11 on are taken. A value
    // with a space in it would be cut there.
    const std::size_t end = text.find(' ', at + 1);
    if (!out.empty()) out += ' ';
    out += text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  }
  return out;
}

// An empty expectation means the key must be absent. The same length can count differently by
// property: 0.3in is DOUBLE as a bottom margin but '1.5' as a line height. A parent's text-indent
// reaches the element (1.00 + 0.25 = 1.25in), while a parent's text-align does not. Huge lengths
// end at 1000000.00in.
TEST(ParagraphStyleFromCSS, SpacingAlignmentIndentAndRightMargin) {
  struct Case {
    const char* html;
    const char* sheet;
    const char* key;
    const char* expected;
  } cases[] = {
      {"<p id=x>a</p>", nullptr, " Above", "Above='double'"},
      {"<p id=x class=msonormal>a</p>", nullptr, " Above", ""},
      {"<table><tr><td><p id=x>a</td></table>", nullptr, " Above", ""},
      {"<div id=x>a</div>", nullptr, " Above", ""},
      {"<div id=x style='margin-bottom:0.2in'>a</div>", nullptr, " Below", "Below='1.5'"},
      {"<div id=x style='margin-bottom:0.3in'>a</div>", nullptr, " Below", "Below=DOUBLE"},
      {"<div id=x style='margin-bottom:0.05in'>a</div>", nullptr, " Below", ""},
      {"<div id=x style='margin-bottom:0.5EM'>a</div>", nullptr, " Below", "Below='1.5'"},
      {"<div id=x>a</div>", "div { margin-bottom: 1.5em }", " Below", "Below=DOUBLE"},
      {"<div id=x style='margin-bottom:0.3in;margin-top:1.5em'>a</div>", nullptr, " Below", "Below=DOUBLE"},
      {"<div id=x style='margin-bottom:0.3in;margin-top:1.5em'>a</div>", nullptr, " Above", "Above=DOUBLE"},
      {"<p id=x>a</p>", "p { margin-top: 0.12in }", " Above", "Above='1.5'"},
      {"<div id=x style='line-height:0.3in'>a</div>", nullptr, " InterLine", "InterLine='1.5'"},
      {"<div id=x style='line-height:0.5in'>a</div>", nullptr, " InterLine", "InterLine=DOUBLE"},
      {"<div id=x style='line-height:0.25in'>a</div>", nullptr, " InterLine", "InterLine='1.5'"},
      {"<center id=x>a</center>", nullptr, " Justify", "Justify='center'"},
      {"<p id=x align=justify>a</p>", nullptr, " Justify", "Justify='justify'"},
      {"<p id=x align>a</p>", nullptr, " Justify", "Justify=''"},
      {"<p id=x>a</p>", "p { text-align: right }", " Justify", "Justify='right'"},
      {"<div style='text-align:right'><p id=x>a</p></div>", nullptr, " Justify", "Justify='left'"},
      {"<div id=x style='text-indent:10%'>a</div>", nullptr, " First", "FirstLeftMarginPercent='11%'"},
      {"<div id=x style='text-indent:0.5in'>a</div>", nullptr, " LeftMarginFirst",
       "LeftMarginFirst='1.50in'"},
      {"<div id=x style='text-indent:1.5in'>a</div>", nullptr, " FirstLeftMarginOffset",
       "FirstLeftMarginOffset='1.50in'"},
      {"<div style='text-indent:0.25in'><div id=x>a</div></div>", nullptr, " FirstLeftMarginOffset",
       "FirstLeftMarginOffset='1.25in'"},
      {"<div id=x style='margin-right:20%'>a</div>", nullptr, " Right", "RightMarginPercent='80'"},
      {"<div id=x style='margin-right:0%'>a</div>", nullptr, " Right", ""},
      {"<div id=x style='margin-right:2in'>a</div>", nullptr, " Right", "RightMarginOffset='3.00in'"},
      {"<div id=x style='margin-right:1in'>a</div>", nullptr, " Right", ""},
      {"<div id=x style='margin-left:99999999999in;margin-right:99999999999in;text-indent:9999999999999999999in'>a</div>", nullptr, " LeftMargin=",
       "LeftMargin='1000000.00in'"},
  };
  for (const Case& c : cases) {
    // Just the sheet is given; the other options keep their defaults.
    const std::string text = Style(c.html, {c.sheet});
    EXPECT_EQ(Keys(text, c.key), c.expected) << c.html << " " << (c.sheet ? c.sheet : "") << "\n" << text;
  }
}

}  // namespace
