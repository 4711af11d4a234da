// Presentation markup turned into generated CSS classes.
#include "htmlparse/presentation_cleanup.h"

#include "htmlparse/attribute_checks.h"
#include "htmlparse/cleanup_passes.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/lexer.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/style_records.h"
#include "htmlparse/tag_dictionary.h"
#include "htmlparse/tree_ops.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

namespace {

// Moves presentation markup such as font, center, b, i and align into style attributes, then
// replaces those by classes and writes the matching rules into a style element in the head.
// CleanPresentation drives it: CleanSubtree works from the leaves up and CleanElement applies the
// rewriting rules to one element. StylesToClasses then gives each pair of element name and
// declarations one class, kept in the lexer's styleRules, from which the sheet is written. The
// cleaning frees and moves nodes as it goes, so tree walks continue from the node a call returns.
// The class counter is shared by all threads.
std::atomic<unsigned> gNextClass{1};

// Null counts as no element, so callers can test a child or sibling without checking it first.
bool IsElement(const HtmlNode* node) {
  return node != nullptr && (node->type == NodeStartTag || node->type == NodeEmptyTag);
}
bool Is(const HtmlNode* node, KnownTag tag) { return IsElement(node) && node->tag == KnownTagDef(tag); }
bool HasModel(const HtmlNode* node, std::uint32_t bits) {
  return IsElement(node) && node->tag != nullptr && (node->tag->model & bits) != 0;
}
// The node itself must not be null here, unlike in the tests above.
bool HasOnlyChild(const HtmlNode* node) { return node->firstChild != nullptr && node->firstChild->next == nullptr; }
bool IsList(const HtmlNode* node) { return Is(node, TagUl) || Is(node, TagOl); }

// The style text of a declaration list: "name: value; name: value".
char* StyleText(const StyleProperty* list) {
  // The 1 is for the terminator. For "color: red; margin-left: 2em" the sum is 1 + (5 + 2 + 3 + 2)
  // + (11 + 2 + 3) = 29 bytes, and an empty list gives an empty string. This count must match the
  // writing loop below exactly.
  std::size_t size = 1;
  for (const StyleProperty* p = list; p != nullptr; p = p->next)
    size += std::strlen(p->name) + 2 + std::strlen(p->value) + (p->next != nullptr ? 2 : 0);
  // The allocator is given a 32-bit size, so a larger sum would be cut by the cast and the copy
  // would run past the block.
  if (size > 0x7FFFFFFF) return nullptr;
  auto* text = static_cast<char*>(ParserAlloc(static_cast<std::uint32_t>(size)));
  if (text == nullptr) return nullptr;
  char* at = text;
  for (const StyleProperty* p = list; p != nullptr; p = p->next) {
    std::size_t n = std::strlen(p->name);
    std::memcpy(at, p->name, n);
    at += n;
    *at++ = ':';
    *at++ = ' ';
    n = std::strlen(p->value);
    std::memcpy(at, p->value, n);
    at += n;
    if (p->next != nullptr) {
      *at++ = ';';
      *at++ = ' ';
    }
  }
  *at = '\0';
  return text;
}

// The merge of two style texts, the first one's declarations winning; null
// without memory.
char* MergeStyleTexts(const char* first, const char* second) {
  StyleProperty* list = ParseStyleDeclarations(nullptr, first);
  list = ParseStyleDeclarations(list, second);
  char* text = StyleText(list);
  // The text holds copies of all names and values, so the list can go before it is returned.
  ReleaseStyleProperties(list);
  return text;
}

// A new "style" attribute in front of the node's list.
void AddStyleAttributeInFront(HtmlNode* node, const char* value) {
  HtmlAttribute* attribute = CreateAttrRecord();
  if (attribute == nullptr) return;
  attribute->name = ParserStrDup("style");
  attribute->value = ParserStrDup(value);
  // The record is not linked yet, so a failed copy leaves the node's attributes as they were.
  if (attribute->name == nullptr || attribute->value == nullptr) {
    ReleaseAttribute(attribute);
    return;
  }
  attribute->delimiter = '"';
  // The name has to be set before this lookup, which works on the record.
  attribute->definition = FindAttrDefinition(attribute);
  attribute->next = node->attributes;
  node->attributes = attribute;
}

// Takes over the new value. The merged text is built from the old value before this call, so
// freeing the old one here is in time.
void ReplaceValue(HtmlAttribute* attribute, char* value) {
  if (value == nullptr) return;  // no memory: the attribute keeps its old value
  ParserFree(attribute->value);
  attribute->value = value;
}

// Removes "-moz" declarations from the node's first style attribute that
// holds any.
void StripVendorDeclarations(HtmlNode* node) {
  HtmlAttribute* style = nullptr;
  for (HtmlAttribute* a = node->attributes; a != nullptr && style == nullptr; a = a->next)
    if (a->name != nullptr && std::strcmp(a->name, "style") == 0 && a->value != nullptr &&
        std::strstr(a->value, "-moz") != nullptr)
      style = a;
  if (style == nullptr) return;
  char* value = style->value;
  char* at = value;
  while ((at = std::strstr(at, "-moz")) != nullptr) {
    // Only a match at the start or right after a space or semicolon is cut; elsewhere the four
    // characters are stepped over so the search moves on.
    if (at != value && at[-1] != ' ' && at[-1] != ';') {
      at += 4;
      continue;
    }
    char* end = std::strchr(at, ';');
    // Without a closing semicolon the match runs to the end of the text, so the value is cut
    // there.
    if (end == nullptr) {
      *at = '\0';
      return;
    }
    // The ranges overlap, hence memmove, and the + 1 carries the terminator along. The position
    // stays put, so a second match that slides into this place is found next.
    std::memmove(at, end + 1, std::strlen(end + 1) + 1);
  }
}

// Returns a constant or the caller's buffer, or null for "3", for which no font-size is written.
// The tables hold steps of 0.8 and 1.2, rounded down: "-2" gives 64%, "+2" gives 144%. A plain "5"
// gives 150%, while "7" is outside the table and gives "larger".
const char* FontSize(const char* value, char* buffer, std::size_t size) {
  static const char* const kAbsolute[] = {"60%", "70%", "80%", nullptr, "120%", "150%", "200%"};
  static const int kSmaller[] = {100, 80, 64, 51, 40, 32, 26};
  static const int kLarger[] = {100, 120, 144, 172, 207, 248, 298};
  char first = value[0];
  if (first >= '0' && first <= '6') return kAbsolute[first - '0'];
  char second = first != '\0' ? value[1] : '\0';
  bool digit = second >= '0' && second <= '6';
  if (first == '-') {
    if (!digit) return "smaller";
    std::snprintf(buffer, size, "%d%%", kSmaller[second - '0']);
    return buffer;
  }
  if (!digit) return "larger";
  std::snprintf(buffer, size, "%d%%", kLarger[second - '0']);
  return buffer;
}

// If the text can't be built for lack of memory, the node just goes without this declaration.
void AddComposed(HtmlNode* node, const char* name, const char* value) {
  std::string text;
  try {
    text = std::string(name) + ": " + value;
  } catch (const std::bad_alloc&) {
    return;
  }
  AddStyleDeclaration(node, text.c_str());
}

}  // namespace

// The existing style is passed first to the merge, so its declarations win: adding "color: blue"
// to "color: red" leaves red. Rules that add a default therefore never override what the element
// already says.
void AddStyleDeclaration(HtmlNode* node, const char* text) {
  HtmlAttribute* style = FindNodeAttribute(node, "style");
  if (style != nullptr) ReplaceValue(style, MergeStyleTexts(style->value != nullptr ? style->value : "", text));
  else AddStyleAttributeInFront(node, text);
}

// The node's own declarations win over the child's. Callers run this before StripOnlyChild, while
// the child's attributes can still be read.
void MergeStyleAttributes(HtmlNode* node, const HtmlNode* child) {
  const HtmlAttribute* childStyle = FindNodeAttribute(child, "style");
  if (childStyle == nullptr) return;
  const char* s = childStyle->value != nullptr ? childStyle->value : "";
  HtmlAttribute* style = FindNodeAttribute(node, "style");
  if (style != nullptr) ReplaceValue(style, MergeStyleTexts(style->value != nullptr ? style->value : "", s));
  else AddStyleAttributeInFront(node, s);
}

// The list may be the node's own. That works because a new style attribute goes in front of the
// list, behind the walk, and a merge replaces only the style's value, not the one being read.
void FontAttributesToStyle(HtmlNode* node, const HtmlAttribute* attributes) {
  for (const HtmlAttribute* a = attributes; a != nullptr; a = a->next) {
    if (a->name == nullptr) continue;
    const char* value = a->value != nullptr ? a->value : "";
    if (std::strcmp(a->name, "face") == 0) {
      AddComposed(node, "font-family", value);
    } else if (std::strcmp(a->name, "color") == 0) {
      AddComposed(node, "color", value);
    } else if (std::strcmp(a->name, "size") == 0) {
      // A paragraph with size "6", "5" or "4" becomes h1, h2 or h3 and gets no font-size. After
      // that it is no paragraph any more, so a further size attribute takes the path below.
      if (Is(node, TagP) && value[0] >= '4' && value[0] <= '6' && value[1] == '\0') {
        RetagElement(node, value[0] == '6' ? TagH1 : value[0] == '5' ? TagH2 : TagH3);
        continue;
      }
      // The returned size may point into this buffer, so it has to live until AddComposed has
      // copied it.
      char buffer[16];
      const char* size = FontSize(value, buffer, sizeof buffer);
      if (size != nullptr) AddComposed(node, "font-size", size);
    }
  }
}

namespace {

// Rule 2: a list whose one item holds only a list of its own kind; the
// inner list takes the outer one's place (and moves into the last item of
// a list just before it). Only when nothing else would be freed with the
// outer list. Returns the inner list; *moved tells whether it left e's
// place.
HtmlNode* LiftNestedList(HtmlNode* e, bool* moved) {
  if (!IsList(e) || !HasOnlyChild(e)) return nullptr;
  HtmlNode* item = e->firstChild;
  HtmlNode* inner = item->firstChild;
  // The inner list must be the item's only content and have the same tag, so a ul inside an ol
  // stays.
  if (inner == nullptr || inner->tag != e->tag || !IsElement(inner) || inner->next != nullptr) return nullptr;
  *moved = false;
  // The inner list has to be out of the outer one before that is freed. Afterwards e is gone, and
  // the caller must use only the returned node and what it saved earlier.
  DetachNode(inner);
  InsertNodeBefore(e, inner);
  RemoveAndFreeNode(e);
  // Inserting before e made this the node that stood in front of the outer list.
  HtmlNode* prev = inner->prev;
  if (IsList(prev) && prev->lastChild != nullptr) {
    DetachNode(inner);
    AppendChildNode(prev->lastChild, inner);
    *moved = true;
  }
  return inner;
}

// Rule 3: items of a longer list lose a closing break and take in the
// list that follows them.
void GatherListItems(HtmlNode* e) {
  // The last child is not visited, since no list can follow it.
  for (HtmlNode* c = e->firstChild; c != nullptr && c->next != nullptr;) {
    if (!Is(c, TagLi)) {
      c = c->next;
      continue;
    }
    // A break that is the item's only child stays, so the item doesn't end up empty.
    if (Is(c->lastChild, TagBr) && c->lastChild != c->firstChild) RemoveAndFreeNode(c->lastChild);
    if (IsList(c->next)) {
      HtmlNode* list = c->next;
      DetachNode(list);
      AppendChildNode(c, list);
      // The item is looked at again, so several lists in a row all move into it.
      continue;
    }
    c = c->next;
  }
}

bool AttributesAgree(const HtmlNode* a, const HtmlNode* b) {
  const HtmlAttribute* x = a->attributes;
  const HtmlAttribute* y = b->attributes;
  for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
    if ((x->name == nullptr) != (y->name == nullptr)) return false;
    if (x->name != nullptr && std::strcmp(x->name, y->name) != 0) return false;
    if ((x->value == nullptr) != (y->value == nullptr)) return false;
    if (x->value != nullptr && std::strcmp(x->value, y->value) != 0) return false;
  }
  return true;
}

// The text offsets index the lexer's shared buffer, with textEnd one past the last character.
bool IsOneSpace(const HtmlLexer* lexer, const HtmlNode* node) {
  return node != nullptr && node->type == NodeText && node->textEnd - node->textStart == 1 &&
         lexer->textBuffer[node->textStart] == ' ';
}

HtmlNode* CleanElement(HtmlLexer* lexer, HtmlNode* node);

// Children come first, so an element is judged by its already cleaned content. The result is the
// node after which the caller goes on, or null when no siblings are left to visit.
HtmlNode* CleanSubtree(HtmlLexer* lexer, HtmlNode* node) {
  for (HtmlNode* c = node->firstChild; c != nullptr;) {
    HtmlNode* r = CleanSubtree(lexer, c);
    // The child may have been freed or replaced, so its own next pointer can't be used here.
    c = r != nullptr ? r->next : nullptr;
  }
  return CleanElement(lexer, node);
}

// Tries the rules on e, at most one branch of the chain per pass, and may run on to following
// siblings. The result is the node from which the caller takes the next sibling; it can differ
// from the node passed in, which may be freed by then.
HtmlNode* CleanElement(HtmlLexer* lexer, HtmlNode* node) {
  if (!IsElement(node)) return node;
  HtmlNode* r = node;
  HtmlNode* e = node;
  while (IsElement(e)) {
    StripVendorDeclarations(e);
    // Saved before any rule runs, to recognise below a result that lies behind e.
    HtmlNode* ePrev = e->prev;
    bool fired = true;
    bool lifted = false;
    bool moved = false;
    HtmlNode* first = e->firstChild;
    // A dir, ul or ol whose only item is marked implicit serves as indentation, so it becomes a
    // div with a left margin and loses the item. This is tested before the nested-list rule, which
    // would otherwise take such a list.
    if ((Is(e, TagDir) || IsList(e)) && HasOnlyChild(e) && Is(first, TagLi) && first->implicit != 0) {
      if (RetagElement(e, TagDiv)) {
        AddStyleDeclaration(e, "margin-left: 2em");
        StripOnlyChild(e);
      }
    } else if (HtmlNode* inner = nullptr, *next = e->next; IsList(e) && (inner = LiftNestedList(e, &moved)) != nullptr) {
      // The inner list is cleaned in turn: where it took e's place the loop
      // goes on with it, so no node the loop still holds is freed behind it.
      lifted = true;
      // The list now hangs below the preceding one, where this loop won't come by, so it is
      // cleaned here. The loop resumes at the sibling saved before e was freed.
      if (moved) {
        CleanElement(lexer, inner);
        r = next;
      } else {
        r = inner;
      }
    } else {
      if (IsList(e) && first != nullptr && first->next != nullptr) GatherListItems(e);
      first = e->firstChild;
      if (Is(e, TagCenter)) {
        if (RetagElement(e, TagDiv)) AddStyleDeclaration(e, "text-align: center");
      } else if (Is(e, TagDiv) && HasOnlyChild(e) && Is(first, TagDiv)) {
        // Merging comes first, because the inner div's style is lost once it is stripped.
        MergeStyleAttributes(e, first);
        StripOnlyChild(e);
      } else if (Is(e, TagSpan) && HasOnlyChild(e) && first->type == NodeText && Is(e->next, TagSpan) &&
                 HasOnlyChild(e->next) && e->next->firstChild->type == NodeText &&
                 first->textEnd == e->next->firstChild->textStart && AttributesAgree(e, e->next)) {
        // Joined only where the two texts are adjacent in the buffer.
        first->textEnd = e->next->firstChild->textEnd;
        // The first text already covers both ranges, for example 10-14 and 14-20 as 10-20, so its
        // neighbour can go without losing characters.
        RemoveAndFreeNode(e->next);
        r = e;
      } else {
        bool ruleSeven = HasModel(e, kModelBlock | kModelList | kModelDefList | kModelTable) && !Is(e, TagTable) &&
                         !Is(e, TagTr) && !Is(e, TagLi);
        // Moving align to the style doesn't count as a rule having fired, so a block with nothing
        // else to change ends the loop.
        fired = false;
        if (ruleSeven) {
          // A caption keeps its align attribute.
          if (!Is(e, TagCaption)) {
            HtmlAttribute* align = FindNodeAttribute(e, "align");
            if (align != nullptr) {
              // The value is copied in lower case before the attribute goes. An align without a
              // value is dropped and adds no declaration.
              std::string value;
              bool had = align->value != nullptr;
              if (had)
                for (const char* p = align->value; *p != '\0'; ++p) value += static_cast<char>(CharToLower(*p));
              RemoveNodeAttribute(e, align);
              if (had) AddComposed(e, "text-align", value.c_str());
            }
          }
          if (HasOnlyChild(e) && (Is(first, TagB) || Is(first, TagI) || Is(first, TagFont))) {
            // The child's style is merged before the defaults are added, so a b with "font-weight:
            // 900" keeps 900 and the added "bold" has no effect.
            MergeStyleAttributes(e, first);
            if (Is(first, TagB)) AddStyleDeclaration(e, "font-weight: bold");
            else if (Is(first, TagI)) AddStyleDeclaration(e, "font-style: italic");
            else FontAttributesToStyle(e, first->attributes);
            StripOnlyChild(e);
            fired = true;
          }
        } else if (Is(e, TagFont) && !(e->parent != nullptr && HasOnlyChild(e->parent))) {
          // Reached only for a font with siblings. One that is an only child is left as it is
          // here, and its parent, cleaned afterwards, may fold it in.
          FontAttributesToStyle(e, e->attributes);
          // Only the style attribute stays (the last one of several).
          HtmlAttribute* keep = nullptr;
          for (HtmlAttribute* a = e->attributes; a != nullptr; a = a->next)
            if (a->name != nullptr && std::strcmp(a->name, "style") == 0) keep = a;
          for (HtmlAttribute* a = e->attributes; a != nullptr;) {
            // The successor is read first, since the attribute may be gone after this step.
            HtmlAttribute* next = a->next;
            if (a != keep) RemoveNodeAttribute(e, a);
            a = next;
          }
          RetagElement(e, TagSpan);
          fired = true;
        } else if (HasModel(e, kModelInline | kModelRow) && HasOnlyChild(e) && Is(first, TagFont)) {
          // An inline or row element takes over the look of a font that is its only child, so no
          // extra span is needed.
          MergeStyleAttributes(e, first);
          FontAttributesToStyle(e, first->attributes);
          StripOnlyChild(e);
          fired = true;
        }
      }
    }
    if (!fired && !lifted) {
      // With no rule fired, only span and font go further, to take in a following space.
      if (!Is(e, TagSpan) && !Is(e, TagFont)) break;
      HtmlNode* s = e->next;
      HtmlNode* child = e->firstChild;
      // The space is taken in only when the child's text ends right before it.
      if (IsOneSpace(lexer, s) && child != nullptr && child->type == NodeText && child->textEnd > child->textStart &&
          child->textEnd == s->textStart) {
        // The space directly follows in the buffer, so moving the end is enough: 10-14 with a
        // space at 14-15 becomes 10-15.
        ++child->textEnd;
        if (e->textEnd > child->textEnd) ++e->textEnd;
        r = RemoveAndFreeNode(s);
      }
    }
    // When r is still e, the loop tries the next sibling. If that pass leaves r alone, r equals
    // ePrev and the loop stops, returning the earlier node so that the caller still visits the
    // sibling itself.
    HtmlNode* nextE;
    if (lifted) nextE = r != nullptr && r != ePrev ? r : nullptr;
    else if (r == e) nextE = e->next;
    else if (r != ePrev && r != e->prev) nextE = r;
    else nextE = nullptr;
    e = nextE;
  }
  return r;
}

// Rule texts by element and declarations, for the styles of one tree.
using RuleIndex = std::unordered_map<std::string, CleanStyleRule*>;

// The zero byte can't occur inside either C string, so "a" with "bc" and "ab" with "c" get
// different keys. Null counts as empty.
std::string RuleKey(const char* element, const char* declarations) {
  std::string key(element != nullptr ? element : "");
  key += '\0';
  key += declarations != nullptr ? declarations : "";
  return key;
}

// Rules are matched by exact text, so "color: red" and "color:red" on the same element get two
// classes. Returns null without memory.
CleanStyleRule* FindOrAddRule(HtmlLexer* lexer, RuleIndex* index, const char* element, const char* declarations) {
  std::string key = RuleKey(element, declarations);
  auto found = index->find(key);
  if (found != index->end()) return found->second;
  auto* rule = static_cast<CleanStyleRule*>(ParserAlloc(sizeof(CleanStyleRule)));
  if (rule == nullptr) return nullptr;
  char name[24];
  std::snprintf(name, sizeof name, "c%u", gNextClass.fetch_add(1));
  rule->element = ParserStrDup(element != nullptr ? element : "");
  rule->className = ParserStrDup(name);
  rule->declarations = ParserStrDup(declarations != nullptr ? declarations : "");
  // All three copies must exist before the rule is linked, because the sheet is later written from
  // them without checks.
  if (rule->element == nullptr || rule->className == nullptr || rule->declarations == nullptr) {
    ParserFree(rule->element);
    ParserFree(rule->className);
    ParserFree(rule->declarations);
    ParserFree(rule);
    return nullptr;
  }
  // New rules go to the front, so the sheet lists the newest first. The lexer holds the rule
  // before the index does, so it isn't lost if the insertion below throws.
  rule->next = lexer->styleRules;
  lexer->styleRules = rule;
  (*index)[key] = rule;
  return rule;
}

// Covers the node, its following siblings and everything below them. Styles written in the
// document are turned into classes just like the generated ones.
void ClassesBelow(HtmlLexer* lexer, RuleIndex* index, HtmlNode* node) {
  for (HtmlNode* n = node; n != nullptr; n = n->next) {
    ClassesBelow(lexer, index, n->firstChild);
    HtmlAttribute* style = FindNodeAttribute(n, "style");
    if (style == nullptr || !IsElement(n)) continue;
    CleanStyleRule* rule = FindOrAddRule(lexer, index, n->element, style->value);
    if (rule == nullptr) continue;
    HtmlAttribute* cls = FindNodeAttribute(n, "class");
    if (cls != nullptr) {
      // The class name is added before the style is removed, and names already in the class
      // attribute stay.
      AddClassName(n, rule->className);
      RemoveNodeAttribute(n, style);
    } else {
      // Both copies are made before anything is freed, so on failure the style attribute remains
      // whole. Otherwise the record itself turns from style into class and keeps its place in the
      // list.
      char* name = ParserStrDup("class");
      char* value = ParserStrDup(rule->className);
      if (name == nullptr || value == nullptr) {
        ParserFree(name);
        ParserFree(value);
        continue;
      }
      ParserFree(style->name);
      ParserFree(style->value);
      style->name = name;
      style->value = value;
    }
  }
}

}  // namespace

void StylesToClasses(HtmlLexer* lexer, HtmlNode* node) {
  try {
    RuleIndex index;
    // Rules from an earlier call on this lexer are entered first, so equal styles reuse their
    // class instead of getting a second one.
    for (CleanStyleRule* rule = lexer->styleRules; rule != nullptr; rule = rule->next)
      index[RuleKey(rule->element, rule->declarations)] = rule;
    ClassesBelow(lexer, &index, node);
  } catch (const std::bad_alloc&) {
    // Without memory for the index the remaining styles stay as they are.
  }
}

void CleanPresentation(HtmlLexer* lexer, HtmlNode* root) {
  if (lexer == nullptr || root == nullptr) return;
  for (HtmlNode* c = root->firstChild; c != nullptr;) {
    HtmlNode* r = CleanSubtree(lexer, c);
    c = r != nullptr ? r->next : nullptr;
  }
  // This must follow the cleaning, which creates many of the styles, and come before the sheet,
  // which is written from the rules it collects.
  StylesToClasses(lexer, root);
  HtmlNode* body = FindBodyElement(root);
  static const char* const kBodyAttributes[] = {"background", "bgcolor", "text", "link", "vlink", "alink"};
  // Without rules, a sheet is needed only if the body has one of the six attributes; otherwise the
  // tree gets no style element.
  if (lexer->styleRules == nullptr) {
    bool any = false;
    for (const char* name : kBodyAttributes) any = any || (body != nullptr && FindNodeAttribute(body, name) != nullptr);
    if (!any) return;
    lexer->layoutFlags |= 0x10;
  }
  HtmlNode* style = MakeImpliedStartTag(lexer, "style");
  if (style == nullptr) return;
  AddNodeAttribute(style, "type", "text/css");
  // Marks where the sheet begins in the shared buffer. All text appended until textEnd is set
  // becomes its content, so nothing else may be appended in between.
  lexer->textStart = lexer->textLength;
  if (body != nullptr) {
    static const char* const kColours[][2] = {
        {"background", "  background-image: url("}, {"bgcolor", "  background-color: "}, {"text", "  color: "}};
    bool opened = false;
    for (const auto& row : kColours) {
      HtmlAttribute* a = FindNodeAttribute(body, row[0]);
      if (a == nullptr) continue;
      // The opening line waits for the first attribute found, so a body without any of the three
      // gets no empty rule.
      if (!opened) AppendTextToBuffer(lexer, " body {\n");
      opened = true;
      AppendTextToBuffer(lexer, row[1]);
      AppendTextToBuffer(lexer, a->value != nullptr ? a->value : "");
      // Only "background" starts with "ba", and its url( needs the closing bracket; "bgcolor" and
      // "text" end with a plain semicolon.
      AppendTextToBuffer(lexer, row[0][0] == 'b' && row[0][1] == 'a' ? ");\n" : ";\n");
      RemoveNodeAttribute(body, a);
    }
    if (opened) AppendTextToBuffer(lexer, " }\n");
    static const char* const kLinks[][2] = {{"link", " :link"}, {"vlink", " :visited"}, {"alink", " :active"}};
    for (const auto& row : kLinks) {
      HtmlAttribute* a = FindNodeAttribute(body, row[0]);
      if (a == nullptr) continue;
      // A link colour without a value writes no rule, but the attribute is removed all the same.
      // With link="blue" the line is " :link { color: blue }".
      if (a->value != nullptr) {
        AppendTextToBuffer(lexer, row[1]);
        AppendTextToBuffer(lexer, " { color: ");
        AppendTextToBuffer(lexer, a->value);
        AppendTextToBuffer(lexer, " }\n");
      }
      RemoveNodeAttribute(body, a);
    }
  }
  // Each rule becomes one line, such as " p.c3 {color: red}", limited to its element by the name
  // before the dot.
  for (const CleanStyleRule* rule = lexer->styleRules; rule != nullptr; rule = rule->next) {
    AppendTextToBuffer(lexer, " ");
    AppendTextToBuffer(lexer, rule->element);
    AppendTextToBuffer(lexer, ".");
    AppendTextToBuffer(lexer, rule->className);
    AppendTextToBuffer(lexer, " {");
    AppendTextToBuffer(lexer, rule->declarations);
    AppendTextToBuffer(lexer, "}\n");
  }
  // Closes the range opened above, so the text token made next spans the whole sheet.
  lexer->textEnd = lexer->textLength;
  HtmlNode* text = MakeTextToken(lexer);
  if (text != nullptr) AppendChildNode(style, text);
  HtmlNode* head = FindDocumentHead(root);
  // Nothing else holds the style element yet, so without a head it has to be released here.
  if (head == nullptr) {
    ReleaseNodeList(style);
    return;
  }
  AppendChildNode(head, style);
}
