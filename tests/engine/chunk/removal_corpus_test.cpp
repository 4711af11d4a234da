// Over the corpus's Body items: a Remove whose definition matches nothing
// rewrites the whole item through the record writer, and what it saves
// loads again cleanly with the same text and the same tables, cells and
// hotspots.
#include "engine/chunk/removal_fixture.h"

#include "support/cd_corpus.h"

#include <gtest/gtest.h>

namespace nntest {
namespace {

struct Census {
  std::string text;
  int tables = 0, cells = 0, hotspots = 0;
  bool operator==(const Census&) const = default;
};

using RemovalCorpusTest = RewritingPassTest;

TEST_F(RemovalCorpusTest, RemovingNothingKeepsTextTablesAndHotspots) {
  std::vector<std::vector<std::string>> items = CdCorpusItems();
  if (items.empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  auto census = [this] {
    Census c;
    for (RecordNode* n : StoredNodes()) {
      WORD s = n->Signature;
      if (s == 0xFF85 && n->Length > 8)
        c.text.append(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
      c.tables += s == 0xA3 || s == 0xCF;
      c.cells += s == 0xA4 || s == 0xD0;
      c.hotspots += s == 0xFFA9 || s == 0xFFAD || s == 0xFF7E || s == 0xFF74;
    }
    return c;
  };
  int tried = 0;
  for (const std::vector<std::string>& files : items) {
    if (files[0].find("-Body-") == std::string::npos) continue;
    SCOPED_TRACE(files[0]);
    std::vector<std::string> values;
    for (const std::string& file : files)
      values.push_back(std::string("\x01\x00", 2) + ReadBinaryFile(file));
    Store(values);
    Census before = census();
    std::size_t mark = Log().size();
    EXPECT_EQ(Remove("Table 99"), NOERROR) << Log().substr(mark);
    EXPECT_EQ(census(), before);
    std::string log = Log().substr(mark);
    EXPECT_EQ(log.find("Corrupt"), std::string::npos) << log;
    ++tried;
  }
  EXPECT_GT(tried, 0);
}

} // namespace
} // namespace nntest
