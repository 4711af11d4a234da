// Searches of the parsed tree the converters of the HTML import share:
// ancestors by element name, descendants by tag definition, elements by
// attribute value or name, text nodes by content, the text of a node, and
// the character set a meta element names. Element and attribute names are
// compared without regard to case; document order is a pre-order walk.
// Nothing here changes the tree.
#pragma once

#include "nnotes/global.h"

#include <cstdint>

struct HtmlAttribute;
struct HtmlImportContext;
struct HtmlLexer;
struct HtmlNode;
struct TagDefinition;

// The nearest proper ancestor (parent first) whose element name equals the
// name; any node kind with a name qualifies. Null when none or for null
// arguments.
HtmlNode* FindNamedAncestor(const HtmlNode* node, const char* name);
// The nearest proper ancestor that is a start tag (not an empty tag) named
// either name (second may be null). Null for a null node or empty name.
HtmlNode* FindStartTagAncestor(const HtmlNode* node, const char* name, const char* second);
// The number of proper ancestors that are start tags named either name.
int CountStartTagAncestors(const HtmlNode* node, const char* name, const char* second);
// The node itself when its tag definition is tag; else, when depth is not
// 0, a descendant within depth levels: children are tested before their
// subtrees, unless depthFirst, which searches each child's subtree before
// the next child.
HtmlNode* FindDescendantByTag(HtmlNode* node, const TagDefinition* tag, WORD depth, int depthFirst);
// The first element named element in the sibling chain from first (then
// below each sibling, in sibling order) whose first attribute called
// attribute has a value equal to value without regard to case (substring
// 0) or containing it without regard to case (substring 1). The context is
// not used.
HtmlNode* FindElementByAttribute(const HtmlImportContext* context, HtmlNode* first, const char* element,
                                 const char* attribute, const char* value, int substring);
// A text node of the subtree whose text equals text (prefix 0) or begins
// with it (prefix 1); blank text children are passed over, a non-blank one
// that cannot match ends the search with null. skip is never the result.
HtmlNode* FindTextNode(const HtmlLexer* lexer, HtmlNode* node, const HtmlNode* skip, const char* text,
                       int prefix);
// The first text node with non-blank text in document order, other than
// skip, ending beyond minimumEnd (when not 0; meeting skip raises it to
// skip's end).
HtmlNode* FindNonBlankText(const HtmlLexer* lexer, HtmlNode* node, const HtmlNode* skip,
                           std::uint32_t minimumEnd);
// Puts the node's text (from the skip-th character, trimmed of blanks when
// trim is set) into buffer, translated from the import's source character
// set into the platform's (copied as it is when that fails), at most size -
// 1 bytes and a NUL; the fallback (or "") when the node holds no text.
// Returns the length put into the buffer.
DWORD CopyNodeText(const HtmlImportContext* context, const HtmlNode* node, char* buffer, DWORD size,
                   const char* fallback, int trim, DWORD skip);

// The first attribute of the node whose name equals name without regard to
// case, or null (also for a null node).
HtmlAttribute* FindAttributeNoCase(const HtmlNode* node, const char* name);
// The first element named name or second (without regard to case): the
// start node and its following siblings first, then the same search below
// each of them in turn. With an after node, only a match found after
// meeting that node (*passed, 0 at the first call, records it).
HtmlNode* FindElementByName(HtmlNode* start, const char* name, const char* second, const HtmlNode* after,
                            int* passed);
// The character set the first head meta element declaring one names (its
// charset attribute, or the content's "charset=" of an http-equiv or name
// Content-Type: MetaCharset), copied into output (at least 32 bytes): 1,
// or 0 with output empty.
int CharsetFromMeta(HtmlNode* root, char* output);
