// AppendRow and SortByRow over the tables of corpus items. AppendRow: the
// first table gains one row (a copy of its first row) at its end, every
// row's text stays, and what is saved loads again without a corrupt-record
// line. SortByRow: the same rows stand in key order.
#include "engine/chunk/removal_fixture.h"

#include "support/cd_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace nntest {
namespace {

class RowCorpusTest : public RewritingPassTest {
 protected:
  // The Body items with tables that the row tests edit.
  std::vector<std::vector<std::string>> TableItems() {
    std::vector<std::vector<std::string>> wanted;
    for (std::vector<std::string>& files : CdCorpusItems()) {
      const std::string& first = files[0];
      if (first.find("-Body-") != std::string::npos &&
          (first.find("blog-005") != std::string::npos || first.find("blog-021") != std::string::npos ||
           first.find("jnx-054") != std::string::npos || first.find("jnx-135") != std::string::npos)) {
        wanted.push_back(files);
      }
    }
    return wanted;
  }
  // The rows of the item's first table: each row's text (nested tables
  // included) and its key, the first text of the key column's cell.
  struct Row {
    std::string text;
    std::string key;
  };
  std::vector<Row> FirstTableRows(BYTE keyColumn) {
    std::vector<Row> rows;
    int depth = 0;
    bool seen = false, keyTaken = false;
    BYTE column = 0;
    for (RecordNode* n : StoredNodes()) {
      const WORD s = n->Signature;
      if (s == 0xA3 || s == 0xCF) {
        if (depth == 0 && seen) break;  // the first table is over
        ++depth;
        seen = true;
        continue;
      }
      if (s == 0xA5 || s == 0xD1) {
        if (--depth == 0) break;
        continue;
      }
      if (depth == 1 && (s == 0xA4 || s == 0xD0) && n->Length > 3) {
        column = n->Data[3];
        if (column == 0) rows.push_back({});
        keyTaken = false;
        continue;
      }
      if (rows.empty() || s != 0xFF85 || n->Length <= 8) continue;
      const std::string text(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
      rows.back().text += text + "|";
      if (depth == 1 && column == keyColumn && !keyTaken) {
        rows.back().key = text;
        keyTaken = true;
      }
    }
    return rows;
  }
};

// Keys that all read as numbers, or that are all made of ASCII letters,
// blanks and colons: for them the collated order is the numeric one, or
// the byte order of the keys in lower case.
bool AllNumbers(const std::vector<std::string>& keys) {
  return std::all_of(keys.begin(), keys.end(), [](const std::string& k) {
    char* end = nullptr;
    std::strtod(k.c_str(), &end);
    return !k.empty() && *end == '\0';
  });
}
bool PlainWords(const std::vector<std::string>& keys) {
  bool letters = false;
  for (const std::string& k : keys) {
    for (unsigned char c : k) {
      if (c >= 0x80 || !(std::isalpha(c) || c == ' ' || c == ':')) return false;
      letters = letters || std::isalpha(c);
    }
  }
  return letters;
}
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(RowCorpusTest, AppendRowAddsOneRowAndKeepsTheText) {
  std::vector<std::vector<std::string>> items = TableItems();
  if (items.empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  int tried = 0;
  for (const std::vector<std::string>& files : items) {
    const std::string& first = files[0];
    SCOPED_TRACE(first);
    StoreFiles(files);
    const std::string before = StoredText();
    int cellsBefore = 0;
    for (RecordNode* n : StoredNodes()) cellsBefore += n->Signature == 0xA4 || n->Signature == 0xD0;
    std::unique_ptr<NurvoRTChunk> table(Item()->DefineChunk("Table 1"));
    const std::size_t mark = Log().size();
    const STATUS status = table->AppendRow(1, 1, nullptr);
    // A first row with a cell spanning rows is refused, the item as it was.
    if (status == nnstatus::kGeneralFailure && table->ExtraStatus == nnstatus::kEngineBadArgument) {
      EXPECT_EQ(StoredText(), before);
      continue;
    }
    ASSERT_EQ(status, NOERROR) << Log().substr(mark);
    const std::string after = StoredText();
    EXPECT_GT(after.size(), before.size() - 1) << "nothing of the text is lost";
    int cellsAfter = 0;
    for (RecordNode* n : StoredNodes()) cellsAfter += n->Signature == 0xA4 || n->Signature == 0xD0;
    EXPECT_GT(cellsAfter, cellsBefore) << "a row was added";
    // Every run of the text before stands in the text after, in order.
    std::size_t at = 0;
    for (std::size_t from = 0; from < before.size();) {
      const std::size_t bar = before.find('|', from);
      const std::string piece = before.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
      const std::size_t found = after.find(piece, at);
      EXPECT_NE(found, std::string::npos) << piece;
      if (found != std::string::npos) at = found + piece.size();
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    EXPECT_EQ(Log().find("Corrupt", mark), std::string::npos) << Log().substr(mark);
    ++tried;
  }
  EXPECT_GT(tried, 0);
}

TEST_F(RowCorpusTest, SortByRowPutsTheSameRowsInKeyOrder) {
  std::vector<std::vector<std::string>> items = TableItems();
  if (items.empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  int ordered = 0;
  for (const std::vector<std::string>& files : items) {
    for (BYTE column = 1; column <= 2; ++column) {
      SCOPED_TRACE(files[0] + " column " + std::to_string(column));
      StoreFiles(files);
      const std::vector<Row> before = FirstTableRows(static_cast<BYTE>(column - 1));
      std::vector<std::string> keys;
      for (const Row& row : before) keys.push_back(row.key);
      const bool numeric = AllNumbers(keys);
      std::unique_ptr<NurvoRTChunk> table(Item()->DefineChunk("Table 1"));
      const std::size_t mark = Log().size();
      const STATUS status = table->SortByRow(column, 0, numeric ? 1 : 0, 0, "TitleRows=0");
      if (status == nnstatus::kGeneralFailure && table->ExtraStatus == nnstatus::kEngineBadArgument) {
        EXPECT_EQ(FirstTableRows(0).size(), before.size()) << "a table with cells spanning rows stays";
        continue;
      }
      ASSERT_EQ(status, NOERROR) << Log().substr(mark);
      EXPECT_EQ(Log().find("Corrupt", mark), std::string::npos) << Log().substr(mark);
      const std::vector<Row> after = FirstTableRows(static_cast<BYTE>(column - 1));
      std::vector<std::string> textsBefore, textsAfter, keysAfter;
      for (const Row& row : before) textsBefore.push_back(row.text);
      for (const Row& row : after) textsAfter.push_back(row.text);
      for (const Row& row : after) keysAfter.push_back(row.key);
      std::sort(textsBefore.begin(), textsBefore.end());
      std::sort(textsAfter.begin(), textsAfter.end());
      EXPECT_EQ(textsAfter, textsBefore) << "the same rows";
      if (numeric) {
        EXPECT_TRUE(std::is_sorted(keysAfter.begin(), keysAfter.end(), [](const std::string& a, const std::string& b) {
          return std::strtod(a.c_str(), nullptr) < std::strtod(b.c_str(), nullptr);
        }));
        ++ordered;
      } else if (PlainWords(keys)) {
        std::vector<std::string> sorted = keys;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
        EXPECT_EQ(keysAfter, sorted);
        ++ordered;
      }
    }
  }
  EXPECT_GT(ordered, 0);
}

} // namespace
} // namespace nntest
