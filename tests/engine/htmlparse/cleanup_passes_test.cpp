// The structural clean-up passes over parsed documents (the body's children
// before and after one pass), the declaration reader and the UTF-8 decoder.
#include "parse_fixture.h"

#include "htmlparse/cleanup_passes.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/style_records.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using Pass = void (*)(HtmlLexer*, HtmlNode*);

struct PassCase {
  const char* label;
  Pass pass;
  std::string input;
  std::string body;  // the body's children after the pass
};

// Test names and failure reports show the case's label, not its bytes.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.label; }

// Adapter for the table: the pass takes only a node, while Pass also hands over the lexer.
// TrimTrailingBlanks and RepairRowSpans have both parameters and go in directly.
void Emphasis(HtmlLexer*, HtmlNode* n) { MergeNestedEmphasis(n); }
void ParagraphDivs(HtmlLexer*, HtmlNode* n) { UnwrapParagraphDivs(n); }
// Runs two passes in a fixed order: lists become blockquotes first, then nested blockquotes fold
// into one div with 2em a level. Three nested lists thus give 3 x 2em = 6em. The other way round,
// the second pass would find no blockquotes made from lists.
void Indents(HtmlLexer*, HtmlNode* n) {
  ListToBlockquote(n);
  BlockquoteToIndentedDiv(n);
}
void RowGroups(HtmlLexer*, HtmlNode* n) { DropRowGroups(n); }

// Dumps the body's children one after another, each starting at indent zero, so the expected
// strings don't carry the html, head and body lines. A tree without a body gives an empty string.
std::string BodyChildren(const HtmlLexer* lexer, HtmlNode* root) {
  std::string out;
  HtmlNode* body = FindBodyElement(root);
  for (const HtmlNode* c = body != nullptr ? body->firstChild : nullptr; c != nullptr; c = c->next)
    out += nntest::DumpHtmlTree(lexer, c);
  return out;
}

// In the rowspan case the first table has two rows, so the 3 in its first row is cut to 2 and the
// 2 stays. The second table has a single row, where a cell has no further row to reach: the 3
// loses its attribute, and so do x, which is no number, and 99999999999, which doesn't fit in 32
// bits.
const PassCase kPassCases[] = {
    {"b in b and i in i unwrapped, b in i in b kept", Emphasis, "<b>a<i>x<b>y</b></i></b><i><i>z</i><i>w</i></i>",
     "<b> closed\n  T\"a\"\n  <i> closed\n    T\"x\"\n    <b> closed\n      T\"y\"\n<i> closed\n  T\"z\"\n  T\"w\"\n"},
    {"div opening with p unwrapped, div with attributes kept", ParagraphDivs,
     "<div><p>a</p>b</div><div id=x><p>c</p></div><div>d<p>e</p></div>",
     "<p> closed\n  T\"a\"\nT\"b\"\n<div id=\"x\"> closed\n  <p> closed\n    T\"c\"\n"
     "<div> closed\n  T\"d\"\n  <p> closed\n    T\"e\"\n"},
    {"lists three deep around a paragraph: one div of 6em", Indents, "<ul><ul><ul><p>x</p></ul></ul></ul>",
     "<div style=\"margin-left: 6em\"> implicit closed\n  <p> closed\n    T\"x\"\n"},
    {"list with its own items stays", Indents, "<ul><li>a</ul>", "<ul> closed\n  <li>\n    T\"a\"\n"},
    {"written blockquote only descended into", Indents, "<blockquote><ul><p>x</ul></blockquote>",
     "<blockquote> closed\n  <div style=\"margin-left: 2em\"> implicit closed\n    <p>\n      T\"x\"\n"},
    {"tbody, thead and tfoot unwrapped", RowGroups,
     "<table><thead><tr><td>h</thead><tbody><tr><td>a</td></tr></tbody><tfoot><tr><td>f</table>",
     "<table> closed\n  <tr>\n    <td>\n      T\"h\"\n  <tr> closed\n    <td> closed\n      T\"a\"\n"
     "  <tr>\n    <td>\n      T\"f\"\n"},
    {"body ending in text and br loses the br", TrimTrailingBlanks, "a<br>", "T\"a\"\n"},
    {"body ending in p holding an empty span loses it", TrimTrailingBlanks, "a<div><span><br></span></div>",
     "T\"a\"\n"},
    {"only one trailing blank per run", TrimTrailingBlanks, "a<br><br>", "T\"a\"\n<br>\n"},
    {"cell: p with a span holding only a br removed; p with an empty span stays", TrimTrailingBlanks,
     "<table><tr><td>a<p><span><br></span></p></td><td>b<p><span></span></p></table>",
     "<table> closed\n  <tr>\n    <td> closed\n      T\"a\"\n    <td>\n      T\"b\"\n      <p> closed\n"
     "        <span> closed\n"},
    {"cell and list item lose a closing br", TrimTrailingBlanks, "<table><tr><td>a<br></table><ul><li>b<br></ul>",
     "<table> closed\n  <tr>\n    <td>\n      T\"a\"\n<ul> closed\n  <li>\n    T\"b\"\n"},
    {"space between br and a block removed", TrimTrailingBlanks, "a<br> <p>b</p>c",
     "T\"a\"\n<br>\n<p> closed\n  T\"b\"\nT\"c\"\n"},
    {"rowspans past the last row shortened or dropped", RepairRowSpans,
     "<table><tr><td rowspan=3>a<td rowspan=2>b<tr><td>c</table>"
     "<table><tr><td rowspan=x>d<td rowspan=3>e<td rowspan=99999999999>f</table>",
     "<table> closed\n  <tr>\n    <td rowspan=\"2\">\n      T\"a\"\n    <td rowspan=\"2\">\n      T\"b\"\n"
     "  <tr>\n    <td>\n      T\"c\"\n<table> closed\n  <tr>\n    <td>\n      T\"d\"\n    <td>\n      T\"e\"\n"
     "    <td>\n      T\"f\"\n"},
};

class PassTable : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassTable, BodyAfterPass) {
  const PassCase& c = GetParam();
  nntest::LexerOver over(c.input, EncodingUtf8);
  HtmlNode* root = ParseDocumentTree(over.lexer());
  ASSERT_NE(root, nullptr);
  // The pass gets the body, not the root, while the integrity check after it covers the whole
  // tree, so links broken between the body and its surroundings show up too.
  c.pass(over.lexer(), FindBodyElement(root));
  EXPECT_EQ(CheckTreeIntegrity(root), 1);
  EXPECT_EQ(BodyChildren(over.lexer(), root), c.body);
  ReleaseNodeList(root);
}

INSTANTIATE_TEST_SUITE_P(Cases, PassTable, ::testing::ValuesIn(kPassCases),
                         [](const ::testing::TestParamInfo<PassCase>& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so other
                           // characters become underscores. The index keeps names unique when two
                           // labels turn out the same: "tbody, thead and tfoot unwrapped" becomes
                           // tbody__thead_and_tfoot_unwrapped_5.
                           for (const char* p = info.param.label; *p != '\0'; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name + "_" + std::to_string(info.index);
                         });

}  // namespace

namespace {

// Writes the list as [name|value] pairs in list order, so one string comparison checks the order,
// the split at the colon and any blanks left in a name or value.
std::string Declarations(const StyleProperty* list) {
  std::string out;
  for (; list != nullptr; list = list->next) out += std::string("[") + list->name + "|" + list->value + "]";
  return out;
}

struct StyleCase {
  const char* existing;  // parsed first
  const char* text;
  const char* list;
};

// Names sort by byte value, so Z (0x5A) comes before _ (0x5F) and a (0x61). For a repeated name
// the first value stays: red wins over the later blue and keeps the blank before its semicolon. A
// semicolon inside quotes doesn't end a value, and text without a colon at the end is left out.
TEST(StyleDeclarations, SortedFirstWinsQuotesAndBlanks) {
  const StyleCase cases[] = {
      {"", "color: red ;font-family: 'a;b', \"c;d\"; color: blue",
       "[color|red ][font-family|'a;b', \"c;d\"]"},
      {"", "  b\t: 1;a :2;  c:3;", "[a|2][b|1][c|3]"},
      {"", "x:1; junk without colon", "[x|1]"},
      {"", "x:1; ;y:2", "[;y|2][x|1]"},
      {"margin: 0; color: red", "color: blue; width: 5px", "[color|red][margin|0][width|5px]"},
      {"", "Z:1;a:2;_:3", "[Z|1][_|3][a|2]"},
      {"", "", ""},
  };
  for (const StyleCase& c : cases) {
    StyleProperty* list = ParseStyleDeclarations(nullptr, c.existing);
    // The second call adds to the first call's list and may put a new node at its head, so the
    // returned pointer has to replace the old one. Declarations from existing count as first:
    // color: blue does not displace color: red.
    list = ParseStyleDeclarations(list, c.text);
    EXPECT_EQ(Declarations(list), c.list) << c.text;
    // The last row leaves the list null, so the release is also run on null.
    ReleaseStyleProperties(list);
  }
}

// 100 000 declarations, most of one name: linear, the first one kept.
TEST(StyleDeclarations, ManyDeclarations) {
  std::string text;
  // i % 50 gives the names p0 to p49, 2000 times each; p0 is offered v0, v50, v100 and so on.
  for (int i = 0; i < 100000; ++i) text += "p" + std::to_string(i % 50) + ": v" + std::to_string(i) + "; ";
  StyleProperty* list = ParseStyleDeclarations(nullptr, text.c_str());
  int count = 0;
  for (StyleProperty* p = list; p != nullptr; p = p->next, ++count) {
    if (p->next != nullptr) {
      // Strictly less, not less or equal: one walk shows both that the list is sorted and that no
      // name is in it twice.
      EXPECT_LT(std::string(p->name), std::string(p->next->name));
    }
  }
  EXPECT_EQ(count, 50);
  EXPECT_EQ(std::string(list->name) + "=" + list->value, "p0=v0");
  ReleaseStyleProperties(list);
}

// k moves the one failing allocation along from round to round. The names come unsorted, so a
// failure can also fall between insertions at the head, as for b and a, and one at the tail, as
// for d. The list may end up short or null, but it must still be walkable and releasable.
TEST(StyleDeclarations, AllocationFailureKeepsWhatWasRead) {
  for (std::uint32_t k = 0; k < 12; ++k) {
    FailNextParserAllocations(1, k);
    StyleProperty* list = ParseStyleDeclarations(nullptr, "c:3; b:2; a:1; d:4");
    // Clears the armed failure, which a late k may not have reached and which would otherwise stay
    // set for later allocations.
    FailNextParserAllocations(0);
    int count = 0;
    for (StyleProperty* p = list; p != nullptr; p = p->next) ++count;
    EXPECT_LE(count, 4);
    ReleaseStyleProperties(list);
  }
}

// The result counts the bytes after the lead byte, so 0x41 gives 0 and a three-byte sequence gives
// 2. For C3 A9 the code is (0x03 << 6) | 0x29 = 192 + 41 = 233. A sequence that can't be completed
// gives 0 and the first byte's own value.
TEST(Utf8Decoder, SequencesStopAtTheSpanAndAtBadFollowers) {
  struct {
    std::vector<unsigned char> bytes;
    // How many of the bytes the decoder may read. In the two cut rows the vector holds the missing
    // follower just past the span, so reading too far gives the full character and fails the
    // comparison.
    std::size_t span;
    std::uint32_t code;
    int used;
  } cases[] = {
      {{0x41}, 1, 0x41, 0},
      {{0xC3, 0xA9}, 2, 233, 1},
      {{0xE2, 0x82, 0xAC}, 3, 0x20AC, 2},
      {{0xF0, 0x9F, 0x98, 0x80}, 4, 0x1F600, 3},
      {{0xC3, 0xA9}, 1, 0xC3, 0},        // lead byte at the span's end
      {{0xE2, 0x82, 0xAC}, 2, 0xE2, 0},  // cut short
      {{0xC3, 0x41}, 2, 0xC3, 0},        // follower not 10xxxxxx
      {{0xA9}, 1, 0xA9, 0},
      {{0xFF}, 1, 0xFF, 0},
  };
  for (const auto& c : cases) {
    // Starts at a value no row expects, so a decoder that leaves the output untouched fails.
    std::uint32_t code = 0;
    EXPECT_EQ(DecodeUtf8Sequence(c.bytes.data(), c.bytes.data() + c.span, &code), c.used);
    EXPECT_EQ(code, c.code);
  }
}

TEST(TreeQueries, BodyHeadOfficeNamespaceAndChildren) {
  nntest::LexerOver over("<html xmlns:o=\"urn:x\"><head><title>t</title></head><body><p>a<p>b</body></html>",
                         EncodingUtf8);
  HtmlNode* root = ParseDocumentTree(over.lexer());
  ASSERT_NE(FindBodyElement(root), nullptr);
  EXPECT_STREQ(FindBodyElement(root)->element, "body");
  EXPECT_STREQ(FindDocumentHead(root)->element, "head");
  EXPECT_TRUE(HasOfficeNamespace(root));
  // Empties the body but leaves the body itself linked in the tree, which the checks below
  // confirm. A null node is accepted as well.
  RemoveAllChildren(FindBodyElement(root));
  RemoveAllChildren(nullptr);
  EXPECT_EQ(FindBodyElement(root)->firstChild, nullptr);
  EXPECT_EQ(CheckTreeIntegrity(root), 1);
  ReleaseNodeList(root);

  // The whole attribute name counts: xmlns:o is found above, while xmlns:office is not taken for
  // it. The frameset document also serves as a tree without a body, where the lookup gives null.
  nntest::LexerOver plain("<html xmlns:office=x><frameset></frameset>", EncodingUtf8);
  root = ParseDocumentTree(plain.lexer());
  EXPECT_FALSE(HasOfficeNamespace(root));
  EXPECT_EQ(FindBodyElement(root), nullptr);
  ReleaseNodeList(root);
  EXPECT_EQ(FindBodyElement(nullptr), nullptr);
}

}  // namespace
