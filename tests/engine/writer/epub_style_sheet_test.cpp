// The style sheets of an ePub page as the book's checker takes them: the
// declarations it refuses go, the rest stays as written.
#include "writer/epub_style_sheet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds small style sheets to EpubAcceptedStyleSheet and compares the result character by
// character, white space included. The table covers single declarations, broken syntax and nested
// rules; a second test covers depth. What is refused is cut out and nothing is reformatted, so the
// blanks left around a cut are part of the expected text.
struct SheetCase {
  const char* what;
  const char* css;
  const char* accepted;
};

// A refused declaration goes together with the blanks after it, and a rule or group that loses its
// last declaration goes as a whole. A rule that was empty from the start stays.
TEST(EpubStyleSheetTest, DeclarationsTheCheckerRefusesGo) {
  // A font size needs its unit directly behind the number: 9pt passes, 9 pt does not. A bare 0
  // passes, but 12 and 0.0 do not. The font shorthand also needs a family after the size, so
  // "12px" alone is refused while "caption" stands by itself. A semicolon inside a string, bracket
  // or address does not end a declaration, which is why an open string takes the rest of its rule
  // along. A block left open gets its closing brace.
  const SheetCase cases[] = {
      {"a size apart from its unit", "p { font-size: 9 pt; color: red } .a { font-weight: bold }",
       "p { color: red } .a { font-weight: bold }"},
      {"font sizes the checker takes",
       ".a { font-size: 9.5pt; font-size: .8em; font-size: 120%; font-size: XX-Small; font-size: 0; "
       "font-size: +10PX; font-size: 2rem; font-size: larger !important }",
       ".a { font-size: 9.5pt; font-size: .8em; font-size: 120%; font-size: XX-Small; font-size: 0; "
       "font-size: +10PX; font-size: 2rem; font-size: larger !important }"},
      {"font sizes that are no size",
       ".a { font-size: 12; font-size: 0.0; font-size: -1px; font-size: 1e1px; font-size: 10pts; "
       "font-size: initial; font-size: 12 !important; color: red }",
       ".a { color: red }"},
      {"the size in the font shorthand",
       ".a { font: bold 12px/14px Arial } .b { font: 9 pt Arial } .c { font: italic small-caps 700 1em/1.2 'A B', serif } "
       ".d { font: caption } .e { font: 12px } .f { font: 10pt/ Arial; color: red }",
       ".a { font: bold 12px/14px Arial }  .c { font: italic small-caps 700 1em/1.2 'A B', serif } "
       ".d { font: caption }  .f { color: red }"},
      {"no name, no colon, no value, an empty declaration",
       "p { *zoom: 1; color red; color:; : blue; ; margin: 0 }", "p { margin: 0 }"},
      {"a string left open at the line end", "p { font-family: \"Arial;\n color: red } .x { color: blue }",
       " .x { color: blue }"},
      {"a bracket left open", "p { color: (red; margin: 0 } .y { color: green }", " .y { color: green }"},
      {"what a browser passes over stays", ".a { filter: progid:DX.gradient(a='#80000000'); _height: 1px; color: red !ie }",
       ".a { filter: progid:DX.gradient(a='#80000000'); _height: 1px; color: red !ie }"},
      {"semicolons inside strings and addresses",
       "p { background: url(data:image/png;base64,AAAA); content: \"a;b\"; font-size: 9 pt }",
       "p { background: url(data:image/png;base64,AAAA); content: \"a;b\";}"},
      {"a sheet inside an HTML comment, as the parser leaves it",
       "<\n/* fonts */\n@font-face {font-family: Calibri; panose-1: 2 15 5 2}\np.MsoNormal {margin: 0cm; font-size: 11.0pt}\n>\n",
       "\n/* fonts */\n@font-face {font-family: Calibri; panose-1: 2 15 5 2}\np.MsoNormal {margin: 0cm; font-size: 11.0pt}\n\n"},
      {"the comment's markers whole", "<!-- p { color: red } -->", " p { color: red } "},
      {"nested rules, at-rules without a block, comments",
       "@charset \"utf-8\"; @media print { p { font-size: 9 pt } .a { color: red } } @media screen { p { font-size: 9 pt } } "
       "/* c */ p { /* d */ color: red }",
       "@charset \"utf-8\"; @media print {  .a { color: red } }  /* c */ p { /* d */ color: red }"},
      {"a stray brace, a block left open", "p { color: red }} .z { color: red", "p { color: red } .z { color: red}"},
      {"rules that hold nothing stay; a rule emptied goes", "p {} .a { font-size: 9 pt } .b { }", "p {}  .b { }"},
      {"a statement never ended", "p { color: red } q", "p { color: red } "},
      {"a sheet that holds together", "p.a, li > b:hover { margin: 0 1px; font: 10pt/12pt \"Arial\" }",
       "p.a, li > b:hover { margin: 0 1px; font: 10pt/12pt \"Arial\" }"},
  };
  for (const SheetCase& c : cases) EXPECT_EQ(EpubAcceptedStyleSheet(c.css), c.accepted) << c.what;
}

// Group rules are read eight deep: a group further down is read as
// declarations and goes. A sheet nested past any depth comes back at once.
TEST(EpubStyleSheetTest, DeepNestingEndsWithTheEighthGroup) {
  // Eight groups, each holding a rule of its own, so that none is dropped for being empty.
  std::string groups;
  for (int i = 0; i < 8; ++i) groups += "@media print { .a" + std::to_string(i) + " { color: red } ";
  const std::string ninth = "@media print { .a8 { color: red } }";
  std::string closers;
  for (int i = 0; i < 8; ++i) closers += " }";
  // The ninth group disappears with its rule, and the eight around it come back unchanged.
  EXPECT_EQ(EpubAcceptedStyleSheet(groups + ninth + closers), groups + closers);
  // About 600,000 characters of brackets. A reader that called itself once per bracket could run
  // out of stack here.
  const std::string deep = std::string(200000, '(') + std::string(200000, '{') + "p { color: red }" +
                           std::string(200000, '}');
  EXPECT_EQ(EpubAcceptedStyleSheet(deep), "");
}

}  // namespace
