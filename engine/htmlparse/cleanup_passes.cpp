// The structural clean-up passes and the declaration reader.
#include "htmlparse/cleanup_passes.h"

#include "htmlparse/attribute_checks.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/style_records.h"
#include "htmlparse/tree_ops.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Accepts null, so the predicates built on it can be asked about a missing child, parent or
// sibling and answer false.
bool IsElement(const HtmlNode* node) {
  return node != nullptr && (node->type == NodeStartTag || node->type == NodeEmptyTag);
}
bool Is(const HtmlNode* node, KnownTag tag) { return IsElement(node) && node->tag == KnownTagDef(tag); }
bool HasModel(const HtmlNode* node, std::uint32_t bits) {
  return IsElement(node) && node->tag != nullptr && (node->tag->model & bits) != 0;
}
bool HasOnlyChild(const HtmlNode* node) { return node->firstChild != nullptr && node->firstChild->next == nullptr; }

// An empty text or a line break.
bool IsBlank(const HtmlNode* node) {
  // The text must have zero length: a node holding one space is not blank here. The node itself
  // must not be null.
  return (node->type == NodeText && node->textStart == node->textEnd) || Is(node, TagBr);
}
bool IsInlineWrapper(const HtmlNode* node) { return Is(node, TagFont) || Is(node, TagSpan); }
bool IsBlockWrapper(const HtmlNode* node) { return Is(node, TagDiv) || Is(node, TagP); }

// Removes `node` when it is a wrapper that holds only a blank, directly or
// through one inline wrapper inside a div or p.
bool RemoveBlankWrapper(HtmlNode* node) {
  // Returning true means the node is gone, and the caller must not touch it again.
  if ((IsInlineWrapper(node) || IsBlockWrapper(node)) && HasOnlyChild(node) && IsBlank(node->firstChild)) {
    RemoveAndFreeNode(node);
    return true;
  }
  // One level deeper: a p that holds a span that holds just a br goes as a whole. A span inside a
  // span is not looked through.
  if (IsBlockWrapper(node) && HasOnlyChild(node) && IsInlineWrapper(node->firstChild) &&
      HasOnlyChild(node->firstChild) && IsBlank(node->firstChild->firstChild)) {
    RemoveAndFreeNode(node);
    return true;
  }
  return false;
}

// Blanks the passes and the declaration reader skip.
bool IsDeclarationBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

// Puts the children in the node's place among its siblings and returns the first of them, so a
// caller's loop goes on with the moved children. A childless node is simply removed, and the
// result of that removal is returned.
HtmlNode* UnwrapNode(HtmlNode* node) {
  HtmlNode* first = node->firstChild;
  if (first == nullptr) return RemoveAndFreeNode(node);
  HtmlNode* last = node->lastChild;
  HtmlNode* parent = node->parent;
  for (HtmlNode* child = first; child != nullptr; child = child->next) child->parent = parent;
  first->prev = node->prev;
  last->next = node->next;
  if (node->prev != nullptr) node->prev->next = first;
  else if (parent != nullptr) parent->firstChild = first;
  if (node->next != nullptr) node->next->prev = last;
  else if (parent != nullptr) parent->lastChild = last;
  // All links are cut before the release, so that it cannot reach the moved children or the
  // siblings.
  node->firstChild = node->lastChild = nullptr;
  node->prev = node->next = node->parent = nullptr;
  ReleaseNodeList(node);
  return first;
}

// The node must have no more than one child: any siblings of that child would drop out of the tree
// when the links are replaced. Callers test HasOnlyChild first.
void StripOnlyChild(HtmlNode* node) {
  HtmlNode* child = node->firstChild;
  if (child == nullptr) return;
  node->firstChild = child->firstChild;
  node->lastChild = child->lastChild;
  for (HtmlNode* c = node->firstChild; c != nullptr; c = c->next) c->parent = node;
  child->firstChild = child->lastChild = nullptr;
  child->next = nullptr;
  ReleaseNodeList(child);
}

bool RetagElement(HtmlNode* node, KnownTag tag) {
  // The new name is copied before the old one is freed, so when memory runs out the node is
  // unchanged and the caller gets false.
  char* name = ParserStrDup(kKnownTagNames[tag]);
  if (name == nullptr) return false;
  ParserFree(node->element);
  node->element = name;
  node->tag = KnownTagDef(tag);
  return true;
}

void MergeNestedEmphasis(HtmlNode* node) {
  for (HtmlNode* n = node; n != nullptr;) {
    if ((Is(n, TagB) && Is(n->parent, TagB)) || (Is(n, TagI) && Is(n->parent, TagI))) {
      // The first moved child is examined next, under its new parent, so three nested b elements
      // collapse to one in a single walk. A b inside an i inside a b stays, since just the direct
      // parent counts.
      n = UnwrapNode(n);
      continue;
    }
    MergeNestedEmphasis(n->firstChild);
    n = n->next;
  }
}

void UnwrapParagraphDivs(HtmlNode* node) {
  for (HtmlNode* n = node; n != nullptr;) {
    // The test runs before the descent. In div > div > p the outer div is passed over, the inner
    // one is unwrapped, and the outer div remains around the p.
    if (Is(n, TagDiv) && n->attributes == nullptr && Is(n->firstChild, TagP)) {
      n = UnwrapNode(n);
      continue;
    }
    UnwrapParagraphDivs(n->firstChild);
    n = n->next;
  }
}

void ListToBlockquote(HtmlNode* node) {
  for (HtmlNode* n = node; n != nullptr; n = n->next) {
    // Children come first, so inner lists are already blockquotes when the outer list is examined.
    ListToBlockquote(n->firstChild);
    // Matches a list whose single child was implied rather than written. RetagElement stands last
    // in the condition, so the item is stripped only after the new name is in place.
    if (IsElement(n) && n->tag != nullptr && n->tag->parser == ContentParser::List && HasOnlyChild(n) &&
        n->firstChild->implicit != 0 && RetagElement(n, TagBlockquote)) {
      StripOnlyChild(n);
      // This mark is what BlockquoteToIndentedDiv looks for, so that pass has to run after this
      // one; blockquotes written in the document lack it and are kept.
      n->implicit = 1;
    }
  }
}

void BlockquoteToIndentedDiv(HtmlNode* node) {
  for (HtmlNode* n = node; n != nullptr; n = n->next) {
    if (!(Is(n, TagBlockquote) && n->implicit != 0)) {
      BlockquoteToIndentedDiv(n->firstChild);
      continue;
    }
    // Nested blockquotes fold into one div and each level adds 2em. Two nested lists turned into
    // blockquotes give depth 2 and the style "margin-left: 4em".
    int depth = 1;
    while (HasOnlyChild(n) && Is(n->firstChild, TagBlockquote)) {
      StripOnlyChild(n);
      ++depth;
    }
    BlockquoteToIndentedDiv(n->firstChild);
    // If the new name cannot be allocated, the element stays a blockquote and gets no style.
    if (!RetagElement(n, TagDiv)) continue;
    char style[32];
    std::snprintf(style, sizeof style, "margin-left: %dem", depth * 2);
    AddNodeAttribute(n, "style", style);
  }
}

void DropRowGroups(HtmlNode* node) {
  for (HtmlNode* n = node; n != nullptr;) {
    if (HasModel(n, kModelRowGroup)) {
      // The rows move up to the parent of the group, and the walk goes on with the first of them,
      // so tables nested in their cells are reached too.
      n = UnwrapNode(n);
      continue;
    }
    DropRowGroups(n->firstChild);
    n = n->next;
  }
}

void TrimTrailingBlanks(HtmlLexer* lexer, HtmlNode* node) {
  for (HtmlNode* n = node; n != nullptr;) {
    // Taken before anything is removed, because n itself may be freed below.
    HtmlNode* next = n->next;
    if (HasModel(n, kModelRow) && n->firstChild != nullptr) {
      // At most one trailing br or blank wrapper goes from each row. The first child is read again
      // afterwards, since the removal may have emptied the row.
      HtmlNode* last = n->lastChild;
      if (Is(last, TagBr)) RemoveAndFreeNode(last);
      else RemoveBlankWrapper(last);
      TrimTrailingBlanks(lexer, n->firstChild);
    } else if (Is(n, TagBr) && next != nullptr && next->type == NodeText && next->textEnd - next->textStart == 1 &&
               lexer->textBuffer[next->textStart] == ' ' && HasModel(next->next, kModelParagraphLike)) {
      // Drops the single space between a br and a paragraph-like element; the br stays, and the
      // walk goes on with what the removal returns.
      next = RemoveAndFreeNode(next);
    } else if (Is(n, TagLi) && Is(n->lastChild, TagBr)) {
      RemoveAndFreeNode(n->lastChild);
      TrimTrailingBlanks(lexer, n->firstChild);
    } else if (next == nullptr && Is(n->parent, TagBody)) {
      if (IsBlank(n)) RemoveAndFreeNode(n);
      else if (!RemoveBlankWrapper(n)) TrimTrailingBlanks(lexer, n->firstChild);
    } else {
      TrimTrailingBlanks(lexer, n->firstChild);
    }
    n = next;
  }
}

namespace {

// A rowspan value as a decimal number clamped to 32 bits; 0 for text that
// is not a number.
long long RowSpanValue(const char* value) {
  // Parsing stops at the first character that is not a digit, so "3x" gives 3. For very large
  // numbers strtoll returns its own limit, which the clamp brings down to 2147483647.
  if (value == nullptr) return 0;
  long long number = std::strtoll(value, nullptr, 10);
  if (number > 0x7FFFFFFF) number = 0x7FFFFFFF;
  if (number < -0x7FFFFFFF) number = -0x7FFFFFFF;
  return number;
}

void RepairCellRowSpan(HtmlNode* cell) {
  for (;;) {
    HtmlAttribute* rowspan = FindNodeAttribute(cell, "rowspan");
    if (rowspan == nullptr) return;
    long long value = RowSpanValue(rowspan->value);
    if (value < 2) {
      RemoveNodeAttribute(cell, rowspan);
      // Looks again, because the element may carry a second rowspan: with "1" followed by "3", the
      // first is removed and the second is then judged.
      continue;
    }
    long long count = 0;
    // Counts from the cell's own row onwards and stops once the count passes the value, so a long
    // table is not walked to its end for each cell.
    for (HtmlNode* row = cell->parent; row != nullptr && count <= value; row = row->next)
      if (Is(row, TagTr) || Is(row, TagTh)) ++count;
    if (count >= value) return;
    RemoveNodeAttribute(cell, rowspan);
    // A span of 5 that starts in the second-last row counts 2 and is rewritten as "2". In the last
    // row the count is 1, which is the default, so the attribute just goes.
    if (count >= 2) {
      char text[24];
      std::snprintf(text, sizeof text, "%lld", count);
      AddNodeAttribute(cell, "rowspan", text);
    }
    return;
  }
}

}  // namespace

void RepairRowSpans(HtmlLexer* lexer, HtmlNode* node) {
  for (HtmlNode* n = node; n != nullptr; n = n->next) {
    if (Is(n, TagTd) || Is(n, TagTh)) RepairCellRowSpan(n);
    // Descends into cells as well, so nested tables are repaired in the same walk.
    RepairRowSpans(lexer, n->firstChild);
  }
}

// Looks at direct children of the html element only. A null root, a missing html element or a
// missing body all give null.
HtmlNode* FindBodyElement(HtmlNode* root) {
  HtmlNode* html = root != nullptr ? FindHtmlElement(root) : nullptr;
  for (HtmlNode* c = html != nullptr ? html->firstChild : nullptr; c != nullptr; c = c->next)
    if (Is(c, TagBody)) return c;
  return nullptr;
}

HtmlNode* FindDocumentHead(HtmlNode* root) {
  HtmlNode* html = root != nullptr ? FindHtmlElement(root) : nullptr;
  for (HtmlNode* c = html != nullptr ? html->firstChild : nullptr; c != nullptr; c = c->next)
    if (Is(c, TagHead)) return c;
  return nullptr;
}

bool HasOfficeNamespace(HtmlNode* root) {
  HtmlNode* html = root != nullptr ? FindHtmlElement(root) : nullptr;
  return html != nullptr && FindNodeAttribute(html, "xmlns:o") != nullptr;
}

// The loop ends because each removal unlinks the node and moves firstChild on to the next one.
void RemoveAllChildren(HtmlNode* node) {
  if (node == nullptr) return;
  while (node->firstChild != nullptr) RemoveAndFreeNode(node->firstChild);
  node->firstChild = node->lastChild = nullptr;
}

namespace {

// Stable merge sort of a declaration list by name (byte order).
StyleProperty* SortByName(StyleProperty* list, std::size_t count) {
  // The count must match the length of the list, as the split relies on it: 5 records become 2 and
  // 3.
  if (count < 2) return list;
  std::size_t half = count / 2;
  StyleProperty* middle = list;
  for (std::size_t i = 1; i < half; ++i) middle = middle->next;
  StyleProperty* second = middle->next;
  middle->next = nullptr;
  StyleProperty* a = SortByName(list, half);
  StyleProperty* b = SortByName(second, count - half);
  StyleProperty head{};
  StyleProperty* tail = &head;
  while (a != nullptr && b != nullptr) {
    // The second half wins only when strictly smaller, so equal names keep their text order, which
    // the merge in ParseStyleDeclarations depends on.
    if (std::strcmp(b->name, a->name) < 0) {
      tail->next = b;
      b = b->next;
    } else {
      tail->next = a;
      a = a->next;
    }
    tail = tail->next;
  }
  tail->next = a != nullptr ? a : b;
  return head.next;
}

void FreeOne(StyleProperty* property) {
  // Cutting the link first limits the release to this one record instead of the rest of the list.
  property->next = nullptr;
  ReleaseStyleProperties(property);
}

// One block: the record, then its name and value (an import reads the
// style of thousands of elements; one allocation a declaration, not three).
// Neither text holds a NUL: the name ends at a colon, the value at a
// semicolon or the end.
StyleProperty* MakeProperty(const char* name, std::size_t nameLength, const char* value, std::size_t valueLength) {
  // Both texts live inside the record's block, so they last exactly as long as the record and must
  // not be freed on their own. The two extra bytes are their terminators.
  const std::size_t bytes = sizeof(StyleProperty) + nameLength + 1 + valueLength + 1;
  if (bytes > 0xFFFFFFFFu) return nullptr;
  auto* block = static_cast<char*>(ParserAlloc(static_cast<std::uint32_t>(bytes)));
  if (block == nullptr) return nullptr;
  auto* property = new (block) StyleProperty{};
  char* text = block + sizeof(StyleProperty);
  std::memcpy(text, name, nameLength);
  text[nameLength] = '\0';
  property->name = text;
  text += nameLength + 1;
  std::memcpy(text, value, valueLength);
  text[valueLength] = '\0';
  property->value = text;
  return property;
}

}  // namespace

// The declarations are read into a list in text order, sorted stably, and
// merged into the given list; the result is the one inserting each in turn
// would give, without the quadratic walk for long style texts.
StyleProperty* ParseStyleDeclarations(StyleProperty* list, const char* text) {
  if (text == nullptr || *text == '\0') return list;
  StyleProperty fresh{};
  StyleProperty* tail = &fresh;
  std::size_t count = 0;
  const char* p = text;
  for (;;) {
    while (IsDeclarationBlank(*p)) ++p;
    if (*p == '\0') break;
    const char* colon = std::strchr(p, ':');
    // Text without a further colon ends the reading; declarations already read are kept.
    if (colon == nullptr) break;
    std::size_t nameLength = static_cast<std::size_t>(colon - p);
    while (nameLength > 1 && IsDeclarationBlank(p[nameLength - 1])) --nameLength;
    const char* value = colon + 1;
    while (IsDeclarationBlank(*value)) ++value;
    const char* end = value;
    char quote = 0;
    // A semicolon inside quotes does not end the value, so content: "a;b" stays whole. A quote
    // left open runs to the end of the text.
    for (; *end != '\0'; ++end) {
      if (quote != 0) {
        if (*end == quote) quote = 0;
      } else if (*end == '"' || *end == '\'') {
        quote = *end;
      } else if (*end == ';') {
        break;
      }
    }
    if (nameLength > 0x7FFFFFFF || static_cast<std::size_t>(end - value) > 0x7FFFFFFF) break;
    StyleProperty* property = MakeProperty(p, nameLength, value, static_cast<std::size_t>(end - value));
    if (property == nullptr) break;
    tail->next = property;
    tail = property;
    ++count;
    if (*end != ';' || end[1] == '\0') break;
    p = end + 1;
  }
  // The merge needs the given list to be sorted by name already. With color:red given and the text
  // "margin:0; color:blue; margin:1", the result is color:red, margin:0.
  StyleProperty* added = SortByName(fresh.next, count);
  // Merge: on equal names the given list, then the earlier declaration, wins.
  StyleProperty head{};
  StyleProperty* out = &head;
  StyleProperty* old = list;
  while (added != nullptr) {
    // Read first, because the record is either freed or linked into the result below.
    StyleProperty* next = added->next;
    while (old != nullptr && std::strcmp(old->name, added->name) < 0) {
      out->next = old;
      out = old;
      old = old->next;
    }
    // A match in the given list shows up at old; a repeat within the text shows up at out, the
    // record linked last. The head is excluded because it has no name.
    bool duplicate = (old != nullptr && std::strcmp(old->name, added->name) == 0) ||
                     (out != &head && std::strcmp(out->name, added->name) == 0);
    if (duplicate) {
      FreeOne(added);
    } else {
      out->next = added;
      out = added;
    }
    added = next;
  }
  out->next = old;
  return head.next;
}

// Returns the number of bytes used after the lead, so the caller moves on by one more than that.
// For C3 A9 the lead gives 3, the follower adds 0x29, the code is 0xE9 and the result is 1. The
// range must hold at least one byte.
int DecodeUtf8Sequence(const unsigned char* bytes, const unsigned char* end, std::uint32_t* code) {
  unsigned char lead = bytes[0];
  int followers;
  std::uint32_t value;
  if ((lead & 0xE0) == 0xC0) followers = 1, value = lead & 0x1F;
  else if ((lead & 0xF0) == 0xE0) followers = 2, value = lead & 0x0F;
  else if ((lead & 0xF8) == 0xF0) followers = 3, value = lead & 0x07;
  else if ((lead & 0xFC) == 0xF8) followers = 4, value = lead & 0x03;
  else if ((lead & 0xFE) == 0xFC) followers = 5, value = lead & 0x01;
  else followers = 0, value = lead;
  // A sequence cut off by the end is read as its lead byte alone, which keeps the loop below
  // within the range.
  if (end - bytes <= followers) followers = 0, value = lead;
  for (int i = 1; i <= followers; ++i) {
    // A byte that is no follower makes the lead stand for itself with result 0, so the next call
    // starts at the byte right after the lead.
    if ((bytes[i] & 0xC0) != 0x80) {
      *code = lead;
      return 0;
    }
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  *code = value;
  return followers;
}
