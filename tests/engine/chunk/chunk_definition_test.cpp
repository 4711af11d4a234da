// Chunk definitions: parsing into clauses, printing back, the round trip
// between the two, and the bounds on texts and ranges.
#include "chunk/chunk_definition.h"

#include "engine/session/session_fixture.h"
#include "session/chunk_type_names.h"

#include "nnotes/status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Ranges = std::vector<std::pair<DWORD, DWORD>>;

// Runs chunk definition texts through the parser and the printer and compares the resulting clause
// lists field by field. Tables of cases go through Parse, which returns an owned list, and
// ExpectClause or Print then looks at each clause or at the whole printout. The round trip tests
// join both halves: parse, print, parse again, and compare what the two lists select. Bounds tests
// call the parser directly with a session, because they also count the log entries that a refusal
// leaves.
struct ClauseExpect {
  SWORD Position;
  WORD Element;
  SWORD Kind;
  const char* Text;  // null: no match text
  Ranges Indexes;    // empty: every occurrence
};

// SingleTarget is the parser's second result. In these cases it is 1 where each clause is a
// Contains clause with one index, so Table 1; Row 3; Column 2 gives 1, while 1-3, * or Inside give
// 0.
struct ParseCase {
  const char* Definition;
  std::vector<ClauseExpect> Clauses;
  DWORD SingleTarget;
};

// unique_ptr calls this only for a non-null list, so a refused parse frees nothing. Only the head
// of a list may be owned this way; clauses reached through Next are borrowed from it.
struct ListDeleter {
  void operator()(chunkdef_info* c) const { FreeChunkDefinition(c); }
};
using ClauseList = std::unique_ptr<chunkdef_info, ListDeleter>;

// The first two arguments stay null, so no session is needed. The clause in before is only lent:
// the caller keeps it in its own ClauseList and may pass it again.
ClauseList Parse(const char* text, const chunkdef_info* before = nullptr, DWORD* single = nullptr,
                 STATUS* status = nullptr) {
  return ClauseList(ParseChunkDefinition(nullptr, nullptr, before, text, single, status));
}

// EXPECT is used because gtest's ASSERT macros need a function that returns void. After a refused
// print the buffer holds an empty string, so the comparison in the caller fails as well.
std::string Print(const chunkdef_info* list) {
  char buffer[4096];
  EXPECT_EQ(PrintChunkDefinition(list, buffer, sizeof buffer), NOERROR);
  return buffer;
}

// A failed ASSERT leaves only this helper, not the test that called it, so callers that go on to
// use the clause must check it for null themselves.
void ExpectClause(const chunkdef_info* c, const ClauseExpect& e, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Position, e.Position);
  EXPECT_EQ(c->ElementType, e.Element);
  EXPECT_EQ(c->Kind, e.Kind);
  // No match text and an empty match text are different results: Text Starts 2 leaves Text null,
  // while Text '' 4 gives a quoted text of length zero.
  if (e.Text == nullptr) {
    EXPECT_EQ(c->Text, nullptr);
  } else {
    ASSERT_NE(c->Text, nullptr);
    EXPECT_STREQ(c->Text, e.Text);
    EXPECT_EQ(c->Quoted, 1);
  }
  // The counts must agree before the loop, which runs over the expected ranges only and would
  // otherwise miss extra ones or read entries the clause does not have.
  ASSERT_EQ(c->RangeCount, e.Indexes.size());
  for (std::size_t i = 0; i < e.Indexes.size(); ++i) {
    EXPECT_EQ(c->From[i], e.Indexes[i].first) << "range " << i;
    EXPECT_EQ(c->To[i], e.Indexes[i].second) << "range " << i;
  }
}

// With this position the index is dropped, so Everything 3 has no ranges. Contains Everything 2 is
// another clause: position kIn, element 0 and index 2.
constexpr SWORD kAll = kPositionEverything;
constexpr SWORD kIn = kPositionContains;

// A range is a first and a last index, with 0 as the last when none was written: Paragraph 1-3,5
// gives {1, 3} and {5, 0}. A missing index reads as 1, and a * anywhere in the list, as in Table
// 2,*, clears the ranges so that every occurrence matches.
TEST(ChunkDefinitionParse, ClausesFromTable) {
  // A minus as the first character of a range belongs to the number and wraps in the unsigned
  // DWORD: in 2,-4 the second range starts at 4294967292. With a blank before it, the same minus
  // also splits the range, so the last index becomes 4. A reversed range such as 5-3 is kept as
  // written and still counts as a single target.
  const std::vector<ParseCase> cases = {
      // Everything, in any case, and as the first of two clauses.
      {"Everything", {{kAll, 0, 0, nullptr, {}}}, 0},
      {"eVeRyThInG", {{kAll, 0, 0, nullptr, {}}}, 0},
      {"Everything; Table 1", {{kAll, 0, 0, nullptr, {}}, {kIn, 1, 0, nullptr, {{1, 0}}}}, 0},
      {"Everything 3", {{kAll, 0, 0, nullptr, {}}}, 0},
      // Scope words.
      {"Table 1", {{kIn, 1, 0, nullptr, {{1, 0}}}}, 1},
      {"Table ", {{kIn, 1, 0, nullptr, {{1, 0}}}}, 1},
      {"  Tables 2", {{kIn, 1, 0, nullptr, {{2, 0}}}}, 1},
      {"Contains Table 2", {{kIn, 1, 0, nullptr, {{2, 0}}}}, 1},
      {"Contains Everything 2", {{kIn, 0, 0, nullptr, {{2, 0}}}}, 1},
      {"Inside Hotspot 2", {{kPositionInside, 2, 0, nullptr, {{2, 0}}}}, 0},
      {"Inside Hotspot", {{kPositionInside, 2, 0, nullptr, {{1, 0}}}}, 0},
      {"Outside Section 1", {{kPositionOutside, 4, 0, nullptr, {{1, 0}}}}, 0},
      {"Before Graphic 3", {{kPositionBefore, 15, 0, nullptr, {{3, 0}}}}, 0},
      {"After Doclink 1", {{kPositionAfter, 8, 0, nullptr, {{1, 0}}}}, 0},
      {"Starts With Table 2", {{kPositionStart, 1, 0, nullptr, {{2, 0}}}}, 0},
      {"Start Table 2", {{kPositionStart, 1, 0, nullptr, {{2, 0}}}}, 0},
      {"Ends With Table 2", {{kPositionEnd, 1, 0, nullptr, {{2, 0}}}}, 0},
      {"End Table 2", {{kPositionEnd, 1, 0, nullptr, {{2, 0}}}}, 0},
      // Row and Column after a plain Table, Row or Column clause.
      {"Table 1; Column 2", {{kIn, 1, 0, nullptr, {{1, 0}}}, {kIn, 6, 0, nullptr, {{2, 0}}}}, 1},
      {"Table 1; Row 3; Column 2",
       {{kIn, 1, 0, nullptr, {{1, 0}}}, {kIn, 5, 0, nullptr, {{3, 0}}}, {kIn, 6, 0, nullptr, {{2, 0}}}},
       1},
      {"Table 1;; Row 3;", {{kIn, 1, 0, nullptr, {{1, 0}}}, {kIn, 5, 0, nullptr, {{3, 0}}}}, 1},
      // Match kinds: quoted text alone (three quote characters) and the kind words.
      {"Text \"Dear Sir\" 2", {{kIn, 9, kMatchQuoted, "Dear Sir", {{2, 0}}}}, 1},
      {"Text 'dear' 1", {{kIn, 9, kMatchQuoted, "dear", {{1, 0}}}}, 1},
      {"Text |a'b| *", {{kIn, 9, kMatchQuoted, "a'b", {}}}, 0},
      {"Text Starts 'Dear' 2", {{kIn, 9, kMatchStarts, "Dear", {{2, 0}}}}, 1},
      {"Text ends \"x\"", {{kIn, 9, kMatchEnds, "x", {{1, 0}}}}, 1},
      {"Text Substr 'mid' 1-2", {{kIn, 9, kMatchSubstring, "mid", {{1, 2}}}}, 0},
      {"Anchor ID 'top' 1", {{kIn, 14, kMatchId, "top", {{1, 0}}}}, 1},
      {"Field Name 'Subject' 1", {{kIn, 19, kMatchName, "Subject", {{1, 0}}}}, 1},
      {"Text Font 'Arial 10pt' *", {{kIn, 9, kMatchFont, "Arial 10pt", {}}}, 0},
      {"Text NotFont 'Bold' 1", {{kIn, 9, kMatchNotFont, "Bold", {{1, 0}}}}, 1},
      {"Text whatever 'abc' 1", {{kIn, 9, kMatchQuoted, "abc", {{1, 0}}}}, 1},
      {"Text 'unclosed 3", {{kIn, 9, kMatchQuoted, "unclosed 3", {{1, 0}}}}, 1},
      {"Text '' 4", {{kIn, 9, kMatchQuoted, "", {{4, 0}}}}, 1},
      // A kind word without a quoted text is no condition.
      {"Text Starts 2", {{kIn, 9, 0, nullptr, {{2, 0}}}}, 1},
      {"Text Starts", {{kIn, 9, 0, nullptr, {{1, 0}}}}, 1},
      {"Text Starts *", {{kIn, 9, 0, nullptr, {}}}, 0},
      // Index forms.
      {"Paragraph 1-3,5", {{kIn, 21, 0, nullptr, {{1, 3}, {5, 0}}}}, 0},
      {"Paragraph 5-3", {{kIn, 21, 0, nullptr, {{5, 3}}}}, 1},
      {"Paragraph 3-3", {{kIn, 21, 0, nullptr, {{3, 3}}}}, 1},
      {"Paragraph 1 - 4", {{kIn, 21, 0, nullptr, {{1, 4}}}}, 0},
      {"Paragraph 2,-4", {{kIn, 21, 0, nullptr, {{2, 0}, {0u - 4u, 0}}}}, 0},
      // A '-' anywhere after a range's first character starts its last index.
      {"Paragraph 2, -4", {{kIn, 21, 0, nullptr, {{2, 0}, {0u - 4u, 4}}}}, 0},
      {"Table 2,*", {{kIn, 1, 0, nullptr, {}}}, 0},
      {"Table *", {{kIn, 1, 0, nullptr, {}}}, 0},
      {"Table 1 ", {{kIn, 1, 0, nullptr, {{1, 0}}}}, 1},
      {"Graphic 1", {{kIn, 15, 0, nullptr, {{1, 0}}}}, 1},
      {"GraphicHotspot 1", {{kIn, 33, 0, nullptr, {{1, 0}}}}, 1},
      {"ImageHotspot 1", {{kIn, 33, 0, nullptr, {{1, 0}}}}, 1},
      {"HorizontalRule 2", {{kIn, 27, 0, nullptr, {{2, 0}}}}, 1},
      {"HR 2", {{kIn, 27, 0, nullptr, {{2, 0}}}}, 1},
      {"Ignored 1", {{kIn, 34, 0, nullptr, {{1, 0}}}}, 1},
      {"LayoutRegion 1", {{kIn, 30, 0, nullptr, {{1, 0}}}}, 1},
  };
  for (const ParseCase& test : cases) {
    // Both start with values that no row expects, so a parser that left either one unwritten would
    // fail the checks below.
    DWORD single = 7;
    STATUS status = 1;
    ClauseList list = Parse(test.Definition, nullptr, &single, &status);
    SCOPED_TRACE(test.Definition);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(status, NOERROR);
    EXPECT_EQ(single, test.SingleTarget);
    const chunkdef_info* c = list.get();
    for (const ClauseExpect& e : test.Clauses) {
      ExpectClause(c, e, test.Definition);
      // ExpectClause has already reported a missing clause, but control comes back here, and
      // c->Next would read through null.
      if (c == nullptr) break;
      c = c->Next;
    }
    EXPECT_EQ(c, nullptr) << "more clauses than expected";
  }
}

// Every element type by its printed name (after a Table clause, so that Row
// and Column are allowed), and by its keyword where the two differ.
TEST(ChunkDefinitionParse, EveryElementType) {
  // This list must outlive the loop, since its pointer is handed to the parser as the preceding
  // clause on each pass.
  ClauseList table = Parse("Table 1");
  for (WORD type = 0; type < kChunkTypeCount; ++type) {
    // The leading Contains matters for type 0: Everything 2 alone would parse as the whole item,
    // with position kPositionEverything instead of kPositionContains.
    std::string text = std::string("Contains ") + ChunkTypeNames[type] + " 2";
    ClauseList list = Parse(text.c_str(), table.get());
    ASSERT_NE(list, nullptr) << text;
    EXPECT_EQ(list->ElementType, type) << text;
    EXPECT_EQ(list->Position, kPositionContains) << text;
  }
  const std::pair<const char*, WORD> keywords[] = {
      {"IGNORE 1", 34}, {"LAYOUT 1", 30}, {"HORIZONTALRULE 1", 27}, {"imagehotspot 1", 33},
      {"TextParagraph 1", 40}, {"NonBlankText 1", 35}, {"XHTML 1", 26}, {"BulletList 1", 41}};
  for (const auto& [text, type] : keywords) {
    ClauseList list = Parse(text);
    ASSERT_NE(list, nullptr) << text;
    EXPECT_EQ(list->ElementType, type) << text;
  }
}

// Row 2 is tried with three predecessors: refused with none and after Inside Table 1, accepted
// after Table 1. One bad clause refuses the whole text, so Table 1; Nothing 2 gives no list at
// all.
TEST(ChunkDefinitionParse, ErrorsGiveNullAndStatus) {
  ClauseList table = Parse("Table 1");
  ClauseList inside = Parse("Inside Table 1");
  const struct {
    const char* Definition;
    const chunkdef_info* Before;
  } cases[] = {
      {"Table", nullptr},                   // one word other than Everything
      {"Nothing 1", nullptr},               // no element keyword
      {"Inside ", nullptr},                 // scope word without element
      {"Column 2", nullptr},                // Column first
      {"Row 2", nullptr},                   // Row first
      {"Inside Table 1; Row 2", nullptr},   // not after a Contains clause
      {"Table 1; Row 1; Row 2", nullptr},   // Row after Row
      {"Paragraph 1; Column 1", nullptr},   // Column after a paragraph
      {"Table 1; Nothing 2", nullptr},      // the good clause is freed too
      {"Row 2", inside.get()},              // preceding clause not Contains
  };
  for (const auto& test : cases) {
    // Status starts at zero, so finding kMissingArgument afterwards proves that the parser wrote
    // it.
    STATUS status = 0;
    DWORD single = 0;
    EXPECT_EQ(Parse(test.Definition, test.Before, &single, &status), nullptr) << test.Definition;
    EXPECT_EQ(status, nnstatus::kMissingArgument) << test.Definition;
  }
  // A Row clause first is allowed after a given Table clause.
  EXPECT_NE(Parse("Row 2", table.get()), nullptr);
  // No clause at all.
  for (const char* empty : {"", ";", " ;; ;"}) {
    // A text of blanks and separators returns null just as a refused one does, so the null pointer
    // alone does not tell the two apart.
    EXPECT_EQ(Parse(empty), nullptr) << '"' << empty << '"';
  }
  EXPECT_EQ(Parse(nullptr), nullptr);
}

// LogCount needs a session that has received the messages, so these tests hand Session() to the
// parser where the Parse helper passes null.
class ChunkDefinitionBounds : public nntest::SessionTest {};

TEST_F(ChunkDefinitionBounds, LongTextsAndManyRangesAreRefused) {
  // 4095 characters parse; 4096 do not fit the scratch area with its zero.
  std::string fits = "Table 1" + std::string(4095 - 7, ' ');
  STATUS status = 1;
  ClauseList ok(ParseChunkDefinition(Session(), nullptr, nullptr, fits.c_str(), nullptr, &status));
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(status, NOERROR);
  // One more trailing blank makes 4096 characters. The clause is unchanged, so only the length can
  // cause the refusal.
  std::string tooLong = fits + " ";
  ClauseList refused(ParseChunkDefinition(Session(), nullptr, nullptr, tooLong.c_str(), nullptr, &status));
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(status, nnstatus::kEngineBadArgument);
  // Exactly one entry: the text of 4095 characters must not have logged anything.
  EXPECT_EQ(LogCount("Chunk definition refused"), 1);

  // Builds Paragraph 1,2,3 and so on up to 100, one range for each number, so the hundredth range
  // lies at index 99.
  std::string hundred = "Paragraph 1";
  for (int i = 2; i <= 100; ++i) hundred += "," + std::to_string(i);
  ClauseList list(ParseChunkDefinition(Session(), nullptr, nullptr, hundred.c_str(), nullptr, &status));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->RangeCount, 100u);
  EXPECT_EQ(list->From[99], 100u);
  // The text is only 305 characters long, far below the length bound, so it is the 101st range
  // that is refused.
  std::string more = hundred + ",101";
  EXPECT_EQ(ParseChunkDefinition(Session(), nullptr, nullptr, more.c_str(), nullptr, &status), nullptr);
  EXPECT_EQ(status, nnstatus::kEngineBadArgument);
  EXPECT_EQ(LogCount("more than 100 index ranges"), 1);
}

// Each row is parsed and then printed, so the second text shows the normal form: Contains is left
// out, keywords get their standard case and spelling, the quotes become double quotes, and a
// missing index is written as 1.
TEST(ChunkDefinitionPrint, Texts) {
  const std::pair<const char*, const char*> cases[] = {
      {"everything", "Everything"},
      {"Table 1", "Table 1"},
      {"Contains Table 1", "Table 1"},
      {"Inside Hotspot 2", "Inside Hotspot 2"},
      {"outside section", "Outside Section 1"},
      {"Start Table 2", "Starts With Table 2"},
      {"End Table 2", "Ends With Table 2"},
      {"before graphic *", "Before Graphic *"},
      {"After Doclink 1", "After Doclink 1"},
      {"Text Font 'Arial' 1", "Text Font \"Arial\" 1"},
      {"Text Starts 'Dear' 2", "Text Starts \"Dear\" 2"},
      {"Text ends 'x' *", "Text Ends \"x\" *"},
      {"Text substr 'x' 1", "Text Substring \"x\" 1"},
      {"Anchor id 'top' 1", "Anchor ID \"top\" 1"},
      {"Field name 'Subject' 1", "Field Name \"Subject\" 1"},
      {"Text notfont 'Bold' 1", "Text NotFont \"Bold\" 1"},
      {"Text 'plain' 1", "Text \"plain\" 1"},
      {"Table 1; Row 2", "Table 1; Row 2"},
      {"Paragraph 1-3,5", "Paragraph 1-3,5"},
      {"horizontalrule 2", "HR 2"},
      {"LayoutRegion 1", "LayoutRegion 1"},
      // The Part's exceptions: they print differently from what was parsed.
      {"Paragraph 5-3", "Paragraph 5"},
      {"Contains Everything 2", "Everything 2"},
  };
  for (const auto& [definition, printed] : cases) {
    ClauseList list = Parse(definition);
    ASSERT_NE(list, nullptr) << definition;
    EXPECT_EQ(Print(list.get()), printed) << definition;
  }
  // No list at all prints as the whole item, although parsing an empty text does not give an
  // Everything clause.
  EXPECT_EQ(Print(nullptr), "Everything");
}

// The clause is filled by hand and lives on the stack, so it goes to Print by address and must
// never be put in a ClauseList, which would free it. Position 42 and element type 43 each print as
// Error; the index 7 still follows, without a dash because its last index is 0.
TEST(ChunkDefinitionPrint, OddFieldsPrintMarkers) {
  chunkdef_info c{};
  c.Position = 42;
  c.ElementType = 43;
  c.RangeCount = 1;
  c.From[0] = 7;
  EXPECT_EQ(Print(&c), "Error Error 7");
}

TEST(ChunkDefinitionPrint, PrintoutThatDoesNotFitIsRefused) {
  ClauseList list = Parse("Starts With Table 12");  // prints 20 characters
  char buffer[32];
  // The fill makes stray writes visible: with a capacity of 20 only buffer[0] to buffer[19] may
  // change.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(PrintChunkDefinition(list.get(), buffer, 20), nnstatus::kEngineBadArgument);
  // A refused print leaves an empty string, not the part of the text that would have fitted.
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[20], 'x') << "nothing written past the capacity";
  // 20 characters and the closing zero need 21 bytes, so this is the smallest capacity that works.
  EXPECT_EQ(PrintChunkDefinition(list.get(), buffer, 21), NOERROR);
  EXPECT_STREQ(buffer, "Starts With Table 12");
}

// The range that a clause selects: a last index not above the first means
// the first index alone.
Ranges Effective(const chunkdef_info* c) {
  // For example {1, 3} stays (1, 3), while {5, 3} and {5, 0} both become (5, 5) and so compare as
  // equal.
  Ranges out;
  for (DWORD i = 0; i < c->RangeCount; ++i)
    out.emplace_back(c->From[i], c->To[i] > c->From[i] ? c->To[i] : c->From[i]);
  return out;
}

TEST(ChunkDefinitionRoundTrip, PrintedDefinitionsSelectTheSameRecords) {
  // None of these match texts holds a double quote, which the printer puts around a text without
  // escaping. Table 4294967295 is the largest DWORD and must come back unsigned.
  const char* definitions[] = {
      "Everything",
      "Everything; Table 2",
      "Table 1; Row 3; Column 2",
      "Inside Table 1",
      "Outside Section 2-4",
      "Before Graphic *",
      "After Doclink 3",
      "Starts With Table 2",
      "Ends With Table 2",
      "Text Starts 'Dear' 2",
      "Text 'Some Case' 1",
      "Text Font 'Arial 10pt +Bold' *",
      "Text NotFont 'Courier' 1",
      "Text Substr 'x|y' 1",
      "Field Name 'Subject' 1",
      "Anchor ID 'top' 1",
      "Paragraph 1-3,5,7-9",
      "Paragraph 5-3",
      "Paragraph 2,-4",
      "Table 4294967295",
      "HorizontalRule 2",
      "Ignored 1; Layout 2",
      "GraphicHotspot 1; ImageMap 1; URLLink 2",
      "ParagraphList 1; BulletList 2; NumberList 3; TextParagraph 4",
      "NonBlankText 1; TaggedText 2; DelimitedHTML 3; PageBreak 4",
      "XML 1; HTML 2; XHTML 3; PassthruHTML 4; Layer 5; Subform 6; ComputedText 7",
      "Hotspot 1; Button 2; File 3; Record 4; StylizedText 5; RawText 6; OleObject 7",
      "Hyperlink 1; ActionHotspot 2; Popup 3; Event 4",
  };
  for (const char* definition : definitions) {
    SCOPED_TRACE(definition);
    ClauseList first = Parse(definition);
    ASSERT_NE(first, nullptr);
    std::string printed = Print(first.get());
    ClauseList again = Parse(printed.c_str());
    ASSERT_NE(again, nullptr) << printed;
    const chunkdef_info* a = first.get();
    const chunkdef_info* b = again.get();
    // The walk ends with the shorter list; the two null checks after it catch a clause that was
    // lost or added.
    for (; a != nullptr && b != nullptr; a = a->Next, b = b->Next) {
      EXPECT_EQ(a->Position, b->Position) << printed;
      EXPECT_EQ(a->ElementType, b->ElementType) << printed;
      EXPECT_EQ(a->Kind, b->Kind) << printed;
      EXPECT_EQ(a->Text == nullptr, b->Text == nullptr) << printed;
      if (a->Text != nullptr && b->Text != nullptr) {
        EXPECT_STREQ(a->Text, b->Text) << printed;
      }
      // The raw last indexes may differ, since 5-3 prints as 5 and reads back with 0, so the
      // selected ranges are compared instead.
      EXPECT_EQ(Effective(a), Effective(b)) << printed;
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
  }
}

// Where the printout does not parse back to the same clauses.
TEST(ChunkDefinitionRoundTrip, TheExceptions) {
  // Contains Everything n: printed "Everything n", read as the whole item.
  ClauseList everything = Parse(Print(Parse("Contains Everything 2").get()).c_str());
  // The inner parsed list is a temporary that lives until its whole statement ends, so its pointer
  // stays valid while Print reads it.
  ExpectClause(everything.get(), {kAll, 0, 0, nullptr, {}}, "Contains Everything 2");
  // A reversed range keeps its first index only: the same selection.
  ClauseList reversed = Parse(Print(Parse("Paragraph 5-3").get()).c_str());
  ExpectClause(reversed.get(), {kIn, 21, 0, nullptr, {{5, 0}}}, "Paragraph 5-3");
  // A match text holding a double quote is cut at it when read back: the
  // printout Text ""x"" 1 reads as an empty text and index text x"" 1.
  ClauseList quoted = Parse("Text '\"x\"' 1");
  // Single quotes around the text let the double quotes through as part of it, giving a match text
  // of three characters.
  ASSERT_NE(quoted, nullptr);
  EXPECT_STREQ(quoted->Text, "\"x\"");
  std::string printed = Print(quoted.get());
  EXPECT_EQ(printed, "Text \"\"x\"\" 1");
  ClauseList back = Parse(printed.c_str());
  // The second double quote closes the text at once, and the rest starts with a letter where a
  // number is expected, so the index comes back as 0 instead of 1.
  ExpectClause(back.get(), {kIn, 9, kMatchQuoted, "", {{0, 0}}}, printed);
}

} // namespace
