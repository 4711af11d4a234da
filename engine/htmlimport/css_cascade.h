// The CSS cascade of the HTML import: which value the document's style
// rules give a property for an element (MatchStyleRules), and the value of
// a property in one declaration list with the border, margin, padding and
// background shorthands taken apart (GetStyleProperty).
//
// No specificity arithmetic: id rules come first, then class rules, then
// element rules, each kind in the order its list keeps; the first rule that
// selects the element and says something about the property wins.
//
// Results come with an allocated flag (passed by address): 1 for a new
// text the caller releases with ParserFree, 0 for the declaration's own
// text, valid while the node or rule store owning it lives.
#pragma once

#include "nnotes/global.h"
#include "session/css_rule_store.h"

#include <cstddef>
#include <vector>

struct HtmlNode;
struct StyleProperty;

// Longest property name a lookup reads; a longer one is cut.
constexpr std::size_t kMaxStylePropertyName = 119;

// The value the store's rules give the property (name without regard to
// case) for the node, or for its nearest element ancestor when the node is
// text. Null when nothing gives one; the flag is then left as it was, so
// callers set it to 0 first. A rule's declarations are read on its first
// match and kept with the rule.
char* MatchStyleRules(const HtmlNode* node, const char* property, int* allocated, CssRuleStore* store);

// The property's value in the list: the first declaration of that name
// (a new copy, flag 1, also without a flag pointer), else, with a flag
// pointer, the part a shorthand gives. Null when neither.
char* GetStyleProperty(const StyleProperty* list, const char* property, int* allocated);
char* GetStyleProperty(const std::vector<CssNameValue>& list, const char* property, int* allocated);

// 1 when step `index` of the chain and every step to its left match the
// element and its ancestors, else 0. A condition on the excluded attribute
// name makes the key step (index 0) fail.
int MatchSelectorStep(const std::vector<CssSelectorStep>& chain, std::size_t index, const HtmlNode* element,
                      const char* excluded);
// The same test for a rule's key step; a rule without steps matches.
int MatchRuleSelector(const CssRule& rule, const HtmlNode* element, const char* excluded);
