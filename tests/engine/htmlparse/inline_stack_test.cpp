// The inline-element stack: what is pushed, what a pop takes, growth, and
// the order in which a re-insertion hands the open elements out.
#include "token_dump.h"

#include "htmlparse/attribute_checks.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/inline_stack.h"
#include "htmlparse/lexer.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/tag_dictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the inline stack directly, through a lexer over empty input, so that a token read in
// these tests can come only from a re-insertion. Open makes the start tags to push or pop, and
// Names shows the stack's content. The fixture owns the nodes that Open returns and releases them
// in its destructor, before the lexer goes. A test must therefore release only the tokens that
// ReadToken made for it, never a node from Open.
class InlineStack : public ::testing::Test {
 protected:
  InlineStack() : over_("", EncodingUtf8) {}
  ~InlineStack() override {
    for (HtmlNode* n : nodes_) ReleaseNodeList(n);
  }
  HtmlLexer* lexer() { return over_.lexer(); }
  // Builds a start tag as the parser would have it. The name is set before FindTagForNode, which
  // needs it to find the tag's definition. The attribute, if one is asked for, gets the value "1".
  HtmlNode* Open(const char* name, const char* attr = nullptr) {
    HtmlNode* node = CreateTreeNode();
    node->type = NodeStartTag;
    node->element = ParserStrDup(name);
    FindTagForNode(node);
    if (attr != nullptr) AddNodeAttribute(node, attr, "1");
    nodes_.push_back(node);
    return node;
  }
  // Lists the names from the oldest entry to the newest, so the last one is the top of the stack.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < lexer()->inlineCount; ++i) names.emplace_back(lexer()->inlineStack[i].element);
    return names;
  }

 private:
  nntest::LexerOver over_;
  std::vector<HtmlNode*> nodes_;
};

using V = std::vector<std::string>;

// Of seven pushes three stay. A second b is turned away while a second font is kept, and an
// implied element is not pushed although i is inline.
TEST_F(InlineStack, WhatIsPushed) {
  PushInlineEntry(lexer(), Open("b"));
  PushInlineEntry(lexer(), Open("b"));
  PushInlineEntry(lexer(), Open("font"));
  PushInlineEntry(lexer(), Open("font"));
  PushInlineEntry(lexer(), Open("div"));     // not inline
  PushInlineEntry(lexer(), Open("object"));  // opens a frame instead
  HtmlNode* implied = Open("i");
  implied->implicit = 1;
  PushInlineEntry(lexer(), implied);
  EXPECT_EQ(Names(), (V{"b", "font", "font"}));
  // The node asked about is a new one, so the match goes by the kind of element and not by the
  // node.
  EXPECT_EQ(IsInlinePushed(lexer(), Open("font")), 1);
  EXPECT_EQ(IsInlinePushed(lexer(), Open("i")), 0);
}

TEST_F(InlineStack, WhatAPopTakes) {
  // Only the a gets an href. The stack is then b, a, i.
  for (const char* name : {"b", "a", "i"}) PushInlineEntry(lexer(), Open(name, name[0] == 'a' ? "href" : nullptr));
  // Popping an a also takes what lies above it: the i goes along and only b is left.
  PopInlineEntry(lexer(), Open("a"));
  EXPECT_EQ(Names(), (V{"b"}));
  PushInlineEntry(lexer(), Open("i"));
  PopInlineEntry(lexer(), Open("b"));  // takes the top, whatever it is
  EXPECT_EQ(Names(), (V{"b"}));
  PopInlineEntry(lexer(), Open("div"));  // not inline: nothing
  EXPECT_EQ(Names(), (V{"b"}));
  // Without a node the pop takes the top entry.
  PopInlineEntry(lexer(), nullptr);
  PopInlineEntry(lexer(), nullptr);  // empty: nothing
  EXPECT_EQ(lexer()->inlineCount, 0u);
}

// The test uses font because repeats of it are accepted, where a second b would leave the stack as
// it was.
TEST_F(InlineStack, GrowsBy12Then24AndStopsAtItsCap) {
  PushInlineEntry(lexer(), Open("font"));
  EXPECT_EQ(lexer()->inlineCapacity, 12u);
  // The loop starts at 1 because one font is already in, so it ends with 12 entries in a full
  // first block. The 13th push makes it grow to 24.
  for (int i = 1; i < 12; ++i) PushInlineEntry(lexer(), Open("font"));
  EXPECT_EQ(lexer()->inlineCapacity, 12u);
  PushInlineEntry(lexer(), Open("font"));
  EXPECT_EQ(lexer()->inlineCapacity, 24u);
  // That makes 413 pushes in all, and those beyond the cap leave the count unchanged.
  for (int i = 0; i < 400; ++i) PushInlineEntry(lexer(), Open("font"));
  EXPECT_EQ(lexer()->inlineCount, kMaxInlineEntries);
}

TEST_F(InlineStack, ReinsertionHandsOutTheFrameThenTheHeldNode) {
  EXPECT_EQ(StartInlineInsertion(lexer(), nullptr), 0u);
  EXPECT_EQ(lexer()->insertPoint, nullptr);
  PushInlineEntry(lexer(), Open("b", "class"));
  PushInlineEntry(lexer(), Open("i"));
  HtmlNode* held = Open("span");
  // The frame runs from inlineBase to the top, so base 0 puts both entries in it.
  lexer()->inlineBase = 0;
  // The result counts the stack entries to hand out, b and i, and not the held node.
  EXPECT_EQ(StartInlineInsertion(lexer(), held), 2u);
  HtmlNode* first = ReadToken(lexer(), ModeMixed);
  HtmlNode* second = ReadToken(lexer(), ModeMixed);
  HtmlNode* third = ReadToken(lexer(), ModeMixed);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(first->element, "b");
  EXPECT_EQ(first->implicit, 1u);
  ASSERT_NE(FindNodeAttribute(first, "class"), nullptr);
  EXPECT_STREQ(second->element, "i");
  // The held node comes back as the same pointer and still belongs to the fixture, so only the
  // first two tokens are released here.
  EXPECT_EQ(third, held);
  ReleaseNodeList(first);
  ReleaseNodeList(second);
  // With the base at the top, nothing is in the frame.
  lexer()->inlineBase = lexer()->inlineCount;
  EXPECT_EQ(StartInlineInsertion(lexer(), nullptr), 0u);
}

}  // namespace
