// The inline-element stack kept in the lexer: push, pop, search and the
// start of a re-insertion (the lexer's NextInsertedToken hands the entries
// out).
#include "htmlparse/inline_stack.h"

#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/tag_dictionary.h"

namespace {

// Capacity of an empty stack's first growth is twice this.
constexpr std::uint32_t kInitialHalfCapacity = 6;

// A null tag, as unknown elements have, is refused here, so callers may pass node->tag unchecked.
// An element that is both inline and object is refused too.
bool Stackable(const TagDefinition* tag) {
  return tag != nullptr && (tag->model & kModelInline) != 0 && (tag->model & kModelObject) == 0;
}

void ReleaseEntry(InlineStackEntry& entry) {
  HtmlAttribute* attribute = entry.attributes;
  while (attribute != nullptr) {
    HtmlAttribute* next = attribute->next;
    ReleaseAttribute(attribute);
    attribute = next;
  }
  ParserFree(entry.element);
  entry = InlineStackEntry{};
}

void PopTop(HtmlLexer* lexer) {
  if (lexer->inlineCount == 0) return;
  InlineStackEntry& top = lexer->inlineStack[lexer->inlineCount - 1];
  // A re-insertion in progress must not hand out a freed entry.
  if (lexer->insertPoint == &top) lexer->insertPoint = nullptr;
  ReleaseEntry(top);
  --lexer->inlineCount;
  // The frame base never stays above the count: with base 3 and count 3, a pop leaves both at 2.
  if (lexer->inlineBase > lexer->inlineCount) lexer->inlineBase = lexer->inlineCount;
}

}  // namespace

// Tags are compared by the address of their dictionary row, and the search covers entries below
// inlineBase as well as the current frame.
int IsInlinePushed(const HtmlLexer* lexer, const HtmlNode* node) {
  if (node == nullptr || node->tag == nullptr) return 0;
  for (std::uint32_t i = 0; i < lexer->inlineCount; ++i)
    if (lexer->inlineStack[i].tag == node->tag) return 1;
  return 0;
}

void PushInlineEntry(HtmlLexer* lexer, const HtmlNode* node) {
  if (node == nullptr || node->implicit || !Stackable(node->tag)) return;
  if (node->tag != KnownTagDef(TagFont) && IsInlinePushed(lexer, node)) return;
  if (lexer->inlineCount >= kMaxInlineEntries) return;
  if (lexer->inlineCount + 1 > lexer->inlineCapacity) {
    std::uint32_t capacity = lexer->inlineCapacity == 0 ? 2 * kInitialHalfCapacity : 2 * lexer->inlineCapacity;
    // insertPoint points into the array, which ParserRealloc may move, so its index is saved first
    // and turned back into a pointer afterwards. Capacities run 12, 24, 48 and so on.
    std::uint32_t insertIndex = lexer->insertPoint != nullptr
                                    ? static_cast<std::uint32_t>(lexer->insertPoint - lexer->inlineStack)
                                    : 0;
    auto* grown = static_cast<InlineStackEntry*>(
        ParserRealloc(lexer->inlineStack, capacity * static_cast<std::uint32_t>(sizeof(InlineStackEntry))));
    if (grown == nullptr) {
      lexer->outOfMemory = 1;
      return;
    }
    lexer->inlineStack = grown;
    lexer->inlineCapacity = capacity;
    if (lexer->insertPoint != nullptr) lexer->insertPoint = grown + insertIndex;
  }
  // The slot is filled before the count rises, so after a failed copy it can be released and the
  // stack still holds what it held before.
  InlineStackEntry& entry = lexer->inlineStack[lexer->inlineCount];
  entry = InlineStackEntry{};
  entry.tag = node->tag;
  entry.element = ParserStrDup(node->element);
  entry.attributes = DuplicateAttributes(node->attributes);
  if ((node->element != nullptr && entry.element == nullptr) ||
      (node->attributes != nullptr && entry.attributes == nullptr)) {
    ReleaseEntry(entry);
    lexer->outOfMemory = 1;
    return;
  }
  ++lexer->inlineCount;
}

void PopInlineEntry(HtmlLexer* lexer, const HtmlNode* node) {
  if (node != nullptr) {
    if (!Stackable(node->tag)) return;
    if (node->tag == KnownTagDef(TagA)) {
      while (lexer->inlineCount > 0) {
        // With a, b, i on the stack, the end of an anchor pops i, b and a in that order; without
        // an anchor entry the loop empties the stack.
        bool anchor = lexer->inlineStack[lexer->inlineCount - 1].tag == node->tag;
        PopTop(lexer);
        if (anchor) break;
      }
      return;
    }
  }
  PopTop(lexer);
}

std::uint32_t StartInlineInsertion(HtmlLexer* lexer, HtmlNode* node) {
  // With 5 entries and base 2 this returns 3 and starts at index 2. At 0 nothing is set: node is
  // not stored and an earlier insertion stays as it was.
  std::uint32_t n = lexer->inlineCount > lexer->inlineBase ? lexer->inlineCount - lexer->inlineBase : 0;
  if (n > 0) {
    lexer->insertPoint = lexer->inlineStack + lexer->inlineBase;
    lexer->deferredInline = node;
  }
  return n;
}

// ReadToken takes either pointer as a pending insertion, so both must be cleared.
void ClearInsertion(HtmlLexer* lexer) {
  lexer->insertPoint = nullptr;
  lexer->deferredInline = nullptr;
}
