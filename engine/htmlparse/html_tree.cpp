// Creation, copy, search and release of the parse records, and the text
// buffer that holds every node's text.
#include "htmlparse/html_tree.h"

#include "htmlparse/input_stream.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/style_records.h"
#include "htmlparse/tag_dictionary.h"

#include <cstring>

namespace {

// First capacity of the text buffer; it doubles from there.
constexpr std::uint32_t kFirstTextCapacity = 8192;

// Makes room for one more byte and its terminator; false when the lexer
// is, or now becomes, out of memory.
bool ReserveByte(HtmlLexer* lexer) {
  // The flag is sticky: after one failure later appends are dropped, so the buffer keeps its text
  // up to that point with no gap followed by more text.
  if (lexer->outOfMemory) return false;
  // The new byte goes at textLength and the terminator at need, so need itself must lie below the
  // capacity. With 8192 bytes, a length of 8190 still fits; at 8191 need is 8192 and the buffer
  // grows to 16384.
  std::uint32_t need = lexer->textLength + 1;
  if (need < lexer->textCapacity) return true;
  // Held in 64 bits so that doubling cannot wrap before the comparison with kMaxTextCapacity.
  std::uint64_t capacity = lexer->textCapacity == 0 ? kFirstTextCapacity : lexer->textCapacity;
  while (capacity <= need) capacity *= 2;
  if (capacity > kMaxTextCapacity) {
    lexer->outOfMemory = 1;
    return false;
  }
  // The result is kept apart until it is known to be good; on failure the lexer still holds its
  // old pointer for DestroyLexer to free.
  auto* grown = static_cast<unsigned char*>(
      ParserRealloc(lexer->textBuffer, static_cast<std::uint32_t>(capacity)));
  if (grown == nullptr) {
    lexer->outOfMemory = 1;
    return false;
  }
  lexer->textBuffer = grown;
  lexer->textCapacity = static_cast<std::uint32_t>(capacity);
  return true;
}

// Rewrites the terminator after each byte, so the buffer can be read as a string between appends.
void AppendByte(HtmlLexer* lexer, unsigned char b) {
  if (!ReserveByte(lexer)) return;
  lexer->textBuffer[lexer->textLength++] = b;
  lexer->textBuffer[lexer->textLength] = 0;
}

void ReleaseAttributeList(HtmlAttribute* attribute) {
  while (attribute != nullptr) {
    // Read before the release, which frees the record that holds the link.
    HtmlAttribute* next = attribute->next;
    ReleaseAttribute(attribute);
    attribute = next;
  }
}

// Looks at direct children alone and compares definition pointers, not names. A null parent gives
// null, which lets FindHeadElement pass on the result of FindHtmlElement unchecked.
HtmlNode* FirstChildWithTag(HtmlNode* parent, KnownTag known) {
  if (parent == nullptr) return nullptr;
  const TagDefinition* tag = KnownTagDef(known);
  for (HtmlNode* n = parent->firstChild; n != nullptr; n = n->next)
    if (n->tag == tag) return n;
  return nullptr;
}

}  // namespace

HtmlNode* CreateTreeNode() {
  auto* node = static_cast<HtmlNode*>(ParserAlloc(sizeof(HtmlNode)));
  if (node == nullptr) return nullptr;
  std::memset(node, 0, sizeof(HtmlNode));
  node->type = NodeText;
  return node;
}

HtmlAttribute* CreateAttrRecord() {
  auto* attribute = static_cast<HtmlAttribute*>(ParserAlloc(sizeof(HtmlAttribute)));
  if (attribute != nullptr) std::memset(attribute, 0, sizeof(HtmlAttribute));
  return attribute;
}

HtmlNode* MakeImpliedStartTag(HtmlLexer* lexer, const char* name) {
  HtmlNode* node = CreateTreeNode();
  if (node == nullptr) return nullptr;
  node->type = NodeStartTag;
  node->implicit = 1;
  // The name is set before FindTagForNode, which is given nothing but the node to work from.
  node->element = ParserStrDup(name);
  node->textStart = lexer->textStart;
  node->textEnd = lexer->textEnd;
  FindTagForNode(node);
  return node;
}

HtmlAttribute* DuplicateAttributes(const HtmlAttribute* list) {
  HtmlAttribute* head = nullptr;
  // Points at the link to fill next, so the copy keeps the source's order without a special case
  // for the first record.
  HtmlAttribute** tail = &head;
  for (; list != nullptr; list = list->next) {
    HtmlAttribute* copy = CreateAttrRecord();
    // Out of memory ends the copy early: the caller gets the attributes copied so far, still a
    // well-formed list.
    if (copy == nullptr) break;
    *copy = *list;
    // The structure copy above also took the source's pointers. The link and both strings are
    // replaced at once, or two lists would free the same memory.
    copy->next = nullptr;
    copy->name = ParserStrDup(list->name);
    copy->value = ParserStrDup(list->value);
    copy->definition = FindAttrDefinition(copy);
    *tail = copy;
    tail = &copy->next;
  }
  return head;
}

HtmlNode* CloneInlineNode(HtmlLexer* lexer, const HtmlNode* node) {
  HtmlNode* copy = CreateTreeNode();
  if (copy == nullptr) return nullptr;
  // Sets the parent pointer alone: the copy is not in the parent's child list, and it has no
  // siblings or children until the caller links it.
  copy->parent = node->parent;
  copy->type = node->type;
  copy->closed = node->closed;
  copy->implicit = node->implicit;
  copy->tag = node->tag;
  copy->element = ParserStrDup(node->element);
  copy->attributes = DuplicateAttributes(node->attributes);
  // An empty span at the end of the buffer: the copy takes over none of the original's text.
  copy->textStart = copy->textEnd = lexer->textLength;
  return copy;
}

HtmlLexer* CreateLexer(HtmlInputStream* input) {
  auto* lexer = static_cast<HtmlLexer*>(ParserAlloc(sizeof(HtmlLexer)));
  if (lexer == nullptr) return nullptr;
  std::memset(lexer, 0, sizeof(HtmlLexer));
  // Borrowed: DestroyLexer does not release the input.
  lexer->input = input;
  lexer->line = 1;
  lexer->column = 1;
  lexer->versions = kVersionAll;
  lexer->inputEncoding = input != nullptr ? input->encoding : EncodingUtf8;
  lexer->failuresAtStart = ParserAllocationFailures();
  // Text in memory gets its buffer at the input's size at once: growing it
  // by doubling costs a copy (and the heap a consolidation) at every step.
  if (input != nullptr && input->text != nullptr && input->file == nullptr && input->records == nullptr) {
    // The spare bytes leave room for the terminator and one extra character: an input of 10000
    // bytes gets 10002, and ReserveByte first grows it when the 10002nd byte is appended.
    const std::uint64_t want = static_cast<std::uint64_t>(input->textLength) + 2;
    // Smaller inputs wait for the first append to allocate; larger ones than the limit are left to
    // ReserveByte, which sets outOfMemory if the text really grows that far.
    if (want > kFirstTextCapacity && want <= kMaxTextCapacity) {
      lexer->textBuffer = static_cast<unsigned char*>(ParserAlloc(static_cast<std::uint32_t>(want)));
      if (lexer->textBuffer == nullptr) {
        // The lexer is still returned, so callers must look at this flag as well as at a null
        // result.
        lexer->outOfMemory = 1;
      } else {
        lexer->textBuffer[0] = 0;
        lexer->textCapacity = static_cast<std::uint32_t>(want);
      }
    }
  }
  return lexer;
}

void ReleaseAttribute(HtmlAttribute* attribute) {
  if (attribute == nullptr) return;
  ParserFree(attribute->name);
  ParserFree(attribute->value);
  ParserFree(attribute);
}

// Releases the node and the siblings after it, with everything below them. Pointers from outside
// are not mended, so a node still in a tree must be unlinked first.
void ReleaseNodeList(HtmlNode* node) {
  // Without recursion, so a document nested to any depth cannot exhaust the
  // stack: a node's children are released before it, their chain leading
  // back to the node.
  while (node != nullptr) {
    if (node->firstChild != nullptr) {
      HtmlNode* child = node->firstChild;
      // Cleared so that the node counts as childless when the chain comes back to it. For A with
      // children B and C and next sibling D, the chain becomes B, C, A, D.
      node->firstChild = nullptr;
      HtmlNode* last = child;
      while (last->next != nullptr) last = last->next;
      last->next = node;
      node = child;
      continue;
    }
    HtmlNode* next = node->next;
    ReleaseAttributeList(node->attributes);
    ParserFree(node->element);
    ReleaseStyleProperties(node->styleProperties);
    ParserFree(node);
    node = next;
  }
}

void RemoveNodeAttribute(HtmlNode* node, HtmlAttribute* attribute) {
  if (node == nullptr || attribute == nullptr) return;
  // Walks the links rather than the records, so removing the first attribute updates
  // node->attributes by the same assignment.
  for (HtmlAttribute** link = &node->attributes; *link != nullptr; link = &(*link)->next) {
    if (*link == attribute) {
      *link = attribute->next;
      break;
    }
  }
  // Runs even when the attribute was not found in the node's list, so the caller must own it and
  // not use it afterwards.
  ReleaseAttribute(attribute);
}

void DestroyLexer(HtmlLexer* lexer) {
  if (lexer == nullptr) return;
  // A token is released here only while it is pushed back; its link is cut first because
  // ReleaseNodeList would go on to the siblings.
  if (lexer->tokenPushed && lexer->token != nullptr) {
    lexer->token->next = nullptr;
    ReleaseNodeList(lexer->token);
  }
  ParserFree(lexer->textBuffer);
  // The entries own their strings and attributes, so they are emptied before the array itself is
  // freed.
  while (lexer->inlineCount > 0) {
    InlineStackEntry& entry = lexer->inlineStack[--lexer->inlineCount];
    ReleaseAttributeList(entry.attributes);
    ParserFree(entry.element);
  }
  ParserFree(lexer->inlineStack);
  ReleaseNodeList(lexer->serverSections);
  ReleaseCleanStyleRules(lexer);
  ParserFree(lexer);
}

HtmlNode* FindDoctypeNode(HtmlNode* root) {
  if (root == nullptr) return nullptr;
  for (HtmlNode* n = root->firstChild; n != nullptr; n = n->next)
    if (n->type == NodeDoctype) return n;
  return nullptr;
}

HtmlNode* FindHtmlElement(HtmlNode* root) { return FirstChildWithTag(root, TagHtml); }

HtmlNode* FindHeadElement(HtmlNode* root) { return FirstChildWithTag(FindHtmlElement(root), TagHead); }

std::uint32_t AppendCharToBufferGrowing(HtmlLexer* lexer, std::uint32_t c) {
  // Raw input is stored as one byte, the low eight bits of c, with no encoding.
  if (lexer->inputEncoding == EncodingRaw || c < 0x80) {
    AppendByte(lexer, static_cast<unsigned char>(c));
    return lexer->textLength;
  }
  unsigned char bytes[5];
  int count;
  if (c <= 0x7FF) {
    bytes[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    count = 2;
  } else if (c <= 0xFFFF) {
    bytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    count = 3;
  } else if (c <= 0x1FFFFF) {
    bytes[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    count = 4;
  } else {
    bytes[0] = static_cast<unsigned char>(0xF8 | ((c >> 24) & 0x03));
    count = 5;
  }
  // Each following byte carries six bits, highest first: 0xE9 becomes C3 A9, and 0x20AC uses
  // shifts of 6 and 0 to become E2 82 AC.
  for (int i = 1; i < count; ++i)
    bytes[i] = static_cast<unsigned char>(0x80 | ((c >> (6 * (count - 1 - i))) & 0x3F));
  for (int i = 0; i < count; ++i) AppendByte(lexer, bytes[i]);
  return lexer->textLength;
}

void AppendTextToBuffer(HtmlLexer* lexer, const char* text) {
  if (text == nullptr) return;
  // The text is in the buffer's form already (attribute values, style
  // text): its bytes are stored as they are, never encoded a second time.
  for (; *text != '\0'; ++text) AppendByte(lexer, static_cast<unsigned char>(*text));
}
