// Style sheets into CSS rules: see style_sheet.h.
#include "htmlimport/style_sheet.h"

#include "LSXLsiSession.h"
#include "htmlimport/import_context.h"
#include "session/conversion_context.h"
#include "session/css_rule_store.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <strings.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>

namespace {

enum class ListKind { Id, Class, Element };

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsLetterOrDigit(char c) { return IsLetter(c) || (c >= '0' && c <= '9'); }
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* Label(const ConversionContext* c) {
  return c != nullptr && c->Session != nullptr ? c->Session->ProductLabel : "";
}

// The list a rule of this subject belongs to: an id or class condition
// first among the subject's conditions (with a value) picks its list.
ListKind KindOf(const std::vector<CssSelectorStep>& chain) {
  if (chain.empty() || chain.front().Conditions.empty()) return ListKind::Element;
  const CssNameValue& c = chain.front().Conditions.front();
  if (c.Value.empty()) return ListKind::Element;
  if (c.Kind == kCssConditionEquals && c.Name == "id") return ListKind::Id;
  if (c.Kind == kCssConditionClass && c.Name == "class") return ListKind::Class;
  return ListKind::Element;
}

// The key a rule is sorted by: the id or class (with case) or the subject's
// element name in lower case ("" when it has none).
std::string KeyOf(const std::vector<CssSelectorStep>& chain, ListKind kind) {
  if (chain.empty()) return {};
  if (kind != ListKind::Element) return chain.front().Conditions.front().Value;
  std::string key = chain.front().Element;
  std::transform(key.begin(), key.end(), key.begin(), [](char c) { return IsLetter(c) ? c | 0x20 : c; });
  return key;
}

struct List {
  CssRuleStore::Rules& rules;
  std::map<std::string, CssRuleStore::Rules::iterator, std::less<>>& keys;
};

List ListOf(CssRuleStore* store, ListKind kind) {
  switch (kind) {
    case ListKind::Id:
      return {store->ById, store->IdKeys};
    case ListKind::Class:
      return {store->ByClass, store->ClassKeys};
    default:
      return {store->ByElement, store->ElementKeys};
  }
}

// The first style-sheet rule of a list (named-style rules stand before them).
CssRuleStore::Rules::iterator FirstSheetRule(CssRuleStore::Rules& rules) {
  return std::find_if(rules.begin(), rules.end(), [](const CssRule& r) { return !r.FromNamedStyle; });
}

bool ConditionsMatch(const std::vector<CssNameValue>& a, const std::vector<CssNameValue>& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&](const CssNameValue& x) {
    return std::any_of(b.begin(), b.end(), [&](const CssNameValue& y) {
      return x.Kind == y.Kind && x.Name == y.Name && x.Value == y.Value;
    });
  });
}

// The index text of a chain: per step the combinator, the element name in
// lower case and the conditions sorted; pseudo-elements left out.
std::string ChainText(const std::vector<CssSelectorStep>& chain) {
  std::string text;
  std::vector<std::string> conditions;
  for (const CssSelectorStep& step : chain) {
    text += static_cast<char>('0' + step.Combinator % 10);
    for (char c : step.Element) text += IsLetter(c) ? static_cast<char>(c | 0x20) : c;
    conditions.clear();
    for (const CssNameValue& c : step.Conditions) {
      conditions.push_back(std::to_string(c.Kind) + '\x01' + c.Name + '\x01' + c.Value);
    }
    std::sort(conditions.begin(), conditions.end());
    for (const std::string& c : conditions) text += '\x02' + c;
    text += '\x03';
  }
  return text;
}

// Reads one style sheet in one forward pass.
class SheetReader {
 public:
  SheetReader(CssRuleStore* store, const char* text, DWORD length) : store_(store), t_(text), n_(length) {}

  void Run() {
    while (true) {
      while (pos_ < n_ && (t_[pos_] == '\n' || t_[pos_] == ' ')) ++pos_;
      if (pos_ >= n_) return;
      const char c = t_[pos_];
      if (c == '<') {
        if (At(pos_ + 1) == '!') {
          SkipMarkupComment();
        } else {
          ++pos_;
        }
      } else if (c == '/') {
        if (At(pos_ + 1) == '*') {
          SkipComment();
        } else {
          ++pos_;
        }
      } else if (c == '@') {
        SkipAtRule();
      } else if (c == '{') {
        SkipLoneBlock();
      } else if (IsLetter(c) || c == '#' || c == '.' || c == ':' || c == '[') {
        ReadRule();
      } else {
        ++pos_;  // "}", "," and whatever the grammar does not know
      }
    }
  }

 private:
  char At(DWORD i) const { return i < n_ ? t_[i] : '\0'; }

  DWORD Find(char c, DWORD from) const {
    for (DWORD i = from; i < n_; ++i) {
      if (t_[i] == c) return i;
    }
    return n_;
  }

  bool BeforeAt(DWORD i) const {
    static constexpr char kBefore[] = "before";
    if (i > n_ || n_ - i < sizeof kBefore - 1) return false;
    return strncasecmp(t_ + i, kBefore, sizeof kBefore - 1) == 0;
  }

  // "<!--" opens a markup comment around the style text: the delimiter is
  // passed and the rules inside are read ("-->" is passed like any
  // character the grammar does not know). Any other "<!" declaration is
  // skipped up to the first "->".
  void SkipMarkupComment() {
    if (At(pos_ + 2) == '-' && At(pos_ + 3) == '-') {
      pos_ += 4;
      return;
    }
    for (DWORD i = pos_ + 2; i < n_; ++i) {
      if (t_[i] == '>' && t_[i - 1] == '-') {
        pos_ = i + 1;
        return;
      }
    }
    pos_ = n_;
  }

  void SkipComment() {
    for (DWORD i = pos_ + 2; i + 1 < n_; ++i) {
      if (t_[i] == '*' && t_[i + 1] == '/') {
        pos_ = i + 2;
        return;
      }
    }
    pos_ = n_;
  }

  // An at-rule ends at its ";", or at the first "}" after its "{" (braces
  // are not counted: the rules after the first one of a block are read as
  // rules of their own).
  void SkipAtRule() {
    DWORD i = pos_ + 1;
    while (i < n_ && t_[i] != ';' && t_[i] != '{') ++i;
    if (i >= n_) {
      pos_ = n_;
    } else if (t_[i] == ';') {
      pos_ = i + 1;
    } else {
      const DWORD close = Find('}', i + 1);
      pos_ = close < n_ ? close + 1 : n_;
    }
  }

  // A block without a selector: up to its "}" (left for the next step) or
  // past the next ">", whichever comes first.
  void SkipLoneBlock() {
    for (DWORD i = pos_ + 1; i < n_; ++i) {
      if (t_[i] == '}') {
        pos_ = i;
        return;
      }
      if (t_[i] == '>') {
        pos_ = i + 1;
        return;
      }
    }
    pos_ = n_;
  }

  // Past the next "{" and its block.
  void SkipBlockFrom(DWORD from) {
    const DWORD open = Find('{', from);
    const DWORD close = open < n_ ? Find('}', open + 1) : n_;
    pos_ = close < n_ ? close + 1 : n_;
  }

  // A selector the grammar does not know: up to the next ",", "{" or "}";
  // a block goes with it, a "," is passed.
  void DropSelector(DWORD from) {
    DWORD j = from;
    while (j < n_ && t_[j] != ',' && t_[j] != '{' && t_[j] != '}') ++j;
    if (j >= n_) {
      pos_ = n_;
    } else if (t_[j] == '{') {
      SkipBlockFrom(j);
    } else {
      pos_ = t_[j] == ',' ? j + 1 : j;
    }
  }

  void ReadRule() {
    while (true) {
      const DWORD start = pos_;
      DWORD i = start;
      for (; i < n_; ++i) {
        const char c = t_[i];
        if (c == ',' || c == '{') break;
        if (IsLetterOrDigit(c) || IsWhite(c) || c == '#' || c == '.') continue;
        if (c == ':' && BeforeAt(i + 1)) continue;
        DropSelector(i);
        return;
      }
      if (i - start > kMaxSelectorText) {
        SkipBlockFrom(i);
        return;
      }
      std::vector<CssSelectorStep> chain;
      try {
        chain = ParseSelector(t_ + start, i - start);
      } catch (const std::bad_alloc&) {
        chain.clear();
      }
      if (chain.empty()) {
        if (i < n_ && t_[i] == ',') {
          pos_ = i + 1;
          continue;  // the next selector of the group
        }
        pos_ = i;
        return;
      }
      // The first selector with a chain takes the block; the rest of the
      // group is not read.
      const DWORD open = Find('{', i);
      const DWORD close = open < n_ ? Find('}', open + 1) : n_;
      if (close >= n_) {
        pos_ = n_;
        return;
      }
      try {
        Store(std::move(chain), t_ + open + 1, close - open - 1);
      } catch (const std::bad_alloc&) {
        // The rule is left out; reading goes on.
      }
      pos_ = close + 1;
      return;
    }
  }

  // A run of letters and digits from k, cut to the longest name kept.
  static std::string Run(const char* s, DWORD len, DWORD* k) {
    const DWORD from = *k;
    while (*k < len && IsLetterOrDigit(s[*k])) ++*k;
    return std::string(s + from, std::min<DWORD>(*k - from, kMaxSelectorName));
  }

  // The chain of a selector text, subject first; empty when no compound
  // names an element, an id or a class.
  static std::vector<CssSelectorStep> ParseSelector(const char* s, DWORD len) {
    std::vector<CssSelectorStep> leftToRight;
    DWORD k = 0;
    while (k < len) {
      while (k < len && IsWhite(s[k])) ++k;
      if (k >= len) break;
      std::string element, id, cls, pseudo;
      bool marked = false;  // the compound has its "#" or "."
      while (k < len && !IsWhite(s[k])) {
        const char c = s[k];
        if (IsLetterOrDigit(c)) {
          element = Run(s, len, &k);
        } else if (c == '#' || c == '.') {
          if (marked) break;  // begins the next compound
          marked = true;
          ++k;
          (c == '#' ? id : cls) = Run(s, len, &k);
        } else if (c == ':') {
          ++k;
          pseudo = Run(s, len, &k);
        } else {
          ++k;
        }
      }
      if (element.empty() && id.empty() && cls.empty()) continue;
      CssSelectorStep step;
      step.Element = element;
      step.Combinator = kCssCombinatorParent;
      if (!id.empty()) {
        AddSelectorCondition(&step, "id", id.c_str(), kCssConditionEquals);
      } else if (!cls.empty()) {
        AddSelectorCondition(&step, "class", cls.c_str(), kCssConditionClass);
      }
      if (strcasecmp(pseudo.c_str(), "before") == 0) {
        AddSelectorCondition(&step, "before", nullptr, kCssConditionBefore);
      }
      leftToRight.push_back(std::move(step));
    }
    return {std::make_move_iterator(leftToRight.rbegin()), std::make_move_iterator(leftToRight.rend())};
  }

  // A block for a chain: appended to the rule of an equal chain, else a new
  // rule. Only a text of 1 to kMaxDeclarationText bytes is kept.
  void Store(std::vector<CssSelectorStep> chain, const char* block, DWORD length) {
    const bool keep = length >= 1 && length <= kMaxDeclarationText;
    if (CssRule* found = FindStyleRule(store_, chain, 0)) {
      if (!keep) return;
      // The blocks are joined with a ";" where the first does not end in
      // one: the declaration reader would take the second block's first
      // declaration into the value of the first block's last.
      std::string& text = found->Declarations;
      const std::size_t end = text.find_last_not_of(" \t\r\n");
      if (end != std::string::npos && text[end] != ';') text.insert(end + 1, ";");
      if (!text.empty()) text += ' ';
      text.append(block, length);
      return;
    }
    CssRule rule;
    rule.Steps = std::move(chain);
    if (keep) rule.Declarations.assign(block, length);
    InsertStyleRule(store_, std::move(rule));
  }

  CssRuleStore* store_;
  const char* t_;
  DWORD n_;
  DWORD pos_ = 0;
};

}  // namespace

int AddSelectorCondition(CssSelectorStep* step, const char* name, const char* value, WORD kind) {
  if (step == nullptr || name == nullptr || name[0] == '\0') return 0;
  const bool hasValue = value != nullptr && value[0] != '\0';
  CssNameValue c{name, {}, kind};
  switch (kind) {
    case kCssConditionPresent:
      break;
    case kCssConditionEquals:
      if (value != nullptr) c.Value = value;
      break;
    case kCssConditionClass:
    case kCssConditionDashPrefix:
      if (!hasValue) return 0;
      c.Value = value;
      break;
    case kCssConditionBefore:
    case kCssConditionAfter:
      step->PseudoElements.insert(step->PseudoElements.begin(), std::move(c));
      return 1;
    default:
      return 0;
  }
  step->Conditions.insert(step->Conditions.begin(), std::move(c));
  return 1;
}

int SelectorChainsEqual(const std::vector<CssSelectorStep>& a, const std::vector<CssSelectorStep>& b, int flag) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const CssSelectorStep& x = a[i];
    const CssSelectorStep& y = b[i];
    if (x.Combinator != y.Combinator || strcasecmp(x.Element.c_str(), y.Element.c_str()) != 0) return 0;
    if (!ConditionsMatch(x.Conditions, y.Conditions)) return 0;
    if (flag == 0 && !ConditionsMatch(x.PseudoElements, y.PseudoElements)) return 0;
  }
  return 1;
}

CssRule* FindStyleRule(CssRuleStore* store, const std::vector<CssSelectorStep>& chain, int flag) {
  if (store == nullptr || chain.empty()) return nullptr;
  if (flag == 0) {
    // Equal chains with pseudo-elements are merged, so there is one at most.
    const auto [from, to] = store->Chains.equal_range(ChainText(chain));
    for (auto it = from; it != to; ++it) {
      if (SelectorChainsEqual(it->second->Steps, chain, flag)) return it->second;
    }
    return nullptr;
  }
  const ListKind kind = KindOf(chain);
  const std::string key = KeyOf(chain, kind);
  List list = ListOf(store, kind);
  if (key.empty()) {
    // A subject without a name: not indexed, looked for one by one.
    for (CssRule& r : list.rules) {
      if (!r.FromNamedStyle && SelectorChainsEqual(r.Steps, chain, flag)) return &r;
    }
    return nullptr;
  }
  auto head = list.keys.find(key);
  if (head == list.keys.end()) return nullptr;
  for (auto it = head->second; it != list.rules.end(); ++it) {
    const std::string k = KeyOf(it->Steps, kind);
    if (k.empty()) continue;  // a nameless rule put after the first one
    if (k != key) break;
    if (SelectorChainsEqual(it->Steps, chain, flag)) return &*it;
  }
  return nullptr;
}

void InsertStyleRule(CssRuleStore* store, CssRule rule) {
  if (store == nullptr || rule.Steps.empty()) return;
  rule.FromNamedStyle = false;
  const ListKind kind = KindOf(rule.Steps);
  const std::string key = KeyOf(rule.Steps, kind);
  List list = ListOf(store, kind);
  const auto first = FirstSheetRule(list.rules);
  if (key.empty()) {
    // A subject without an element name goes directly after the first rule.
    if (kind == ListKind::Element) ++store->UnnamedElementRules;
    std::string text = ChainText(rule.Steps);
    const auto it = list.rules.insert(first == list.rules.end() ? first : std::next(first), std::move(rule));
    store->Chains.emplace(std::move(text), &*it);
    return;
  }
  auto place = list.rules.end();
  bool head = true;  // the new rule becomes the first of its key
  if (!list.keys.empty()) {
    const auto lowest = list.keys.begin();
    if (key < lowest->first) {
      place = lowest->second;
    } else if (key == lowest->first) {
      // Equal to the first rule's key: directly after that rule.
      place = std::next(lowest->second);
      head = false;
    } else {
      // Before the first rule whose key is not lower.
      const auto next = list.keys.lower_bound(key);
      if (next != list.keys.end()) place = next->second;
    }
  }
  std::string text = ChainText(rule.Steps);
  const auto it = list.rules.insert(place, std::move(rule));
  store->Chains.emplace(std::move(text), &*it);
  if (head) list.keys[key] = it;
}

void DropStyleSheetRules(CssRuleStore* store) {
  if (store == nullptr) return;
  auto sheet = [](const CssRule& r) { return !r.FromNamedStyle; };
  std::erase_if(store->ById, sheet);
  std::erase_if(store->ByClass, sheet);
  std::erase_if(store->ByElement, sheet);
  store->IdKeys.clear();
  store->ClassKeys.clear();
  store->ElementKeys.clear();
  store->UnnamedElementRules = 0;
  store->Chains.clear();
}

STATUS ParseStyleSheet(HtmlImportContext* import, ConversionContext* context, const char* text, DWORD length) {
  if (import == nullptr && context == nullptr) {
    AddInLogMessageText("%s: style sheet not read: no conversion context", nnstatus::kMissingArgument,
                        Label(context));
    return nnstatus::kMissingArgument;
  }
  // The import's own store when an import is given, else the rendering's.
  CssRuleStore*& store = import != nullptr ? import->styleRules : context->Options.CssRules;
  if (store == nullptr) store = new (std::nothrow) CssRuleStore;
  if (store == nullptr) {
    AddInLogMessageText("%s: style sheet not read: no memory for its rules", nnstatus::kNoMemory, Label(context));
    return nnstatus::kNoMemory;
  }
  if (text == nullptr && length != 0) {
    AddInLogMessageText("%s: style sheet not read: no text for its %lu bytes", nnstatus::kMissingArgument,
                        Label(context), static_cast<unsigned long>(length));
    return nnstatus::kMissingArgument;
  }
  SheetReader(store, text, length).Run();
  return NOERROR;
}
