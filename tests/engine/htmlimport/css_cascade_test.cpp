// The import's CSS cascade: which rule wins for an element (id, class and
// element rules, parent chains, attribute conditions, class words,
// pseudo-elements), the shorthands GetStyleProperty takes apart, and bad
// input (long names and values, many rules of one key, long class values).
#include "htmlimport/css_cascade.h"

#include "htmlimport/style_sheet.h"
#include "htmlparse/cleanup_passes.h"
#include "htmlparse/style_records.h"
#include "import_test_doc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nntest::ImportDoc;
using nntest::Take;

std::string Css(ImportDoc& doc, const HtmlNode* node, const char* property) {
  int owned = 0;
  char* v = MatchStyleRules(node, property, &owned, doc.context.styleRules);
  return Take(v, owned);
}

TEST(CssCascade, RuleKindsAndOrder) {
  struct Case {
    const char* sheet;
    const char* html;
    const char* id;
    const char* property;
    const char* expected;
  } cases[] = {
      // An id rule beats an element rule written after it.
      {"#a{color:red} p{color:blue}", "<p id=a>x</p>", "a", "color", "red"},
      {"#a{color:red} p{color:blue}", "<p id=b>x</p>", "b", "color", "blue"},
      // Kinds only decide per property: the class rule still gives width.
      {".x{width:10px} #a{height:5px}", "<p id=a class=x>x</p>", "a", "width", "10px"},
      {".x{width:10px} #a{height:5px}", "<p id=a class=x>x</p>", "a", "height", "5px"},
      // Parent chains: the blank means the parent. (The parser unwraps a
      // div without attributes around a p, and moves a p out of a span.)
      {"div p{margin-left:1in}", "<div class=k><p id=t>x</p></div>", "t", "margin-left", "1in"},
      {"div em{margin-left:1in}", "<div><em id=t>x</em></div>", "t", "margin-left", "1in"},
      {"div em{margin-left:1in}", "<div><span><em id=t>x</em></span></div>", "t", "margin-left", "<null>"},
      {"div.x p{margin-left:1in}", "<div class=x><p id=t>x</p></div>", "t", "margin-left", "1in"},
      {"#nav .item{color:red}", "<div id=nav><p class=item id=t>x</p></div>", "t", "color", "red"},
      // Class words: whole words only, at their first occurrence.
      {".foo{color:red}", "<p class=foobar id=t>x</p>", "t", "color", "<null>"},
      {".foo{color:red}", "<p class=\"foo bar\" id=t>x</p>", "t", "color", "red"},
      {".foo{color:red}", "<p class=\"xfoo foo\" id=t>x</p>", "t", "color", "<null>"},
      {".alpha{color:red} .beta{width:1px} .zeta{width:3px}", "<p class=\"alpha zeta\" id=t>x</p>", "t", "width",
       "3px"},
      {".Foo{color:red}", "<p class=foo id=t>x</p>", "t", "color", "<null>"},
      // Pseudo-elements never apply.
      {"p:before{color:red}", "<p id=t>x</p>", "t", "color", "<null>"},
      // Element names without regard to case; a text node asks its element.
      {"P{color:red}", "<p id=t>x</p>", "t", "COLOR", "red"},
      // Repeated blocks of one selector add up, the first declaration wins.
      {"p{color:red} p{color:blue; width:2px}", "<p id=t>x</p>", "t", "width", "2px"},
      {"p{color:red} p{color:blue; width:2px}", "<p id=t>x</p>", "t", "color", "red"},
      {"p{color:red} p{width:2px}", "<p id=t>x</p>", "t", "color", "red"},
      // Shorthands in rules.
      {"p{margin:1in 2in}", "<p id=t>x</p>", "t", "margin-left", "2in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sheet) + " / " + c.html + " / " + c.property);
    ImportDoc doc(c.html, c.sheet);
    HtmlNode* node = doc.Id(c.id);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Css(doc, node, c.property), c.expected);
  }
}

TEST(CssCascade, TextNodeAsksItsElementAndMissesLeaveTheFlag) {
  ImportDoc doc("<p>hello</p>", "p{color:red}");
  EXPECT_EQ(Css(doc, doc.Text("hello"), "color"), "red");
  int owned = 7;
  EXPECT_EQ(MatchStyleRules(doc.Text("hello"), "width", &owned, doc.context.styleRules), nullptr);
  EXPECT_EQ(owned, 7);
  EXPECT_EQ(MatchStyleRules(doc.Text("hello"), "color", &owned, nullptr), nullptr);
  EXPECT_EQ(MatchStyleRules(nullptr, "color", &owned, doc.context.styleRules), nullptr);
}

// Rules the sheet grammar does not make, built by hand: an attribute
// presence on a parent step, a dash-prefix condition on a subject without
// element name.
TEST(CssCascade, HandBuiltConditions) {
  ImportDoc doc(
      "<div id=m><p id=a>x</p></div><div id=m title=t><p id=b>x</p></div>"
      "<p lang=en id=l1>x</p><p lang=EN-us id=l2>x</p><p lang=english id=l3>x</p>",
      "");
  CssRuleStore* store = doc.context.styleRules;
  ASSERT_NE(store, nullptr);

  CssRule titled;
  titled.Steps.resize(2);
  titled.Steps[0].Element = "p";
  titled.Steps[1].Element = "div";
  ASSERT_EQ(AddSelectorCondition(&titled.Steps[1], "id", "m", kCssConditionEquals), 1);
  ASSERT_EQ(AddSelectorCondition(&titled.Steps[1], "title", nullptr, kCssConditionPresent), 1);
  titled.Declarations = "color:red";
  InsertStyleRule(store, titled);

  CssRule lang;
  lang.Steps.resize(1);
  ASSERT_EQ(AddSelectorCondition(&lang.Steps[0], "lang", "en", kCssConditionDashPrefix), 1);
  lang.Declarations = "width:1px";
  InsertStyleRule(store, lang);

  EXPECT_EQ(Css(doc, doc.Id("a"), "color"), "<null>");
  EXPECT_EQ(Css(doc, doc.Id("b"), "color"), "red");
  EXPECT_EQ(Css(doc, doc.Id("l1"), "width"), "1px");
  EXPECT_EQ(Css(doc, doc.Id("l2"), "width"), "1px");
  EXPECT_EQ(Css(doc, doc.Id("l3"), "width"), "<null>");
}

TEST(CssCascade, SelectorStepTests) {
  ImportDoc doc("<div class=\"a b\" id=d><p id=p>x</p></div>", "");
  std::vector<CssSelectorStep> chain(2);
  chain[0].Element = "P";
  chain[1].Element = "div";
  ASSERT_EQ(AddSelectorCondition(&chain[1], "class", "b", kCssConditionClass), 1);
  EXPECT_EQ(MatchSelectorStep(chain, 0, doc.Id("p"), nullptr), 1);
  EXPECT_EQ(MatchSelectorStep(chain, 1, doc.Id("d"), nullptr), 1);
  EXPECT_EQ(MatchSelectorStep(chain, 0, doc.Id("d"), nullptr), 0);
  // The ancestors run out before the steps.
  EXPECT_EQ(MatchSelectorStep(chain, 1, doc.context.parse.root, nullptr), 0);
  // The excluded condition name fails the key step only.
  std::vector<CssSelectorStep> keyed(1);
  keyed[0].Element = "div";
  ASSERT_EQ(AddSelectorCondition(&keyed[0], "class", "a", kCssConditionClass), 1);
  EXPECT_EQ(MatchSelectorStep(keyed, 0, doc.Id("d"), "class"), 0);
  EXPECT_EQ(MatchSelectorStep(keyed, 0, doc.Id("d"), "id"), 1);
  // A step without element and conditions never matches on its own.
  std::vector<CssSelectorStep> bare(1);
  EXPECT_EQ(MatchSelectorStep(bare, 0, doc.Id("d"), nullptr), 0);
  CssRule none;
  EXPECT_EQ(MatchRuleSelector(none, doc.Id("d"), nullptr), 1);
}

struct PropertyCase {
  const char* style;
  const char* property;
  const char* expected;
  int owned;  // the flag expected with a value
};

TEST(CssCascade, ShorthandsTakenApart) {
  const PropertyCase cases[] = {
      {"color:red", "color", "red", 1},
      {"color:red", "COLOR", "red", 1},
      {"color:red", "width", "<null>", 0},
      {"border:#ff0000 1px solid", "border-left-color", "ff0000", 1},
      {"border:#ff0000 1px solid", "border-left-width", "1px", 1},
      {"border:1px solid #ff0000", "border-left-style", "solid", 1},
      {"border:1px solid #ff0000", "border-left-color", "1px", 1},
      {"border:1px solid rgb(1,2,3)", "border-top-width", "1px", 1},
      {"border-left:2px", "border-left-width", "2px", 0},
      {"border-left:thin solid", "border-left-width", "thin", 1},
      {"border:solid red", "border-left-width", "", 1},
      {"border-width:1px 2px", "border-left-width", "2px", 1},
      {"border-width:1px 2px", "border-bottom-width", "1px", 1},
      {"border-style:dotted", "border-top-style", "dotted", 1},
      {"margin-left:3px", "margin-left-x", "<null>", 0},
      // One dash: the first border declaration decides.
      {"border:1px solid red", "border-width", "1px", 1},
      {"border:1px solid red", "border-style", "solid", 1},
      {"border:1px solid red", "border-color", "", 1},
      {"border:1px solid #00f", "border-color", "#00f", 1},
      {"border:none", "border-width", "none", 1},
      {"border:solid", "border-width", "1px", 1},
      {"border-width:1px 2px 3px 4px", "border-left", "4px", 1},
      // Only what was asked for: a width is never a colour.
      {"border-top-width:2px", "border-color", "<null>", 0},
      {"border-top-color:#f00", "border-color", "#f00", 0},
      {"margin:1in 2in 3in", "margin-left", "2in", 1},
      {"margin:1in 2in 3in", "margin-bottom", "3in", 1},
      {"margin:1in 2in 3in", "margin-top", "1in", 1},
      {"margin:1in 2in 3in", "margin-foo", "0in", 1},
      {"padding:4px", "padding-right", "4px", 1},
      {"background:url(x.gif) no-repeat left top", "background-image", "url(x.gif)", 1},
      {"background:url(x.gif) no-repeat left top", "background-repeat", "no-repeat", 1},
      {"background:url(x.gif) no-repeat left top", "background-position", "left top", 1},
      {"background:url(x.gif) no-repeat left top", "background-color", "", 1},
      {"background:rgb(1, 2, 3)", "background-color", "rgb(1,2,3)", 1},
      {"background:#fff url(y.png)", "background-color", "#fff", 1},
      {"background:#fff url(y.png)", "background-image", "url(y.png)", 1},
      {"background:red", "background-attachment", "", 1},
      {"font:bold", "font-weight", "<null>", 0},
      // Work limits cut the parts, never overrun.
      {"margin:1234567890123456789012345in", "margin-left", "123456789012345", 1},
      {"border:solid rgb(100,100,100,100,100,100,100,100)", "border-left-color",
       "rgb(100,100,100,100,100,100,100", 1},
      {"border:#0123456789abcdef 1px", "border-left-color", "01234567", 1},
  };
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " / " + c.property);
    StyleProperty* list = ParseStyleDeclarations(nullptr, c.style);
    int owned = 5;
    char* v = GetStyleProperty(list, c.property, &owned);
    const std::string got = v != nullptr ? v : "<null>";
    if (v != nullptr) {
      EXPECT_EQ(owned, c.owned);
    }
    EXPECT_EQ(got, c.expected);
    if (v != nullptr && owned != 0) ParserFree(v);
    ReleaseStyleProperties(list);
  }
}

TEST(CssCascade, NoFlagPointerMeansNoExpansion) {
  StyleProperty* list = ParseStyleDeclarations(nullptr, "border:1px; color:red");
  EXPECT_EQ(GetStyleProperty(list, "border-left-width", nullptr), nullptr);
  char* color = GetStyleProperty(list, "color", nullptr);
  ASSERT_NE(color, nullptr);
  EXPECT_STREQ(color, "red");
  ParserFree(color);
  EXPECT_EQ(GetStyleProperty(list, "", nullptr), nullptr);
  EXPECT_EQ(GetStyleProperty(static_cast<StyleProperty*>(nullptr), "color", nullptr), nullptr);
  // A name past the work buffer is cut, and so finds nothing.
  int owned = 0;
  EXPECT_EQ(GetStyleProperty(list, std::string(5000, 'b').c_str(), &owned), nullptr);
  ReleaseStyleProperties(list);
}

TEST(CssCascade, BadInputStaysBounded) {
  // 10 000 rules of one key (different parents), a class of 10 000 words
  // and some class rules.
  std::string sheet;
  for (int i = 0; i < 10000; ++i) sheet += "div#d" + std::to_string(i) + " p{color:red}\n";
  for (int i = 0; i < 10000; i += 100) sheet += ".w" + std::to_string(i) + "{width:" + std::to_string(i) + "px}\n";
  std::string classes;
  for (int i = 9999; i >= 0; --i) classes += (classes.empty() ? "w" : " w") + std::to_string(i);
  const std::string html = "<div id=d9999><p id=t class=\"" + classes + "\">x</p></div><p id=u>y</p>";
  ImportDoc doc(html.c_str(), nullptr);
  ASSERT_EQ(ParseStyleSheet(&doc.context, nullptr, sheet.data(), static_cast<DWORD>(sheet.size())), 0);
  EXPECT_EQ(Css(doc, doc.Id("t"), "color"), "red");
  EXPECT_EQ(Css(doc, doc.Id("u"), "color"), "<null>");
  // The class list's order: "w0" sorts first.
  EXPECT_EQ(Css(doc, doc.Id("t"), "width"), "0px");
  EXPECT_EQ(Css(doc, doc.Id("t"), std::string(300, 'x').c_str()), "<null>");
}

}  // namespace
