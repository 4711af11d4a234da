// The parser's shared machinery: per-thread parse state, reports, the
// parse's token push-back, the dispatch by content model with the depth
// limit, and the repairs every content parser uses (moving to the head,
// retagging, trimming spaces at an element's edges, pruning empty
// elements).
#include "htmlparse/content_parsers.h"

#include "htmlparse/attribute_checks.h"
#include "htmlparse/inline_stack.h"
#include "htmlparse/lexer_internal.h"
#include "htmlparse/parse_internal.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_reports.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tree_ops.h"

#include "nnotes/log.h"

#include <string_view>

namespace parse_detail {

namespace {

thread_local ParseThreadState tState{};
thread_local int tRecorded[kMaxRecordedReports];

void Record(int code) {
  ParseThreadState& s = tState;
  if (!s.recording || s.recordedCount >= kMaxRecordedReports) return;
  tRecorded[s.recordedCount++] = code;
}

}  // namespace

ParseThreadState& State() { return tState; }

void Warn(HtmlLexer* lexer, const HtmlNode* element, const HtmlNode* token, int code) {
  NoteMarkupWarning(lexer, element, token, code);
  Record(code);
}

void Error(HtmlLexer* lexer, const HtmlNode* element, const HtmlNode* token, int code) {
  NoteMarkupError(lexer, element, token, code);
  Record(code);
}

void Discard(HtmlLexer* lexer, const HtmlNode* element, HtmlNode* token, int code) {
  if (code != 0) Warn(lexer, element, token, code);
  if (token == nullptr) return;
  token->next = nullptr;
  ReleaseNodeList(token);
}

bool OutOfMemory(HtmlLexer* lexer) { return lexer_detail::Stopped(lexer); }

HtmlNode* NextToken(HtmlLexer* lexer, int mode) {
  ParseThreadState& s = tState;
  HtmlNode* held = s.pushed;
  if (held != nullptr) {
    // A text pushed back waits behind a re-insertion that a new block
    // started: the implied inline elements come first.
    bool insertion = lexer->insertPoint != nullptr || lexer->deferredInline != nullptr;
    if (held->type != NodeText || !insertion) {
      s.pushed = nullptr;
      return held;
    }
  }
  if (OutOfMemory(lexer)) return nullptr;
  return ReadToken(lexer, mode);
}

void PushBack(HtmlLexer* lexer, HtmlNode* token) {
  ParseThreadState& s = tState;
  if (token == nullptr) return;
  if (s.pushed == nullptr || s.pushed == token) {
    s.pushed = token;
    return;
  }
  // A text is already held behind a re-insertion: the token pushed back
  // now goes out before it, as the last inserted one.
  if (lexer->deferredInline == nullptr) {
    lexer->deferredInline = token;
    return;
  }
  Discard(lexer, nullptr, token, kDiscarded);
}

void CancelInsertion(HtmlLexer* lexer) {
  HtmlNode* held = lexer->deferredInline;
  ClearInsertion(lexer);
  if (held == nullptr) return;
  if (tState.pushed == nullptr) tState.pushed = held;
  else Discard(lexer, nullptr, held, kDiscarded);
}

void ReleaseHeldTokens(HtmlLexer* lexer) {
  ParseThreadState& s = tState;
  if (s.pushed != nullptr) {
    s.pushed->next = nullptr;
    ReleaseNodeList(s.pushed);
    s.pushed = nullptr;
  }
  if (lexer->deferredInline != nullptr) {
    lexer->deferredInline->next = nullptr;
    ReleaseNodeList(lexer->deferredInline);
  }
  ClearInsertion(lexer);
}

HtmlNode* Implied(HtmlLexer* lexer, KnownTag tag) {
  HtmlNode* node = MakeImpliedStartTag(lexer, kKnownTagNames[tag]);
  if (node == nullptr || node->element == nullptr) {
    if (node != nullptr) ReleaseNodeList(node);
    lexer->outOfMemory = 1;
    return nullptr;
  }
  return node;
}

bool IsAncestorEndTag(const HtmlNode* element, const HtmlNode* token) {
  if (token->type != NodeEndTag || token->tag == nullptr) return false;
  return HasAncestorTag(element, token->tag) != 0;
}

namespace {

// The element whose parser runs innermost, with its depth: the elements it
// fills are its children, so their depth is known without a walk to the
// root (which would make deep documents quadratic).
struct FillingElement {
  const HtmlNode* node;
  int depth;
};
thread_local FillingElement tFilling{nullptr, 0};

}  // namespace

int ElementDepth(const HtmlNode* node) {
  if (node->parent != nullptr && node->parent == tFilling.node) return tFilling.depth + 1;
  int depth = 0;
  for (const HtmlNode* n = node; n->parent != nullptr && depth <= kMaxElementDepth + 1; n = n->parent) ++depth;
  return depth;
}

void NoteTooDeep() {
  ParseThreadState& s = tState;
  if (s.depthLogged) return;
  s.depthLogged = true;
  AddInLogMessageText("%s: HTML nested deeper than 256 elements; deeper tags dropped", 0,
                      s.label != nullptr ? s.label : "HTML parser");
}

namespace {

// An element opened below the depth limit is dropped. A token pushed back
// for an implied element goes to the element at the limit as it stands
// (text and misc kept, tags dropped), so the enclosing parser cannot imply
// the same element for it again.
void DropTooDeep(HtmlLexer* lexer, HtmlNode* node) {
  ParseThreadState& s = tState;
  NoteTooDeep();
  bool implicit = node->implicit != 0;
  HtmlNode* limit = node->parent;
  DetachNode(node);
  Discard(lexer, limit, node, kDiscarded);
  HtmlNode* held = s.pushed;
  if (!implicit || held == nullptr || limit == nullptr) return;
  s.pushed = nullptr;
  if (held->type == NodeText || IsMiscNode(held)) {
    AppendChildNode(limit, held);
    return;
  }
  Discard(lexer, limit, held, kDiscarded);
}

}  // namespace

// Fills the node; false when it was dropped (and freed) at the depth limit.
bool FillElement(HtmlLexer* lexer, HtmlNode* node, int mode) {
  if (OutOfMemory(lexer)) return true;
  int depth = node->type != NodeRoot ? ElementDepth(node) : 0;
  if (depth > kMaxElementDepth) {
    DropTooDeep(lexer, node);
    return false;
  }
  const TagDefinition* tag = node->tag;
  if (tag == nullptr) return true;
  if (tag->model & kModelEmpty) {
    lexer->afterWhiteSpace = 0;
    return true;
  }
  if ((tag->model & kModelInline) == 0) lexer->spacePending = 0;
  if (node->type == NodeEmptyTag) return true;
  FillingElement outer = tFilling;
  tFilling = {node, depth};
  switch (tag->parser) {
    case ContentParser::None: break;
    case ContentParser::Html: ParseHtmlContent(lexer, node, mode); break;
    case ContentParser::Head: ParseHeadContent(lexer, node, mode); break;
    case ContentParser::Title: ParseTitleContent(lexer, node, mode); break;
    case ContentParser::ScriptStyle: ParseScriptStyleContent(lexer, node, mode); break;
    case ContentParser::Body: ParseBodyContent(lexer, node, mode); break;
    case ContentParser::Frameset: ParseFramesetContent(lexer, node, mode); break;
    case ContentParser::Inline: ParseInlineContent(lexer, node, mode); break;
    case ContentParser::List: ParseListContent(lexer, node, mode); break;
    case ContentParser::DefList: ParseDefListContent(lexer, node, mode); break;
    case ContentParser::Pre: ParsePreContent(lexer, node, mode); break;
    case ContentParser::Block: ParseBlockContent(lexer, node, mode); break;
    case ContentParser::Table: ParseTableContent(lexer, node, mode); break;
    case ContentParser::ColGroup: ParseColGroupContent(lexer, node, mode); break;
    case ContentParser::RowGroup: ParseRowGroupContent(lexer, node, mode); break;
    case ContentParser::Row: ParseRowContent(lexer, node, mode); break;
    case ContentParser::Select: ParseSelectContent(lexer, node, mode); break;
    case ContentParser::FieldText: ParseFieldText(lexer, node, mode); break;
    case ContentParser::OptGroup: ParseOptGroupContent(lexer, node, mode); break;
    case ContentParser::NoFrames: ParseNoFramesContent(lexer, node, mode); break;
  }
  tFilling = outer;
  return true;
}

}  // namespace parse_detail

using namespace parse_detail;

void ParseElementByModel(HtmlLexer* lexer, HtmlNode* node, int mode) { FillElement(lexer, node, mode); }

void SetParserLogLabel(const char* label) { State().label = label; }

void RecordParserReports(bool on) {
  State().recording = on;
  if (on) State().recordedCount = 0;
}

int RecordedReportCount() { return State().recordedCount; }

const int* RecordedReports() { return tRecorded; }

void RelocateToHead(HtmlLexer* lexer, HtmlNode* element, HtmlNode* node) {
  if (!IsElementToken(node)) {
    Discard(lexer, element, node, kDiscarded);
    return;
  }
  Warn(lexer, element, node, kNotAllowed);
  HtmlNode* html = element;
  while (html != nullptr && !Names(html, TagHtml)) html = html->parent;
  HtmlNode* head = nullptr;
  if (html != nullptr)
    for (HtmlNode* c = html->firstChild; c != nullptr && head == nullptr; c = c->next)
      if (Names(c, TagHead)) head = c;
  if (head == nullptr) {
    // Only a tree built without the document parser lacks a head.
    Discard(lexer, element, node, 0);
    return;
  }
  AppendChildNode(head, node);
  FillElement(lexer, node, ModeSkipWhite);
}

void RetagNode(HtmlLexer* lexer, HtmlNode* node, const TagDefinition* tag) {
  Warn(lexer, node, nullptr, kRetagged);
  char* name = ParserStrDup(tag->name);
  if (name == nullptr) {
    lexer->outOfMemory = 1;
    return;
  }
  node->previousTag = node->tag;
  node->tag = tag;
  node->type = NodeStartTag;
  node->implicit = 1;
  ParserFree(node->element);
  node->element = name;
}

namespace {

bool IsMonospaceElement(const HtmlNode* element) {
  if (!Names(element, TagSpan) && !Names(element, TagFont)) return false;
  const HtmlAttribute* face = FindNodeAttribute(element, "face");
  if (face != nullptr && face->value != nullptr && ParserStrCaseCmp(face->value, "monospace") == 0) return true;
  const HtmlAttribute* style = FindNodeAttribute(element, "style");
  if (style == nullptr || style->value == nullptr) return false;
  std::string_view value(style->value);
  return value.find("monospace") != std::string_view::npos || value.find("background") != std::string_view::npos;
}

bool InlineNotField(const HtmlNode* node) { return HasFlag(node, kModelInline) && !HasFlag(node, kModelField); }

HtmlNode* OneByteText(HtmlLexer* lexer, std::uint32_t at) {
  HtmlNode* text = CreateTreeNode();
  if (text == nullptr) {
    lexer->outOfMemory = 1;
    return nullptr;
  }
  text->type = NodeText;
  text->textStart = at;
  text->textEnd = at + 1;
  return text;
}

}  // namespace

void TrimElementSpaces(HtmlLexer* lexer, HtmlNode* element, int keepTrailing) {
  HtmlNode* first = element->firstChild;
  unsigned char* buffer = lexer->textBuffer;
  if (first != nullptr && first->type == NodeText) {
    if (IsMonospaceElement(element)) return;
    if (!Names(element, TagPre) && first->textEnd > first->textStart && buffer[first->textStart] == ' ') {
      bool movesOut = InlineNotField(element) &&
                      (element->prev != nullptr || InlineNotField(element->parent));
      if (movesOut) {
        HtmlNode* prev = element->prev;
        if (prev != nullptr && prev->type == NodeText) {
          bool endsInSpace = prev->textEnd > prev->textStart && buffer[prev->textEnd - 1] == ' ';
          if (!endsInSpace) {
            // The previous text grows over the space only where the space
            // directly follows it in the buffer; elsewhere a node of its own
            // keeps other nodes' text untouched.
            if (prev->textEnd == first->textStart) {
              ++prev->textEnd;
            } else if (HtmlNode* space = OneByteText(lexer, first->textStart); space != nullptr) {
              InsertNodeBefore(element, space);
            }
          }
        } else if (HtmlNode* space = OneByteText(lexer, first->textStart); space != nullptr) {
          InsertNodeBefore(element, space);
        }
        ++element->textStart;
      }
      ++first->textStart;
    }
  }
  HtmlNode* last = element->lastChild;
  if (last != nullptr && last->type == NodeText) DropTrailingSpace(lexer, element, last, keepTrailing);
}

void DropTrailingSpace(HtmlLexer* lexer, HtmlNode* element, HtmlNode* text, int keep) {
  if (text == nullptr || text->type != NodeText || text->textEnd <= text->textStart) return;
  const unsigned char* buffer = lexer->textBuffer;
  std::uint32_t length = text->textEnd - text->textStart;
  unsigned char lastByte = buffer[text->textEnd - 1];
  // A trailing space is one byte; a no-break space is one byte in the
  // platform character set and the pair C2 A0 in UTF-8 (a lone A0 there
  // ends some other character).
  std::uint32_t width = 0;
  if (lastByte == ' ') {
    width = 1;
  } else if (lastByte == 160 && lexer->keepNoBreakSpaces == 0) {
    if (lexer->inputEncoding == EncodingRaw) width = 1;
    else if (length >= 2 && buffer[text->textEnd - 2] == 0xC2) width = 2;
  }
  if (width == 0) return;
  if (Names(element, TagTd) || Names(element, TagTh)) {
    if (length > width) text->textEnd -= width;
    return;
  }
  if (keep) return;
  lexer->spacePending = 1;
  text->textEnd -= width;
  if (text->textEnd == text->textStart) RemoveAndFreeNode(text);
}

void PruneEmptyElement(HtmlLexer* lexer, HtmlNode* element) {
  if (element->type == NodeText) {
    RemoveAndFreeNode(element);
    return;
  }
  if (element->firstChild != nullptr) return;
  const HtmlNode* parent = element->parent;
  bool keep = (Names(element, TagA) && element->attributes != nullptr) ||
              (Names(element, TagP) && ParserOption(OptDropEmptyParas) == 0) ||
              ((Names(element, TagSpan) || Names(element, TagFont)) &&
               (Names(parent, TagDiv) || Names(parent, TagP)) && element->prev == nullptr && element->next == nullptr) ||
              element->tag == nullptr || HasFlag(element, kModelRow) || Names(element, TagApplet) ||
              Names(element, TagObject) || FindNodeAttribute(element, "id") != nullptr ||
              FindNodeAttribute(element, "name") != nullptr;
  if (!keep) {
    Warn(lexer, element, nullptr, kRemovedEmpty);
    RemoveAndFreeNode(element);
    return;
  }
  if (!Names(element, TagP)) return;
  HtmlNode* br = Implied(lexer, TagBr);
  if (br == nullptr) return;
  RetagNode(lexer, element, Def(TagBr));
  InsertNodeAfter(element, br);
}
