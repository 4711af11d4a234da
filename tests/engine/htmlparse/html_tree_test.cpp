// The parse records: defaults, copies, release and the text buffer.
#include "htmlparse/html_tree.h"

#include "htmlparse/attribute_checks.h"
#include "htmlparse/cleanup_passes.h"
#include "htmlparse/input_stream.h"
#include "htmlparse/lexer.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/style_records.h"
#include "htmlparse/tag_dictionary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Makes a detached start tag. The name is duplicated because the node owns it and releases it,
// which a literal would not survive. FindTagForNode works from the name, so it comes last, and the
// tests load the parser tables before calling this.
HtmlNode* Element(const char* name) {
  HtmlNode* node = CreateTreeNode();
  node->type = NodeStartTag;
  node->element = ParserStrDup(name);
  FindTagForNode(node);
  return node;
}

// Links child in as the last child. The old lastChild is read for prev and next before it is
// replaced. child->next is left alone, so the child must be a fresh node without siblings.
void AppendChild(HtmlNode* parent, HtmlNode* child) {
  child->parent = parent;
  child->prev = parent->lastChild;
  if (parent->lastChild != nullptr) parent->lastChild->next = child;
  else parent->firstChild = child;
  parent->lastChild = child;
}

}  // namespace

TEST(HtmlTree, FreshRecordsAreCleared) {
  HtmlNode* node = CreateTreeNode();
  ASSERT_NE(node, nullptr);
  // A new node counts as text until its type is set.
  EXPECT_EQ(node->type, NodeText);
  EXPECT_EQ(node->textStart, 0u);
  EXPECT_EQ(node->textEnd, 0u);
  EXPECT_EQ(node->element, nullptr);
  EXPECT_EQ(node->tag, nullptr);
  EXPECT_EQ(node->styleProperties, nullptr);
  EXPECT_EQ(node->outputBookmark, nullptr);
  EXPECT_EQ(node->parent, nullptr);
  ReleaseNodeList(node);
  HtmlAttribute* attribute = CreateAttrRecord();
  EXPECT_EQ(attribute->delimiter, 0);
  EXPECT_EQ(attribute->name, nullptr);
  ReleaseAttribute(attribute);
  HtmlInputStream stream;
  InitMemoryStream(&stream, "", 0, EncodingUtf8);
  HtmlLexer* lexer = CreateLexer(&stream);
  // Positions count from 1, before a character has been read.
  EXPECT_EQ(lexer->line, 1u);
  EXPECT_EQ(lexer->column, 1u);
  EXPECT_EQ(lexer->versions, 479u);
  EXPECT_EQ(lexer->state, 0u);
  DestroyLexer(lexer);
}

TEST(HtmlTree, ReleaseTakesTheNodeAndTheSiblingsAfterIt) {
  LoadParserTables();
  HtmlNode* root = CreateTreeNode();
  root->type = NodeRoot;
  HtmlNode* first = Element("p");
  HtmlNode* second = Element("div");
  HtmlNode* third = Element("span");
  for (HtmlNode* n : {first, second, third}) AppendChild(root, n);
  // Gives second a child and an attribute, so the release has to go down the tree as well as along
  // the siblings.
  AppendChild(second, Element("b"));
  AddNodeAttribute(second, "class", "x");
  // Made as the parser makes them (a declaration is one block).
  third->styleProperties = ParseStyleDeclarations(nullptr, "color: red");
  ASSERT_NE(third->styleProperties, nullptr);
  // A local variable, so releasing third must leave what outputBookmark points to alone.
  int bookmark = 0;
  third->outputBookmark = &bookmark;
  // The caller unlinks what it releases; the first sibling stays as it was.
  first->next = nullptr;
  // Cutting next alone would leave the root pointing at a released node through lastChild.
  root->lastChild = first;
  // Takes second with its child and attribute, and third with its style, because third follows
  // through next.
  ReleaseNodeList(second);
  EXPECT_STREQ(first->element, "p");
  EXPECT_EQ(first->parent, root);
  EXPECT_EQ(bookmark, 0);
  // The root takes the whole document with it (the sanitizer build checks
  // that nothing leaks).
  ReleaseNodeList(root);
}

TEST(HtmlTree, CopiesAndSearches) {
  LoadParserTables();
  HtmlInputStream stream;
  InitMemoryStream(&stream, "", 0, EncodingUtf8);
  HtmlLexer* lexer = CreateLexer(&stream);
  // Puts three bytes in the buffer first, so that the copy's textStart of 3 shows its span begins
  // at the current end of the text instead of at the source node's 0.
  AppendTextToBuffer(lexer, "abc");
  HtmlNode* b = Element("b");
  AddNodeAttribute(b, "id", "one");
  AddNodeAttribute(b, "title", "two");
  b->closed = 1;
  HtmlNode* copy = CloneInlineNode(lexer, b);
  EXPECT_STREQ(copy->element, "b");
  EXPECT_EQ(copy->tag, b->tag);
  EXPECT_EQ(copy->closed, 1);
  EXPECT_EQ(copy->textStart, 3u);
  ASSERT_NE(copy->attributes, nullptr);
  EXPECT_STREQ(copy->attributes->name, "id");
  // Different pointers show that the strings were copied, which lets both nodes be released on
  // their own.
  EXPECT_NE(copy->attributes->name, b->attributes->name);
  EXPECT_EQ(copy->attributes->definition, KnownAttrDef(AttrId));
  EXPECT_STREQ(copy->attributes->next->value, "two");
  HtmlNode* implied = MakeImpliedStartTag(lexer, "tbody");
  EXPECT_EQ(implied->implicit, 1u);
  EXPECT_EQ(implied->tag, KnownTagDef(TagTbody));
  // Removing the head of the list moves copy->attributes on to the second attribute, title.
  RemoveNodeAttribute(copy, copy->attributes);
  EXPECT_STREQ(copy->attributes->name, "title");

  HtmlNode* root = CreateTreeNode();
  root->type = NodeRoot;
  HtmlNode* html = Element("html");
  AppendChild(root, html);
  AppendChild(html, Element("body"));
  EXPECT_EQ(FindHtmlElement(root), html);
  EXPECT_EQ(FindHeadElement(root), nullptr);
  EXPECT_EQ(FindDoctypeNode(root), nullptr);
  // The first three nodes were not linked into the tree, so each needs its own release; root takes
  // html and body along.
  for (HtmlNode* n : {b, copy, implied, root}) ReleaseNodeList(n);
  DestroyLexer(lexer);
}

TEST(HtmlTree, TextBufferGrowsAndKeepsOlderSpans) {
  HtmlInputStream stream;
  InitMemoryStream(&stream, "", 0, EncodingUtf8);
  HtmlLexer* lexer = CreateLexer(&stream);
  AppendTextToBuffer(lexer, "first");
  std::uint32_t spanEnd = lexer->textLength;
  while (lexer->textLength < 8191) AppendCharToBuffer(lexer, 'x');
  // 8191 bytes and the closing zero fill the 8192 exactly, so the buffer has not grown yet.
  EXPECT_EQ(lexer->textCapacity, 8192u);
  // This byte and the closing zero would need 8193, so the capacity doubles.
  AppendCharToBuffer(lexer, 'y');  // the 8192nd byte
  EXPECT_EQ(lexer->textCapacity, 16384u);
  // Spans are offsets, so the older one still reads "first" after the growth.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(lexer->textBuffer), spanEnd), "first");
  EXPECT_EQ(lexer->textBuffer[lexer->textLength], 0);
  // UTF-8 forms of 2, 3 and 4 bytes.
  std::uint32_t at = lexer->textLength;
  for (std::uint32_t c : {0xE9u, 0x20ACu, 0x1F600u}) AppendCharToBuffer(lexer, c);
  // Read as a C string from the old end, so it also relies on the zero kept after the last byte.
  // The three characters take 2, 3 and 4 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(lexer->textBuffer) + at),
            "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  DestroyLexer(lexer);
}

TEST(HtmlTree, FailedGrowthStopsTheLexer) {
  HtmlInputStream stream;
  InitMemoryStream(&stream, "", 0, EncodingUtf8);
  HtmlLexer* lexer = CreateLexer(&stream);
  // Keeps what the failure prints out of the test's output.
  testing::internal::CaptureStderr();
  FailNextParserAllocations(1);
  // The first character needs the buffer to be allocated, and that is the allocation set to fail.
  AppendCharToBuffer(lexer, 'a');
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(lexer->outOfMemory, 1);
  EXPECT_EQ(lexer->textLength, 0u);
  // One failure was requested and it is used up, so memory is available again; the length staying
  // 0 shows that outOfMemory itself stops further appends.
  AppendCharToBuffer(lexer, 'b');
  EXPECT_EQ(lexer->textLength, 0u);
  DestroyLexer(lexer);
}
