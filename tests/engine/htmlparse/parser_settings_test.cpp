// Report counters, the end-of-document advice, the settings adjustment and
// the option table's name hash.
#include "htmlparse/parser_settings.h"

#include "htmlparse/html_tree.h"
#include "htmlparse/parser_reports.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>

// Checks the numbers the parser keeps beside the tree: report counters and access flags on a
// lexer, and the option settings and name table of a thread. The report tests use a new lexer for
// each case, so counts start from zero. The settings tests change state that outlives them, so one
// saves and restores the numeric options and the other does its work on a thread of its own.
TEST(ParserReports, Counters) {
  struct Case {
    const char* label;
    std::function<void(HtmlLexer*)> report;
    std::uint32_t warnings;
    std::uint32_t errors;
  };
  // In the markup error case the error count stops at 7 while warnings go on to 10; the other
  // cases raise warnings and leave errors at 0.
  const Case cases[] = {
      {"10 stray quotes", [](HtmlLexer* l) { NoteAttributeProblem(l, nullptr, "x", 10); }, 10, 0},
      {"10 markup errors", [](HtmlLexer* l) { NoteMarkupError(l, nullptr, nullptr, 8); }, 10, 7},
      {"10 markup warnings", [](HtmlLexer* l) { NoteMarkupWarning(l, nullptr, nullptr, 1); }, 10, 0},
      {"10 entity problems", [](HtmlLexer* l) { NoteEntityProblem(l, 2, "&x", 0); }, 10, 0},
      {"10 encoding problems", [](HtmlLexer* l) { NoteEncodingProblem(l, 1, 0x80); }, 10, 0},
  };
  for (const Case& c : cases) {
    HtmlLexer* lexer = CreateLexer(nullptr);
    for (int i = 0; i < 10; ++i) c.report(lexer);
    EXPECT_EQ(lexer->warningCount, c.warnings) << c.label;
    EXPECT_EQ(lexer->errorCount, c.errors) << c.label;
    DestroyLexer(lexer);
  }
  HtmlLexer* lexer = CreateLexer(nullptr);
  // Eight calls are one more than the error limit of 7, so the last one raises just the warning
  // count. The report code decides whether errors count: code 5 does here, code 10 in the table
  // above does not.
  for (int i = 0; i < 8; ++i) NoteAttributeProblem(lexer, nullptr, "x", 5);
  EXPECT_EQ(lexer->errorCount, 7u);
  EXPECT_EQ(lexer->warningCount, 8u);
  DestroyLexer(lexer);
}

TEST(ParserReports, MarkupAdviceKeepsOnlyAFramesetWithoutNoframes) {
  struct Case {
    std::uint32_t before;
    std::uint32_t after;
  };
  // When 0x20 is set, it is cleared together with 0x10; 0x10 alone stays. The lower bits are not
  // touched: 0x35 is 0x20, 0x10 and 0x5, and 0x5 is left.
  for (Case c : {Case{0x30, 0x0}, Case{0x10, 0x10}, Case{0x20, 0x0}, Case{0x35, 0x5}, Case{0x1, 0x1}}) {
    HtmlLexer* lexer = CreateLexer(nullptr);
    lexer->accessFlags = c.before;
    ReportMarkupAdvice(lexer);
    EXPECT_EQ(lexer->accessFlags, c.after) << c.before;
    DestroyLexer(lexer);
  }
}

TEST(ParserSettings, DefaultsAndAdjustment) {
  // These read the settings of the thread that runs the tests, so a test that ran earlier on it
  // must have put back what it changed.
  EXPECT_EQ(ParserOption(OptWrap), 68);
  EXPECT_EQ(ParserOption(OptTabSize), 4);
  EXPECT_EQ(ParserOption(OptCharEncoding), EncodingUtf8);
  EXPECT_EQ(ParserOption(OptQuoteAmpersand), 1);
  EXPECT_EQ(ParserOption(OptDoctypeMode), 1);
  EXPECT_EQ(ParserOptionText(OptAltText), nullptr);

  struct Case {
    const char* label;
    std::initializer_list<std::pair<ParserOptionId, std::int64_t>> set;
    std::initializer_list<std::pair<ParserOptionId, std::int64_t>> expect;
  };
  // set is applied first, then expect is checked after the adjustment. A wrap of 0 turns into the
  // largest signed 32-bit number, while 40 stays 40. XHTML output and XML input override options
  // the caller set, such as upper-case tags going from 1 to 0 and ampersand quoting from 0 to 1.
  const Case cases[] = {
      {"enclose-block-text", {{OptEncloseBlockText, 1}}, {{OptEncloseText, 1}}},
      {"smart-indent", {{OptSmartIndent, 1}}, {{OptIndent, 1}}},
      {"wrap 0", {{OptWrap, 0}}, {{OptWrap, 2147483647}}},
      {"wrap kept", {{OptWrap, 40}}, {{OptWrap, 40}}},
      {"asxhtml beats upper",
       {{OptOutputXhtml, 1}, {OptUppercaseTags, 1}, {OptUppercaseAttributes, 1}, {OptHideEndtags, 1}},
       {{OptOutputXml, 1}, {OptUppercaseTags, 0}, {OptUppercaseAttributes, 0}, {OptHideEndtags, 0}}},
      {"xml input", {{OptInputXml, 1}, {OptQuoteAmpersand, 0}},
       {{OptOutputXml, 1}, {OptAssumeXmlProcins, 1}, {OptQuoteAmpersand, 1}}},
  };
  // A copy, not a reference: the loop needs the untouched numbers to go back to.
  ParserThreadState saved = ParserState();
  for (const Case& c : cases) {
    // Without this reset a case would inherit the options of the one before it, such as the wrap
    // of 40 or the XML output switch.
    ParserState().number = saved.number;
    for (auto [id, value] : c.set) SetParserOption(id, value);
    DeriveParserSettings();
    for (auto [id, value] : c.expect) EXPECT_EQ(ParserOption(id), value) << c.label << " " << id;
  }
  ParserState().number = saved.number;
}

// Each thread has its own settings and hash; a new thread starts from the
// initial state whatever earlier tests in this process did.
static void OptionHashChecks() {
  LoadSettingsTable();
  // The count of entries and the count of distinct names must both equal the row count; together
  // they show that no row is lost and no name is entered twice.
  std::set<std::string> names;
  int entries = 0;
  for (int bucket = 0; bucket < kOptionBucketCount; ++bucket) {
    for (const ParserOptionEntry* e = ParserState().optionHash[bucket]; e != nullptr; e = e->next) {
      EXPECT_EQ(OptionHashBucket(e->name), bucket) << e->name;
      names.insert(e->name);
      ++entries;
    }
  }
  EXPECT_EQ(entries, kOptionRowCount);
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kOptionRowCount));
  // Case does not change the bucket; the hash folds to upper case.
  EXPECT_EQ(OptionHashBucket("Wrap"), OptionHashBucket("wrap"));
  // h = h * 31 + upper-case(c): "wrap" is ((87*31+82)*31+65)*31+80 = 2672714.
  EXPECT_EQ(OptionHashBucket("wrap"), 2672714 % 137);
  const ParserOptionEntry* wrap = FindParserOption("wrap");
  ASSERT_NE(wrap, nullptr);
  EXPECT_EQ(wrap->option, OptWrap);
  EXPECT_EQ(wrap->kind, OptionKind::Int);
  EXPECT_EQ(FindParserOption("char-encoding")->kind, OptionKind::Encoding);
  ReleaseConfigTable();
  EXPECT_EQ(FindParserOption("wrap"), nullptr);
  // Built once per thread: a later load does not build it again.
  LoadSettingsTable();
  EXPECT_EQ(FindParserOption("wrap"), nullptr);
}

// The checks end with the thread's option table released and not rebuilt, so on the main thread
// they would leave later tests without option lookup. An ASSERT that fails inside leaves just the
// function, and the join still takes place.
TEST(ParserSettings, OptionHashHasEveryRowInItsBucket) { std::thread(OptionHashChecks).join(); }
