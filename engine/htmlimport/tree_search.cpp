/*
 * Finds nodes in the parsed HTML tree by name, tag, attribute or text, and copies a text node's
 * content out in the platform character set. The exported functions check their arguments, and the
 * searches that go down the tree mostly hand over to recursive helpers, which pass their progress
 * (the node to skip, the end offset to exceed, whether a given element was passed) by pointer so
 * that all levels share it. Text nodes hold offsets into the lexer's buffer, so the lexer must be
 * the one of the same parse. Nodes returned still belong to the tree.
 */
#include "htmlimport/tree_search.h"

#include "htmlimport/import_context.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/page_charset.h"
#include "htmlparse/parser_alloc.h"
#include "nnotes/nls.h"
#include "session/lmbcs_output.h"
#include "session/option_string.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

namespace {

constexpr std::size_t kCharsetNameSize = 32;

bool NameIs(const HtmlNode* node, const char* name) {
  return node->element != nullptr && name != nullptr && ParserSameName(node->element, name);
}
// The second name is optional: null or empty means that the first alone counts.
bool NamedEither(const HtmlNode* node, const char* name, const char* second) {
  return NameIs(node, name) || (second != nullptr && second[0] != '\0' && NameIs(node, second));
}

// A tab is not blank here, so a text node holding just a tab counts as content and trimming stops
// at it.
bool IsBlankText(char c) { return c == ' ' || c == '\r' || c == '\n'; }

bool HasText(const HtmlNode* n) { return n->type == NodeText && n->textEnd > n->textStart; }

bool Blank(const HtmlLexer* lexer, const HtmlNode* n) {
  const unsigned char* t = lexer->textBuffer;
  for (std::uint32_t i = n->textStart; i < n->textEnd; ++i) {
    if (!IsBlankText(static_cast<char>(t[i]))) return false;
  }
  return true;
}

bool TextReadable(const HtmlLexer* lexer, const HtmlNode* n) {
  return lexer != nullptr && lexer->textBuffer != nullptr && n->textEnd <= lexer->textLength;
}

// The text node's text equals text (prefix 0) or begins with it.
bool LengthFits(const HtmlNode* n, std::size_t length, int prefix) {
  const std::size_t have = n->textEnd - n->textStart;
  return prefix != 0 ? have >= length : have == length;
}
bool SameStart(const HtmlLexer* lexer, const HtmlNode* n, const char* text, std::size_t length) {
  // Compares bytes, so case matters. LengthFits must have passed first, or the comparison could
  // run beyond the node's text.
  return std::memcmp(lexer->textBuffer + n->textStart, text, length) == 0;
}

// Walk of FindTextNode below node (its children); *found set when the walk
// ended, with the result (null when a non-blank text cannot match).
HtmlNode* SearchChildren(const HtmlLexer* lexer, HtmlNode* node, const HtmlNode** skip, const char* text,
                         std::size_t length, int prefix, bool* ended) {
  for (HtmlNode* child = node->firstChild; child != nullptr; child = child->next) {
    if (HasText(child)) {
      if (child == *skip) {
        *skip = nullptr;
        continue;
      }
      if (Blank(lexer, child)) continue;
      *ended = true;
      // The first non-blank text among these children decides for the list: on a mismatch later
      // siblings are not looked at, while the caller one level up goes on with its next child.
      if (!LengthFits(child, length, prefix)) return nullptr;
      return SameStart(lexer, child, text, length) ? child : nullptr;
    }
    if (child->firstChild != nullptr) {
      bool deeper = false;
      HtmlNode* found = SearchChildren(lexer, child, skip, text, length, prefix, &deeper);
      if (found != nullptr) {
        *ended = true;
        return found;
      }
    }
  }
  return nullptr;
}

// Meeting the skipped node raises *minimumEnd to that node's end, so a text found later must end
// beyond it. If the skipped text ends at 40, one ending at 30 is passed over and one ending at 55
// is returned.
HtmlNode* NonBlank(const HtmlLexer* lexer, HtmlNode* node, const HtmlNode** skip, std::uint32_t* minimumEnd) {
  for (HtmlNode* child = node->firstChild; child != nullptr; child = child->next) {
    if (HasText(child)) {
      if (child == *skip) {
        *skip = nullptr;
        *minimumEnd = std::max(*minimumEnd, child->textEnd);
        continue;
      }
      const bool counts = *minimumEnd == 0 || child->textEnd > *minimumEnd;
      if (counts && !Blank(lexer, child)) return child;
    }
    if (child->firstChild != nullptr) {
      HtmlNode* found = NonBlank(lexer, child, skip, minimumEnd);
      if (found != nullptr && found->textEnd > *minimumEnd) return found;
    }
  }
  return nullptr;
}

// Checks the whole sibling list before going into any subtree, so a match on this level wins over
// one nested in an earlier sibling.
HtmlNode* ByAttribute(HtmlNode* first, const char* element, const char* attribute, std::string_view value,
                      int substring) {
  for (HtmlNode* n = first; n != nullptr; n = n->next) {
    if (!NameIs(n, element)) continue;
    const HtmlAttribute* a = FindAttributeNoCase(n, attribute);
    if (a == nullptr || a->value == nullptr) continue;
    const std::string_view v(a->value);
    // The casts matter because tolower is undefined for negative char values, which bytes above
    // 0x7F can be.
    const auto same = [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                  std::tolower(static_cast<unsigned char>(y)); };
    // Without substring the sizes are compared first, since std::equal reads as many characters
    // from value as v has.
    const bool match = substring != 0
                           ? std::search(v.begin(), v.end(), value.begin(), value.end(), same) != v.end()
                           : v.size() == value.size() && std::equal(v.begin(), v.end(), value.begin(), same);
    if (match) return n;
  }
  for (HtmlNode* n = first; n != nullptr; n = n->next) {
    if (n->firstChild == nullptr) continue;
    if (HtmlNode* found = ByAttribute(n->firstChild, element, attribute, value, substring)) return found;
  }
  return nullptr;
}

// Order is this level first, then each subtree in turn. For div A holding div C, followed by div
// B, the order is A, B, C, so a search after B gives C.
HtmlNode* ByName(HtmlNode* start, const char* name, const char* second, const HtmlNode* after, int* passed) {
  for (HtmlNode* n = start; n != nullptr; n = n->next) {
    if (n->element == nullptr || !NamedEither(n, name, second)) continue;
    if (after == nullptr || *passed != 0) return n;
    // Reached only by nodes that bear one of the names, so an after node with another name is
    // never noticed and the search returns null unless *passed was already set.
    if (n == after) *passed = 1;
  }
  for (HtmlNode* n = start; n != nullptr; n = n->next) {
    if (n->firstChild == nullptr) continue;
    if (HtmlNode* found = ByName(n->firstChild, name, second, after, passed)) return found;
  }
  return nullptr;
}

DWORD CopyRaw(const char* text, std::size_t length, char* buffer, DWORD size) {
  // The size must be at least 1, as size - 1 would wrap at 0; CopyNodeText turns that case away.
  const std::size_t n = std::min<std::size_t>(length, size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

// The text translated from charset into the platform's set; 0 when
// nothing came of it. The translation takes 16-bit lengths: a longer text
// is cut before a UTF-8 continuation byte.
DWORD Translate(const char* text, std::size_t length, WORD charset, char* buffer, DWORD size) {
  if (length > 0xFFFE) {
    // The text was longer, so the byte at the cut can be read. A three-byte character starting at
    // 0xFFFD has a continuation byte there, so the cut moves back to 0xFFFD and leaves the
    // character out whole.
    length = 0xFFFE;
    while (length > 0 && (static_cast<BYTE>(text[length]) & 0xC0) == 0x80) --length;
  }
  // Capped before the cast: a buffer of 0x10000 bytes would otherwise become a room of 0.
  const WORD room = static_cast<WORD>(std::min<DWORD>(size, 0xFFFF));
  return TranslateLmbcs(nullptr, text, static_cast<WORD>(length), buffer, room, charset);
}

}  // namespace

HtmlAttribute* FindAttributeNoCase(const HtmlNode* node, const char* name) {
  if (node == nullptr || name == nullptr) return nullptr;
  for (HtmlAttribute* a = node->attributes; a != nullptr; a = a->next) {
    if (a->name != nullptr && ParserSameName(a->name, name)) return a;
  }
  return nullptr;
}

HtmlNode* FindNamedAncestor(const HtmlNode* node, const char* name) {
  if (node == nullptr || name == nullptr) return nullptr;
  for (HtmlNode* a = node->parent; a != nullptr; a = a->parent) {
    if (NameIs(a, name)) return a;
  }
  return nullptr;
}

HtmlNode* FindStartTagAncestor(const HtmlNode* node, const char* name, const char* second) {
  if (node == nullptr || name == nullptr || name[0] == '\0') return nullptr;
  for (HtmlNode* a = node->parent; a != nullptr; a = a->parent) {
    if (a->type == NodeStartTag && NamedEither(a, name, second)) return a;
  }
  return nullptr;
}

// Counts nesting, without the node itself: for an li in an ol in a ul, the names "ul" and "ol"
// give 2.
int CountStartTagAncestors(const HtmlNode* node, const char* name, const char* second) {
  if (node == nullptr || name == nullptr || name[0] == '\0') return 0;
  int count = 0;
  for (const HtmlNode* a = node->parent; a != nullptr; a = a->parent) {
    if (a->type == NodeStartTag && NamedEither(a, name, second)) ++count;
  }
  return count;
}

// The node itself is tested first, even at depth 0. Depth 1 adds its children, depth 2 its
// grandchildren.
HtmlNode* FindDescendantByTag(HtmlNode* node, const TagDefinition* tag, WORD depth, int depthFirst) {
  if (node == nullptr) return nullptr;
  if (node->tag == tag) return node;
  if (depth == 0) return nullptr;
  for (HtmlNode* child = node->firstChild; child != nullptr; child = child->next) {
    if (child->type == NodeText) continue;
    if (child->tag == tag) return child;
    if (depthFirst != 0 && child->firstChild != nullptr) {
      if (HtmlNode* found = FindDescendantByTag(child, tag, static_cast<WORD>(depth - 1), 1)) return found;
    }
  }
  if (depthFirst != 0) return nullptr;
  // Without depthFirst all children were tested above before any is entered. Each subtree is then
  // searched to the full depth before the next, so a deep match under the first child comes before
  // a shallower one under the second.
  for (HtmlNode* child = node->firstChild; child != nullptr; child = child->next) {
    if (child->type == NodeText || child->firstChild == nullptr) continue;
    if (HtmlNode* found = FindDescendantByTag(child, tag, static_cast<WORD>(depth - 1), 0)) return found;
  }
  return nullptr;
}

// The later siblings of first are searched as well as its subtree, so passing an element does not
// confine the search to it.
HtmlNode* FindElementByAttribute(const HtmlImportContext*, HtmlNode* first, const char* element,
                                 const char* attribute, const char* value, int substring) {
  if (first == nullptr || element == nullptr || attribute == nullptr || value == nullptr) return nullptr;
  return ByAttribute(first, element, attribute, value, substring);
}

HtmlNode* FindTextNode(const HtmlLexer* lexer, HtmlNode* node, const HtmlNode* skip, const char* text, int prefix) {
  if (node == nullptr || text == nullptr || !TextReadable(lexer, node)) return nullptr;
  const std::size_t length = std::strlen(text);
  if (HasText(node)) {
    // A node that is itself text is the only candidate; the walk below is for nodes without text
    // of their own.
    if (node == skip || !LengthFits(node, length, prefix)) return nullptr;
    return SameStart(lexer, node, text, length) ? node : nullptr;
  }
  bool ended = false;
  return SearchChildren(lexer, node, &skip, text, length, prefix, &ended);
}

HtmlNode* FindNonBlankText(const HtmlLexer* lexer, HtmlNode* node, const HtmlNode* skip, std::uint32_t minimumEnd) {
  if (node == nullptr || lexer == nullptr || lexer->textBuffer == nullptr) return nullptr;
  if (HasText(node)) {
    if (node != skip && !Blank(lexer, node)) return node;
    if (node == skip) skip = nullptr;
  }
  return NonBlank(lexer, node, &skip, &minimumEnd);
}

DWORD CopyNodeText(const HtmlImportContext* context, const HtmlNode* node, char* buffer, DWORD size,
                   const char* fallback, int trim, DWORD skip) {
  if (buffer == nullptr || size == 0) return 0;
  const HtmlLexer* lexer = context != nullptr ? context->parse.lexer : nullptr;
  // TextReadable fails for a null lexer, which is also what a null context gives, so context can
  // be used inside this block.
  if (node != nullptr && HasText(node) && TextReadable(lexer, node)) {
    const char* text = reinterpret_cast<const char*>(lexer->textBuffer) + node->textStart;
    std::size_t length = node->textEnd - node->textStart;
    // Skips bytes before trimming. A skip that reaches or passes the end is ignored: with 5 bytes
    // of text, a skip of 2 leaves 3, a skip of 5 leaves all 5.
    if (skip < length) {
      text += skip;
      length -= skip;
    }
    if (trim != 0) {
      while (length > 0 && IsBlankText(text[0])) ++text, --length;
      while (length > 0 && IsBlankText(text[length - 1])) --length;
    }
    if (length > 0) {
      const WORD charset = context->sourceCharset != 0 ? context->sourceCharset : NLS_CS_UTF8;
      const DWORD translated = Translate(text, length, charset, buffer, size);
      // When the translation gives nothing, the source bytes are copied untranslated, cut to the
      // buffer.
      if (translated > 0) return translated;
      return CopyRaw(text, length, buffer, size);
    }
  }
  // Reached without a node, without readable text or when trimming left nothing. The fallback is
  // copied as it is, without translation.
  const char* f = fallback != nullptr ? fallback : "";
  return CopyRaw(f, std::strlen(f), buffer, size);
}

// *passed is read as well as written: a caller that hands in a nonzero value gets the first match,
// whatever after is. It can carry the state from one call to the next.
HtmlNode* FindElementByName(HtmlNode* start, const char* name, const char* second, const HtmlNode* after,
                            int* passed) {
  if (start == nullptr || name == nullptr) return nullptr;
  int own = 0;
  return ByName(start, name, second, after, passed != nullptr ? passed : &own);
}

// The output must have room for kCharsetNameSize bytes. It is emptied first, so it holds an empty
// string whenever 0 is returned for a non-null output.
int CharsetFromMeta(HtmlNode* root, char* output) {
  if (output == nullptr) return 0;
  output[0] = '\0';
  const HtmlNode* head = FindHeadElement(root);
  if (head == nullptr) return 0;
  for (const HtmlNode* n = head->firstChild; n != nullptr; n = n->next) {
    if (!NameIs(n, "meta")) continue;
    const auto value = [n](const char* name) {
      const HtmlAttribute* a = FindAttributeNoCase(n, name);
      return a != nullptr ? a->value : nullptr;
    };
    const std::string charset =
        MetaCharset(value("charset"), value("http-equiv"), value("name"), value("content"));
    // A name of 31 characters still fits with its NUL. A longer one is passed over, not cut, and
    // the next meta element gets its turn.
    if (charset.empty() || charset.size() >= kCharsetNameSize) continue;
    std::memcpy(output, charset.c_str(), charset.size() + 1);
    return 1;
  }
  return 0;
}
