// Style sheets read into a conversion context's rule store: what the small
// grammar keeps and drops, the order of the three lists, chain equality,
// bad input, and the rules of named paragraph styles sharing the store.
#include "engine/writer/paragraph_records.h"

#include "htmlimport/style_sheet.h"
#include "session/css_rule_store.h"
#include "writer/css_class_refs.h"

#include <iterator>
#include <string>
#include <vector>

namespace {

// A chain as written: compounds from the left, the subject last.
std::string ChainText(const std::vector<CssSelectorStep>& chain) {
  std::string out;
  for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
    if (!out.empty()) out += ' ';
    out += step->Element;
    for (const CssNameValue& c : step->Conditions) {
      out += (c.Kind == kCssConditionEquals && c.Name == "id" ? "#" : c.Kind == kCssConditionClass ? "." : "?") +
             c.Value;
    }
    for (const CssNameValue& p : step->PseudoElements) out += ":" + p.Name;
  }
  return out;
}

std::string ListText(const CssRuleStore::Rules& rules) {
  std::string out;
  for (const CssRule& r : rules) {
    if (!out.empty()) out += ' ';
    out += (r.FromNamedStyle ? "=" : "") + ChainText(r.Steps) + "{" + r.Declarations + "}";
  }
  return out;
}

// The store as "ids | classes | elements"; "none" without a store.
std::string StoreText(const CssRuleStore* store) {
  if (store == nullptr) return "none";
  return ListText(store->ById) + " | " + ListText(store->ByClass) + " | " + ListText(store->ByElement);
}

class StyleSheetTest : public nntest::WriterTest {
 protected:
  std::string Parse(const std::string& sheet) {
    EXPECT_EQ(ParseStyleSheet(nullptr, Context(), sheet.data(), static_cast<DWORD>(sheet.size())), NOERROR);
    return StoreText(Context()->Options.CssRules);
  }
  void Clear() {
    delete Context()->Options.CssRules;
    Context()->Options.CssRules = nullptr;
  }
};

TEST_F(StyleSheetTest, SheetsBecomeRules) {
  const std::string longBlock = "p{" + std::string(4097, 'a') + "}";
  const std::string fullBlock = "p{" + std::string(4096, 'a') + "}";
  const std::string longSelector = std::string(4096, 'a') + "{x} p{y}";
  struct Case {
    const char* what;
    std::string sheet;
    std::string store;
  } cases[] = {
      {"empty text", "", " |  | "},
      {"one rule", "p{color:red}", " |  | p{color:red}"},
      {"equal selector appends after \";\" and one blank", "p{color:red}\np { font-size: 10pt }",
       " |  | p{color:red;  font-size: 10pt }"},
      {"id, class, the id again", "#main{a} .note{b} #main{c}", "#main{a; c} | .note{b} | "},
      {"descendant: the subject first", "#nav a{x}", " |  | #nav a{x}"},
      {"one id or class per compound", "p#a.b{x}", " | p#a .b{x} | "},
      {"unknown selectors dropped with their blocks",
       "a:link{1} a:hover{2} a:after{3} input[type=text]{4} ul > li{5} *{6} p:before{7} P:BEFORE{8}",
       " |  | p:before{7; 8}"},
      {"only the first selector of a group", "h1, h2 {x}", " |  | h1{x}"},
      {"a dropped selector leaves the rest of its group", "a:hover, p {x}", " |  | p{x}"},
      {"a group's selectors without a name", ":before, em {x}", " |  | em{x}"},
      {"at-rule without a block", "@import url(a.css);\np{x}", " |  | p{x}"},
      {"at-rule block ends at its first closing brace", "@media print { p{x} div{y} }", " |  | div{y}"},
      {"comments", "/* a{1} */ p{x} /* b */ div{y} /* open", " |  | div{y} p{x}"},
      {"markup comment around the sheet", "<!--\np{x}\ndiv{y}\n-->", " |  | div{y} p{x}"},
      {"other markup declarations", "<!x p{1} -> em{2}", " |  | em{2}"},
      {"block without a selector", "{a} p{b} {c>d} em{e}", " |  | em{e} p{b}"},
      {"hyphen, underscore, double colon", ".my-class{x} #top_bar{x} p.x::before{x}", " |  | "},
      {"block of 4096 bytes kept", fullBlock, " |  | " + fullBlock},
      {"longer block: a rule without text", longBlock, " |  | p{}"},
      {"empty block", "p{}", " |  | p{}"},
      {"selector too long drops its group", longSelector, " |  | p{y}"},
      {"names cut to 127", "#" + std::string(130, 'i') + "{x}", "#" + std::string(127, 'i') + "{x} |  | "},
      {"no closing brace", "p{x", " |  | "},
      {"no block", "p", " |  | "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    EXPECT_EQ(Parse(c.sheet), c.store);
  }
  EXPECT_EQ(LogCount("style sheet"), 0);
}

TEST_F(StyleSheetTest, ListsKeepTheirOrder) {
  struct Case {
    const char* sheet;
    const char* store;
  } cases[] = {
      // Element names regardless of case; a second "a" in another case appends.
      {"em{1} B{2} div{3} a{4} A{5}", " |  | a{4; 5} B{2} div{3} em{1}"},
      // Ids and classes with case: "B" before "a".
      {"#a{1} #B{2} .z{3} .Y{4}", "#B{2} #a{1} | .Y{4} .z{3} | "},
      // A key equal to the first rule's goes directly after it.
      {"p{1} div p{2} span p{3}", " |  | p{1} span p{3} div p{2}"},
      // A later key goes before the first rule whose key is not lower.
      {"a{0} p{1} div p{2} span p{3}", " |  | a{0} span p{3} div p{2} p{1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    Clear();
    EXPECT_EQ(Parse(c.sheet), c.store);
  }
  // Sheets accumulate in one store.
  Clear();
  Parse("b{1}");
  EXPECT_EQ(Parse("a{2} b{3}"), " |  | a{2} b{1; 3}");
}

TEST_F(StyleSheetTest, ChainsCompareStepByStep) {
  Parse("#nav a{x} div.c p:before{y}");
  const CssRuleStore* store = Context()->Options.CssRules;
  ASSERT_EQ(store->ByElement.size(), 2u);
  const CssRule& nav = store->ByElement.front();
  ASSERT_EQ(nav.Steps.size(), 2u);
  EXPECT_EQ(nav.Steps[0].Element, "a");
  EXPECT_TRUE(nav.Steps[0].Conditions.empty());
  EXPECT_EQ(nav.Steps[0].Combinator, kCssCombinatorParent);
  ASSERT_EQ(nav.Steps[1].Conditions.size(), 1u);
  EXPECT_EQ(nav.Steps[1].Conditions[0].Kind, kCssConditionEquals);
  EXPECT_EQ(nav.Steps[1].Conditions[0].Name, "id");

  auto step = [](const char* element, std::vector<CssNameValue> conditions, std::vector<CssNameValue> pseudo = {}) {
    CssSelectorStep s;
    s.Element = element;
    s.Conditions = std::move(conditions);
    s.PseudoElements = std::move(pseudo);
    return s;
  };
  const CssNameValue cls{"class", "c", kCssConditionClass};
  const CssNameValue lang{"lang", "en", kCssConditionEquals};
  const CssNameValue before{"before", "", kCssConditionBefore};
  const std::vector<CssSelectorStep> base = {step("P", {}, {before}), step("DIV", {cls})};
  struct Case {
    const char* what;
    std::vector<CssSelectorStep> other;
    int flag;
    int equal;
  } cases[] = {
      {"names regardless of case", {step("p", {}, {before}), step("div", {cls})}, 0, 1},
      {"pseudo-elements count with flag 0", {step("p", {}), step("div", {cls})}, 0, 0},
      {"not with flag 1", {step("p", {}), step("div", {cls})}, 1, 1},
      {"one step fewer", {step("p", {}, {before})}, 0, 0},
      {"a condition more", {step("p", {}, {before}), step("div", {cls, lang})}, 0, 0},
      {"class value with case", {step("p", {}, {before}), step("div", {{"class", "C", kCssConditionClass}})}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SelectorChainsEqual(base, c.other, c.flag), c.equal);
  }
  std::vector<CssSelectorStep> two = {step("p", {}, {before}), step("div", {lang, cls})};
  std::vector<CssSelectorStep> swapped = {step("p", {}, {before}), step("div", {cls, lang})};
  EXPECT_EQ(SelectorChainsEqual(two, swapped, 0), 1);
  EXPECT_EQ(FindStyleRule(Context()->Options.CssRules, base, 0), &store->ByElement.back());
  EXPECT_EQ(FindStyleRule(Context()->Options.CssRules, {step("p", {})}, 0), nullptr);

  // Conditions a step takes and refuses.
  struct Add {
    const char* name;
    const char* value;
    WORD kind;
    int added;
  } adds[] = {
      {"title", nullptr, kCssConditionPresent, 1}, {"id", "", kCssConditionEquals, 1},
      {"class", "", kCssConditionClass, 0},         {"lang", nullptr, kCssConditionDashPrefix, 0},
      {"lang", "en", kCssConditionDashPrefix, 1},   {"after", nullptr, kCssConditionAfter, 1},
      {"", "x", kCssConditionEquals, 0},            {"x", "y", 7, 0},
  };
  CssSelectorStep s;
  for (const Add& a : adds) EXPECT_EQ(AddSelectorCondition(&s, a.name, a.value, a.kind), a.added) << a.name;
  ASSERT_EQ(s.Conditions.size(), 3u);
  EXPECT_EQ(s.Conditions.front().Name, "lang");  // the newest first
  ASSERT_EQ(s.PseudoElements.size(), 1u);
  EXPECT_EQ(s.PseudoElements[0].Kind, kCssConditionAfter);
}

TEST_F(StyleSheetTest, BadInputIsLoggedOrSkipped) {
  // Binary bytes, zeros and unmatched braces: whatever the grammar can read.
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 151 + 7) % 256);
  binary += std::string("\0} p{x}\0", 8);
  std::string stored = Parse(binary);
  EXPECT_NE(stored.find("p{x}"), std::string::npos) << stored;

  // A sheet of a megabyte: its length is not cut to 16 bits (a hundred
  // thousand distinct rules: finding and inserting them must not scan the
  // lists).
  Clear();
  std::string big;
  int rules = 0;
  while (big.size() < (1u << 20)) big += "e" + std::to_string(rules++) + " {color:red}\n";
  big += "e0 {x}";
  Parse(big);
  const CssRuleStore* store = Context()->Options.CssRules;
  EXPECT_EQ(store->ByElement.size(), static_cast<std::size_t>(rules));
  EXPECT_EQ(store->ByElement.front().Declarations, "color:red; x");

  struct Case {
    const char* what;
    bool context;
    const char* text;
    DWORD length;
    STATUS status;
    const char* log;
  } cases[] = {
      {"no context", false, "p{x}", 4, nnstatus::kMissingArgument, "no conversion context"},
      {"no text", true, nullptr, 4, nnstatus::kMissingArgument, "no text for its 4 bytes"},
      {"no text, no length", true, nullptr, 0, NOERROR, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    EXPECT_EQ(ParseStyleSheet(nullptr, c.context ? Context() : nullptr, c.text, c.length), c.status);
    if (c.log != nullptr) {
      EXPECT_EQ(LogCount(c.log), 1);
    }
    // The conversion context's store is made whenever a context is given.
    EXPECT_EQ(Context()->Options.CssRules != nullptr, c.context);
  }
}

TEST_F(StyleSheetTest, NamedStyleRulesShareTheStore) {
  AddRecord(nntest::StyleName(1, "p.Intro"));
  AddRecord(nntest::StyleName(2, ".warn"));
  AddRecord(nntest::StyleName(3, "h1"));
  auto collect = [&] {
    Context()->Writer.CurrentRecord = Records()->FirstNode;
    EXPECT_EQ(CollectCssClasses(Context()), NOERROR);
    return StoreText(Context()->Options.CssRules);
  };
  Parse("p{a} .warn{b} em{c}");
  const std::string both = " | .warn{b} | =h1{} =p.Intro{} =.warn{} em{c} p{a}";
  EXPECT_EQ(collect(), both);
  // Each source replaces only its own rules: collecting again, or reading
  // the sheet again after dropping the sheet's rules, gives the same store.
  EXPECT_EQ(collect(), both);
  DropStyleSheetRules(Context()->Options.CssRules);
  EXPECT_EQ(StoreText(Context()->Options.CssRules), " |  | =h1{} =p.Intro{} =.warn{}");
  EXPECT_EQ(Parse("p{a} .warn{b} em{c}"), both);
  // A sheet rule never takes a named style's place, nor the other way.
  EXPECT_EQ(FindRestoredRule(Context(), 1), &*std::next(Context()->Options.CssRules->ByElement.begin()));
  EXPECT_EQ(Parse("h1{d}"), " | .warn{b} | =h1{} =p.Intro{} =.warn{} em{c} h1{d} p{a}");
}

}  // namespace
