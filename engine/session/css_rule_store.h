// CssRuleStore: the CSS rules of a rendering, filed by id, by class and by
// element. Two sources share it: style sheets parsed into it
// (ParseStyleSheet, UseStyleSheet=) and the rules made from named paragraph
// styles (CollectCssClasses, RestoreCSSRefs=), which all sit in the element
// list and carry FromNamedStyle. Each source replaces only its own rules and
// keeps its own order among them. Owned by the conversion context and
// destroyed with it (CleanupXMLProperties); ordinary heap memory.
#pragma once

#include "nnotes/global.h"

#include <functional>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// Kinds of a selector condition.
constexpr WORD kCssConditionPresent = 1;     // the attribute is there
constexpr WORD kCssConditionEquals = 2;      // the attribute equals the value (an id)
constexpr WORD kCssConditionClass = 3;       // the attribute's words hold the value (a class)
constexpr WORD kCssConditionDashPrefix = 4;  // equals the value or starts with it and "-"
constexpr WORD kCssConditionBefore = 5;      // pseudo-element before
constexpr WORD kCssConditionAfter = 6;       // pseudo-element after

// Combinators: how the next step of a chain relates to this one.
constexpr WORD kCssCombinatorParent = 1;    // the next step matches the parent
constexpr WORD kCssCombinatorAncestor = 2;  // the next step matches any ancestor

struct CssNameValue {
  std::string Name;
  std::string Value;
  WORD Kind = 0;  // of a condition: kCssCondition*, 0 otherwise
};

// One step of a selector: an element name (empty: any), the attribute
// conditions and the pseudo-elements that qualify it, and how the step after
// it (the compound to its left) relates to it.
struct CssSelectorStep {
  std::string Element;
  std::vector<CssNameValue> Conditions;
  std::vector<CssNameValue> PseudoElements;
  WORD Combinator = kCssCombinatorParent;
};

struct CssRule {
  // The chain from the subject (the rightmost compound) leftwards.
  std::vector<CssSelectorStep> Steps;
  std::string Declarations;             // the declaration text as written
  std::vector<CssNameValue> Properties;  // the declarations parsed
  bool PropertiesRead = false;           // Properties were read from Declarations
  // Rules made from a named paragraph style (CollectCssClasses) say which
  // paragraph definition they stand for, the style's font word (0: none)
  // and that font's colour (0x00BBGGRR, 0 without a font).
  bool FromNamedStyle = false;
  WORD StyleNumber = 0;
  DWORD FontId = 0;
  DWORD Color = 0;
};

// The element list holds the named-style rules first, then the style-sheet
// rules; the id and class lists hold style-sheet rules only. Lists, so that
// a rule stays where it is (the writer keeps pointers to rules) and an
// insertion costs nothing for a long sheet.
struct CssRuleStore {
  using Rules = std::list<CssRule>;
  Rules ById;
  Rules ByClass;
  Rules ByElement;
  // Style-sheet rules by key (id, class, element name in lower case): the
  // first rule of the key in list order. Rules of one key stand together.
  std::map<std::string, Rules::iterator, std::less<>> IdKeys;
  std::map<std::string, Rules::iterator, std::less<>> ClassKeys;
  std::map<std::string, Rules::iterator, std::less<>> ElementKeys;
  // Style-sheet rules of the element list whose subject names no element;
  // they are not indexed, so a lookup walks the list while there are any.
  DWORD UnnamedElementRules = 0;
  // Style-sheet rules by the text of their chain without pseudo-elements
  // (element names in lower case, conditions sorted), so that a sheet of
  // many rules of one key finds an equal chain without comparing them all.
  std::unordered_multimap<std::string, CssRule*> Chains;
};
