/*
 * Resolves CSS properties, attributes and lengths for nodes of the parsed HTML tree, and steps
 * through the text nodes of a subtree. A property is sought in the inline declarations, which are
 * parsed once and cached on the node, and then in the rule stores; StyleAttrElem does this along
 * the path that UpWalk allows and adds the attribute and element-name fallbacks. LookUpStyle and
 * OwnStyle supply the context's rule store and hand the result, with its ownership flag, to a
 * StyleValue that frees it when needed. InheritedLength climbs by itself, asking StyleAttrElem
 * about one node at a time.
 */
#include "htmlimport/style_lookups.h"

#include "htmlimport/css_cascade.h"
#include "htmlimport/import_context.h"
#include "htmlimport/lengths_fonts.h"
#include "htmlimport/tree_search.h"
#include "htmlparse/attribute_checks.h"
#include "htmlparse/cleanup_passes.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/tag_dictionary.h"
#include "nnotes/log.h"
#include "session/messages.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// Traces of the lookups show above this debug level.
constexpr long kTraceLevel = 3;

bool Tracing() { return JournalDebugLevel > kTraceLevel; }

// The definitions of the tags a lookup's walk tests, read once: every
// step of every lookup tests several, and the built table never changes.
struct WalkTags {
  const TagDefinition* div = KnownTagDef(TagDiv);
  const TagDefinition* p = KnownTagDef(TagP);
  const TagDefinition* blockquote = KnownTagDef(TagBlockquote);
  const TagDefinition* center = KnownTagDef(TagCenter);
  const TagDefinition* td = KnownTagDef(TagTd);
  const TagDefinition* th = KnownTagDef(TagTh);
  const TagDefinition* tr = KnownTagDef(TagTr);
  const TagDefinition* table = KnownTagDef(TagTable);
};
const WalkTags& Tags() {
  // Built at the first call, not at program start, so KnownTagDef is not asked before a lookup
  // needs it.
  static const WalkTags tags;
  return tags;
}

bool IsBlockBoundary(const HtmlNode* n) {
  const TagDefinition* t = n->tag;
  if (t == nullptr) return false;
  const WalkTags& k = Tags();
  return t == k.div || t == k.p || t == k.blockquote || t == k.center;
}
bool IsTableBoundary(const HtmlNode* n) {
  const TagDefinition* t = n->tag;
  if (t == nullptr) return false;
  const WalkTags& k = Tags();
  return t == k.td || t == k.th || t == k.tr || t == k.table;
}
bool IsCell(const HtmlNode* n) { return n->tag != nullptr && (n->tag == Tags().td || n->tag == Tags().th); }

// A div holding the content of a collapsible section takes its style from
// the section.
bool IsSectionContent(const HtmlNode* n) {
  if (n->tag == nullptr || n->tag != Tags().div) return false;
  const HtmlAttribute* cls = FindNodeAttribute(n, "class");
  // Only the start of the class value counts, and case matters: "sctnc2" matches, "wide sctnc" and
  // "SCTNC" do not.
  return cls != nullptr && cls->value != nullptr && std::strncmp(cls->value, "sctnc", 5) == 0;
}

// The node's inline declarations, read from its style attribute on first
// use and kept on the node.
const StyleProperty* InlineStyle(HtmlNode* n) {
  // Null also stands for "not read yet", so a node without a style attribute is asked again on
  // each call. Once the list is set, a later change to the attribute goes unnoticed here.
  if (n->styleProperties == nullptr) {
    const char* style = NodeAttributeValue(n, "style");
    if (style != nullptr && style[0] != '\0') n->styleProperties = ParseStyleDeclarations(nullptr, style);
  }
  return n->styleProperties;
}

// The walk of a lookup from its start node: the start alone, or (inherit)
// its ancestors too while they are boundaries of the start's kind.
class UpWalk {
 public:
  // The start node fixes the kind for the whole walk: from a p inside a div inside a td, the walk
  // visits p and div and ends before the td. The other two flags read inherit_, so it must stay
  // declared before them.
  UpWalk(const HtmlNode* start, int inherit)
      : inherit_(inherit != 0),
        block_(inherit_ && IsBlockBoundary(start)),
        table_(inherit_ && IsTableBoundary(start)) {}
  // The node after n, or null when the walk ends.
  HtmlNode* Next(const HtmlNode* n) const {
    if (!inherit_) return nullptr;
    HtmlNode* up = n->parent;
    if (up == nullptr) return nullptr;
    if (block_ && !IsBlockBoundary(up)) return nullptr;
    if (table_ && !IsTableBoundary(up)) return nullptr;
    return up;
  }

 private:
  bool inherit_;
  bool block_;
  bool table_;
};

// Stops at the top of the range: wrapping 0xFFFF to 0 would turn a running sum into a
// nearest-value lookup in InheritedLength.
WORD Deeper(WORD depth) { return depth < 0xFFFF ? static_cast<WORD>(depth + 1) : depth; }

bool Counts(const HtmlNode* n) { return n->type == NodeText && n->textEnd > n->textStart; }

// Searches depth first, in document order. Both pass and minimumEnd are shared by pointer, so what
// one subtree has skipped still holds for the siblings after it. With texts ending at 5, 9 and 14,
// a minimum of 9 gives the third; a minimum of 0 with the first as pass skips it, raises the
// minimum to 5 and gives the second.
HtmlNode* NextText(HtmlNode* root, const HtmlNode** pass, std::uint32_t* minimumEnd) {
  for (HtmlNode* child = root->firstChild; child != nullptr; child = child->next) {
    if (Counts(child) && (*minimumEnd == 0 || child->textEnd > *minimumEnd)) {
      if (child != *pass) return child;
      *minimumEnd = std::max(*minimumEnd, child->textEnd);
      *pass = nullptr;
    }
    if (child->firstChild != nullptr) {
      HtmlNode* found = NextText(child, pass, minimumEnd);
      if (found != nullptr && found->textEnd > *minimumEnd) return found;
    }
  }
  return nullptr;
}

}  // namespace

const char* NodeAttributeValue(const HtmlNode* node, const char* name) {
  const HtmlAttribute* a = FindAttributeNoCase(node, name);
  if (a == nullptr) return nullptr;
  return a->value != nullptr ? a->value : "";
}

char* NodeStyleProperty(HtmlNode* node, const char* property, int* allocated, CssRuleStore* store1,
                        CssRuleStore* store2) {
  if (node == nullptr || property == nullptr || property[0] == '\0' || IsSectionContent(node)) return nullptr;
  // The first source that answers ends the search, so store1 outranks store2 for the same
  // property.
  if (char* v = GetStyleProperty(InlineStyle(node), property, allocated)) return v;
  if (store1 == nullptr && store2 == nullptr) return nullptr;
  if (char* v = MatchStyleRules(node, property, allocated, store1)) return v;
  return MatchStyleRules(node, property, allocated, store2);
}

// Walks the chain twice, because inline styles outrank rules across the whole chain: with inherit,
// an inline colour on a table beats a rule that matches the td inside it.
char* StyleAttrElem(HtmlNode* node, const char* property, const char* attribute, const char* element1,
                    const char* element2, const char* element3, const char* element4, WORD* kind, int inherit,
                    int* owned, CssRuleStore* store1, CssRuleStore* store2) {
  WORD ownKind = 0;
  int ownOwned = 0;
  if (kind == nullptr) kind = &ownKind;
  if (owned == nullptr) owned = &ownOwned;
  *kind = kStyleFoundNothing;
  *owned = 0;
  if (node == nullptr) return nullptr;
  // Without a property, both the inline walk and the rule matching are skipped, leaving the
  // attribute and the element names.
  const bool css = property != nullptr && property[0] != '\0';
  const bool trace = Tracing();
  if (trace && css && attribute != nullptr) {
    AddInLogMessageText("StyleAttrElem: propname=%s  attrname=%s", 0, property, attribute);
  }
  const auto found = [&](char* v, WORD k) {
    *kind = k;
    if (trace) AddInLogMessageText("StyleAttrElem: found propname with value=%s", 0, v);
    return v;
  };

  const UpWalk walk(node, inherit);
  if (css) {
    for (HtmlNode* n = node; n != nullptr; n = walk.Next(n)) {
      // Skips the div's own style but still climbs on to its parent.
      if (IsSectionContent(n)) continue;
      if (char* v = GetStyleProperty(InlineStyle(n), property, owned)) return found(v, kStyleFoundCss);
    }
  }
  const char* names[4] = {element1, element2, element3, element4};
  // Without rules, an attribute or element names to ask (and no trace to
  // write), the second walk could give nothing.
  if (!trace && store1 == nullptr && store2 == nullptr && attribute == nullptr &&
      std::all_of(std::begin(names), std::end(names), [](const char* e) { return e == nullptr; })) {
    return nullptr;
  }
  for (HtmlNode* n = node; n != nullptr; n = walk.Next(n)) {
    if (trace && n->element != nullptr) AddInLogMessageText("StyleAttrElem: node_->element=%s", 0, n->element);
    // A section-content div is shut out of the rules only; its attribute and element name are
    // still tested below.
    if (css && !IsSectionContent(n)) {
      // The inline styles of the whole chain were asked above.
      if (char* v = MatchStyleRules(n, property, owned, store1)) return found(v, kStyleFoundCss);
      if (char* v = MatchStyleRules(n, property, owned, store2)) return found(v, kStyleFoundCss);
    }
    if (attribute != nullptr) {
      // An attribute present without a value gives "", which is not null and so ends the search.
      if (const char* v = NodeAttributeValue(n, attribute)) {
        if (trace) AddInLogMessageText("StyleAttrElem: found attribute with value=%s", 0, v);
        *kind = kStyleFoundAttribute;
        // The cast only fits the return type. The text is not a copy and owned stays 0, so the
        // caller must neither change nor free it.
        return const_cast<char*>(v);
      }
    }
    if (n->element == nullptr) continue;
    for (WORD i = 0; i < 4; ++i) {
      if (names[i] == nullptr || strcasecmp(n->element, names[i]) != 0) continue;
      // The copy has the caller's spelling of the name, not the node's. A match on element3 (i =
      // 2) gives kind 5; if the copy fails, kind still says nothing was found.
      char* copy = ParserStrDup(names[i]);
      if (copy == nullptr) return nullptr;
      *kind = static_cast<WORD>(kStyleFoundElement + i);
      *owned = 1;
      return copy;
    }
  }
  return nullptr;
}

float CssLengthInches(const HtmlImportContext* context, const char* value) {
  // Inches per percent: a percentage is of a 7.5-inch width.
  constexpr double kInchesPerPercent = 0.075;
  if (value == nullptr || value[0] == '\0') return 0;
  // A percent sign anywhere in the value selects this branch: "50%" gives 50 * 0.075 = 3.75
  // inches. The clamp bounds extreme numbers before they are narrowed to float.
  if (std::strchr(value, '%') != nullptr) {
    double percent = 0;
    ReadCssNumber(value, &percent);
    return static_cast<float>(std::clamp(percent * kInchesPerPercent, -1e6, 1e6));
  }
  return LengthToInches(context, value, 0.0f);
}

StyleValue& StyleValue::operator=(StyleValue&& other) noexcept {
  // Releasing first frees the string held so far; on self-assignment that would destroy the very
  // value being moved, hence the test. Emptying the source leaves a single owner.
  if (this != &other) {
    Release();
    value_ = other.value_;
    owned_ = other.owned_;
    other.value_ = nullptr;
    other.owned_ = 0;
  }
  return *this;
}

void StyleValue::Release() {
  if (owned_ != 0) ParserFree(value_);
  value_ = nullptr;
  owned_ = 0;
}

StyleValue LookUpStyle(HtmlImportContext* context, HtmlNode* node, const char* property, int inherit,
                       const char* attribute, WORD* kind) {
  int owned = 0;
  // The lookup is a statement of its own so that owned is set before the constructor reads it; the
  // evaluation order of arguments in one call is not fixed.
  char* v = StyleAttrElem(node, property, attribute, nullptr, nullptr, nullptr, nullptr, kind, inherit, &owned,
                          context != nullptr ? context->styleRules : nullptr, nullptr);
  return StyleValue(v, owned);
}

StyleValue OwnStyle(HtmlImportContext* context, HtmlNode* node, const char* property) {
  int owned = 0;
  char* v = NodeStyleProperty(node, property, &owned, context != nullptr ? context->styleRules : nullptr, nullptr);
  return StyleValue(v, owned);
}

// With values 0.5 on the node, 1.0 on its parent and 0.25 above that, and no cells between, depth
// 0 gives 0.5, depth 1 gives 1.25 and depth 2 gives 1.75.
float InheritedLength(const HtmlImportContext* context, HtmlNode* node, const char* property, WORD depth,
                      DWORD stopAtCells, float* nearest) {
  float total = 0;
  // The depth-0 answer: the first value found, or 0 at a cell before one.
  bool nearestSettled = nearest == nullptr;
  if (nearest != nullptr) *nearest = 0;
  // The ancestors one after the other, as the definition recurses.
  for (; node != nullptr; node = node->parent) {
    CssRuleStore* rules = context != nullptr ? context->styleRules : nullptr;
    int owned = 0;
    // Asks this node alone (inherit 0), since the loop does the climbing. It therefore passes
    // through ancestors of any kind, unlike UpWalk.
    char* text = StyleAttrElem(node, property, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &owned,
                               rules, nullptr);
    if (text != nullptr) {
      const float length = CssLengthInches(context, text);
      // The text may be freed only after its length has been taken.
      if (owned != 0) ParserFree(text);
      if (!nearestSettled) *nearest = length;
      nearestSettled = true;
      if (depth == 0) return total + length;
      // At depth 1 the first value found is left out; it only raises the depth, so that later ones
      // are added.
      if (depth >= 2) total += length;
      depth = Deeper(depth);
      continue;
    }
    // Reached only by a cell without a value of its own; one with a value has already continued
    // above, whatever stopAtCells says.
    if (IsCell(node)) {
      nearestSettled = true;
      if (depth == 0 || stopAtCells != 0) return total;
      depth = Deeper(depth);
    }
  }
  return total;
}

HtmlNode* NextTextNode(HtmlNode* root, const HtmlNode* pass, std::uint32_t minimumEnd) {
  if (root == nullptr) return nullptr;
  // NextText looks only at what lies below its root, so the root itself is tested here.
  if (Counts(root)) {
    if (root != pass) return root;
    pass = nullptr;
  }
  return NextText(root, &pass, &minimumEnd);
}
