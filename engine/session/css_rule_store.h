// CssRuleStore: the CSS rules a rendering collects (RestoreCSSRefs=) so that
// the writer can restore class references: rules filed by id, by class and
// by element. Owned by the conversion context and destroyed with it
// (CleanupXMLProperties); ordinary heap memory.
#pragma once

#include "nnotes/global.h"

#include <string>
#include <vector>

// Kinds of a selector's attribute condition.
constexpr WORD kCssConditionClass = 3;  // the element's class list holds the value

struct CssNameValue {
  std::string Name;
  std::string Value;
  WORD Kind = 0;  // of an attribute condition: kCssCondition*, 0 otherwise
};

// One step of a selector: an element name (empty: any), the attribute
// conditions and the pseudo-elements that qualify it.
struct CssSelectorStep {
  std::string Element;
  std::vector<CssNameValue> Conditions;
  std::vector<CssNameValue> PseudoElements;
};

struct CssRule {
  std::vector<CssSelectorStep> Steps;
  std::string Declarations;             // the declaration text as written
  std::vector<CssNameValue> Properties;  // the declarations parsed
  // Rules made from a named paragraph style (CollectCssClasses) say which
  // paragraph definition they stand for, the style's font word (0: none)
  // and that font's colour (0x00BBGGRR, 0 without a font).
  bool FromNamedStyle = false;
  WORD StyleNumber = 0;
  DWORD FontId = 0;
  DWORD Color = 0;
};

struct CssRuleStore {
  std::vector<CssRule> ById;
  std::vector<CssRule> ByClass;
  std::vector<CssRule> ByElement;
};
