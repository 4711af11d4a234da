// The stack of open inline elements. When a new block starts while inline
// elements (b, i, font, ...) are still open, the parser asks the lexer to
// re-insert them: ReadToken then hands out implied start tags for them, one
// per call, before the token that follows.
#pragma once

#include <cstdint>

struct HtmlLexer;
struct HtmlNode;

// Most entries the stack holds; further pushes are ignored, so a flood of
// unclosed inline tags cannot make every later block re-open thousands.
constexpr std::uint32_t kMaxInlineEntries = 256;

// Remembers an inline element just opened (not implied ones, not objects;
// one entry per tag except font, which stacks each time). A stack that
// cannot grow marks the lexer out of memory.
void PushInlineEntry(HtmlLexer* lexer, const HtmlNode* node);
// Forgets entries when an inline element ends: an anchor pops up to and
// with the nearest anchor entry; anything else (or null) pops the top.
void PopInlineEntry(HtmlLexer* lexer, const HtmlNode* node);
// 1 when an entry with the node's tag is on the stack.
int IsInlinePushed(const HtmlLexer* lexer, const HtmlNode* node);
// Number of entries in the current frame; when above 0 the lexer starts
// handing them out, then `node` if one is given.
std::uint32_t StartInlineInsertion(HtmlLexer* lexer, HtmlNode* node);
// Cancels a pending re-insertion.
void ClearInsertion(HtmlLexer* lexer);
