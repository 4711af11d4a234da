// Over the Body and $Body items of the corpus, GetCount("Table") of a whole
// item counts its tables as the element start test counts them: every
// table-begin record the dumper lists, a table nested in a cell included
// (Table 3 is the third table met in record order, at whatever depth).
#include "engine/item/item_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "support/cd_corpus.h"
#include "support/cd_dump.h"

#include "nnotes/nnotes.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

struct BodyItem {
  std::string name;                 // its first file, for messages
  std::vector<std::string> pieces;  // stored bytes, no type word
};

// The Body and $Body items.
std::vector<BodyItem> BodyItems() {
  std::vector<BodyItem> items;
  for (const std::vector<std::string>& files : CdCorpusItems()) {
    if (files[0].find("-Body-") == std::string::npos) continue;
    BodyItem item{files[0], {}};
    for (const std::string& f : files) item.pieces.push_back(ReadBinaryFile(f));
    items.push_back(item);
  }
  return items;
}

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

class CorpusCountTest : public ItemTest {};

TEST_F(CorpusCountTest, TableCountOfEveryBodyEqualsItsTableBegins) {
  std::vector<BodyItem> items = BodyItems();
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

} // namespace
} // namespace nntest
