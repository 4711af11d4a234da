// The list, definition-list, table and form-field parsers: elements whose
// content is a fixed set of children. Anything else inside them is wrapped
// in an implied item, moved in front of the table or into the head, ends
// the element for an enclosing one to take, or is discarded.
#include "htmlparse/content_parsers.h"

#include "htmlparse/attribute_checks.h"
#include "htmlparse/inline_stack.h"
#include "htmlparse/parse_internal.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/tree_ops.h"

namespace parse_detail {

namespace {

// Turns tokens into the children of lists, tables, table parts and form fields. Each Parse
// function loops on NextToken and appends the token and fills it through FillElement, wraps it in
// an element from Implied, moves it, discards it, or returns it with PushBack so that another
// parser reads it again. The loops share state in the lexer: the inline stack with its base and
// insert point, blocksExcluded and movedOutOfTable. A null token stands for the end of input as
// well as for lack of memory, so OutOfMemory is asked before a missing end is reported. An
// element's own end tag sets closed, while every other way out leaves it unset.
bool IsEndOf(const HtmlNode* token, const HtmlNode* element) {
  return token->type == NodeEndTag && token->tag != nullptr && token->tag == element->tag;
}

// A misplaced form end tag is remembered for the end-of-document advice.
bool TakeFormEnd(HtmlLexer* lexer, const HtmlNode* element, HtmlNode* token) {
  // True means the token is used up and the caller must go on to its next token; false leaves it
  // untouched for the caller's later tests.
  if (token->type != NodeEndTag || !Names(token, TagForm)) return false;
  lexer->formFlags = 1;
  Discard(lexer, element, token, kDiscarded);
  return true;
}

HtmlNode* NearestTable(HtmlNode* node) {
  // The walk starts at the node itself, so a table finds itself and a row or row group finds the
  // innermost table around it.
  for (HtmlNode* n = node; n != nullptr; n = n->parent)
    if (Names(n, TagTable)) return n;
  return nullptr;
}

// Content that cannot stand in a table goes in front of it and, unless it
// is text, is parsed there while movedOutOfTable is set.
void MoveBeforeTable(HtmlLexer* lexer, HtmlNode* element, HtmlNode* token) {
  HtmlNode* table = NearestTable(element);
  // Without a parent the table has no place in front of it, so the content is dropped.
  if (table == nullptr || table->parent == nullptr) {
    Discard(lexer, element, token, kDiscarded);
    return;
  }
  // Each token lands directly in front of the table, behind those moved earlier: content a, then
  // b, gives a, b, table, which keeps the source order.
  InsertNodeBefore(table, token);
  Warn(lexer, element, token, kNotAllowed);
  if (token->type != NodeText) {
    lexer->movedOutOfTable = 1;
    FillElement(lexer, token, ModeSkipWhite);
  }
  lexer->movedOutOfTable = 0;
}

bool MovesOutOfTable(const HtmlNode* token) {
  // Text qualifies whatever its flags. End tags don't, so the callers still have to deal with
  // those after this test.
  return token->type == NodeText || (IsElementToken(token) && HasFlag(token, kModelBlock | kModelInline));
}

// A start tag that a list item ends at without taking it (form fields,
// frames, framesets): nothing in the item's content rules files it.
bool ItemWouldHandBack(const HtmlNode* token) {
  // These three tags count as takeable whatever flags they carry, so they go on to an implied item
  // instead of ending the list.
  if (!IsElementToken(token) || Names(token, TagHtml) || Names(token, TagHead) || Names(token, TagBody)) return false;
  return !HasFlag(token, kModelBlock | kModelInline | kModelList | kModelDefList | kModelTable | kModelRow |
                             kModelRowGroup | kModelHead);
}

void FinishList(HtmlLexer* lexer, HtmlNode* list) {
  // The list keeps its own tag until it is finished because IsEndOf compares tags: changed
  // earlier, the source's end tag would no longer match.
  if (HasFlag(list, kModelObsolete)) RetagNode(lexer, list, Def(TagUl));
  // Pruning comes last since it can take an empty list away. Set closed before it, and don't use
  // the list after it.
  PruneEmptyElement(lexer, list);
}

}  // namespace

// Items are appended as they come and other content is given to an implied item. The list ends at
// its own end tag, an enclosing element's end tag, a tag that no item takes, a block while
// blocksExcluded is set, or the end of input.
void ParseListContent(HtmlLexer* lexer, HtmlNode* list, int) {
  // An element that can have no content must return before a token is read, or it would take one
  // that belongs to its parent.
  if (HasFlag(list, kModelEmpty)) return;
  // With no insert point NextInsertedToken has no stack entry to copy, so open inline elements are
  // not re-opened between the items.
  lexer->insertPoint = nullptr;
  for (;;) {
    HtmlNode* t = NextToken(lexer, ModeSkipWhite);
    if (t == nullptr) {
      if (OutOfMemory(lexer)) return;
      Warn(lexer, list, nullptr, kMissingEnd);
      FinishList(lexer, list);
      return;
    }
    if (IsEndOf(t, list)) {
      Discard(lexer, list, t, 0);
      list->closed = 1;
      FinishList(lexer, list);
      return;
    }
    if (AppendMiscNode(list, t)) continue;
    // Text has no tag either, so it is exempted here; what gets dropped are tokens the tag
    // dictionary doesn't know.
    if (t->type != NodeText && t->tag == nullptr) {
      Discard(lexer, list, t, kDiscarded);
      continue;
    }
    if (t->type == NodeEndTag) {
      if (TakeFormEnd(lexer, list, t)) continue;
      if (HasFlag(t, kModelInline)) {
        // An inline element left open in an item may be ended only here, between the items.
        // Without the pop its entry would stay on the stack and could be re-opened in the next
        // item.
        PopInlineEntry(lexer, t);
        Discard(lexer, list, t, kDiscarded);
        continue;
      }
      // The end tag of an element around the list ends the list too. It goes back so that each
      // level up to its owner can end in turn.
      if (IsAncestorEndTag(list, t)) {
        Warn(lexer, list, t, kEndedByToken);
        PushBack(lexer, t);
        FinishList(lexer, list);
        return;
      }
      // An end tag that matches nothing open is dropped here, before the code below could imply an
      // item for it.
      Discard(lexer, list, t, kDiscarded);
      continue;
    }
    if (IsElementToken(t) && (Names(t, TagUl) || Names(t, TagOl))) {
      HtmlNode* last = list->lastChild;
      // A list standing directly in a list belongs to the item before it: after an item with text,
      // the inner list becomes that item's last child. If the last item is empty or there is none,
      // the inner list gets an implied item below.
      if (Names(last, TagLi) && last->firstChild != nullptr) {
        AppendChildNode(last, t);
        FillElement(lexer, t, ModeSkipWhite);
        if (OutOfMemory(lexer)) return;
        continue;
      }
    }
    if (ItemWouldHandBack(t)) {
      // An implied item would give such a tag straight back and the list
      // would imply the next one for it without end: the list ends instead.
      Warn(lexer, list, t, kNotAllowed);
      PushBack(lexer, t);
      FinishList(lexer, list);
      return;
    }
    if (t->type == NodeText || !Names(t, TagLi)) {
      // The token goes back before the item is made, so it is the first thing the implied item's
      // parser reads. Both ways out below rely on this too.
      PushBack(lexer, t);
      // Where blocks are excluded, an implied item must not bring one in, so the list ends and the
      // block is left to an enclosing parser.
      if (HasFlag(t, kModelBlock) && lexer->blocksExcluded) {
        Warn(lexer, list, t, kEndedByToken);
        PruneEmptyElement(lexer, list);
        return;
      }
      HtmlNode* li = Implied(lexer, TagLi);
      if (li == nullptr) return;
      // The item isn't in the source, so the style keeps it from showing a bullet or number.
      AddNodeAttribute(li, "style", "list-style: none");
      Warn(lexer, list, li, kMissingStart);
      AppendChildNode(list, li);
      FillElement(lexer, li, ModeSkipWhite);
      if (OutOfMemory(lexer)) return;
      continue;
    }
    AppendChildNode(list, t);
    FillElement(lexer, t, ModeSkipWhite);
    if (OutOfMemory(lexer)) return;
  }
}

// Text is wrapped in an implied dt, and other block or inline content in an implied dd. A center
// is the special case: the local list then changes to a new dl, so later steps must use that
// variable and not assume it is the list passed in.
void ParseDefListContent(HtmlLexer* lexer, HtmlNode* list, int mode) {
  if (HasFlag(list, kModelEmpty)) return;
  lexer->insertPoint = nullptr;
  for (;;) {
    HtmlNode* t = NextToken(lexer, ModeSkipWhite);
    if (t == nullptr) {
      if (OutOfMemory(lexer)) return;
      Warn(lexer, list, nullptr, kMissingEnd);
      PruneEmptyElement(lexer, list);
      return;
    }
    if (IsEndOf(t, list)) {
      Discard(lexer, list, t, 0);
      list->closed = 1;
      PruneEmptyElement(lexer, list);
      return;
    }
    if (AppendMiscNode(list, t)) continue;
    // Stays null when the token itself is a dt or dd; the branches below set it when they imply an
    // item for a token they have pushed back.
    HtmlNode* item = nullptr;
    if (t->type == NodeText) {
      PushBack(lexer, t);
      item = Implied(lexer, TagDt);
      if (item == nullptr) return;
      Warn(lexer, list, item, kMissingStart);
    } else if (t->tag == nullptr) {
      Discard(lexer, list, t, kDiscarded);
      continue;
    } else if (t->type == NodeEndTag && TakeFormEnd(lexer, list, t)) {
      continue;
    } else if (IsAncestorEndTag(list, t)) {
      Warn(lexer, list, t, kEndedByToken);
      PushBack(lexer, t);
      PruneEmptyElement(lexer, list);
      return;
    } else if (Names(t, TagCenter)) {
      // The center splits the list: it follows the list (or takes the place
      // of an empty one) and the rest goes into a new list after it.
      // A center end tag that closes nothing is taken as a center.
      t->type = NodeStartTag;
      // Made before the tree is touched, so a failure leaves the existing list as it was.
      HtmlNode* rest = Implied(lexer, TagDl);
      if (rest == nullptr) {
        Discard(lexer, list, t, 0);
        return;
      }
      if (list->firstChild != nullptr) {
        // With one dt in the list, then a center, then a dd, the parent ends up with three
        // children in a row: the dl with the dt, the center, and a dl with the dd.
        InsertNodeAfter(list, t);
      } else {
        // The center takes its place from the list, so it must be inserted before the empty list
        // is freed.
        InsertNodeBefore(list, t);
        RemoveAndFreeNode(list);
      }
      InsertNodeAfter(t, rest);
      // From here on the loop fills the new list, and the coming dl end tag closes that one.
      list = rest;
      FillElement(lexer, t, mode);
      if (OutOfMemory(lexer)) return;
      continue;
    } else if (!Names(t, TagDt) && !Names(t, TagDd)) {
      PushBack(lexer, t);
      // The token has already gone back, so each way out leaves it for the next reader. Tags that
      // are neither block nor inline end the list with a warning; blocks that are not also inline
      // end it silently while blocks are excluded.
      if (!HasFlag(t, kModelBlock | kModelInline)) {
        Warn(lexer, list, t, kNotAllowed);
        PruneEmptyElement(lexer, list);
        return;
      }
      if (HasFlag(t, kModelBlock) && !HasFlag(t, kModelInline) && lexer->blocksExcluded) {
        PruneEmptyElement(lexer, list);
        return;
      }
      item = Implied(lexer, TagDd);
      if (item == nullptr) return;
      Warn(lexer, list, item, kMissingStart);
    }
    if (item == nullptr) {
      // Only dt and dd tokens get here without an item. Their end tags have no open item to close
      // at this level, so they are dropped.
      if (t->type == NodeEndTag) {
        Discard(lexer, list, t, kDiscarded);
        continue;
      }
      item = t;
    }
    AppendChildNode(list, item);
    FillElement(lexer, item, ModeSkipWhite);
    if (OutOfMemory(lexer)) return;
  }
}

// Takes row groups, rows and the like directly, gives stray cells a row, and sends other content
// in front of the table or into the head. Every way out has to run restore, either directly or
// through the break to the last line.
void ParseTableContent(HtmlLexer* lexer, HtmlNode* table, int) {
  CancelInsertion(lexer);
  std::uint32_t savedBase = lexer->inlineBase;
  // The base is raised to the current count, so elements opened inside the table can be told from
  // those around it: with 2 open outside, a cell's own entries start at index 2.
  lexer->inlineBase = lexer->inlineCount;
  // The content may have popped entries below the old base, so the smaller value is taken: a saved
  // base of 2 with 1 entry left gives 1. The base thus never exceeds the count.
  auto restore = [&]() { lexer->inlineBase = savedBase <= lexer->inlineCount ? savedBase : lexer->inlineCount; };
  for (;;) {
    HtmlNode* t = NextToken(lexer, ModeSkipWhite);
    if (t == nullptr) {
      restore();
      if (OutOfMemory(lexer)) return;
      Warn(lexer, table, nullptr, kMissingEnd);
      PruneEmptyElement(lexer, table);
      return;
    }
    if (IsEndOf(t, table)) {
      Discard(lexer, table, t, 0);
      restore();
      table->closed = 1;
      PruneEmptyElement(lexer, table);
      return;
    }
    if (AppendMiscNode(table, t)) continue;
    if (t->type != NodeText && t->tag == nullptr) {
      Discard(lexer, table, t, kDiscarded);
      continue;
    }
    // Tested before MovesOutOfTable, so that none of these tags is taken for content to put in
    // front of the table. The pushed-back tag is read again by the implied row.
    if (IsElementToken(t) && (Names(t, TagTd) || Names(t, TagTh) || Names(t, TagTable))) {
      PushBack(lexer, t);
      HtmlNode* row = Implied(lexer, TagTr);
      if (row == nullptr) break;
      Warn(lexer, table, row, kMissingStart);
      AppendChildNode(table, row);
      FillElement(lexer, row, ModeSkipWhite);
      if (OutOfMemory(lexer)) break;
      continue;
    }
    if (MovesOutOfTable(t)) {
      MoveBeforeTable(lexer, table, t);
      if (OutOfMemory(lexer)) break;
      continue;
    }
    if (IsElementToken(t) && HasFlag(t, kModelHead)) {
      RelocateToHead(lexer, table, t);
      continue;
    }
    if (t->type == NodeEndTag) {
      if (TakeFormEnd(lexer, table, t)) continue;
      // Late end tags of table parts that have already ended. They are dropped before the test for
      // enclosing elements, so they cannot end this table.
      if (HasFlag(t, kModelTable | kModelRow)) {
        Discard(lexer, table, t, kDiscarded);
        continue;
      }
      if (IsAncestorEndTag(table, t)) {
        Warn(lexer, table, t, kEndedByToken);
        PushBack(lexer, t);
        restore();
        PruneEmptyElement(lexer, table);
        return;
      }
    }
    // Tags with no place in a table end it and go back to the enclosing parser. An end tag that
    // matches no enclosing element comes this way too.
    if (!HasFlag(t, kModelTable)) {
      PushBack(lexer, t);
      Warn(lexer, table, t, kNotAllowed);
      restore();
      PruneEmptyElement(lexer, table);
      return;
    }
    if (IsElementToken(t)) {
      AppendChildNode(table, t);
      FillElement(lexer, t, ModeSkipWhite);
      if (OutOfMemory(lexer)) break;
      continue;
    }
    Discard(lexer, table, t, kDiscarded);
  }
  restore();
}

// Takes col tags only; nearly everything else goes back and ends the group. No path prunes, so a
// group without any col stays in the tree.
void ParseColGroupContent(HtmlLexer* lexer, HtmlNode* group, int) {
  if (HasFlag(group, kModelEmpty)) return;
  while (HtmlNode* t = NextToken(lexer, ModeSkipWhite)) {
    if (IsEndOf(t, group)) {
      Discard(lexer, group, t, 0);
      group->closed = 1;
      return;
    }
    if (t->type == NodeEndTag) {
      if (TakeFormEnd(lexer, group, t)) continue;
      if (IsAncestorEndTag(group, t)) {
        PushBack(lexer, t);
        return;
      }
    }
    // Text goes back to the enclosing parser. In ParseTableContent it then passes MovesOutOfTable
    // and lands in front of the table.
    if (t->type == NodeText) {
      PushBack(lexer, t);
      return;
    }
    if (AppendMiscNode(group, t)) continue;
    if (t->tag == nullptr) {
      Discard(lexer, group, t, kDiscarded);
      continue;
    }
    if (!Names(t, TagCol)) {
      PushBack(lexer, t);
      return;
    }
    // The tag is a col by now. Its end tag closes nothing at this level, so only start tags are
    // stored.
    if (t->type == NodeEndTag) {
      Discard(lexer, group, t, kDiscarded);
      continue;
    }
    AppendChildNode(group, t);
    FillElement(lexer, t, ModeSkipWhite);
  }
}

// Collects rows until the group's end, the start of another group, or the end of the table or
// another enclosing element.
void ParseRowGroupContent(HtmlLexer* lexer, HtmlNode* group, int) {
  if (HasFlag(group, kModelEmpty)) return;
  for (;;) {
    HtmlNode* t = NextToken(lexer, ModeSkipWhite);
    if (t == nullptr) {
      if (!OutOfMemory(lexer)) PruneEmptyElement(lexer, group);
      return;
    }
    // The same tag again is either this group's end or the start of its next sibling. The start
    // tag goes back for the table to append, and this group stays even when empty; a different
    // kind of group, tested further down, prunes it.
    if (t->tag != nullptr && t->tag == group->tag) {
      if (t->type == NodeEndTag) {
        group->closed = 1;
        Discard(lexer, group, t, 0);
        PruneEmptyElement(lexer, group);
        return;
      }
      PushBack(lexer, t);
      return;
    }
    // A table end tag ends the group as well, and goes back because the table's own loop needs it
    // to close.
    if (Names(t, TagTable) && t->type == NodeEndTag) {
      PushBack(lexer, t);
      PruneEmptyElement(lexer, group);
      return;
    }
    if (AppendMiscNode(group, t)) continue;
    if (t->type != NodeText && t->tag == nullptr) {
      Discard(lexer, group, t, kDiscarded);
      continue;
    }
    if (IsElementToken(t) && (Names(t, TagTd) || Names(t, TagTh))) {
      PushBack(lexer, t);
      HtmlNode* row = Implied(lexer, TagTr);
      if (row == nullptr) return;
      Warn(lexer, group, row, kMissingStart);
      AppendChildNode(group, row);
      FillElement(lexer, row, ModeSkipWhite);
      if (OutOfMemory(lexer)) return;
      continue;
    }
    // This test precedes the one for head content, so a tag that is both inline and head content
    // goes in front of the table, not into the head.
    if (MovesOutOfTable(t)) {
      MoveBeforeTable(lexer, group, t);
      if (OutOfMemory(lexer)) return;
      continue;
    }
    if (IsElementToken(t) && HasFlag(t, kModelHead)) {
      Warn(lexer, group, t, kNotAllowed);
      RelocateToHead(lexer, group, t);
      continue;
    }
    if (t->type == NodeEndTag) {
      if (TakeFormEnd(lexer, group, t)) continue;
      if (Names(t, TagTr) || Names(t, TagTd) || Names(t, TagTh)) {
        Discard(lexer, group, t, kDiscarded);
        continue;
      }
      if (IsAncestorEndTag(group, t)) {
        PushBack(lexer, t);
        PruneEmptyElement(lexer, group);
        return;
      }
      // The end tag of a different kind of group is taken as the end of this one: a tbody ended as
      // thead stops here. The tag is used up, but closed stays unset.
      if (HasFlag(t, kModelRowGroup)) {
        Discard(lexer, group, t, 0);
        PruneEmptyElement(lexer, group);
        return;
      }
      Discard(lexer, group, t, kDiscarded);
      continue;
    }
    if (HasFlag(t, kModelRowGroup)) {
      PushBack(lexer, t);
      PruneEmptyElement(lexer, group);
      return;
    }
    HtmlNode* row = t;
    if (!Names(t, TagTr)) {
      row = Implied(lexer, TagTr);
      // The token has not been pushed back yet, so on failure it must be released here.
      if (row == nullptr) {
        Discard(lexer, group, t, 0);
        return;
      }
      Warn(lexer, group, row, kMissingStart);
      PushBack(lexer, t);
    }
    AppendChildNode(group, row);
    FillElement(lexer, row, ModeSkipWhite);
    if (OutOfMemory(lexer)) return;
  }
}

namespace {

// A row without any cell gets an implied one.
void GiveEmptyRowACell(HtmlLexer* lexer, HtmlNode* row) {
  // Any child counts, even a comment, so only a row with nothing in it gets a cell. A row at the
  // depth limit gets none, since the cell would lie one level deeper.
  if (row->firstChild != nullptr || ElementDepth(row) >= kMaxElementDepth) return;
  HtmlNode* cell = Implied(lexer, TagTd);
  if (cell == nullptr) return;
  AppendChildNode(row, cell);
  Warn(lexer, row, cell, kMissingStart);
}

}  // namespace

// A row ended by a tr tag, start or end, is kept and gets a cell if empty. One ended by the end of
// input, an enclosing element's end tag or a row group is pruned instead.
void ParseRowContent(HtmlLexer* lexer, HtmlNode* row, int) {
  if (HasFlag(row, kModelEmpty)) return;
  for (;;) {
    HtmlNode* t = NextToken(lexer, ModeSkipWhite);
    if (t == nullptr) {
      if (!OutOfMemory(lexer)) PruneEmptyElement(lexer, row);
      return;
    }
    if (Names(t, TagTr)) {
      if (t->type == NodeEndTag) {
        Discard(lexer, row, t, 0);
        row->closed = 1;
        GiveEmptyRowACell(lexer, row);
        return;
      }
      // A tr start tag inside a row means the next row, so it goes back and becomes a sibling, not
      // a child.
      if (t->type == NodeStartTag) {
        PushBack(lexer, t);
        GiveEmptyRowACell(lexer, row);
        return;
      }
    }
    if (t->type == NodeEndTag) {
      if (TakeFormEnd(lexer, row, t)) continue;
      // The cell has already ended when its end tag is seen here, for instance after a stray
      // duplicate, so there is nothing left to close.
      if (Names(t, TagTd) || Names(t, TagTh)) {
        Discard(lexer, row, t, kDiscarded);
        continue;
      }
      if (IsAncestorEndTag(row, t)) {
        PushBack(lexer, t);
        PruneEmptyElement(lexer, row);
        return;
      }
    }
    if (AppendMiscNode(row, t)) continue;
    if (t->type != NodeText && t->tag == nullptr) {
      Discard(lexer, row, t, kDiscarded);
      continue;
    }
    if (Names(t, TagTable)) {
      Discard(lexer, row, t, kDiscarded);
      continue;
    }
    if (HasFlag(t, kModelRowGroup)) {
      PushBack(lexer, t);
      PruneEmptyElement(lexer, row);
      return;
    }
    if (t->type == NodeEndTag) {
      Discard(lexer, row, t, kDiscarded);
      continue;
    }
    HtmlNode* cell = nullptr;
    // Tested before MovesOutOfTable, so a form stays inside the table, in an implied cell that
    // reads the pushed-back tag.
    if (IsElementToken(t) && Names(t, TagForm)) {
      PushBack(lexer, t);
      cell = Implied(lexer, TagTd);
      if (cell == nullptr) return;
      Warn(lexer, row, cell, kMissingStart);
    } else if (MovesOutOfTable(t)) {
      MoveBeforeTable(lexer, row, t);
      if (OutOfMemory(lexer)) return;
      continue;
    } else if (IsElementToken(t) && HasFlag(t, kModelHead)) {
      Warn(lexer, row, t, kNotAllowed);
      RelocateToHead(lexer, row, t);
      continue;
    } else if (Names(t, TagTd) || Names(t, TagTh)) {
      cell = t;
    } else {
      Discard(lexer, row, t, kNotAllowed);
      continue;
    }
    AppendChildNode(row, cell);
    // A cell starts afresh: blocks are allowed in it even when the table stands where they are
    // excluded. The old value must come back afterwards for the content that follows.
    std::int32_t savedExcluded = lexer->blocksExcluded;
    lexer->blocksExcluded = 0;
    FillElement(lexer, cell, ModeSkipWhite);
    lexer->blocksExcluded = savedExcluded;
    // Inline elements left open in one cell are not re-opened in the next.
    while (lexer->inlineCount > lexer->inlineBase) PopInlineEntry(lexer, nullptr);
    if (OutOfMemory(lexer)) return;
  }
}

// Keeps option, optgroup and script start tags and drops other content, text included. Apart from
// lack of memory, only its own end tag or the end of input ends the loop.
void ParseSelectContent(HtmlLexer* lexer, HtmlNode* select, int) {
  lexer->insertPoint = nullptr;
  for (;;) {
    HtmlNode* t = NextToken(lexer, ModeSkipWhite);
    if (t == nullptr) {
      if (!OutOfMemory(lexer)) Warn(lexer, select, nullptr, kMissingEnd);
      return;
    }
    if (IsEndOf(t, select)) {
      Discard(lexer, select, t, 0);
      select->closed = 1;
      TrimElementSpaces(lexer, select, 0);
      return;
    }
    if (AppendMiscNode(select, t)) continue;
    if (t->type == NodeStartTag && (Names(t, TagOption) || Names(t, TagOptgroup) || Names(t, TagScript))) {
      AppendChildNode(select, t);
      FillElement(lexer, t, ModeSkipWhite);
      if (OutOfMemory(lexer)) return;
      continue;
    }
    Discard(lexer, select, t, kDiscarded);
  }
}

void ParseOptGroupContent(HtmlLexer* lexer, HtmlNode* group, int) {
  lexer->insertPoint = nullptr;
  while (HtmlNode* t = NextToken(lexer, ModeSkipWhite)) {
    if (IsEndOf(t, group)) {
      Discard(lexer, group, t, 0);
      group->closed = 1;
      TrimElementSpaces(lexer, group, 0);
      return;
    }
    if (AppendMiscNode(group, t)) continue;
    if (t->type == NodeStartTag && (Names(t, TagOption) || Names(t, TagOptgroup))) {
      // A nested group is reported but still kept as a child, so no option in it is lost.
      if (Names(t, TagOptgroup)) Warn(lexer, group, t, kOptgroupInOptgroup);
      AppendChildNode(group, t);
      FillElement(lexer, t, ModeMixed);
      if (OutOfMemory(lexer)) return;
      continue;
    }
    Discard(lexer, group, t, kDiscarded);
  }
}

// Collects plain text for one field. A tag other than font ends the field and goes back, so a
// forgotten end tag costs no later content.
void ParseFieldText(HtmlLexer* lexer, HtmlNode* field, int mode) {
  lexer->insertPoint = nullptr;
  // White space in a textarea is part of its value, so the caller's mode is overridden for it.
  int readMode = Names(field, TagTextarea) ? ModePreformatted : mode;
  // Where the end tag may be left out, neither the end of input nor a following tag is worth a
  // warning.
  bool optionalEnd = HasFlag(field, kModelOptionalEnd);
  for (;;) {
    HtmlNode* t = NextToken(lexer, readMode);
    if (t == nullptr) {
      if (!OutOfMemory(lexer) && !optionalEnd) Warn(lexer, field, nullptr, kMissingEnd);
      return;
    }
    if (IsEndOf(t, field)) {
      Discard(lexer, field, t, 0);
      field->closed = 1;
      TrimElementSpaces(lexer, field, 0);
      return;
    }
    if (AppendMiscNode(field, t)) continue;
    if (t->type == NodeText) {
      if (t->textEnd == t->textStart) Discard(lexer, field, t, 0);
      else AppendChildNode(field, t);
      continue;
    }
    // Font tags, start or end, are dropped without ending the field, so the text on both sides of
    // them stays in it.
    if (Names(t, TagFont)) {
      Discard(lexer, field, t, kDiscarded);
      continue;
    }
    if (!optionalEnd) Warn(lexer, field, t, kEndedByToken);
    PushBack(lexer, t);
    TrimElementSpaces(lexer, field, Names(t, TagBr) ? 1 : 0);
    return;
  }
}

}  // namespace parse_detail
