// Style sheets: a small subset of CSS read by hand in one forward pass into
// the selector rules of a CssRuleStore (session/css_rule_store.h).
//
// What is read: rules whose selectors are made of element names, "#id",
// ".class" and ":before", compounds separated by white space (each compound
// holds at most one id or class; a second "#" or "." starts the next
// compound). Everything else is skipped: comments, "<!--" and "-->", at-rules
// (up to their ";" or their first "}"), and every selector holding another
// character ("*", ">", "[", "-", "_", other pseudo-classes), which is dropped
// with its block. Of a group of selectors only the first one that yields a
// chain gets the block. A chain equal to one already stored appends its
// declaration text to that rule's after one blank.
#pragma once

#include "nnotes/global.h"

#include <string>
#include <vector>

struct ConversionContext;
struct CssRule;
struct CssRuleStore;
struct CssSelectorStep;
struct HtmlImportContext;

// Longest selector text and declaration text kept; a longer selector drops
// its group, a longer block gives a rule without declaration text.
constexpr DWORD kMaxSelectorText = 4095;
constexpr DWORD kMaxDeclarationText = 4096;
// Longest element, id, class or pseudo-element name; longer ones are cut.
constexpr DWORD kMaxSelectorName = 127;

// Parses length bytes of text (no terminator needed) into the rule store of
// the import context when one is given, else of the conversion context,
// made when missing (also for an empty text). Rules add to those already
// stored. 0; 1028 with a log line when neither context is given or text is
// null with a length; 263 with a log line without memory for the store.
STATUS ParseStyleSheet(HtmlImportContext* import, ConversionContext* context, const char* text, DWORD length);

// Adds a condition to a selector step, at the front of its list: kind 1
// takes no value, kind 2 copies its value (which may be empty), kinds 3 and
// 4 need a value; kinds 5 and 6 are pseudo-elements. 1 added; 0 for any
// other kind, an empty name or a missing value.
int AddSelectorCondition(CssSelectorStep* step, const char* name, const char* value, WORD kind);

// Removes the rules style sheets put into the store; the rules made from
// named paragraph styles stay.
void DropStyleSheetRules(CssRuleStore* store);

// The style-sheet rule whose chain equals the given one (the subject
// first), or null; flag 0 makes pseudo-elements take part. Rules made from
// named paragraph styles are never found.
CssRule* FindStyleRule(CssRuleStore* store, const std::vector<CssSelectorStep>& chain, int flag);

// 1 when the chains are equal: as many steps, and step by step the same
// combinator, element names equal regardless of case, the same conditions
// (kind, name and value, in any order) and, with flag 0, the same
// pseudo-elements. 0 otherwise.
int SelectorChainsEqual(const std::vector<CssSelectorStep>& a, const std::vector<CssSelectorStep>& b, int flag);

// Puts a style-sheet rule into its list at its sorted place: the id list
// (by id, with case), the class list (by class, with case) or the element
// list (by element name, regardless of case).
void InsertStyleRule(CssRuleStore* store, CssRule rule);
