// The Body items of the corpus that hold tables, rendered by the chunk's
// entry point: the XHTML page xmllint accepts (with the XHTML DTDs of the
// XML catalog, UseXMLEntities=No and Yes) and validates but for the
// attributes and rows stored tables call for; what stored colours, images,
// tabs and text become; and the structure Python's xml.etree finds against
// the stored table records.
#include "engine/item/item_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "records/record_list.h"
#include "records/table_records.h"
#include "session/memory_pool.h"
#include "support/cd_corpus.h"
#include "support/cd_dump.h"
#include "engine/writer/corpus_render.h"
#include "engine/writer/page_checks.h"
#include "support/page_harness.h"
#include "support/run_program.h"

#include "nnotes/nnotes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {


// The stored tables of an item in begin order: rows, cells that are not
// placeholders, their spans ("r,c" sorted), and the index of the table
// whose cell holds it (-1 at the top).
struct StoredTable {
  int rows = 0;
  int cells = 0;
  std::vector<std::string> spans;
  int parent = -1;
};

class CorpusTablesTest : public CorpusRenderTest {
 protected:
  // Rendered as the fixture does; with stored, the item's tables as the
  // record list holds them are listed first.
  std::string Render(const BodyItem& body, const char* language, const std::string& options,
                     std::vector<StoredTable>* stored = nullptr) {
    if (stored == nullptr) return CorpusRenderTest::Render(body, language, options);
    return CorpusRenderTest::Render(body, language, options,
                                    [&](NurvoRTItem* item, NOTEHANDLE note) { Survey(item, note, stored); });
  }

  void Survey(NurvoRTItem* item, NOTEHANDLE note, std::vector<StoredTable>* out) {
    ItemRecords* list = LoadItemRecords(item, 0, nullptr, note, "Body");
    ASSERT_NE(list, nullptr);
    std::vector<int> open;
    for (RecordNode* n = NextRecord(list, nullptr); n != nullptr; n = NextRecord(list, n)) {
      if (table::IsBegin(n->Signature)) {
        StoredTable t;
        t.parent = open.empty() ? -1 : open.back();
        open.push_back(static_cast<int>(out->size()));
        out->push_back(t);
      } else if (table::IsEnd(n->Signature) && !open.empty()) {
        open.pop_back();
      } else if (table::IsCell(n->Signature) && !open.empty()) {
        StoredTable& t = (*out)[open.back()];
        t.rows = std::max(t.rows, table::CellRow(n) + 1);
        if (table::IsPlaceholder(n)) continue;
        ++t.cells;
        t.spans.push_back(std::to_string(table::RowSpan(n)) + "," + std::to_string(table::ColumnSpan(n)));
      }
    }
    FreeItemRecords(Session(), list);
    NurvoDealloc(Session(), list);
  }
};

TEST_F(CorpusTablesTest, XhtmlPagesParseAndValidate) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0x00A3 ", "0x00CF "});
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  if (RunProgram({"xmllint", "--version"}, DataDir()).status != 0) GTEST_SKIP() << "xmllint is not installed";
  EXPECT_GE(items.size(), 14u);
  for (const BodyItem& body : items) {
    for (const char* entities : {"UseXMLEntities=No", "UseXMLEntities=Yes"}) ExpectValidXhtml(body, entities);
  }
}

TEST_F(CorpusTablesTest, StoredColoursImagesTabsAndTextShow) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0x00A3 ", "0x00CF "});
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  auto find = [&](const char* prefix) { return FindBodyItem(items, prefix); };
  struct Expectation {
    const char* item;
    std::vector<std::string> parts;
  } expectations[] = {
      {"jnx-008-Body", {"Activity Report"}},
      {"blog-005-Body", {"bgcolor=\"#e1e1e1\"", "bgcolor=\"#ffffff\""}},
      {"blog-007-Body", {"url(design_blue-gradient.gif)", "background-size:100%;"}},
      {"blog-021-Body", {"&#x2302;</font>Formula&nbsp;", "&#x2302;</font>LotusScript&nbsp;"}},
  };
  for (const Expectation& e : expectations) {
    const BodyItem* body = find(e.item);
    ASSERT_NE(body, nullptr) << e.item;
    const std::string html = Render(*body, "HTML", "");
    for (const std::string& part : e.parts) {
      EXPECT_NE(html.find(part), std::string::npos) << e.item << ": no " << part << "\n" << html.substr(0, 3000);
    }
  }
  // blog-005: column 0 in colour 1, column 1 in colour 2.
  const std::string html = Render(*find("blog-005-Body"), "HTML", "");
  const std::size_t first = html.find("bgcolor=\"#e1e1e1\"");
  const std::size_t second = html.find("bgcolor=\"#ffffff\"");
  EXPECT_LT(first, second);
}

TEST_F(CorpusTablesTest, HtmlPagesPassTheHtmlChecker) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0x00A3 ", "0x00CF "});
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  std::vector<std::string> pages;
  for (const BodyItem& body : items) pages.push_back(HtmlPage(Render(body, "HTML", "")));
  std::vector<CheckerMessage> messages;
  if (!CheckHtmlPages(pages, &messages)) GTEST_SKIP() << "the HTML checker (vnu) or java is not installed";
  // blog-021's tab boxes write font elements: the checker did read the pages.
  EXPECT_FALSE(messages.empty());
  for (const CheckerMessage& m : messages) {
    EXPECT_TRUE(AllowedHtmlError(m.text)) << (m.page < items.size() ? items[m.page].name : "?") << ": " << m.text;
  }
}

// Prints, per table in document order: rows, cells, sorted spans and the
// index of the enclosing table.
constexpr const char kStructureScript[] = R"(
import sys, xml.etree.ElementTree as ET
def survey(path):
  root = ET.parse(path).getroot()
  tables = []
  def walk(node, parent):
      for child in node:
          if child.tag == 'table':
              index = len(tables)
              tables.append([child, parent])
              walk(child, index)
          else:
              walk(child, parent)
  walk(root, -1)
  for node, parent in tables:
      rows = []
      def rows_of(n):
          for c in n:
              if c.tag == 'tr': rows.append(c)
              elif c.tag in ('thead', 'tbody', 'tfoot'): rows_of(c)
      rows_of(node)
      spans = []
      for r in rows:
          for c in r:
              if c.tag in ('td', 'th'):
                  spans.append('%s,%s' % (c.get('rowspan', '1'), c.get('colspan', '1')))
      print(path, len(rows), len(spans), ' '.join(sorted(spans)), parent)
for path in sys.argv[1:]:
  survey(path)
)";

TEST_F(CorpusTablesTest, StructureFollowsTheStoredTables) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0x00A3 ", "0x00CF "});
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  const std::string script = DataDir() + "/structure.py";
  std::ofstream(script) << kStructureScript;
  const std::string options = "PlenthornTabs=No RespectHiddenFormulas=No UseXMLEntities=Yes";
  // One run of the checker for every page (it starts slowly).
  std::vector<std::vector<StoredTable>> stored(items.size());
  std::vector<std::string> argv = {"python3", script};
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::string html = Render(items[k], "XHTML", options, &stored[k]);
    // The namespace would prefix every tag, and the checker needs no DTD.
    std::string page = XhtmlPage(html);
    const std::string ns = " xmlns=\"http://www.w3.org/1999/xhtml\"";
    page.replace(page.find(ns), ns.size(), "");
    page.replace(page.find("<!DOCTYPE"), page.find("<html") - page.find("<!DOCTYPE"), "");
    const std::string path = DataDir() + "/page" + std::to_string(k) + ".xml";
    std::ofstream(path, std::ios::binary) << page;
    argv.push_back(path);
  }
  ProgramResult r = RunProgram(argv, DataDir());
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::vector<std::string>> found(items.size());
  std::stringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t blank = line.find(' ');
    const std::string path = line.substr(0, blank);
    const std::size_t k = std::stoul(path.substr(path.rfind("page") + 4));
    ASSERT_LT(k, items.size());
    found[k].push_back(line.substr(blank + 1));
  }
  int tables = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    EXPECT_EQ(found[k].size(), stored[k].size()) << items[k].name;
    for (std::size_t index = 0; index < found[k].size() && index < stored[k].size(); ++index) {
      std::vector<std::string> spans = stored[k][index].spans;
      std::sort(spans.begin(), spans.end());
      std::string joined;
      for (const std::string& s : spans) joined += (joined.empty() ? "" : " ") + s;
      const StoredTable& t = stored[k][index];
      const std::string expected =
          std::to_string(t.rows) + " " + std::to_string(t.cells) + " " + joined + " " + std::to_string(t.parent);
      EXPECT_EQ(found[k][index], expected) << items[k].name << " table " << index;
    }
    tables += static_cast<int>(stored[k].size());
  }
  EXPECT_GE(tables, 36);
}

} // namespace
} // namespace nntest
