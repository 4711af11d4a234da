// Border property texts from HTML and CSS: CalcBorderSetFromHTML and
// CellBorderFromCSS.
#include "htmlimport/css_borders.h"

#include "import_test_doc.h"
#include "session/option_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nntest::ImportDoc;

// Runs CalcBorderSetFromHTML on the element with id "x" and returns what it wrote up to the first
// NUL. The buffer starts full of '#', so a call that wrote nothing or forgot the terminator would
// show as '#' characters and not pass for an empty result.
std::string Borders(const char* html, int skipZero, const char* sheet = nullptr, std::size_t size = 512) {
  ImportDoc doc(html, sheet);
  std::string text(size, '#');
  CalcBorderSetFromHTML(&doc.context, doc.Id("x"), text.data(), size, skipZero);
  // Going through c_str() cuts the result at the NUL; returning text itself would keep all size
  // characters and fail each comparison.
  return text.c_str();
}

// The four keys come in the order bottom, top, left, right, each with a leading blank, because the
// texts are compared character by character.
constexpr const char* kZeros =
    " BorderThicknessBottom='0' BorderThicknessTop='0' BorderThicknessLeft='0' BorderThicknessRight='0'";

// Each case compares the whole attribute text, so key order and quoting count too. Lengths come
// out as plain pixel numbers (1in gives 96), while a thickness word such as thin stays a word. A
// value holding a single quote is put in double quotes; one holding both kinds leaves its key out.
TEST(CalcBorderSetFromHTML, Cases) {
  struct Case {
    const char* what;
    const char* html;
    // With 0, zero thicknesses are written out; with 1 they are dropped. The table without border
    // or CSS shows both: four zero keys and a style, or nothing.
    int skipZero;
    // A std::string and not a pointer, because one expected text is joined from kZeros at run
    // time.
    std::string text;
  } cases[] = {
      {"border without value", "<table id=x border><tr><td>a</table>", 0,
       " BorderThicknessBottom='1' BorderThicknessTop='1' BorderThicknessLeft='1' BorderThicknessRight='1'"
       " BorderStyle='SOLID'"},
      {"no border, no CSS", "<table id=x><tr><td>a</table>", 0, std::string(kZeros) + " BorderStyle='SOLID'"},
      {"no border, no CSS, skip zero", "<table id=x><tr><td>a</table>", 1, ""},
      {"drop shadow widths",
       "<div id=x style=\"border-bottom-width:12px;border-right-width:12px;border-top-width:1px\">a</div>", 1,
       " BorderEffects='DROP_SHADOW' BorderStyle='none'"},
      {"box-shadow", "<div id=x style=\"box-shadow:2px 2px gray;border-width:0\">a</div>", 1,
       " BorderEffects='DROP_SHADOW'"},
      {"hidden style, no padding", "<div id=x border=2 style=\"border-style:hidden;padding-left:10px\">a</div>", 0,
       " BorderThicknessBottom='2' BorderThicknessTop='2' BorderThicknessLeft='2' BorderThicknessRight='2'"
       " BorderStyle='none'"},
      {"padding in pixels",
       "<div id=x style=\"border-bottom-width:thin;border-color:red;border-style:dashed;padding-left:10px\">a</div>",
       1, " BorderThicknessBottom='thin' BorderColor='red' BorderStyle='dashed' PaddingLeft='10'"},
      {"padding 50%", "<div id=x style=\"border-style:solid;padding-left:50%\">a</div>", 1,
       " BorderStyle='solid' PaddingLeft='360'"},
      {"padding lent by an enclosing div",
       "<div style=\"padding-top:2px\"><p id=x style=\"border-style:solid\">a</p></div>", 1,
       " BorderStyle='solid' PaddingTop='2'"},
      {"a margin stops the walk",
       "<div style=\"padding-top:2px\"><div style=\"margin-top:1px\"><p id=x style=\"border-style:solid\">a</p></div></div>",
       1, " BorderStyle='solid'"},
      {"image hspace and vspace", "<img id=x src=a.gif hspace=5 vspace=3 style=\"margin-right:9px\">", 1,
       " OuterLeft='5' OuterRight='5' OuterTop='3' OuterBottom='3'"},
      {"image margins", "<img id=x src=a.gif style=\"margin-left:1in;margin-bottom:2px\">", 1,
       " OuterLeft='96' OuterBottom='2'"},
      {"a colour with quotes keeps its keys to itself",
       "<div id=x style='border-color:\"a&#39;b|c~d\";border-style:solid'>a</div>", 1, " BorderStyle='solid'"},
      {"a colour with a quote", "<div id=x style=\"border-color:'re d';border-style:solid\">a</div>", 1,
       " BorderColor=\"'re d'\" BorderStyle='solid'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Borders(c.html, c.skipZero), c.text) << c.what;
}

TEST(CalcBorderSetFromHTML, StaysWithinTheBuffer) {
  // Room for two thickness keys only: the third is left out whole.
  const std::string text = Borders("<table id=x border=3><tr><td>a</table>", 0, nullptr, 60);
  // The two keys take 26 and 23 characters, 49 of the 60. The left key needs 24 more and even the
  // shorter style key needs 20, so neither fits.
  EXPECT_EQ(text, " BorderThicknessBottom='3' BorderThicknessTop='3'");
}

// Like Borders, but the buffer already holds text when CellBorderFromCSS is called, and the return
// value is handed out through result if the caller wants it.
std::string CellBorders(const char* html, const char* start = "", int* result = nullptr) {
  ImportDoc doc(html);
  char text[256];
  // The buffer is otherwise uninitialised, so this copy also supplies the terminator that marks
  // where existing keys end, even when start is empty.
  std::snprintf(text, sizeof text, "%s", start);
  const int r = CellBorderFromCSS(&doc.context, doc.Id("x"), text, sizeof text);
  if (result != nullptr) *result = r;
  return text;
}

// The call names the table, while the styles sit on its rows and cells. Only the colour is taken
// from a border-color of several words; a style word beside it is ignored. Styles are mapped:
// inset to emboss, ridge to extrude, and double to solid at 2px but to none at 0.
TEST(CellBorderFromCSS, Cases) {
  struct Case {
    const char* what;
    const char* html;
    const char* start;
    const char* text;
    // 1 when the text ends up with both a colour and a style, counting a key that was there at the
    // start; 0 when either is absent.
    int result;
  } cases[] = {
      {"colour of three words", "<table id=x><tr><td style=\"border-color:#ff0000 solid 1px\">a</table>", "",
       " CellBorderColor='#ff0000'", 0},
      {"colour then style", "<table id=x><tr><td style=\"border-color:#00ff00 dotted\">a</table>", "",
       " CellBorderColor='#00ff00'", 0},
      {"rgb inside", "<table id=x><tr><td style=\"border-color:solid rgb(1, 2, 3) 2px\">a</table>", "",
       " CellBorderColor='rgb(1, 2, 3)'", 0},
      {"none is no colour", "<table id=x><tr><td style=\"border-color:none\">a</table>", "", "", 0},
      {"double of 2px", "<table id=x><tr><td style=\"border-style:double;border-width:2px\">a</table>", "",
       " CellBorderStyle='solid'", 0},
      {"double of 0", "<table id=x><tr><td style=\"border-style:double;border-width:0\">a</table>", "",
       " CellBorderStyle='none'", 0},
      {"inset", "<table id=x><tr><td style=\"border-style:inset\">a</table>", "", " CellBorderStyle='emboss'", 0},
      {"colour and style from two places",
       "<table id=x><tr><td style=\"border-color:blue\">a</td></tr><tr><td>b</td><td "
       "style=\"border-style:ridge\">c</td></tr></table>",
       "", " CellBorderColor='blue' CellBorderStyle='extrude'", 1},
      {"the table's own keys stay", "<table id=x><tr style=\"border-color:red;border-style:solid\"><td>a</table>",
       " CellBorderColor='x'", " CellBorderColor='x' CellBorderStyle='solid'", 1},
  };
  for (const Case& c : cases) {
    int result = -1;
    EXPECT_EQ(CellBorders(c.html, c.start, &result), c.text) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
  }
}

}  // namespace
