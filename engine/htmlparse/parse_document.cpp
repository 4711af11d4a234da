// The document level of the parser: the root, html, head, title, script and
// style content, body, frameset and noframes, and the XML document mode.
#include "htmlparse/content_parsers.h"

#include "htmlparse/inline_stack.h"
#include "htmlparse/parse_internal.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tree_ops.h"

using namespace parse_detail;

namespace {

// Clears parse state kept outside the lexer, so that nothing held there by an earlier parse
// reaches this one. Both document modes call it before they read their first token.
void StartParse() {
  ParseThreadState& s = State();
  s.pushed = nullptr;
  s.depthLogged = false;
}

// The failure is noted on the lexer as well, since the null root alone would leave its
// out-of-memory flag unset.
HtmlNode* MakeRoot(HtmlLexer* lexer) {
  HtmlNode* root = CreateTreeNode();
  if (root == nullptr) {
    lexer->outOfMemory = 1;
    return nullptr;
  }
  root->type = NodeRoot;
  return root;
}

// The node itself may be the html element; the result is null when the chain of parents has none.
HtmlNode* HtmlAncestor(HtmlNode* node) {
  while (node != nullptr && !Names(node, TagHtml)) node = node->parent;
  return node;
}

// A doctype met inside the document goes directly before the html element.
void MoveDoctypeBeforeHtml(HtmlLexer* lexer, HtmlNode* element, HtmlNode* doctype) {
  Warn(lexer, element, doctype, kDoctypeAfterElements);
  HtmlNode* html = HtmlAncestor(element);
  // Without an html element that has a parent there is no place before it, and the doctype is
  // dropped. ParseDocumentTree attaches html to the root before reading its content, so that the
  // place exists by then.
  if (html == nullptr || html->parent == nullptr) {
    Discard(lexer, element, doctype, 0);
    return;
  }
  InsertNodeBefore(html, doctype);
}

// White is an empty text or exactly one space, which is what collapsed white space comes to. Two
// spaces kept by the preformatted mode have length 2 and count as content.
bool IsWhiteToken(const HtmlLexer* lexer, const HtmlNode* token) {
  if (token->type != NodeText) return false;
  std::uint32_t length = token->textEnd - token->textStart;
  return length == 0 || (length == 1 && lexer->textBuffer[token->textStart] == ' ');
}

void ParseXmlElementContent(HtmlLexer* lexer, HtmlNode* element, int mode, int depth);

// Drops the space at the start of the first child text and at the end of
// the last one, freeing a text left empty.
void TrimXmlEdges(HtmlLexer* lexer, HtmlNode* element) {
  // The start is trimmed before lastChild is read, because both may be the same node. A lone " "
  // is freed by the first step, and the second then sees the list without it. The length checks
  // keep the look at textEnd - 1 inside the node's own span.
  HtmlNode* first = element->firstChild;
  if (first != nullptr && first->type == NodeText && first->textEnd > first->textStart &&
      lexer->textBuffer[first->textStart] == ' ') {
    ++first->textStart;
    if (first->textStart == first->textEnd) RemoveAndFreeNode(first);
  }
  HtmlNode* last = element->lastChild;
  if (last != nullptr && last->type == NodeText && last->textEnd > last->textStart &&
      lexer->textBuffer[last->textEnd - 1] == ' ') {
    --last->textEnd;
    if (last->textStart == last->textEnd) RemoveAndFreeNode(last);
  }
}

// depth is the depth the token would have as a child. Dropping the start tag alone bounds the
// recursion: what follows the tag is read as content of the current element. On true the token is
// gone and the caller must not touch it.
bool DropTooDeepXml(HtmlLexer* lexer, HtmlNode* element, HtmlNode* token, int depth) {
  if (depth <= kMaxElementDepth) return false;
  NoteTooDeep();
  Discard(lexer, element, token, kDiscarded);
  return true;
}

// Reads the content of one element and calls itself for each start tag that is not too deep. Text,
// empty tags and other tokens become leaves. The loop ends at the matching end tag, at the end of
// input, or when memory runs out.
void ParseXmlElementContent(HtmlLexer* lexer, HtmlNode* element, int mode, int depth) {
  if (element->element != nullptr && ParserStrCaseCmp(element->element, "xsl:text") == 0) return;
  // mode is this call's own copy: the change reaches the descendants through the recursion but not
  // the element's siblings.
  if (PreservesWhiteSpace(element)) mode = ModePreformatted;
  while (HtmlNode* t = NextToken(lexer, mode)) {
    if (t->type == NodeEndTag) {
      if (element->element != nullptr && t->element != nullptr && ParserStrCmp(t->element, element->element) == 0) {
        Discard(lexer, element, t, 0);
        element->closed = 1;
        break;
      }
      // An end tag of another name is dropped and closes nothing, not even an ancestor. In
      // <a><b></a> the </a> is discarded while b is being read, and b stays open.
      Error(lexer, element, t, kUnmatchedXmlEnd);
      Discard(lexer, element, t, 0);
      continue;
    }
    if (t->type == NodeStartTag) {
      if (DropTooDeepXml(lexer, element, t, depth + 1)) continue;
      ParseXmlElementContent(lexer, t, mode, depth + 1);
      // The child is attached before the memory check, so a partly read subtree still belongs to
      // the tree when the parse stops.
      AppendChildNode(element, t);
      if (OutOfMemory(lexer)) return;
      continue;
    }
    AppendChildNode(element, t);
  }
  if (OutOfMemory(lexer)) return;
  if (mode != ModePreformatted) TrimXmlEdges(lexer, element);
}

}  // namespace

// Collects what stands before the html element under the root, then finds or implies html and has
// its content read. The result is null just when the root itself could not be made; input that
// ends early, or memory running out later, gives the tree built so far. Once the root exists,
// every exit releases the held tokens first.
HtmlNode* ParseDocumentTree(HtmlLexer* lexer) {
  StartParse();
  HtmlNode* root = MakeRoot(lexer);
  if (root == nullptr) return nullptr;
  HtmlNode* html = nullptr;
  while (html == nullptr) {
    HtmlNode* t = NextToken(lexer, ModeSkipWhite);
    if (t == nullptr) {
      ReleaseHeldTokens(lexer);
      return root;
    }
    // True means the root has taken the token, so it must not be used or freed here.
    if (AppendMiscNode(root, t)) continue;
    if (t->type == NodeDoctype) {
      if (FindDoctypeNode(root) == nullptr) AppendChildNode(root, t);
      else Discard(lexer, root, t, kDiscarded);
      continue;
    }
    if (t->type == NodeEndTag) {
      Discard(lexer, root, t, kDiscarded);
      continue;
    }
    if (t->type == NodeStartTag && Names(t, TagHtml)) {
      html = t;
      break;
    }
    // The token goes back before html is implied and is read again as the content of html. A page
    // that starts with <p> thus gets an implied html here, then an implied head in
    // ParseHtmlContent, and the p reaches the body.
    PushBack(lexer, t);
    html = Implied(lexer, TagHtml);
    if (html == nullptr) {
      ReleaseHeldTokens(lexer);
      return root;
    }
  }
  // Attached before its content is read, because code further down climbs the parents to find html
  // and its place under the root.
  AppendChildNode(root, html);
  ParseHtmlContent(lexer, html, ModeSkipWhite);
  ReleaseHeldTokens(lexer);
  return root;
}

// Unlike ParseDocumentTree it implies no elements and goes on after the first top-level element.
// End tags met here have no open element to match. It too returns the partial tree when memory
// runs out.
HtmlNode* ParseXmlDocumentTree(HtmlLexer* lexer) {
  StartParse();
  HtmlNode* root = MakeRoot(lexer);
  if (root == nullptr) return nullptr;
  SetParserOption(OptInputXml, 1);
  HtmlNode* doctype = nullptr;
  while (HtmlNode* t = NextToken(lexer, ModeSkipWhite)) {
    if (t->type == NodeEndTag) {
      Warn(lexer, nullptr, t, kUnmatchedXmlEnd);
      Discard(lexer, root, t, 0);
      continue;
    }
    if (AppendMiscNode(root, t)) continue;
    if (t->type == NodeDoctype) {
      if (doctype == nullptr) {
        AppendChildNode(root, t);
        doctype = t;
      } else {
        Discard(lexer, root, t, kDiscarded);
      }
      continue;
    }
    if (t->type == NodeStartTag) {
      // Attached before its content is read, so the root already owns the element if the loop is
      // left for lack of memory. The top level counts as depth 1.
      AppendChildNode(root, t);
      ParseXmlElementContent(lexer, t, ModeSkipWhite, 1);
      if (OutOfMemory(lexer)) break;
      continue;
    }
    Discard(lexer, root, t, 0);
  }
  if (doctype != nullptr && !OutOfMemory(lexer) && DoctypeKeywordsUpperCase(lexer, doctype) == 0)
    Warn(lexer, nullptr, doctype, kDoctypeCase);
  ReleaseHeldTokens(lexer);
  return root;
}

namespace parse_detail {

// Works in two stages: the first loop finds or implies the head, the second looks for a body or a
// frameset. A frameset does not end the second loop: later content goes into its noframes element
// until the input ends. Input that ends right after the head leaves html without a body.
void ParseHtmlContent(HtmlLexer* lexer, HtmlNode* html, int mode) {
  SetParserOption(OptInputXml, 0);
  State().seenBodyEnd = 0;
  HtmlNode* head = nullptr;
  while (head == nullptr) {
    HtmlNode* t = NextToken(lexer, ModeSkipWhite);
    if (t == nullptr) {
      if (OutOfMemory(lexer)) return;
      // At the end of input a head is still implied, so an empty document keeps that much
      // structure.
      head = Implied(lexer, TagHead);
      if (head == nullptr) return;
      break;
    }
    if (Names(t, TagHead) && IsElementToken(t)) {
      head = t;
      break;
    }
    if ((Names(t, TagHtml) || Names(t, TagHead)) && t->type == NodeEndTag) {
      Discard(lexer, html, t, kDiscarded);
      continue;
    }
    if (AppendMiscNode(html, t)) continue;
    // The token that showed the head to be missing is read again, by the head's own parser first.
    PushBack(lexer, t);
    head = Implied(lexer, TagHead);
    if (head == nullptr) return;
  }
  AppendChildNode(html, head);
  FillElement(lexer, head, ModeSkipWhite);

  HtmlNode* frameset = nullptr;
  HtmlNode* noframes = nullptr;
  HtmlNode* body = nullptr;
  while (body == nullptr) {
    HtmlNode* t = NextToken(lexer, ModeSkipWhite);
    if (t == nullptr) return;
    if (Names(t, TagHtml)) {
      Discard(lexer, html, t, t->type != NodeStartTag && frameset == nullptr ? kDiscarded : 0);
      continue;
    }
    if (AppendMiscNode(html, t)) continue;
    if (Names(t, TagBody)) {
      if (t->type != NodeStartTag) {
        Discard(lexer, html, t, kDiscarded);
        continue;
      }
      // Without a frameset the body ends the search and is attached and filled after the loop.
      // With one, the body tag is handed back, to be read as content of the noframes element.
      if (frameset == nullptr) {
        body = t;
        break;
      }
      PushBack(lexer, t);
      if (noframes == nullptr) {
        noframes = Implied(lexer, TagNoframes);
        if (noframes == nullptr) return;
        // The noframes element is a child of the frameset, not of html.
        AppendChildNode(frameset, noframes);
        Warn(lexer, html, noframes, kImplied);
      }
      FillElement(lexer, noframes, mode);
      continue;
    }
    if (Names(t, TagFrameset)) {
      if (t->type != NodeStartTag) {
        Discard(lexer, html, t, kDiscarded);
        continue;
      }
      // A second frameset is reported and still attached to html, but frameset goes on naming the
      // first, where later noframes content belongs.
      if (frameset != nullptr) Error(lexer, html, t, kSecondFrameset);
      else frameset = t;
      AppendChildNode(html, t);
      FillElement(lexer, t, mode);
      // The frameset's content may have held a noframes element of its own. The search runs from
      // the last child back, and finding one here saves implying another for later content.
      for (HtmlNode* c = frameset->lastChild; c != nullptr; c = c->prev) {
        if (Names(c, TagNoframes)) {
          noframes = c;
          break;
        }
      }
      continue;
    }
    if (Names(t, TagNoframes)) {
      if (t->type != NodeStartTag) {
        Discard(lexer, html, t, kDiscarded);
        continue;
      }
      // With no frameset the noframes tag is dropped and a body implied, so what stood inside it
      // is read as ordinary body content.
      if (frameset == nullptr) {
        Discard(lexer, html, t, kDiscarded);
        body = Implied(lexer, TagBody);
        if (body == nullptr) return;
        break;
      }
      // A further noframes tag is dropped, and its content is added to the element already there.
      if (noframes != nullptr) {
        Discard(lexer, html, t, 0);
      } else {
        AppendChildNode(frameset, t);
        noframes = t;
      }
      FillElement(lexer, noframes, mode);
      continue;
    }
    if (IsElementToken(t) && HasFlag(t, kModelHead)) {
      RelocateToHead(lexer, html, t);
      continue;
    }
    // A frame after the frameset has nowhere to go: the noframes content
    // would hand it straight back.
    if (frameset != nullptr && Names(t, TagFrame)) {
      Discard(lexer, html, t, kDiscarded);
      continue;
    }
    // What is left is content. Handed back, it becomes the first token of the implied body or of
    // the noframes element.
    PushBack(lexer, t);
    if (frameset == nullptr) {
      body = Implied(lexer, TagBody);
      if (body == nullptr) return;
      break;
    }
    if (noframes != nullptr) {
      Warn(lexer, html, t, kFramesContent);
    } else {
      noframes = Implied(lexer, TagNoframes);
      if (noframes == nullptr) return;
      AppendChildNode(frameset, noframes);
    }
    FillElement(lexer, noframes, mode);
    if (OutOfMemory(lexer)) return;
  }
  // body is set here: the loop is left with a body, and the other ways out return.
  AppendChildNode(html, body);
  FillElement(lexer, body, mode);
}

// The mode argument is ignored, as white space has no meaning between head elements. Text, or a
// known element that does not belong in a head, ends the head and is handed back for the caller to
// place. A missing title is made up whichever way the head ended, unless memory ran out.
void ParseHeadContent(HtmlLexer* lexer, HtmlNode* head, int) {
  int titles = 0;
  int bases = 0;
  while (HtmlNode* t = NextToken(lexer, ModeSkipWhite)) {
    if (Names(t, TagHead) && t->type == NodeEndTag) {
      Discard(lexer, head, t, 0);
      head->closed = 1;
      break;
    }
    if (t->type == NodeText) {
      PushBack(lexer, t);
      break;
    }
    if (AppendMiscNode(head, t)) continue;
    if (t->type == NodeDoctype) {
      MoveDoctypeBeforeHtml(lexer, head, t);
      continue;
    }
    if (t->tag == nullptr) {
      Discard(lexer, head, t, kDiscarded);
      continue;
    }
    if (!HasFlag(t, kModelHead)) {
      PushBack(lexer, t);
      break;
    }
    // A stray end tag of a head element is dropped here and does not end the head.
    if (!IsElementToken(t)) {
      Discard(lexer, head, t, kDiscarded);
      continue;
    }
    // The count goes up inside the condition, so the first title passes silently. Later ones are
    // reported but kept.
    if (Names(t, TagTitle) && ++titles > 1) Warn(lexer, head, t, kSecondTitleOrBase);
    if (Names(t, TagBase) && ++bases > 1) Warn(lexer, head, t, kSecondTitleOrBase);
    if (Names(t, TagNoscript)) Warn(lexer, head, t, kNotAllowed);
    AppendChildNode(head, t);
    FillElement(lexer, t, ModeSkipWhite);
  }
  if (OutOfMemory(lexer) || titles > 0) return;
  Warn(lexer, head, nullptr, kNoTitle);
  if (HtmlNode* title = Implied(lexer, TagTitle); title != nullptr) AppendChildNode(head, title);
}

// Reads the title's text with white space collapsed. Its own end tag or any other known tag ends
// it; unknown tags are dropped and the text after them still joins the title.
void ParseTitleContent(HtmlLexer* lexer, HtmlNode* title, int) {
  for (;;) {
    HtmlNode* t = NextToken(lexer, ModeMixed);
    if (t == nullptr) {
      if (!OutOfMemory(lexer)) Warn(lexer, title, nullptr, kMissingEnd);
      return;
    }
    if (Names(t, TagTitle) && t->type == NodeEndTag) {
      Discard(lexer, title, t, 0);
      title->closed = 1;
      TrimElementSpaces(lexer, title, 0);
      return;
    }
    if (t->type == NodeText) {
      // Only the title's first text loses its leading space, since one further on separates words.
      // If nothing remains, the text is dropped, and the next one is treated as the first.
      if (title->firstChild == nullptr && t->textEnd > t->textStart && lexer->textBuffer[t->textStart] == ' ')
        ++t->textStart;
      if (t->textEnd == t->textStart) Discard(lexer, title, t, 0);
      else AppendChildNode(title, t);
      continue;
    }
    if (AppendMiscNode(title, t)) continue;
    if (t->tag != nullptr) {
      Warn(lexer, title, t, kEndedByToken);
      // The tag goes back to the head's parser, which places it or ends the head on it: in
      // <title>News<p> the title keeps "News" and the p ends the head as well.
      PushBack(lexer, t);
      TrimElementSpaces(lexer, title, Names(t, TagBr) ? 1 : 0);
      return;
    }
    Discard(lexer, title, t, kDiscarded);
  }
}

// The content comes as a single raw node, with no tokens read through NextToken. Null, as for an
// empty element, leaves it without a child.
void ParseScriptStyleContent(HtmlLexer* lexer, HtmlNode* element, int) {
  HtmlNode* content = ReadScriptContent(lexer, element);
  if (content != nullptr) AppendChildNode(element, content);
}

// Reads body content up to the end of input, or inside a noframes element up to the body's or the
// noframes' end. mode and reopenCheck carry what the last child was: after text or inline content
// a space counts, after a block it is dropped and the next inline content may first have to reopen
// inline elements left open.
void ParseBodyContent(HtmlLexer* lexer, HtmlNode* body, int) {
  int mode = ModeSkipWhite;
  bool reopenCheck = true;
  ParseThreadState& s = State();
  // Worked out once from the parent, so the body must be in the tree before it is filled; the
  // callers shown here attach it first.
  bool inNoFrames = Names(body->parent, TagNoframes);
  for (;;) {
    HtmlNode* t = NextToken(lexer, mode);
    if (t == nullptr) return;
    if (Names(t, TagBody) && t->type == NodeEndTag) {
      body->closed = 1;
      TrimElementSpaces(lexer, body, 0);
      Discard(lexer, body, t, 0);
      // The state goes to 1 here and to 2 at the first token that is not white, so the warning
      // below comes once and not for each later token. Outside noframes such late content still
      // joins this body.
      s.seenBodyEnd = 1;
      mode = ModeSkipWhite;
      if (inNoFrames) return;
      continue;
    }
    if (Names(t, TagNoframes)) {
      if (t->type == NodeStartTag) {
        AppendChildNode(body, t);
        ParseBlockContent(lexer, t, mode);
        continue;
      }
      if (t->type == NodeEndTag && inNoFrames) {
        TrimElementSpaces(lexer, body, 0);
        // Handed back so that the noframes parser sees its own end tag and can close the element.
        PushBack(lexer, t);
        return;
      }
    }
    if ((Names(t, TagFrame) || Names(t, TagFrameset)) && inNoFrames) {
      TrimElementSpaces(lexer, body, 0);
      PushBack(lexer, t);
      return;
    }
    if (Names(t, TagHtml)) {
      Discard(lexer, body, t, IsElementToken(t) ? kDiscarded : 0);
      continue;
    }
    if (AppendMiscNode(body, t)) continue;
    bool white = IsWhiteToken(lexer, t);
    if (s.seenBodyEnd == 1 && !white) {
      s.seenBodyEnd = 2;
      Warn(lexer, body, t, kAfterBody);
    }
    if (t->type == NodeText) {
      if (white && mode == ModeSkipWhite) {
        Discard(lexer, body, t, 0);
        continue;
      }
      if (!white && ParserOption(OptEncloseText)) {
        // The text is handed back and read again as the content of the implied paragraph, which
        // collects the inline content after it too.
        PushBack(lexer, t);
        HtmlNode* p = Implied(lexer, TagP);
        if (p == nullptr) return;
        AppendChildNode(body, p);
        FillElement(lexer, p, mode);
        mode = ModeMixed;
        continue;
      }
      // versions is narrowed as the parse goes: text placed directly in the body rules out these
      // two.
      lexer->versions &= ~(kVersionHtml40Strict | kVersionHtml20);
      if (reopenCheck) {
        reopenCheck = false;
        // A positive result means inline elements are to be reopened first. The text has then been
        // given over to that insertion, so it is neither attached nor freed here.
        if (StartInlineInsertion(lexer, t) > 0) continue;
      }
      AppendChildNode(body, t);
      mode = ModeMixed;
      continue;
    }
    if (t->type == NodeDoctype) {
      MoveDoctypeBeforeHtml(lexer, body, t);
      continue;
    }
    if (t->tag == nullptr || Names(t, TagParam)) {
      Discard(lexer, body, t, kDiscarded);
      continue;
    }
    lexer->blocksExcluded = 0;
    // Tags that are neither block nor inline content: each is dropped, moved to the head, or given
    // the container it lacks.
    if (!HasFlag(t, kModelBlock | kModelInline)) {
      if (!HasFlag(t, kModelHead)) Warn(lexer, body, t, kNotAllowed);
      if (HasFlag(t, kModelHtml)) {
        // A real body tag after an implied body: its attributes move over, and the pointer is
        // cleared so that discarding the token does not free them. A body that already has
        // attributes keeps its own.
        if (Names(t, TagBody) && body->implicit && body->attributes == nullptr) {
          body->attributes = t->attributes;
          t->attributes = nullptr;
        }
        Discard(lexer, body, t, 0);
        continue;
      }
      if (HasFlag(t, kModelHead)) {
        RelocateToHead(lexer, body, t);
        continue;
      }
      KnownTag implied;
      if (HasFlag(t, kModelList)) implied = TagUl;
      else if (HasFlag(t, kModelDefList)) implied = TagDl;
      else if (HasFlag(t, kModelTable | kModelRowGroup | kModelRow)) implied = TagTable;
      else {
        // Form fields outside a form and, in ordinary body content, a
        // frame: dropped, and reading goes on (a frame must not hide the
        // rest of the message).
        Discard(lexer, body, t, 0);
        continue;
      }
      if (IsAncestorEndTag(body, t)) {
        // A body opened inside an item or a cell (a pre split by a body
        // tag): the end tag belongs to an element above. An implied list
        // would hand it straight back, be pruned empty, and the same token
        // would come round again without end; the body ends instead.
        Warn(lexer, body, t, kEndedByToken);
        TrimElementSpaces(lexer, body, 0);
        PushBack(lexer, t);
        return;
      }
      // The token is handed back and t becomes the missing container, which takes the common path
      // below. Its parser then reads the token as its first content.
      PushBack(lexer, t);
      t = Implied(lexer, implied);
      if (t == nullptr) return;
      if (implied == TagUl) AddClassName(t, "noindent");
      lexer->blocksExcluded = 1;
    } else if (t->type == NodeEndTag) {
      if (Names(t, TagBr)) {
        t->type = NodeStartTag;
      } else if (Names(t, TagP)) {
        // A stray </p> turns into two line breaks: the token itself becomes the first, and the
        // implied br takes the common path below as the second.
        RetagNode(lexer, t, Def(TagBr));
        AppendChildNode(body, t);
        t = Implied(lexer, TagBr);
        if (t == nullptr) return;
      } else {
        // The end tag closes nothing here, but its entry must leave the inline stack, or the
        // element would be reopened in later content.
        if (HasFlag(t, kModelInline)) PopInlineEntry(lexer, t);
        Discard(lexer, body, t, kDiscarded);
        continue;
      }
    }
    if (!IsElementToken(t)) {
      Discard(lexer, body, t, kDiscarded);
      continue;
    }
    if (HasFlag(t, kModelInline) && !HasFlag(t, kModelMixed)) {
      // An img rules out strict HTML 4.0 alone, while other inline elements placed directly in the
      // body rule out HTML 2.0 as well.
      lexer->versions &= Names(t, TagImg) ? ~kVersionHtml40Strict : ~(kVersionHtml40Strict | kVersionHtml20);
      // An implied element does not start a reopening of its own, and the check is left for the
      // next real inline tag.
      if (!t->implicit && reopenCheck) {
        reopenCheck = false;
        if (StartInlineInsertion(lexer, t) > 0) continue;
      }
      mode = ModeMixed;
    } else {
      // A block starts afresh: white space after it is dropped, and the next inline content checks
      // again for elements to reopen.
      reopenCheck = true;
      mode = ModeSkipWhite;
    }
    if (t->implicit) Warn(lexer, body, t, kImplied);
    // Attached before it is filled, so the child's parser can look up through its parents.
    AppendChildNode(body, t);
    FillElement(lexer, t, mode);
    if (OutOfMemory(lexer)) return;
  }
}

// Accepts frames, nested framesets and noframes. Text and unknown tags are dropped, head elements
// are moved to the head, and a body is wrapped in an implied noframes.
void ParseFramesetContent(HtmlLexer* lexer, HtmlNode* frameset, int) {
  lexer->accessFlags |= 0x10;
  for (;;) {
    HtmlNode* t = NextToken(lexer, ModeSkipWhite);
    if (t == nullptr) {
      if (!OutOfMemory(lexer)) Warn(lexer, frameset, nullptr, kMissingEnd);
      return;
    }
    if (Names(t, TagFrameset) && t->type == NodeEndTag) {
      Discard(lexer, frameset, t, 0);
      frameset->closed = 1;
      TrimElementSpaces(lexer, frameset, 0);
      return;
    }
    if (AppendMiscNode(frameset, t)) continue;
    if (t->type == NodeText || t->tag == nullptr) {
      Discard(lexer, frameset, t, kDiscarded);
      continue;
    }
    if (IsElementToken(t) && HasFlag(t, kModelHead)) {
      RelocateToHead(lexer, frameset, t);
      continue;
    }
    if (Names(t, TagBody)) {
      // The body tag is read again inside the implied noframes, which passes the test below like
      // one written in the page.
      PushBack(lexer, t);
      t = Implied(lexer, TagNoframes);
      if (t == nullptr) return;
      Warn(lexer, frameset, t, kImplied);
    }
    if (HasFlag(t, kModelFrames) && t->type == NodeStartTag) {
      AppendChildNode(frameset, t);
      lexer->blocksExcluded = 0;
      FillElement(lexer, t, ModeMixed);
      if (OutOfMemory(lexer)) return;
      continue;
    }
    // An empty tag is attached without a call to FillElement, as it has no content to read.
    if (HasFlag(t, kModelFrames) && t->type == NodeEmptyTag) {
      AppendChildNode(frameset, t);
      continue;
    }
    Discard(lexer, frameset, t, kDiscarded);
  }
}

// Gives the content of noframes a body, written or implied, and leaves the reading to the body's
// parser. That parser hands back the noframes end tag and frame tags, which this loop then acts
// on.
void ParseNoFramesContent(HtmlLexer* lexer, HtmlNode* noframes, int) {
  lexer->accessFlags |= 0x20;
  for (;;) {
    HtmlNode* t = NextToken(lexer, ModeSkipWhite);
    if (t == nullptr) {
      if (!OutOfMemory(lexer)) Warn(lexer, noframes, nullptr, kMissingEnd);
      return;
    }
    if (Names(t, TagNoframes) && t->type == NodeEndTag) {
      Discard(lexer, noframes, t, 0);
      noframes->closed = 1;
      TrimElementSpaces(lexer, noframes, 0);
      return;
    }
    if (Names(t, TagFrame) || Names(t, TagFrameset)) {
      Warn(lexer, noframes, t, kEndedByToken);
      TrimElementSpaces(lexer, noframes, 0);
      // A frame or frameset cannot stand inside noframes, so it ends the element and goes back to
      // the caller.
      PushBack(lexer, t);
      return;
    }
    if (Names(t, TagHtml)) {
      Discard(lexer, noframes, t, IsElementToken(t) ? kDiscarded : 0);
      continue;
    }
    if (AppendMiscNode(noframes, t)) continue;
    if (Names(t, TagBody) && t->type == NodeStartTag) {
      AppendChildNode(noframes, t);
      FillElement(lexer, t, ModeSkipWhite);
      if (OutOfMemory(lexer)) return;
      continue;
    }
    if (t->type != NodeText && t->tag == nullptr) {
      Discard(lexer, noframes, t, kDiscarded);
      continue;
    }
    // Text or a known tag without a body: handed back first, then read as content of the implied
    // body.
    PushBack(lexer, t);
    HtmlNode* body = Implied(lexer, TagBody);
    if (body == nullptr) return;
    if (ParserOption(OptOutputXml)) Warn(lexer, noframes, body, kImplied);
    // The body needs its noframes parent before it is filled: ParseBodyContent looks at the parent
    // to know where to stop.
    AppendChildNode(noframes, body);
    FillElement(lexer, body, ModeSkipWhite);
    if (OutOfMemory(lexer)) return;
  }
}

}  // namespace parse_detail
