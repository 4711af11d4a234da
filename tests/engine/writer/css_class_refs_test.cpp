// Rules restored from named paragraph styles: names split into element and
// class, the list sorted by element name, font words and their colours.
#include "engine/writer/paragraph_records.h"

#include "session/css_rule_store.h"
#include "writer/css_class_refs.h"

namespace {

using nntest::StyleName;

class CssClassRefsTest : public nntest::WriterTest {
 protected:
  // The rules of the store's element list as "element.class#style/colour".
  std::string Collect() {
    Context()->Writer.CurrentRecord = Records()->FirstNode;
    EXPECT_EQ(CollectCssClasses(Context()), NOERROR);
    std::string out;
    for (const CssRule& r : Context()->Options.CssRules->ByElement) {
      char tail[48];
      std::snprintf(tail, sizeof tail, "#%u/%06X ", r.StyleNumber, static_cast<unsigned>(r.Color));
      out += std::string(RestoredRuleElement(&r)) + "." + RestoredRuleClass(&r) + tail;
    }
    return out;
  }
};

TEST_F(CssClassRefsTest, NamesBecomeRulesSortedByElement) {
  // h1's font word: colour index 5 (magenta) in its third byte.
  const char* names[] = {"p.Intro", ".warn", "h1", "[skip]", "div.box", "a.", ".", "H2.Big"};
  WORD number = 1;
  for (const char* name : names) {
    AddRecord(StyleName(number, name, std::string(name) == "h1" ? 0x0A050000 : 0));
    AddRecord(nntest::Paragraph());
    ++number;
  }
  EXPECT_EQ(Collect(), "a.#6/000000 div.box#5/000000 h1.#3/FF00FF H2.Big#8/000000 p.Intro#1/000000 .warn#2/000000 ");
  const CssRule* h1 = FindRestoredRule(Context(), 3);
  ASSERT_NE(h1, nullptr);
  EXPECT_EQ(h1->FontId, 0x0A050000u);
  EXPECT_EQ(FindRestoredRule(Context(), 4), nullptr);  // [skip]
  const CssRule* warn = FindRestoredRule(Context(), 2);
  ASSERT_NE(warn, nullptr);
  ASSERT_EQ(warn->Steps.size(), 1u);
  ASSERT_EQ(warn->Steps[0].Conditions.size(), 1u);
  EXPECT_EQ(warn->Steps[0].Conditions[0].Name, "class");
  EXPECT_EQ(warn->Steps[0].Conditions[0].Kind, kCssConditionClass);

  // A second collection replaces the rules of the first.
  EXPECT_EQ(Collect(), "a.#6/000000 div.box#5/000000 h1.#3/FF00FF H2.Big#8/000000 p.Intro#1/000000 .warn#2/000000 ");
}

TEST_F(CssClassRefsTest, BadRecordsGiveNoRule) {
  struct Case {
    const char* what;
    std::vector<BYTE> record;
    const char* log;  // expected in the log, or null
    const char* rules;
  };
  std::vector<BYTE> unterminated = StyleName(1, std::string(38, 'x'));
  std::vector<BYTE> shortRecord = nntest::HostRecord(0xA6, 10);
  std::vector<BYTE> fontCut = StyleName(1, "em", 0x0A020000);
  fontCut.resize(50);
  fontCut[1] = 50;
  const Case cases[] = {
      {"name without its end", unterminated, "not terminated", "li.ok#2/000000 "},
      {"record ending before the name", shortRecord, "ends before its name", "li.ok#2/000000 "},
      {"element name that is no tag", StyleName(1, "p onclick=x.c"), "does not name an element", "li.ok#2/000000 "},
      {"empty name", StyleName(1, ""), nullptr, "li.ok#2/000000 "},
      {"font flag without the font word", fontCut, nullptr, "em.#1/000000 li.ok#2/000000 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRecords();
    AddRecord(c.record);
    AddRecord(StyleName(2, "li.ok"));
    EXPECT_EQ(Collect(), c.rules);
    if (c.log != nullptr) {
      EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    }
  }
}

}  // namespace
