// CssRuleStore: the CSS rules a rendering collects (RestoreCSSRefs=) so that
// the writer can restore class references: rules filed by id, by class and
// by element. Owned by the conversion context and destroyed with it
// (CleanupXMLProperties); ordinary heap memory.
#pragma once

#include <string>
#include <vector>

struct CssNameValue {
  std::string Name;
  std::string Value;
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
};

struct CssRuleStore {
  std::vector<CssRule> ById;
  std::vector<CssRule> ByClass;
  std::vector<CssRule> ByElement;
};
