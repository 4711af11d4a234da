// The parser by content model: turns the lexer's tokens into a repaired
// tree. Every tag row names the parser that fills its elements; each
// repair (implied element, moved or discarded token, retagged or removed
// element) is counted on the lexer.
//
// Elements are never opened deeper than kMaxElementDepth below the root:
// mail nested without end cannot exhaust the stack of the router. A start
// tag below the limit is dropped (its content goes to the element at the
// limit), text is never dropped, and one line per parse is logged.
// A parse stops as soon as an allocation fails (lexer->outOfMemory); the
// caller then frees the tree.
#pragma once

#include <cstdint>

struct HtmlLexer;
struct HtmlNode;
struct TagDefinition;

constexpr int kMaxElementDepth = 256;

// A new root holding the parsed HTML document; null only when the root
// itself could not be made.
HtmlNode* ParseDocumentTree(HtmlLexer* lexer);
// A new root holding the parsed XML document (no HTML content rules).
HtmlNode* ParseXmlDocumentTree(HtmlLexer* lexer);

// Fills a node just put into the tree by the parser its tag names.
void ParseElementByModel(HtmlLexer* lexer, HtmlNode* node, int mode);

// Repairs the parsers share.
void RelocateToHead(HtmlLexer* lexer, HtmlNode* element, HtmlNode* node);
void RetagNode(HtmlLexer* lexer, HtmlNode* node, const TagDefinition* tag);
void TrimElementSpaces(HtmlLexer* lexer, HtmlNode* element, int keepTrailing);
void DropTrailingSpace(HtmlLexer* lexer, HtmlNode* element, HtmlNode* text, int keep);
void PruneEmptyElement(HtmlLexer* lexer, HtmlNode* element);

// The product label the depth line starts with (the front end sets it for
// the calling thread; the text must outlive the parses).
void SetParserLogLabel(const char* label);

// Test hook: while on, the calling thread records the code of every report
// the parser raises, in order.
void RecordParserReports(bool on);
// Codes recorded since the hook was turned on (at most kMaxRecordedReports).
constexpr int kMaxRecordedReports = 4096;
int RecordedReportCount();
const int* RecordedReports();
