// Tree searches of the import: ancestors, descendants by tag, elements by
// attribute and name, text nodes by content, a node's text, and the
// character set of a meta element.
#include "htmlimport/tree_search.h"

#include "htmlparse/tag_dictionary.h"
#include "import_test_doc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nntest::ImportDoc;

TEST(TreeSearch, Ancestors) {
  ImportDoc doc("<ol><li>a<ul id=u><li id=i><em id=e>x</em></li></ul></li></ol>");
  HtmlNode* li = doc.Id("i");
  // Counts the inner ul and the outer ol; the li between them has neither name.
  EXPECT_EQ(CountStartTagAncestors(li, "ul", "ol"), 2);
  // Names match in either case, and a null second name adds nothing.
  EXPECT_EQ(CountStartTagAncestors(li, "UL", nullptr), 1);
  // An empty first name gives 0 even though the ol above would match the second name.
  EXPECT_EQ(CountStartTagAncestors(li, "", "ol"), 0);
  // The search starts above the node, so it finds the outer li, the one whose parent is the ol.
  EXPECT_EQ(FindStartTagAncestor(li, "li", nullptr)->parent->element, std::string("ol"));
  // Never the node itself.
  EXPECT_EQ(FindNamedAncestor(doc.Id("e"), "em"), nullptr);
  EXPECT_EQ(FindNamedAncestor(doc.Id("e"), "UL"), doc.Id("u"));
  EXPECT_EQ(FindStartTagAncestor(doc.Id("u"), "ul", nullptr), nullptr);
  EXPECT_EQ(FindNamedAncestor(nullptr, "ul"), nullptr);
}

TEST(TreeSearch, DescendantsByTag) {
  ImportDoc doc("<div id=d><span><b id=b1>x</b></span><i><b id=b2>y</b></i><b id=b3>z</b></div>");
  HtmlNode* div = doc.Id("d");
  const TagDefinition* b = KnownTagDef(TagB);
  // The third argument is how many levels down to look. At 0 only the node itself is tested, so
  // the div finds itself and the b elements stay out of reach.
  EXPECT_EQ(FindDescendantByTag(div, KnownTagDef(TagDiv), 0, 0), div);
  EXPECT_EQ(FindDescendantByTag(div, b, 0, 0), nullptr);
  // Children first, unless depth first.
  EXPECT_EQ(FindDescendantByTag(div, b, 1, 0), doc.Id("b3"));
  // Two levels would reach b1, which comes earlier in the document, but the direct child b3 is
  // tested before any grandchild.
  EXPECT_EQ(FindDescendantByTag(div, b, 2, 0), doc.Id("b3"));
  // With the last argument 1 each child is searched to the bottom before its next sibling, so b1
  // inside the span comes first.
  EXPECT_EQ(FindDescendantByTag(div, b, 2, 1), doc.Id("b1"));
  EXPECT_EQ(FindDescendantByTag(div, KnownTagDef(TagTable), 5, 1), nullptr);
}

TEST(TreeSearch, ElementsByAttributeAndName) {
  ImportDoc doc(
      "<p>a</p><div><map name=M1 id=m><area href=x></map></div><map name=m2x id=n></map>"
      "<p id=p1>b</p><div class=k><p id=p2>c</p></div><p id=p3>d</p>");
  HtmlNode* first = doc.context.parse.root->firstChild;
  // The search takes in the first node's siblings and what lies below them, and values match in
  // either case: "m1" finds M1 inside the div.
  EXPECT_EQ(FindElementByAttribute(&doc.context, first, "map", "name", "m1", 0), doc.Id("m"));
  // With the last argument 1 a part of the value is enough, so "2X" finds m2x. The context may be
  // null.
  EXPECT_EQ(FindElementByAttribute(nullptr, first, "MAP", "NAME", "2X", 1), doc.Id("n"));
  // With 0 the whole value must match, so "m" finds neither M1 nor m2x.
  EXPECT_EQ(FindElementByAttribute(nullptr, first, "map", "name", "m", 0), nullptr);
  EXPECT_EQ(FindElementByAttribute(nullptr, first, "map", "title", "m1", 0), nullptr);

  // Siblings first, then below each in turn; after a node only later ones.
  HtmlNode* body = doc.Id("p1")->parent;
  // The search keeps state in this variable between its levels, so it goes back to 0 before each
  // new search that uses it.
  int passed = 0;
  EXPECT_EQ(FindElementByName(body->firstChild, "P", nullptr, nullptr, &passed)->firstChild,
            doc.Text("a"));
  passed = 0;
  // Order counts here: p3 is a sibling of p1 and comes before p2, which lies a level down,
  // although p2 is earlier in the document.
  EXPECT_EQ(FindElementByName(body->firstChild, "p", nullptr, doc.Id("p1"), &passed), doc.Id("p3"));
  passed = 0;
  // No sibling is left after p3, so the search goes below the siblings and reaches p2 in the div.
  EXPECT_EQ(FindElementByName(body->firstChild, "p", nullptr, doc.Id("p3"), &passed), doc.Id("p2"));
  passed = 0;
  // p2 is the last p in this order, so nothing follows it.
  EXPECT_EQ(FindElementByName(body->firstChild, "p", nullptr, doc.Id("p2"), &passed), nullptr);
  // Either name may match: there is no table, so the area inside the map is found. Without a node
  // to start after, the state pointer may be null.
  EXPECT_EQ(FindElementByName(body->firstChild, "table", "AREA", nullptr, nullptr)->element, std::string("area"));
}

TEST(TreeSearch, TextNodes) {
  ImportDoc doc("<div id=a> <b>find me</b></div><div id=b>other<b>find me</b></div><div id=c>x<i>find</i>y</div>");
  const HtmlLexer* lexer = doc.context.parse.lexer;
  // The blank before the b element does not end the search.
  EXPECT_EQ(doc.TextOf(FindTextNode(lexer, doc.Id("a"), nullptr, "find me", 0)), "find me");
  // The first text with content is "other". It doesn't match and ends the search, although "find
  // me" follows it.
  EXPECT_EQ(FindTextNode(lexer, doc.Id("b"), nullptr, "find me", 0), nullptr);
  // With the last argument 1 the text may hold more than the content sought; with 0, as in the
  // next check, it must equal it.
  EXPECT_EQ(doc.TextOf(FindTextNode(lexer, doc.Id("a"), nullptr, "find", 1)), "find me");
  EXPECT_EQ(FindTextNode(lexer, doc.Id("a"), nullptr, "find", 0), nullptr);
  // The node to skip is passed over; another text after it then ends the search.
  EXPECT_EQ(doc.TextOf(FindTextNode(lexer, doc.Id("b"), doc.Text("other"), "find me", 0)), "find me");
  HtmlNode* own = doc.Text("other");
  // A text node given as the start is tested itself, unless it is also the node to skip.
  EXPECT_EQ(FindTextNode(lexer, own, nullptr, "other", 0), own);
  EXPECT_EQ(FindTextNode(lexer, own, own, "other", 0), nullptr);

  EXPECT_EQ(doc.TextOf(FindNonBlankText(lexer, doc.Id("a"), nullptr, 0)), "find me");
  EXPECT_EQ(doc.TextOf(FindNonBlankText(lexer, doc.Id("c"), doc.Text("x"), 0)), "find");
  HtmlNode* find = doc.Text("find");
  // The last argument is a position in the lexer's text. Starting from the end of "find" rules out
  // both "x" and "find", which leaves "y".
  EXPECT_EQ(doc.TextOf(FindNonBlankText(lexer, doc.Id("c"), nullptr, find->textEnd)), "y");
}

TEST(TreeSearch, CopyNodeText) {
  ImportDoc doc("<p>abcdefghijklmnopqrst</p><pre id=pad>  padded \n</pre><p>caf\xC3\xA9</p><p id=e></p>");
  char buffer[64];
  const HtmlNode* twenty = doc.Text("abcdefghijklmnopqrst");
  // The size counts the terminator, so 10 bytes hold 9 characters.
  EXPECT_EQ(CopyNodeText(&doc.context, twenty, buffer, 10, nullptr, 0, 0), 9u);
  EXPECT_STREQ(buffer, "abcdefghi");
  // The last argument skips characters at the front: 20 less 15 leaves 5.
  EXPECT_EQ(CopyNodeText(&doc.context, twenty, buffer, sizeof buffer, nullptr, 0, 15), 5u);
  EXPECT_STREQ(buffer, "pqrst");
  // Skipping past the end copies from the start.
  EXPECT_EQ(CopyNodeText(&doc.context, twenty, buffer, sizeof buffer, nullptr, 0, 20), 20u);
  // With the sixth argument 1 the blanks and the line end around the text are trimmed, and the
  // count is that of the trimmed text.
  EXPECT_EQ(CopyNodeText(&doc.context, doc.Id("pad")->firstChild, buffer, sizeof buffer, nullptr, 1, 0), 6u);
  EXPECT_STREQ(buffer, "padded");
  // UTF-8 into the platform's set: one byte for the e acute.
  EXPECT_EQ(CopyNodeText(&doc.context, doc.Text("caf\xC3\xA9"), buffer, sizeof buffer, nullptr, 0, 0), 4u);
  // Only the first three bytes are compared, because the fourth depends on the platform's
  // character set.
  EXPECT_EQ(std::string(buffer, 3), "caf");
  // The empty p has no text to copy, so the default text is copied and counted instead.
  EXPECT_EQ(CopyNodeText(&doc.context, doc.Id("e"), buffer, sizeof buffer, "none", 0, 0), 4u);
  EXPECT_STREQ(buffer, "none");
  EXPECT_EQ(CopyNodeText(&doc.context, nullptr, buffer, sizeof buffer, nullptr, 0, 0), 0u);
  // The buffer still held "none", so this shows that a null node clears it.
  EXPECT_STREQ(buffer, "");
  // An unknown source set copies the bytes as they are.
  doc.context.sourceCharset = 9999;
  // Three letters and the two UTF-8 bytes of the e-acute, with no translation.
  EXPECT_EQ(CopyNodeText(&doc.context, doc.Text("caf\xC3\xA9"), buffer, sizeof buffer, nullptr, 0, 0), 5u);
}

TEST(TreeSearch, CharsetFromMeta) {
  // An empty charset marks a row that expects none. A meta counts when it has a charset attribute,
  // or when its name or http-equiv is Content-Type in either case; the refresh row shows that
  // "charset=" in another meta's content is ignored. The first usable one wins, so koi8-r beats
  // utf-8 and loses its surrounding blanks.
  struct Case {
    const char* html;
    const char* charset;
  } cases[] = {
      {"<head><meta name=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head><p>x</p>", "iso-8859-1"},
      {"<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head>", "iso-8859-1"},
      {"<head><meta charset=\" koi8-r \"><meta charset=utf-8></head>", "koi8-r"},
      {"<head><meta http-equiv=refresh content=\"5; charset=x\"></head>", ""},
      {"<head><meta name=author content=x><meta name=content-type content=\"charset=utf-8\"></head>", "utf-8"},
      {"<head><meta name=content-type content=\"text/html\"></head>", ""},
      {"<p>x</p>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    ImportDoc doc(c.html);
    char out[32];
    EXPECT_EQ(CharsetFromMeta(doc.context.parse.root, out), c.charset[0] != '\0' ? 1 : 0);
    EXPECT_STREQ(out, c.charset);
  }
  // Filled beforehand to show that a null root still empties the result.
  char out[32] = "x";
  EXPECT_EQ(CharsetFromMeta(nullptr, out), 0);
  EXPECT_STREQ(out, "");
}

TEST(TreeSearch, FindAttributeNoCase) {
  ImportDoc doc("<p id=p TITLE=t>x</p>");
  // Must stop the test when it fails, since the next line reads through the pointer.
  ASSERT_NE(FindAttributeNoCase(doc.Id("p"), "Title"), nullptr);
  EXPECT_STREQ(FindAttributeNoCase(doc.Id("p"), "Title")->value, "t");
  EXPECT_EQ(FindAttributeNoCase(doc.Id("p"), "lang"), nullptr);
  EXPECT_EQ(FindAttributeNoCase(nullptr, "lang"), nullptr);
}

}  // namespace
