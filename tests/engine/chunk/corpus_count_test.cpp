// Over the Body and $Body items of the corpus, GetCount("Table") of a whole
// item counts its tables as the element start test counts them: every
// table-begin record the dumper lists, a table nested in a cell included
// (Table 3 is the third table met in record order, at whatever depth).
#include "engine/item/item_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "support/cd_dump.h"

#include "nnotes/nnotes.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

struct CorpusItem {
  std::string name;                 // first file of the item, for messages
  std::vector<std::string> pieces;  // stored bytes, no type word
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The Body and $Body items listed in index.tsv; a piece 1 starts an item.
std::vector<CorpusItem> BodyItems(const std::string& dir) {
  std::vector<CorpusItem> items;
  std::ifstream index(dir + "/index.tsv");
  std::string line;
  std::getline(index, line);  // header
  bool inBody = false;
  while (std::getline(index, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
    if (cols.size() < 5) continue;
    if (cols[4] == "1") {
      inBody = cols[3] == "Body" || cols[3] == "$Body";
      if (inBody) items.push_back({cols[0], {}});
    }
    if (inBody) items.back().pieces.push_back(ReadFile(dir + "/" + cols[0]));
  }
  return items;
}

// Table-begin records (plain and nested) in the dump of the item, and how
// many of them lie inside another table.
struct TableBegins {
  int all = 0;
  int nested = 0;
};

TableBegins CountTableBegins(const CorpusItem& item) {
  TableBegins count;
  int depth = 0;
  for (const std::string& piece : item.pieces) {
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
  std::string dir = std::string(NN_CORPORA_DIR) + "/cd";
  std::vector<CorpusItem> items = BodyItems(dir);
  if (items.empty()) GTEST_SKIP() << "no corpus at " << dir;
  int withTables = 0, withNested = 0;
  for (const CorpusItem& corpus : items) {
    NOTEHANDLE note = NewNote(false);
    for (const std::string& piece : corpus.pieces) {
      ASSERT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, piece.data(),
                              static_cast<DWORD>(piece.size())),
                NOERROR)
          << corpus.name;
    }
    std::unique_ptr<NurvoRTItem> item(NewItem());
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR) << corpus.name;
    std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
    ASSERT_NE(chunk, nullptr);
    TableBegins expected = CountTableBegins(corpus);
    if (expected.all > 0) ++withTables;
    if (expected.nested > 0) ++withNested;
    EXPECT_EQ(chunk->GetCount("Table"), expected.all) << corpus.name;
  }
  EXPECT_GT(withTables, 0);
  EXPECT_GT(withNested, 0);
}

} // namespace
} // namespace nntest
