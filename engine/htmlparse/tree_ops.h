// Operations on the parse tree that the parser, the clean-up passes and the
// HTML import share: unlinking, inserting and freeing nodes, ancestor and
// link checks, and the class and white-space queries.
#pragma once

#include <cstdint>

struct HtmlNode;
struct TagDefinition;

// Unlinks the node (fixing its parent's first and last child) and frees it
// with its subtree; returns the sibling that followed it. Null for null.
HtmlNode* RemoveAndFreeNode(HtmlNode* node);
// The same unlinking without freeing; parent, prev and next become null.
void DetachNode(HtmlNode* node);
// `node` (detached) becomes the previous sibling of `element`.
void InsertNodeBefore(HtmlNode* element, HtmlNode* node);
// `node` (detached) becomes the next sibling of `element`.
void InsertNodeAfter(HtmlNode* element, HtmlNode* node);
// `node` (detached) becomes the last child of `parent`.
void AppendChildNode(HtmlNode* parent, HtmlNode* node);
// Appends a comment, instruction, CDATA, marked or server section and
// returns 1; 0 and nothing done for any other kind.
int AppendMiscNode(HtmlNode* element, HtmlNode* node);
// 1 for the misc kinds (comment, instruction, CDATA, sections).
int IsMiscNode(const HtmlNode* node);
// 1 when the node's parent or a further ancestor has the tag.
int HasAncestorTag(const HtmlNode* node, const TagDefinition* tag);
// 1 when the links of the node and its whole subtree agree (sibling links
// both ways, first and last child, every child reachable from the first).
// Walks without recursion.
int CheckTreeIntegrity(const HtmlNode* node);
// Appends " name" to the node's first class attribute, or adds one.
void AddClassName(HtmlNode* node, const char* name);
// Nonzero for null, a node without a tag row, or a row declared by
// configuration.
int IsDeclaredTagNode(const HtmlNode* node);
// 1 when the element's white space is preserved (xml:space, pre-like
// elements, script, style, xsl:text).
int PreservesWhiteSpace(const HtmlNode* element);
