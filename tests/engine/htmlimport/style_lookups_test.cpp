// Style lookups of one node: StyleAttrElem's walk and fallbacks,
// NodeStyleProperty, NodeAttributeValue and NextTextNode.
#include "htmlimport/style_lookups.h"

#include "htmlparse/style_records.h"
#include "import_test_doc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nntest::ImportDoc;
using nntest::Take;

// One answer of StyleAttrElem as plain values, to be compared after Take has dealt with the
// returned text. The kind tells the source: 0 nothing, 1 a style, inline or from a rule, 2 an
// attribute, 3 and 4 the first and second element name.
struct Found {
  std::string value;
  WORD kind;
  int owned;
};

Found Lookup(ImportDoc& doc, const char* id, const char* property, const char* attribute, int inherit,
             const char* e1 = nullptr, const char* e2 = nullptr) {
  // Both outputs start at 99, a value no case expects, so an output that StyleAttrElem leaves
  // unwritten shows up in the comparison.
  WORD kind = 99;
  int owned = 99;
  char* v = StyleAttrElem(doc.Id(id), property, attribute, e1, e2, nullptr, nullptr, &kind, inherit, &owned,
                          doc.context.styleRules, nullptr);
  // Saved before Take is handed the flag, so the result reports what StyleAttrElem set, whatever
  // Take does with its argument.
  const int wasOwned = owned;
  return {Take(v, owned), kind, wasOwned};
}

TEST(StyleAttrElem, WalkAndFallbacks) {
  // The first two rows share one document and differ in inherit alone. With 1 the walk finds the
  // paragraph's inline 1in before any rule counts; with 0 the span's own rule gives 2in.
  struct Case {
    const char* what;
    const char* html;
    const char* sheet;
    const char* id;
    const char* property;
    const char* attribute;
    int inherit;
    // Element names match regardless of case and come back in the caller's spelling: "B" finds the
    // b element and returns "B".
    const char* e1;
    const char* e2;
    // An attribute without a value gives an empty string and kind 2, a failed lookup "<null>" and
    // kind 0, so present but empty stays distinct from absent.
    const char* value;
    WORD kind;
  } cases[] = {
      {"an ancestor's inline style beats the node's rule", "<p style=\"margin-left:1in\"><span id=s>x</span></p>",
       "span{margin-left:2in}", "s", "margin-left", nullptr, 1, nullptr, nullptr, "1in", 1},
      {"without inherit the node's rule", "<p style=\"margin-left:1in\"><span id=s>x</span></p>",
       "span{margin-left:2in}", "s", "margin-left", nullptr, 0, nullptr, nullptr, "2in", 1},
      {"a cell stops at the div", "<div style=\"border-color:red\"><table><tr><td id=c>x</td></tr></table></div>",
       nullptr, "c", "border-color", nullptr, 1, nullptr, nullptr, "<null>", 0},
      {"a span walks past its cell", "<div style=\"border-color:red\"><table><tr><td><span id=s>x</span></td></tr></table></div>",
       nullptr, "s", "border-color", nullptr, 1, nullptr, nullptr, "red", 1},
      {"a p stops at its first non-block ancestor", "<div style=\"color:red\"><blockquote><p id=p>x</p></blockquote></div>",
       nullptr, "p", "color", nullptr, 1, nullptr, nullptr, "red", 1},
      {"section content has no style", "<div class=sctnc1 style=\"margin-left:1in\"><span id=s>x</span></div>",
       nullptr, "s", "margin-left", nullptr, 1, nullptr, nullptr, "<null>", 0},
      {"section content: not even its own", "<div id=d class=sctnc style=\"margin-left:1in\">x</div>", nullptr,
       "d", "margin-left", nullptr, 0, nullptr, nullptr, "<null>", 0},
      {"an empty attribute", "<p id=p align>x</p>", nullptr, "p", nullptr, "align", 0, nullptr, nullptr, "", 2},
      {"an attribute of an ancestor", "<table><tr><td align=right><b id=b>x</b></td></tr></table>", nullptr, "b",
       nullptr, "align", 1, nullptr, nullptr, "right", 2},
      {"rules of a node before its attribute", "<p id=p align=left>x</p>", "p{text-align:center}", "p",
       "text-align", "align", 0, nullptr, nullptr, "center", 1},
      {"element names", "<b id=b>x</b>", nullptr, "b", "font-weight", nullptr, 0, "B", "strong", "B", 3},
      {"second element name of an ancestor", "<strong><i id=i>x</i></strong>", nullptr, "i", "font-weight",
       nullptr, 1, "b", "strong", "strong", 4},
      {"nothing", "<p id=p>x</p>", nullptr, "p", "color", "align", 1, "b", nullptr, "<null>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportDoc doc(c.html, c.sheet);
    // A null node makes the lookup return null, so a mistyped id would let the rows that expect
    // "<null>" pass.
    ASSERT_NE(doc.Id(c.id), nullptr);
    const Found f = Lookup(doc, c.id, c.property, c.attribute, c.inherit, c.e1, c.e2);
    EXPECT_EQ(f.value, c.value);
    EXPECT_EQ(f.kind, c.kind);
    // Element names come back as copies, attributes as the node's text.
    if (c.kind >= 3 || c.kind == 2 || c.kind == 0) {
      // Kind 1 is left out of this check; for a style value the test fixes no ownership and just
      // passes the flag on to Take.
      EXPECT_EQ(f.owned, c.kind >= 3 ? 1 : 0);
    }
  }
}

TEST(StyleAttrElem, NullArgumentsAndCachedStyle) {
  EXPECT_EQ(StyleAttrElem(nullptr, "color", "x", nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr,
                          nullptr),
            nullptr);
  ImportDoc doc("<p id=p style=\"color:red\">x</p>");
  HtmlNode* p = doc.Id("p");
  int owned = 0;
  // No rules are passed, so "red" can come from the style attribute alone. The kind output is null
  // here, which the lookup accepts with a real node too.
  EXPECT_EQ(Take(StyleAttrElem(p, "color", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &owned, nullptr,
                               nullptr),
                 owned),
            "red");
  // The style attribute was read once and kept on the node.
  ASSERT_NE(p->styleProperties, nullptr);
  EXPECT_STREQ(p->styleProperties->name, "color");
}

TEST(NodeStyleProperty, InlineRulesAndSections) {
  ImportDoc doc("<div id=d class=sctnc1 style=\"color:red\"><p id=p>x</p></div><p id=q style=\"COLOR:blue\">y</p>",
                "p{color:green}");
  int owned = 0;
  // The section class hides even the div's own inline colour. The paragraph inside it still gets
  // its rule in the next check, so here the class affects the node that carries it and not its
  // content.
  EXPECT_EQ(NodeStyleProperty(doc.Id("d"), "color", &owned, doc.context.styleRules, nullptr), nullptr);
  EXPECT_EQ(Take(NodeStyleProperty(doc.Id("p"), "color", &owned, doc.context.styleRules, nullptr), owned), "green");
  // Cleared before the next call, so that a flag left by the previous answer cannot be taken for
  // the new one.
  owned = 0;
  // The rules go in as the second set with the first one null: either position is enough to find
  // the value.
  EXPECT_EQ(Take(NodeStyleProperty(doc.Id("p"), "color", &owned, nullptr, doc.context.styleRules), owned), "green");
  owned = 0;
  EXPECT_EQ(NodeStyleProperty(doc.Id("p"), "color", &owned, nullptr, nullptr), nullptr);
  // The style is written as COLOR, so property names match regardless of case.
  EXPECT_EQ(Take(NodeStyleProperty(doc.Id("q"), "color", &owned, nullptr, nullptr), owned), "blue");
  EXPECT_EQ(NodeStyleProperty(doc.Id("q"), "", &owned, nullptr, nullptr), nullptr);
  EXPECT_EQ(NodeStyleProperty(nullptr, "color", &owned, nullptr, nullptr), nullptr);
}

TEST(NodeAttributeValue, FirstOfTheListWithoutCase) {
  ImportDoc doc("<p id=p Title=a checked>x</p>");
  EXPECT_STREQ(NodeAttributeValue(doc.Id("p"), "TITLE"), "a");
  // An attribute without a value is an empty string and a missing one null, so callers have to
  // test for null to learn whether it is there.
  EXPECT_STREQ(NodeAttributeValue(doc.Id("p"), "checked"), "");
  EXPECT_EQ(NodeAttributeValue(doc.Id("p"), "lang"), nullptr);
  EXPECT_EQ(NodeAttributeValue(nullptr, "lang"), nullptr);
}

TEST(NextTextNode, SkipsEmptyTextAndGoesOn) {
  ImportDoc doc("<div id=d>E<span><b>one</b></span>two<i>three</i></div>");
  HtmlNode* empty = doc.Text("E");
  ASSERT_NE(empty, nullptr);
  empty->textEnd = empty->textStart;  // an empty span of the input
  HtmlNode* div = doc.Id("d");
  // A null node starts the walk. Each later call passes the text node last returned together with
  // its end, and the walk goes on from there in document order, out of the nested b and span and
  // later down into the i.
  HtmlNode* first = NextTextNode(div, nullptr, 0);
  EXPECT_EQ(doc.TextOf(first), "one");
  HtmlNode* second = NextTextNode(div, first, first->textEnd);
  EXPECT_EQ(doc.TextOf(second), "two");
  HtmlNode* third = NextTextNode(div, second, second->textEnd);
  EXPECT_EQ(doc.TextOf(third), "three");
  // The walk stays below the node it was given, so after the last text it ends with null.
  EXPECT_EQ(NextTextNode(div, third, third->textEnd), nullptr);
  // A text node asked for itself.
  EXPECT_EQ(NextTextNode(first, nullptr, 0), first);
  // Resuming from the node itself ends the walk even with 0 as the position, so a text node used
  // as its own root is returned once.
  EXPECT_EQ(NextTextNode(first, first, 0), nullptr);
  EXPECT_EQ(NextTextNode(nullptr, nullptr, 0), nullptr);
}

}  // namespace

namespace {

// Nesting near the parser's limit (256 elements) above a run: every
// lookup walks them all, and finds the outermost style.
TEST(StyleAttrElem, DeepNesting) {
  std::string html = "<div style=\"color:red\">";
  // With the div and the em this makes 252 nested elements, just under the limit. The spans carry
  // no colour, so that lookup has to climb past all 250 to reach the div.
  for (int i = 0; i < 250; ++i) html += "<span class=s>";
  html += "<em id=deep>x</em>";
  ImportDoc doc(html.c_str(), ".s{font-size:3pt}");
  ASSERT_NE(doc.Id("deep"), nullptr);
  const Found colour = Lookup(doc, "deep", "color", nullptr, 1);
  EXPECT_EQ(colour.value, "red");
  const Found size = Lookup(doc, "deep", "font-size", nullptr, 1);
  EXPECT_EQ(size.value, "3pt");
  // Neither the property nor the attribute occurs on the way up, so the answer is the element
  // name, matched at the outermost element.
  EXPECT_EQ(Lookup(doc, "deep", "margin-left", "align", 1, "div").value, "div");
}

}  // namespace

namespace {

TEST(InheritedLength, DepthsAndCells) {
  struct Case {
    const char* html;
    // Depth 0 takes the nearest value, 1 leaves out the node's own and 2 adds the node's to those
    // above. With 1in on the paragraph and 0.5in on the div that gives 1.0, 0.5 and 1.5.
    WORD depth;
    // Nonzero ends the sum at a table cell: the paragraph's 1in stays alone, where 0 also adds the
    // div's 2in for 3.0.
    DWORD stop;
    // Percentages are resolved against a width, 7.5 inches in this context, so 10% comes to 0.75.
    // A value of auto counts as 0.
    float inches;
  } cases[] = {
      {"<div style=\"margin-left:10%\"><p id=t>x</p></div>", 0, 0, 0.75f},
      {"<div style=\"margin-left:0.5in\"><p id=t style=\"margin-left:1in\">x</p></div>", 1, 0, 0.5f},
      {"<div style=\"margin-left:0.5in\"><p id=t style=\"margin-left:1in\">x</p></div>", 2, 0, 1.5f},
      {"<div style=\"margin-left:0.5in\"><p id=t style=\"margin-left:1in\">x</p></div>", 0, 0, 1.0f},
      {"<div style=\"margin-left:2in\"><table><tr><td><p id=t style=\"margin-left:1in\">x</p></td></tr></table></div>",
       2, 1, 1.0f},
      {"<div style=\"margin-left:2in\"><table><tr><td><p id=t style=\"margin-left:1in\">x</p></td></tr></table></div>",
       2, 0, 3.0f},
      // Depth 0 stops at the first cell without a value.
      {"<div style=\"margin-left:2in\"><table><tr><td><p id=t>x</p></td></tr></table></div>", 0, 0, 0.0f},
      // Depth 1 passing a cell without a value adds what lies beyond.
      {"<div style=\"margin-left:2in\"><table><tr><td><p id=t>x</p></td></tr></table></div>", 1, 0, 2.0f},
      {"<p id=t style=\"margin-left:auto\">x</p>", 2, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.html) + " depth " + std::to_string(c.depth) + " stop " + std::to_string(c.stop));
    ImportDoc doc(c.html);
    ASSERT_NE(doc.Id("t"), nullptr);
    EXPECT_NEAR(InheritedLength(&doc.context, doc.Id("t"), "margin-left", c.depth, c.stop), c.inches, 1e-4);
    // The summing walk also gives the depth-0 answer, and its own sum stays.
    float nearest = -1;
    const float sum = InheritedLength(&doc.context, doc.Id("t"), "margin-left", 2, 0, &nearest);
    // Compared exactly, without a tolerance: asking for the nearest value as well must not change
    // the sum at all.
    EXPECT_EQ(sum, InheritedLength(&doc.context, doc.Id("t"), "margin-left", 2, 0));
    EXPECT_EQ(nearest, InheritedLength(&doc.context, doc.Id("t"), "margin-left", 0, 0));
  }
  // Without a context and a node the length is 0, not an error.
  EXPECT_EQ(InheritedLength(nullptr, nullptr, "margin-left", 2, 0), 0.0f);
}

TEST(InheritedLength, RulesCount) {
  ImportDoc doc("<div class=k><p id=t>x</p></div>", ".k{padding-left:1in} p{padding-left:0.25in}");
  // Neither element has an inline style, so both lengths come from the sheet, by class and by
  // element name: 1 + 0.25 = 1.25.
  EXPECT_NEAR(InheritedLength(&doc.context, doc.Id("t"), "padding-left", 2, 0), 1.25f, 1e-4);
}

}  // namespace
