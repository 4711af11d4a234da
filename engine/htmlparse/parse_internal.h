// What the content parsers share besides the public entries: the parse's
// own token push-back, the per-thread parse state, reports with codes, and
// the dispatch to each content parser.
#pragma once

#include "htmlparse/html_tree.h"
#include "htmlparse/lexer.h"
#include "htmlparse/tag_dictionary.h"

#include <cstdint>

namespace parse_detail {

// Report codes the parser raises.
enum ReportCode : int {
  kMissingEnd = 1,
  kEndedByToken = 2,
  kDiscarded = 3,
  kNestedEmphasis = 4,
  kTakenAsEnd = 5,
  kNotAllowed = 6,
  kMissingStart = 7,
  kUnmatchedXmlEnd = 8,
  kParagraphInPre = 9,
  kImplied = 10,
  kNoTitle = 12,
  kSecondFrameset = 13,
  kOptgroupInOptgroup = 14,
  kRetagged = 15,
  kRemovedEmpty = 18,
  kStartAsEnd = 19,
  kFormInForm = 20,
  kFramesContent = 21,
  kAfterBody = 22,
  kDoctypeAfterElements = 29,
  kDoctypeCase = 32,
  kSecondTitleOrBase = 33,
};

struct ParseThreadState {
  int seenBodyEnd;        // 0, 1 after a body end tag, 2 once content after it was reported
  HtmlNode* pushed;       // the token the next NextToken returns again
  bool depthLogged;       // the depth line was written in this parse
  const char* label;      // product label of the depth line
  bool recording;
  int recordedCount;
};
ParseThreadState& State();

// Reports: counted on the lexer (and recorded for tests).
void Warn(HtmlLexer* lexer, const HtmlNode* element, const HtmlNode* token, int code);
void Error(HtmlLexer* lexer, const HtmlNode* element, const HtmlNode* token, int code);
// Frees the token after reporting `code` (0: silently).
void Discard(HtmlLexer* lexer, const HtmlNode* element, HtmlNode* token, int code);

// True once an allocation of this parse failed.
bool OutOfMemory(HtmlLexer* lexer);
// The next token honouring the parser's push-back; null at the end of input
// or out of memory.
HtmlNode* NextToken(HtmlLexer* lexer, int mode);
// The next NextToken returns `token` again.
void PushBack(HtmlLexer* lexer, HtmlNode* token);
// Cancels a pending re-insertion without losing a token held behind it.
void CancelInsertion(HtmlLexer* lexer);
// Frees a token still held at the end of a parse.
void ReleaseHeldTokens(HtmlLexer* lexer);

// Levels between the node and the root (a child of the root is 1).
int ElementDepth(const HtmlNode* node);
// Writes the depth line once per parse.
void NoteTooDeep();

// An implied start tag; null (and the lexer out of memory) on failure.
HtmlNode* Implied(HtmlLexer* lexer, KnownTag tag);

inline const TagDefinition* Def(KnownTag tag) { return KnownTagDef(tag); }
inline bool Names(const HtmlNode* node, KnownTag tag) { return node != nullptr && node->tag == KnownTagDef(tag); }
inline bool HasFlag(const HtmlNode* node, std::uint32_t flag) {
  return node != nullptr && node->tag != nullptr && (node->tag->model & flag) != 0;
}
inline bool IsElementToken(const HtmlNode* n) { return n->type == NodeStartTag || n->type == NodeEmptyTag; }
// An end tag whose tag is the element's parent's or a further ancestor's.
bool IsAncestorEndTag(const HtmlNode* element, const HtmlNode* token);

// Fills a node just put into the tree; false when the depth limit dropped
// (and freed) it.
bool FillElement(HtmlLexer* lexer, HtmlNode* node, int mode);

// The content parsers.
void ParseHtmlContent(HtmlLexer* lexer, HtmlNode* html, int mode);
void ParseHeadContent(HtmlLexer* lexer, HtmlNode* head, int mode);
void ParseTitleContent(HtmlLexer* lexer, HtmlNode* title, int mode);
void ParseScriptStyleContent(HtmlLexer* lexer, HtmlNode* element, int mode);
void ParseBodyContent(HtmlLexer* lexer, HtmlNode* body, int mode);
void ParseFramesetContent(HtmlLexer* lexer, HtmlNode* frameset, int mode);
void ParseNoFramesContent(HtmlLexer* lexer, HtmlNode* noframes, int mode);
void ParseBlockContent(HtmlLexer* lexer, HtmlNode* element, int mode);
void ParseInlineContent(HtmlLexer* lexer, HtmlNode* element, int mode);
void ParsePreContent(HtmlLexer* lexer, HtmlNode* element, int mode);
void ParseListContent(HtmlLexer* lexer, HtmlNode* list, int mode);
void ParseDefListContent(HtmlLexer* lexer, HtmlNode* list, int mode);
void ParseTableContent(HtmlLexer* lexer, HtmlNode* table, int mode);
void ParseColGroupContent(HtmlLexer* lexer, HtmlNode* group, int mode);
void ParseRowGroupContent(HtmlLexer* lexer, HtmlNode* group, int mode);
void ParseRowContent(HtmlLexer* lexer, HtmlNode* row, int mode);
void ParseSelectContent(HtmlLexer* lexer, HtmlNode* select, int mode);
void ParseOptGroupContent(HtmlLexer* lexer, HtmlNode* group, int mode);
void ParseFieldText(HtmlLexer* lexer, HtmlNode* field, int mode);

}  // namespace parse_detail
