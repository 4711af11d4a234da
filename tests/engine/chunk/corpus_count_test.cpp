// Over the Body and $Body items of the corpus, GetCount("Table") of a whole
// item counts its tables as the element start test counts them: every
// table-begin record the dumper lists, a table nested in a cell included
// (Table 3 is the third table met in record order, at whatever depth).
// And GetCount of any definition equals the count that navigation walks
// for one index after another find.
#include "pass_fixture.h"
#include "engine/writer/corpus_bodies.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_definition.h"
#include "chunk/chunk_state.h"
#include "session/session_globals.h"
#include "support/cd_corpus.h"
#include "support/cd_dump.h"

#include "nnotes/nnotes.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Table-begin records (plain and nested) in the dump of the item, and how
// many of them lie inside another table.
struct TableBegins {
  int all = 0;
  int nested = 0;
};

TableBegins CountTableBegins(const std::vector<std::string>& pieces) {
  TableBegins count;
  int depth = 0;
  for (const std::string& piece : pieces) {
    std::stringstream dump(DumpStream(piece));
    for (std::string line; std::getline(dump, line);) {
      std::string sig = line.substr(0, 6);
      if (sig == "0x00A3" || sig == "0x00CF") {
        ++count.all;
        if (depth > 0) ++count.nested;
        ++depth;
      } else if ((sig == "0x00A5" || sig == "0x00D1") && depth > 0) {
        --depth;
      }
    }
  }
  return count;
}

using CorpusCountTest = PassTest;

TEST_F(CorpusCountTest, TableCountOfEveryBodyEqualsItsTableBegins) {
  std::vector<BodyItem> items = CorpusBodyItems();
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  int withTables = 0, withNested = 0;
  for (const BodyItem& body : items) {
    const std::string& name = body.name;
    NOTEHANDLE note = NewNote(false);
    for (const std::string& piece : body.pieces) {
      ASSERT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, piece.data(),
                              static_cast<DWORD>(piece.size())),
                NOERROR)
          << name;
    }
    std::unique_ptr<NurvoRTItem> item(NewItem());
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR) << name;
    std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
    ASSERT_NE(chunk, nullptr);
    TableBegins expected = CountTableBegins(body.pieces);
    if (expected.all > 0) ++withTables;
    if (expected.nested > 0) ++withNested;
    EXPECT_EQ(chunk->GetCount("Table"), expected.all) << name;
  }
  EXPECT_GT(withTables, 0);
  EXPECT_GT(withNested, 0);
}

// Nested definitions, index lists and ranges, text matches, the plain and
// Starts With clauses that count in one walk and the scope words that walk
// index by index, inside the whole item and inside parts of it.
TEST_F(CorpusCountTest, CountEqualsWalkingIndexByIndex) {
  std::vector<BodyItem> items = CorpusBodyItems();
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  const struct {
    const char* within;
    const char* counted;
  } cases[] = {
      {"Everything", "Table"},          {"Everything", "Table 2"},
      {"Everything", "Table 1-3"},      {"Everything", "Table 3,1"},
      {"Everything", "Paragraph"},      {"Everything", "Paragraph 4-6,2"},
      {"Everything", "Text"},           {"Everything", "Text Starts 'T'"},
      {"Everything", "Text Substr 'e'"}, {"Everything", "StylizedText"},
      {"Everything", "RawText"},        {"Everything", "NonBlankText"},
      {"Everything", "TextParagraph"},  {"Everything", "ParagraphList"},
      {"Everything", "BulletList"},     {"Everything", "Graphic"},
      {"Everything", "Hotspot"},        {"Everything", "Hyperlink"},
      {"Everything", "Doclink"},        {"Everything", "Section"},
      {"Everything", "Record"},         {"Everything", "HR"},
      {"Everything", "Table *; Column"}, {"Everything", "Table *; Row"},     {"Everything", "Table 2; Paragraph"},
      {"Everything", "Table *; Text"},  {"Everything", "Starts With Paragraph"},
      {"Everything", "Starts With Text"}, {"Table 1", "Row"},
      {"Table 1", "Column"},            {"Table 1", "Paragraph"},
      {"Table 2", "Text"},              {"Table 1; Row 2", "Column"},
      {"Paragraph 3", "Text"},          {"Everything", "Inside Table"},
      {"Everything", "Before Table"},   {"Everything", "After Paragraph"},
      {"Everything", "Outside Table"},  {"Everything", "Ends With Paragraph"},
      // The other scope words: their walks part from one shared walk.
      {"Everything", "Inside Paragraph"}, {"Everything", "Inside Text"},
      {"Everything", "Inside Hotspot"},   {"Everything", "Inside Table 2-4"},
      {"Everything", "After Text"},       {"Everything", "After Table"},
      {"Everything", "After Paragraph 2,5"}, {"Everything", "After Graphic"},
      {"Everything", "Outside Paragraph"}, {"Everything", "Outside Text 2"},
      {"Everything", "Before Paragraph"}, {"Everything", "Before Paragraph 2"},
      {"Everything", "Before Text 3"},    {"Everything", "Ends With Text"},
      {"Everything", "Ends With Table 2"}, {"Everything", "Ends With Text Starts 'T'"},
      {"Everything", "Table *; Inside Row"}, {"Everything", "Table *; After Row"},
      {"Everything", "Table 1; Inside Column"}, {"Table 1", "After Column"},
      {"Table 1", "Before Row 2"},        {"Table 1; Row 2", "Outside Column"},
      {"Table 2", "Ends With Paragraph"}, {"Table *", "Inside Paragraph"},
      {"Table 2; Row 1", "After Text"},   {"Paragraph 3", "Before Text"},
  };
  LONG longest = 0;
  for (const BodyItem& body : items) {
    std::unique_ptr<NurvoRTItem> item = ItemOfPieces(body.pieces, body.name);
    for (const auto& c : cases) {
      std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk(c.within));
      ASSERT_NE(chunk, nullptr) << c.within;
      const Walked walked = WalkIndexByIndex(item.get(), c.within, c.counted);
      const LONG count = chunk->GetCount(c.counted);
      EXPECT_EQ(count, walked.count) << body.name << ": " << c.within << " / " << c.counted;
      EXPECT_EQ(Session()->Globals->Pass.FirstTarget, walked.lastFirst)
          << body.name << ": " << c.within << " / " << c.counted;
      EXPECT_EQ(Session()->Globals->Pass.SecondTarget, 0u);
      EXPECT_EQ(chunk->StatusWord, walked.status);
      longest = std::max(longest, count);
    }
  }
  // Counts well past the indices the search once walked one by one.
  EXPECT_GT(longest, 100);
}

} // namespace
} // namespace nntest
