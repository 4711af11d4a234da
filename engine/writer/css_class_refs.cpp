// CSS class references from named paragraph styles: see css_class_refs.h.
#include "writer/css_class_refs.h"

#include "session/color_palette.h"
#include "session/conversion_context.h"
#include "session/css_rule_store.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "writer/paragraph_css.h"
#include "writer/paragraph_fields.h"
#include "session/text_state.h"
#include "records/signatures.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

namespace {

constexpr DWORD kFlagsOffset = 4;
constexpr DWORD kStyleNumberOffset = 8;
constexpr DWORD kNameOffset = 10;
constexpr DWORD kFontOffset = 48;
constexpr DWORD kFontFollows = 0x00000001;

// An element name written as a tag: letters, digits, '-', '_' and ':',
// starting with a letter.
bool IsPlainElementName(std::string_view name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == ':';
  });
}

// The rule of one named-style record; false when the record gives none.
bool MakeRule(const RecordNode* n, CssRule* rule) {
  if (n->Data == nullptr || n->Length <= kNameOffset) {
    NN_CORRUPT_RECORD(n->Signature, 0, "named style ends before its name");
    return false;
  }
  const DWORD end = std::min<DWORD>(n->Length, kFontOffset);
  const char* text = reinterpret_cast<const char*>(n->Data + kNameOffset);
  const void* nul = std::memchr(text, '\0', end - kNameOffset);
  if (nul == nullptr) {
    NN_CORRUPT_RECORD(n->Signature, kNameOffset, "named style name is not terminated");
    return false;
  }
  std::string_view name(text, static_cast<const char*>(nul) - text);
  if (name.empty() || name.front() == '[' || name == ".") return false;
  std::string_view element = name, cls;
  if (std::size_t dot = name.find('.'); dot != std::string_view::npos) {
    element = name.substr(0, dot);
    cls = name.substr(dot + 1);
  }
  if (!element.empty() && !IsPlainElementName(element)) {
    NN_CORRUPT_RECORD(n->Signature, kNameOffset, "named style does not name an element");
    return false;
  }
  CssSelectorStep step;
  step.Element.assign(element);
  rule->Steps.push_back(std::move(step));
  if (!cls.empty()) {
    // A class condition that cannot be made leaves the rule without it.
    try {
      rule->Steps.front().Conditions.push_back(CssNameValue{"class", std::string(cls), kCssConditionClass});
    } catch (const std::bad_alloc&) {
    }
  }
  rule->FromNamedStyle = true;
  rule->StyleNumber = recfield::Word(n, kStyleNumberOffset);
  if (recfield::Dword(n, kFlagsOffset) & kFontFollows) rule->FontId = recfield::Dword(n, kFontOffset);
  const BYTE index = FontColor(rule->FontId);
  rule->Color = rule->FontId != 0 && index < kPaletteSize ? ColorPalette[index] : 0;
  return true;
}

// Ascending by element name regardless of case; rules without one last;
// equal names keep their record order.
bool SortsBefore(const CssRule& a, const CssRule& b) {
  const char* x = RestoredRuleElement(&a);
  const char* y = RestoredRuleElement(&b);
  if (x[0] == '\0' || y[0] == '\0') return x[0] != '\0' && y[0] == '\0';
  return strcasecmp(x, y) < 0;
}

// Where a named-style rule goes: the named-style rules stand at the head of
// the element list, before the style-sheet rules; a new one goes after the
// last of them that does not sort after it, else first.
CssRuleStore::Rules::iterator InsertionPlace(CssRuleStore::Rules& rules, const CssRule& rule) {
  auto place = rules.begin();
  for (auto it = rules.begin(); it != rules.end() && it->FromNamedStyle; ++it) {
    if (!SortsBefore(rule, *it)) place = std::next(it);
  }
  return place;
}

}  // namespace

STATUS CollectCssClasses(ConversionContext* context) {
  if (context == nullptr) return NOERROR;
  CssRuleStore*& store = context->Options.CssRules;
  if (store == nullptr) store = new (std::nothrow) CssRuleStore;
  if (store == nullptr) return NOERROR;
  CssRuleStore::Rules& rules = store->ByElement;
  std::erase_if(rules, [](const CssRule& r) { return r.FromNamedStyle; });
  for (const RecordNode* n = context->Writer.CurrentRecord; n != nullptr; n = n->Next) {
    if (n->Signature != cdsig::kStyleName) continue;
    try {
      CssRule rule;
      if (!MakeRule(n, &rule)) continue;
      rules.insert(InsertionPlace(rules, rule), std::move(rule));
    } catch (const std::bad_alloc&) {
      // The style is left out; the walk goes on.
    }
  }
  return NOERROR;
}

const CssRule* FindRestoredRule(const ConversionContext* context, WORD pabId) {
  const CssRuleStore* store = context->Options.CssRules;
  if (store == nullptr) return nullptr;
  for (const CssRule& rule : store->ByElement) {
    if (rule.FromNamedStyle && rule.StyleNumber == pabId) return &rule;
  }
  return nullptr;
}

const char* RestoredRuleElement(const CssRule* rule) {
  return rule != nullptr && !rule->Steps.empty() ? rule->Steps.front().Element.c_str() : "";
}

const char* RestoredRuleClass(const CssRule* rule) {
  if (rule == nullptr || rule->Steps.empty()) return "";
  for (const CssNameValue& c : rule->Steps.front().Conditions) {
    if (c.Kind == kCssConditionClass) return c.Value.c_str();
  }
  return "";
}
