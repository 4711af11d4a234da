// The block, inline and preformatted content parsers: block containers
// (div, blockquote, form, cells, list items, objects, ...), inline elements
// with the paragraph-like blocks whose content is inline only (p,
// headings, dt, caption), and pre with the obsolete listing, xmp and
// plaintext.
#include "htmlparse/content_parsers.h"

#include "htmlparse/inline_stack.h"
#include "htmlparse/parse_internal.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tree_ops.h"

namespace parse_detail {

namespace {

// Elements for which this is true end without a report at end of input or at an outer token; the
// callers check it before they warn.
bool OptionalEnd(const HtmlNode* element) { return HasFlag(element, kModelOptionalEnd); }

// The previous tag counts too, so an element that was retagged still closes at the end tag of its
// earlier name. The null test keeps an unknown token from matching an element that has no previous
// tag. The token's type is left to the caller.
bool NamesOwnTag(const HtmlNode* element, const HtmlNode* token) {
  return token->tag != nullptr && (token->tag == element->tag || token->tag == element->previousTag);
}

// The length is tested first, so the buffer is not read for an empty text. Offsets 10 and 11 with
// a blank at 10 give true.
bool IsSingleSpace(const HtmlLexer* lexer, const HtmlNode* text) {
  return text->textEnd - text->textStart == 1 && lexer->textBuffer[text->textStart] == ' ';
}

// An object element keeps its own frame of the inline stack.
struct InlineFrame {
  HtmlLexer* lexer;
  // Makes Close do nothing when Open was not called or the frame is already closed, so the block
  // parser can close it without asking what the element is.
  bool open = false;
  std::uint32_t savedBase = 0;
  void Open() {
    open = true;
    // Raising the base to the current count puts the entries already stacked outside the frame.
    // With base 2 and count 5 the base becomes 5; Close pops down to 5 entries and puts the base
    // back to 2.
    savedBase = lexer->inlineBase;
    lexer->inlineBase = lexer->inlineCount;
  }
  void Close() {
    if (!open) return;
    open = false;
    while (lexer->inlineCount > lexer->inlineBase) PopInlineEntry(lexer, nullptr);
    // Restored only after the loop, which needs the frame's own base as its stopping point.
    lexer->inlineBase = savedBase;
  }
};

// Trimming goes first, so that spaces at the edges are gone when the element is tested for
// emptiness. Pruning can remove the element, so callers set its closed mark before this call and
// return right after it.
void FinishBlock(HtmlLexer* lexer, HtmlNode* element) {
  TrimElementSpaces(lexer, element, 0);
  PruneEmptyElement(lexer, element);
}

// Null comes back when the list cannot be made; callers then give up their own parse.
HtmlNode* ImpliedList(HtmlLexer* lexer) {
  HtmlNode* ul = Implied(lexer, TagUl);
  if (ul != nullptr) AddClassName(ul, "noindent");
  return ul;
}

}  // namespace

// Takes one token at a time and appends it, discards it, or pushes it back and returns or opens an
// implied container. A pushed back token is read again by whichever parser asks next, which is how
// an outer element or the new container gets it. Children are filled by recursion through
// FillElement.
void ParseBlockContent(HtmlLexer* lexer, HtmlNode* element, int) {
  if (HasFlag(element, kModelEmpty)) return;
  // A form inside a form is only reported; its content is parsed as usual.
  if (Names(element, TagForm) && HasAncestorTag(element, Def(TagForm))) Warn(lexer, element, nullptr, kFormInForm);
  InlineFrame frame{lexer};
  if (HasFlag(element, kModelObject)) frame.Open();
  bool mixed = HasFlag(element, kModelMixed);
  if (!mixed) StartInlineInsertion(lexer, nullptr);
  // Allows one attempt to reopen pending inline elements before the next text or inline child. It
  // is used up by that attempt and set again after each block child.
  bool reopenCheck = true;
  // White space is skipped until text or an inline child arrives, because blanks between blocks
  // carry no content; ModeMixed then keeps it.
  int mode = ModeSkipWhite;
  bool cell = Names(element, TagTd) || Names(element, TagTh);
  for (;;) {
    HtmlNode* t = NextToken(lexer, mode);
    if (t == nullptr) {
      frame.Close();
      // A null token means either end of input or a failed allocation. After a failure the element
      // is left as it is, since the whole tree is about to be given up.
      if (OutOfMemory(lexer)) return;
      if (!OptionalEnd(element)) Warn(lexer, element, nullptr, kMissingEnd);
      FinishBlock(lexer, element);
      return;
    }
    if (t->type == NodeEndTag && NamesOwnTag(element, t)) {
      Discard(lexer, element, t, 0);
      frame.Close();
      element->closed = 1;
      FinishBlock(lexer, element);
      return;
    }
    if (Names(t, TagHtml)) {
      Discard(lexer, element, t, t->type == NodeEndTag ? 0 : kDiscarded);
      continue;
    }
    if (Names(t, TagHead) || Names(t, TagBody)) {
      Discard(lexer, element, t, IsElementToken(t) ? kDiscarded : 0);
      continue;
    }
    if (t->type == NodeEndTag) {
      // End tags that no test in this block settles go on to the rules below, where the inline
      // ones also touch the inline stack.
      if (t->tag == nullptr) {
        Discard(lexer, element, t, kDiscarded);
        continue;
      }
      if (Names(t, TagBr)) {
        // An end tag for br is treated as a line break and goes on through the rest of the loop as
        // a start tag.
        t->type = NodeStartTag;
      } else if (Names(t, TagP)) {
        // A stray paragraph end gives two line breaks: the token itself becomes the first, and an
        // implied br replaces it as the current token. This is tested before the ancestor check,
        // so a p further out is not closed from here.
        RetagNode(lexer, t, Def(TagBr));
        AppendChildNode(element, t);
        t = Implied(lexer, TagBr);
        if (t == nullptr) return;
      } else if (IsAncestorEndTag(element, t)) {
        if (!OptionalEnd(element)) Warn(lexer, element, t, kEndedByToken);
        // Each parser between here and the matching ancestor pushes the token back in turn, until
        // the ancestor reads it as its own end tag.
        PushBack(lexer, t);
        frame.Close();
        FinishBlock(lexer, element);
        return;
      } else if (lexer->movedOutOfTable && HasFlag(t, kModelTable)) {
        // While content is being moved out of a table, a table end tag ends this element although
        // no ancestor matched it, so that the table's parser can read it.
        PushBack(lexer, t);
        frame.Close();
        FinishBlock(lexer, element);
        return;
      }
    }
    if (t->type == NodeText) {
      // With the option on, the text is pushed back and read again by an implied p. A single space
      // does not start a paragraph.
      if (!IsSingleSpace(lexer, t) && ParserOption(OptEncloseBlockText)) {
        PushBack(lexer, t);
        HtmlNode* p = Implied(lexer, TagP);
        if (p == nullptr) return;
        AppendChildNode(element, p);
        FillElement(lexer, p, ModeMixed);
        continue;
      }
      if (reopenCheck) {
        reopenCheck = false;
        // A positive result returns to NextToken without appending the text, so the reopened
        // inline elements come before it.
        if (!mixed && StartInlineInsertion(lexer, t) > 0) continue;
      }
      AppendChildNode(element, t);
      // Text placed directly in a block element excludes the strict document type from the
      // versions still possible.
      lexer->versions &= ~kVersionHtml40Strict;
      mode = ModeMixed;
      continue;
    }
    if (AppendMiscNode(element, t)) continue;
    if (Names(t, TagParam) || Names(t, TagArea)) {
      // An end tag fails the first test, so only a start or empty tag is kept: param where the
      // element's model allows it, area only directly in a map.
      bool fits = IsElementToken(t) && (Names(t, TagParam) ? HasFlag(element, kModelParam) : Names(element, TagMap));
      if (fits) AppendChildNode(element, t);
      else Discard(lexer, element, t, kDiscarded);
      continue;
    }
    if (t->tag == nullptr) {
      Discard(lexer, element, t, kDiscarded);
      continue;
    }
    if (!HasFlag(t, kModelInline)) {
      if (!IsElementToken(t)) {
        Discard(lexer, element, t, kDiscarded);
        continue;
      }
      // Cells have rules of their own: head content is moved, list items get an implied list, and
      // what is still not a block, such as the next cell or row, ends the cell.
      if (cell) {
        if (HasFlag(t, kModelHead)) {
          RelocateToHead(lexer, element, t);
          continue;
        }
        if (HasFlag(t, kModelList | kModelDefList)) {
          // The item goes back to the lexer and the implied list becomes the current token; the
          // list's parser then reads the item again.
          PushBack(lexer, t);
          t = HasFlag(t, kModelList) ? ImpliedList(lexer) : Implied(lexer, TagDl);
          if (t == nullptr) return;
          lexer->blocksExcluded = 1;
        }
        if (!HasFlag(t, kModelBlock)) {
          PushBack(lexer, t);
          frame.Close();
          FinishBlock(lexer, element);
          return;
        }
      } else if (HasFlag(t, kModelBlock)) {
        // Set while a block that split a pre is being filled: a further block then ends this
        // element instead of nesting in it.
        if (lexer->blocksExcluded) {
          if (!OptionalEnd(element)) Warn(lexer, element, t, kEndedByToken);
          PushBack(lexer, t);
          frame.Close();
          FinishBlock(lexer, element);
          return;
        }
      } else {
        if (!OptionalEnd(element) && !element->implicit) Warn(lexer, element, t, kEndedByToken);
        if (HasFlag(t, kModelHead)) {
          RelocateToHead(lexer, element, t);
          continue;
        }
        // Pushed back before the choice below, because in every case another parser reads it: the
        // implied container or an outer element.
        PushBack(lexer, t);
        bool endsHere = false;
        if (HasFlag(t, kModelList)) {
          // In a list, a new item ends the current one: for a ul holding two unclosed li, the
          // second returns control to the ul. The same item inside a plain div finds no list
          // parent and gets an implied ul.
          endsHere = element->parent != nullptr && element->parent->tag != nullptr &&
                     element->parent->tag->parser == ContentParser::List;
          if (!endsHere) t = ImpliedList(lexer);
        } else if (HasFlag(t, kModelDefList)) {
          // The same rule for definition lists, with dl as the parent that ends the element.
          endsHere = Names(element->parent, TagDl);
          if (!endsHere) t = Implied(lexer, TagDl);
        } else if (HasFlag(t, kModelTable | kModelRow)) {
          t = Implied(lexer, TagTable);
        } else {
          endsHere = true;
        }
        if (endsHere) {
          frame.Close();
          FinishBlock(lexer, element);
          return;
        }
        if (t == nullptr) return;
      }
    }
    if (IsElementToken(t)) {
      if (HasFlag(t, kModelInline)) {
        // Only an inline element written in the source uses up the check; an implied one leaves it
        // for later.
        if (!t->implicit && reopenCheck) {
          reopenCheck = false;
          if (!mixed && StartInlineInsertion(lexer, t) > 0) continue;
        }
        mode = ModeMixed;
      } else {
        reopenCheck = true;
        mode = ModeSkipWhite;
      }
      if (Names(t, TagBr)) TrimElementSpaces(lexer, element, 1);
      // The child must be in the tree before it is filled, since its parser looks at its parent
      // and ancestors. Filling can prune it, so it is not used afterwards.
      AppendChildNode(element, t);
      if (t->implicit) Warn(lexer, element, t, kImplied);
      FillElement(lexer, t, ModeSkipWhite);
      if (OutOfMemory(lexer)) {
        frame.Close();
        return;
      }
      continue;
    }
    // The end tag matched nothing open here, but its stack entry is still removed, so that the
    // inline element is not reopened in later blocks.
    if (t->type == NodeEndTag) PopInlineEntry(lexer, t);
    Discard(lexer, element, t, kDiscarded);
  }
}

// A heading or dt may be split by a block or rule inside it. The variable element then moves to
// the copy, and the loop goes on filling that one, so it need not be the node passed in.
void ParseInlineContent(HtmlLexer* lexer, HtmlNode* element, int mode) {
  if (HasFlag(element, kModelEmpty)) return;
  // An anchor without attributes is dropped before a token is read, so its content goes to the
  // parent. The report names the parent and comes first because the node is freed.
  if (Names(element, TagA) && element->attributes == nullptr) {
    Warn(lexer, element->parent, element, kDiscarded);
    RemoveAndFreeNode(element);
    return;
  }
  // Blocks and dt reopen the pending inline elements inside themselves, while inline elements put
  // themselves on the stack. The a and span elements are not pushed here.
  if (HasFlag(element, kModelBlock) || Names(element, TagDt)) StartInlineInsertion(lexer, nullptr);
  else if (HasFlag(element, kModelInline) && !Names(element, TagA) && !Names(element, TagSpan))
    PushInlineEntry(lexer, element);
  if (Names(element, TagNobr)) lexer->layoutFlags |= 4;
  if (Names(element, TagFont)) lexer->layoutFlags |= 8;
  int readMode = mode == ModePreformatted ? ModePreformatted : ModeMixed;
  // Leaves preformatted text alone, where spaces count.
  auto trim = [&]() {
    if (readMode != ModePreformatted) TrimElementSpaces(lexer, element, 0);
  };
  for (;;) {
    HtmlNode* t = NextToken(lexer, readMode);
    if (t == nullptr) {
      if (OutOfMemory(lexer)) return;
      if (!OptionalEnd(element)) Warn(lexer, element, nullptr, kMissingEnd);
      PruneEmptyElement(lexer, element);
      return;
    }
    if (t->tag != nullptr && t->tag == element->tag && t->type == NodeStartTag && IsInlinePushed(lexer, t) &&
        !t->implicit && !element->implicit && HasFlag(t, kModelInline) && !Names(t, TagA) && !Names(t, TagFont) &&
        !Names(t, TagBig) && !Names(t, TagSmall)) {
      // A plain repeat of the open element is taken as a mistyped end tag: in b holding "one", a
      // second b start without attributes closes the first, through the end tag branch just below.
      // With attributes, or with nothing yet inside, it stays a nested element and is only
      // reported.
      if (element->firstChild != nullptr && t->attributes == nullptr) {
        Warn(lexer, element, t, kStartAsEnd);
        t->type = NodeEndTag;
      } else {
        Warn(lexer, element, t, kNestedEmphasis);
      }
    }
    if (t->tag != nullptr && t->tag == element->tag && t->type == NodeEndTag) {
      if (HasFlag(element, kModelInline) && !Names(element, TagA)) PopInlineEntry(lexer, t);
      Discard(lexer, element, t, 0);
      trim();
      element->closed = 1;
      TrimElementSpaces(lexer, element, 0);
      PruneEmptyElement(lexer, element);
      return;
    }
    if (t->type == NodeText) {
      bool empty = t->textEnd == t->textStart;
      // A lone space right after a line break would show as an indent, so it is dropped when the
      // lexer has just passed white space.
      bool spaceAfterBreak = IsSingleSpace(lexer, t) && Names(element->lastChild, TagBr) && lexer->afterWhiteSpace;
      if (empty || spaceAfterBreak) Discard(lexer, element, t, 0);
      else AppendChildNode(element, t);
      continue;
    }
    if (AppendMiscNode(element, t)) continue;
    if (Names(t, TagHtml)) {
      if (IsElementToken(t)) {
        Discard(lexer, element, t, kDiscarded);
        continue;
      }
      // The end of the document ends every inline element on the way out; a start tag is merely
      // dropped.
      PushBack(lexer, t);
      trim();
      PruneEmptyElement(lexer, element);
      return;
    }
    if (Names(t, TagP) && t->type == NodeStartTag &&
        (readMode == ModePreformatted || Names(element, TagDt) || HasAncestorTag(element, Def(TagDt)))) {
      // The new name is copied before the old one is freed, so on failure the token is still whole
      // when it is discarded.
      char* name = ParserStrDup("br");
      if (name == nullptr) {
        Discard(lexer, element, t, 0);
        lexer->outOfMemory = 1;
        return;
      }
      ParserFree(t->element);
      t->element = name;
      t->tag = Def(TagBr);
      TrimElementSpaces(lexer, element, 1);
      AppendChildNode(element, t);
      continue;
    }
    if (t->tag == nullptr || Names(t, TagParam)) {
      Discard(lexer, element, t, kDiscarded);
      continue;
    }
    if (Names(t, TagBr) && t->type == NodeEndTag) t->type = NodeStartTag;
    if (t->type == NodeEndTag) {
      // Two line breaks replace the end tag only when no p is open around the element; otherwise
      // it goes on to the ancestor test and closes that p.
      if (Names(t, TagP) && !HasAncestorTag(element, Def(TagP))) {
        RetagNode(lexer, t, Def(TagBr));
        TrimElementSpaces(lexer, element, 1);
        AppendChildNode(element, t);
        HtmlNode* br = Implied(lexer, TagBr);
        if (br == nullptr) return;
        Warn(lexer, element, br, kImplied);
        AppendChildNode(element, br);
        continue;
      }
      if (HasFlag(t, kModelInline) && !Names(t, TagA) && !HasFlag(t, kModelObject) &&
          HasFlag(element, kModelInline)) {
        // The end tag of another inline element is taken as the end of this one: in b holding "x",
        // an i end tag closes the b. An a element stays open and only the token is dropped.
        PopInlineEntry(lexer, element);
        if (Names(element, TagA)) {
          Discard(lexer, element, t, kDiscarded);
          continue;
        }
        Warn(lexer, element, t, kTakenAsEnd);
        Discard(lexer, element, t, 0);
        trim();
        PruneEmptyElement(lexer, element);
        return;
      }
      if (lexer->movedOutOfTable && HasFlag(t, kModelTable)) {
        PushBack(lexer, t);
        TrimElementSpaces(lexer, element, 0);
        PruneEmptyElement(lexer, element);
        return;
      }
    }
    if (HasFlag(t, kModelHeading) && HasFlag(element, kModelHeading)) {
      // A second h2 inside an h2 is taken as its end and used up. An h3 inside an h2 is pushed
      // back instead, so that it opens after the h2 has ended.
      if (t->tag == element->tag) {
        Warn(lexer, element, t, kTakenAsEnd);
        Discard(lexer, element, t, 0);
      } else {
        Warn(lexer, element, t, kEndedByToken);
        PushBack(lexer, t);
      }
      trim();
      PruneEmptyElement(lexer, element);
      return;
    }
    if (HasFlag(element, kModelHeading) && (Names(t, TagCenter) || Names(t, TagDiv))) {
      // Each split nests the heading's copy one level deeper: at the
      // depth limit the block is dropped instead.
      if (!IsElementToken(t) || ElementDepth(element) >= kMaxElementDepth) {
        if (IsElementToken(t)) NoteTooDeep();
        Discard(lexer, element, t, kDiscarded);
        continue;
      }
      Warn(lexer, element, t, kNotAllowed);
      // A heading with content ends before the block and goes on as a copy inside it: h1 with "A",
      // a div, then "B" becomes h1 "A" followed by a div holding h1 "B". An empty heading is moved
      // into the block, which takes its place.
      if (element->firstChild != nullptr) {
        InsertNodeAfter(element, t);
        trim();
        HtmlNode* copy = CloneInlineNode(lexer, element);
        if (copy == nullptr) {
          lexer->outOfMemory = 1;
          return;
        }
        AppendChildNode(t, copy);
        element = copy;
      } else {
        InsertNodeBefore(element, t);
        DetachNode(element);
        AppendChildNode(t, element);
      }
      continue;
    }
    if (HasFlag(element, kModelHeading) && Names(t, TagHr)) {
      if (!IsElementToken(t)) {
        Discard(lexer, element, t, kDiscarded);
        continue;
      }
      Warn(lexer, element, t, kNotAllowed);
      // The rule becomes a sibling: "A", hr, "B" in an h1 gives h1 "A", hr, h1 "B". If the heading
      // is still empty, the rule goes before it and no copy is needed.
      if (element->firstChild != nullptr) {
        InsertNodeAfter(element, t);
        trim();
        HtmlNode* copy = CloneInlineNode(lexer, element);
        if (copy == nullptr) {
          lexer->outOfMemory = 1;
          return;
        }
        InsertNodeAfter(t, copy);
        element = copy;
      } else {
        InsertNodeBefore(element, t);
      }
      continue;
    }
    if (Names(element, TagDt) && Names(t, TagHr)) {
      if (!IsElementToken(t)) {
        Discard(lexer, element, t, kDiscarded);
        continue;
      }
      Warn(lexer, element, t, kNotAllowed);
      HtmlNode* dd = Implied(lexer, TagDd);
      if (dd == nullptr) {
        // The rule is in no tree yet, so it must be disposed of here before giving up.
        Discard(lexer, element, t, 0);
        return;
      }
      // The rule needs a dd to hold it: dt "A", hr, "B" becomes dt "A", a dd with the hr, dt "B".
      // An empty dt stays the current element and the dd goes before it.
      if (element->firstChild != nullptr) {
        InsertNodeAfter(element, dd);
        AppendChildNode(dd, t);
        trim();
        HtmlNode* copy = CloneInlineNode(lexer, element);
        if (copy == nullptr) {
          lexer->outOfMemory = 1;
          return;
        }
        InsertNodeAfter(dd, copy);
        element = copy;
      } else {
        InsertNodeBefore(element, dd);
        AppendChildNode(dd, t);
      }
      continue;
    }
    if (IsAncestorEndTag(element, t)) {
      if (!OptionalEnd(element) && !element->implicit) Warn(lexer, element, t, kEndedByToken);
      // Takes the anchor off the inline stack, so that it is not opened again after its container
      // has ended.
      if (Names(element, TagA)) PopInlineEntry(lexer, element);
      PushBack(lexer, t);
      trim();
      PruneEmptyElement(lexer, element);
      return;
    }
    if (!HasFlag(t, kModelInline)) {
      if (t->type != NodeStartTag) {
        Discard(lexer, element, t, kDiscarded);
        continue;
      }
      if (!OptionalEnd(element)) Warn(lexer, element, t, kEndedByToken);
      // Content that belongs only in the head is moved there, and this element goes on with the
      // next token.
      if (HasFlag(t, kModelHead) && !HasFlag(t, kModelBlock)) {
        RelocateToHead(lexer, element, t);
        continue;
      }
      if (Names(element, TagA)) {
        // A heading that follows an anchor still empty replaces it: the anchor is freed and the
        // heading read again by the parent. Any other block takes the anchor off the inline stack.
        if (!HasFlag(t, kModelHeading)) {
          PopInlineEntry(lexer, element);
        } else if (element->firstChild == nullptr) {
          PushBack(lexer, t);
          RemoveAndFreeNode(element);
          return;
        }
      }
      PushBack(lexer, t);
      trim();
      PruneEmptyElement(lexer, element);
      return;
    }
    if (IsElementToken(t)) {
      if (t->implicit) Warn(lexer, element, t, kImplied);
      if (Names(t, TagBr)) TrimElementSpaces(lexer, element, 1);
      AppendChildNode(element, t);
      // The reading mode is handed down, so inline elements inside a pre keep its spaces at any
      // depth.
      FillElement(lexer, t, readMode);
      if (OutOfMemory(lexer)) return;
      continue;
    }
    Discard(lexer, element, t, kDiscarded);
  }
}

// Reads with spaces kept. When a block splits the element, the variable element moves to the new
// pre after the block and the loop goes on there.
void ParsePreContent(HtmlLexer* lexer, HtmlNode* element, int) {
  if (HasFlag(element, kModelEmpty)) return;
  // From here on listing, xmp and plaintext are handled as pre; NamesOwnTag still accepts the end
  // tag under the former name.
  if (HasFlag(element, kModelObsolete)) RetagNode(lexer, element, Def(TagPre));
  StartInlineInsertion(lexer, nullptr);
  for (;;) {
    HtmlNode* t = NextToken(lexer, ModePreformatted);
    if (t == nullptr) {
      if (OutOfMemory(lexer)) return;
      Warn(lexer, element, nullptr, kMissingEnd);
      PruneEmptyElement(lexer, element);
      return;
    }
    if (t->type == NodeEndTag && NamesOwnTag(element, t)) {
      Discard(lexer, element, t, 0);
      TrimElementSpaces(lexer, element, 0);
      element->closed = 1;
      PruneEmptyElement(lexer, element);
      return;
    }
    if (Names(t, TagHtml)) {
      Discard(lexer, element, t, IsElementToken(t) ? kDiscarded : 0);
      continue;
    }
    if (t->type == NodeText) {
      // A line break directly after the start tag is not content in HTML. Only the start offset
      // moves, the buffer stays: offsets 10 to 13 become 11 to 13, and a text holding just the
      // line break is dropped.
      if (element->firstChild == nullptr && t->textEnd > t->textStart && lexer->textBuffer[t->textStart] == '\n') {
        ++t->textStart;
        if (t->textStart == t->textEnd) {
          Discard(lexer, element, t, 0);
          continue;
        }
      }
      AppendChildNode(element, t);
      continue;
    }
    if (AppendMiscNode(element, t)) continue;
    if (t->tag == nullptr || Names(t, TagParam)) {
      Discard(lexer, element, t, kDiscarded);
      continue;
    }
    if (Names(t, TagP)) {
      if (t->type != NodeStartTag) {
        Discard(lexer, element, t, kDiscarded);
        continue;
      }
      Warn(lexer, element, t, kParagraphInPre);
      // A paragraph start becomes one line break; the spaces before it are trimmed first, while
      // the preceding text is still the last child.
      TrimElementSpaces(lexer, element, 0);
      RetagNode(lexer, t, Def(TagBr));
      AppendChildNode(element, t);
      continue;
    }
    if (HasFlag(t, kModelHead) && !HasFlag(t, kModelBlock)) {
      RelocateToHead(lexer, element, t);
      continue;
    }
    if (t->type == NodeEndTag) {
      if (Names(t, TagForm)) {
        // Noted for the lexer and dropped before the ancestor test, so the end of an enclosing
        // form does not end the pre.
        lexer->formFlags = 1;
        Discard(lexer, element, t, kDiscarded);
        continue;
      }
      if (IsAncestorEndTag(element, t)) {
        Warn(lexer, element, t, kEndedByToken);
        PushBack(lexer, t);
        TrimElementSpaces(lexer, element, 0);
        PruneEmptyElement(lexer, element);
        return;
      }
    }
    if (HasFlag(t, kModelInline)) {
      if (!IsElementToken(t)) {
        Discard(lexer, element, t, kDiscarded);
        continue;
      }
      if (Names(t, TagBr)) TrimElementSpaces(lexer, element, 1);
      AppendChildNode(element, t);
      FillElement(lexer, t, ModePreformatted);
      if (OutOfMemory(lexer)) return;
      continue;
    }
    if (t->type == NodeStartTag) {
      // A block splits the preformatted element around it.
      Warn(lexer, element, t, kEndedByToken);
      // Holds while the block is filled, so that a following block ends an element inside it
      // instead of nesting deeper.
      lexer->blocksExcluded = 1;
      // A bare list item, definition or table part is pushed back and replaced by an implied
      // container, whose parser reads it again.
      if (HasFlag(t, kModelList | kModelDefList | kModelTable)) {
        PushBack(lexer, t);
        if (HasFlag(t, kModelList)) t = ImpliedList(lexer);
        else if (HasFlag(t, kModelDefList)) t = Implied(lexer, TagDl);
        else t = Implied(lexer, TagTable);
        if (t == nullptr) return;
      }
      InsertNodeAfter(element, t);
      HtmlNode* rest = Implied(lexer, TagPre);
      if (rest == nullptr) return;
      // The second pre is put in place before the block is filled, so its position stays fixed
      // even if filling prunes the block. "A", ul, "B" gives pre "A", ul, pre "B"; a remainder
      // that gets no content is left to the pruning at the end.
      InsertNodeAfter(t, rest);
      element = rest;
      FillElement(lexer, t, ModeSkipWhite);
      lexer->blocksExcluded = 0;
      if (OutOfMemory(lexer)) return;
      continue;
    }
    Discard(lexer, element, t, kDiscarded);
  }
}

}  // namespace parse_detail
