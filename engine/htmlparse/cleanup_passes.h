// The structural passes run over a parsed tree before it is converted or
// printed, the CSS declaration reader every inline style goes through, and
// the small tree queries the importer shares with them.
//
// Every pass takes the node to start from and visits that node, each of its
// following siblings and their descendants; a null node does nothing. They
// allocate only through the parser allocator. An allocation that fails
// leaves the node it concerned as it was: the tree stays whole.
#pragma once

#include "htmlparse/tag_dictionary.h"

#include <cstdint>

struct HtmlLexer;
struct HtmlNode;
struct StyleProperty;

// Unwraps every b whose parent is b and every i whose parent is i.
void MergeNestedEmphasis(HtmlNode* node);
// Unwraps every attribute-less div whose first child is a p.
void UnwrapParagraphDivs(HtmlNode* node);
// Lists whose only child was inferred become implicit blockquotes.
void ListToBlockquote(HtmlNode* node);
// Nests of implicit blockquotes become one div indented 2em a level.
void BlockquoteToIndentedDiv(HtmlNode* node);
// Unwraps thead, tfoot and tbody.
void DropRowGroups(HtmlNode* node);
// Removes trailing line breaks and wrappers holding only a blank.
void TrimTrailingBlanks(HtmlLexer* lexer, HtmlNode* node);
// Shortens or removes rowspans that reach past the table's last row.
void RepairRowSpans(HtmlLexer* lexer, HtmlNode* node);

// The first body (head) child of the root's first html child, or null.
HtmlNode* FindBodyElement(HtmlNode* root);
HtmlNode* FindDocumentHead(HtmlNode* root);
// True when the root's first html child has an "xmlns:o" attribute.
bool HasOfficeNamespace(HtmlNode* root);
// Frees the node's children; null is ignored.
void RemoveAllChildren(HtmlNode* node);

// The list with the declarations of `text` merged in: sorted by name in
// byte order, each name once, a name already present keeping its value
// (so the first of two equal names wins). The text is not changed. An
// allocation failure keeps the declarations read before it.
StyleProperty* ParseStyleDeclarations(StyleProperty* list, const char* text);

// Decodes the UTF-8 sequence starting at `bytes` (before `end`) into *code
// and returns the number of continuation bytes used. A byte that starts no
// sequence, or a sequence cut short by `end` or by a byte that is not a
// continuation byte, is taken as itself with 0.
int DecodeUtf8Sequence(const unsigned char* bytes, const unsigned char* end, std::uint32_t* code);

// Tree edits the passes share: children take the node's place and the node
// is freed (returns the first former child, else the former next sibling);
// the only child is freed and its children become the node's; the node gets
// the tag and a copy of its name (false, nothing changed, without memory).
HtmlNode* UnwrapNode(HtmlNode* node);
void StripOnlyChild(HtmlNode* node);
bool RetagElement(HtmlNode* node, KnownTag tag);
