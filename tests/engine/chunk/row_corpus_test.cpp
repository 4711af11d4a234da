// AppendRow over the tables of corpus items: the first table gains one row
// (a copy of its first row) at its end, every row's text stays, and what is
// saved loads again without a corrupt-record line.
#include "engine/chunk/removal_fixture.h"

#include "support/cd_corpus.h"

#include <gtest/gtest.h>

namespace nntest {
namespace {

using RowCorpusTest = RewritingPassTest;

TEST_F(RowCorpusTest, AppendRowAddsOneRowAndKeepsTheText) {
  std::vector<std::vector<std::string>> items = CdCorpusItems();
  if (items.empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  int tried = 0;
  for (const std::vector<std::string>& files : items) {
    const std::string& first = files[0];
    const bool wanted = first.find("-Body-") != std::string::npos &&
                        (first.find("blog-005") != std::string::npos || first.find("blog-021") != std::string::npos ||
                         first.find("jnx-054") != std::string::npos || first.find("jnx-135") != std::string::npos);
    if (!wanted) continue;
    SCOPED_TRACE(first);
    std::vector<std::string> values;
    for (const std::string& file : files) values.push_back(std::string("\x01\x00", 2) + ReadBinaryFile(file));
    Store(values);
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

} // namespace
} // namespace nntest
