// HTML tables and pre elements walked into the import's queue: the table
// records read field by field, cell by cell, and the cells' content.
#include "engine/htmlimport/import_writer_fixture.h"
#include "engine/htmlimport/import_test_doc.h"

#include "htmlimport/html_tables.h"
#include "htmlimport/style_sheet.h"
#include "htmlimport/table_cells.h"
#include "htmlimport/table_properties.h"
#include "htmlimport/table_scans.h"
#include "htmlimport/tree_walk.h"
#include "htmlparse/html_tree.h"
#include "records/signatures.h"
#include "session/text_state.h"
#include "writer/paragraph_style_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Reads two bytes of a record in the machine's own order. The copy avoids a WORD access at an odd
// address, which record data does not rule out.
WORD W(const BYTE* p) {
  WORD v = 0;
  std::memcpy(&v, p, 2);
  return v;
}
DWORD D(const BYTE* p) {
  DWORD v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

// One cell record with its fields taken out, plus what follows it in the queue. The pointers lead
// into the queue of the current context, so they are to be used before the next Parse or Walk,
// which releases that context.
struct Cell {
  const RecordNode* node;
  BYTE row, column;
  WORD left, right, fraction;
  BYTE border, flags;
  WORD borderWord;
  // The record holds the row count first, at byte 14, and the column count at byte 15. Both stand
  // on the place that carries the content, the last one of the span.
  BYTE rowSpan, columnSpan;
  WORD background;
  std::string text;                    // the texts of the cell at its own level, a NUL as "|"
  std::vector<const RecordNode*> own;  // the cell's records at its own level after the cell record
  const CDPABDEFEXT* definition;
};

struct Table {
  int level;
  const RecordNode* preTable;  // null when there is none before the begin
  const RecordNode* begin;
  std::vector<Cell> cells;
  // Looks a cell up by its row and column numbers and gives null for a place without a record. The
  // pointer leads into the vector, so it lives as long as this Table does.
  const Cell* At(int row, int column) const {
    for (const Cell& c : cells) {
      if (c.row == row && c.column == column) return &c;
    }
    return nullptr;
  }
  // Empty cells still give a pair of brackets, which makes the places covered by a span visible: a
  // colspan of 3 reads "[][][a]".
  std::string Texts() const {
    std::string out;
    for (const Cell& c : cells) out += "[" + c.text + "]";
    return out;
  }
};

// Parses HTML, walks it into the context's queue and reads the queue back as tables and cells.
// Parse makes a fresh context, Walk or Skeleton fills the queue, and Tables, Definition and the
// other readers then look at that queue without changing it.
class HtmlTablesTest : public ImportWriterTest {
 protected:
  void SetUp() override {
    // The base class goes first because the context is set up on its session. TearDown runs the
    // other way round and releases the context while the session is still there.
    ImportWriterTest::SetUp();
    InitHtmlImportContext(&context_, Session());
  }
  void TearDown() override {
    ReleaseHtmlImportContext(&context_);
    ImportWriterTest::TearDown();
  }

  void Parse(const std::string& html, const char* sheet) {
    // Starts again from an empty context, so a test can walk several documents without mixing
    // their records. Fields a test sets by hand must therefore be set after this call.
    ReleaseHtmlImportContext(&context_);
    InitHtmlImportContext(&context_, Session());
    // Repaired input (as the bad-input cases are) parses with warnings.
    ASSERT_NE(ParseHTMLFromBuffer(html.data(), static_cast<std::uint32_t>(html.size()), "", &context_.parse), 2);
    // The sheet is optional. It is parsed into the new context before the walk, because its rules
    // have to be there when the elements are converted.
    if (sheet != nullptr) {
      ASSERT_EQ(ParseStyleSheet(&context_, nullptr, sheet, static_cast<DWORD>(std::strlen(sheet))), NOERROR);
    }
    StartImportPass();
  }

  // Walks the body of the document with the import options given.
  void Walk(const std::string& html, const char* options = "", const char* sheet = nullptr) {
    Parse(html, sheet);
    // Kept in a member because the context gets just a pointer to the characters. They have to
    // stay in place for the whole walk, and a local string in the caller could not promise that.
    options_ = options;
    context_.parse.optionCopy = options_.c_str();
    SetActiveImport(Pass(), &context_);
    ConvertNodes(Pass(), &context_, Element(context_.parse.root, "body"), 1);
    SetActiveImport(Pass(), nullptr);
    // The pointer is dropped once the walk is over, so the context holds no address into options_
    // when the next test step assigns a new string.
    context_.parse.optionCopy = nullptr;
  }

  // Only the skeleton of the document's first table, with those options.
  void Skeleton(const std::string& html, const char* options) {
    Parse(html, nullptr);
    options_ = options;
    context_.parse.optionCopy = options_.c_str();
    // From here on this does by hand what has to come before ConvertTable: measure the table,
    // enter level 1 and build the span grid. The content of the cells is not walked, so just the
    // table's own records are under test.
    HtmlNode* table = Element(context_.parse.root, "table");
    DWORD rows = 0;
    DWORD columns = 0;
    ScanTableDimensions(&context_, table->firstChild, &rows, &columns);
    // Level 1 is an outermost table. It is set before the span grid is built and put back to 0 at
    // the end, since this helper and not the walk has entered the level.
    context_.tableDepth = 1;
    BuildSpanGrid(&context_, table->firstChild);
    SetActiveImport(Pass(), &context_);
    // Columns come before rows here, the reverse of the order in which ScanTableDimensions gives
    // them.
    EXPECT_EQ(ConvertTable(columns, rows, Pass(), &context_, table, 1), NOERROR);
    SetActiveImport(Pass(), nullptr);
    context_.tableDepth = 0;
    context_.parse.optionCopy = nullptr;
  }

  // The tables of the queue in the order of their begin records.
  std::vector<Table> Tables() const {
    std::vector<Table> tables;
    // A stack of the tables not yet ended, the innermost at the back. It holds indexes and not
    // pointers because the vector moves its elements as it grows.
    std::vector<int> open;  // indexes into tables
    const RecordNode* lastPreTable = nullptr;
    Cell* cell = nullptr;
    std::vector<Cell*> cellOfLevel;
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      const WORD s = n->Signature;
      // Remembered until the next begin record and then cleared, so a table without a pre-table
      // record of its own shows null and not that of the table before.
      if (s == cdsig::kPreTableBegin) lastPreTable = n;
      if (cdsig::IsTableBegin(s)) {
        // The level is taken before this table joins the stack: with nothing open it is 1, inside
        // one open table 2.
        tables.push_back(Table{static_cast<int>(open.size()) + 1, lastPreTable, n, {}});
        lastPreTable = nullptr;
        open.push_back(static_cast<int>(tables.size()) - 1);
        cellOfLevel.push_back(nullptr);
        continue;
      }
      if (cdsig::IsTableEnd(s)) {
        // An end without a begin is passed over and does not empty the stack further, so that
        // broken input can still be read and judged by the test.
        if (!open.empty()) {
          open.pop_back();
          cellOfLevel.pop_back();
        }
        continue;
      }
      // Records before, between and after the tables belong to no cell.
      if (open.empty()) continue;
      if (cdsig::IsTableCell(s)) {
        const BYTE* d = n->Data;
        // The cell goes to the innermost open table. The numbers are byte offsets in the record:
        // row and column at 2 and 3, the edges at 4 and 6, the fraction at 8, the border bytes
        // from 10 to 13, the spans at 14 and 15, the background at 16.
        tables[open.back()].cells.push_back(Cell{n, d[2], d[3], W(d + 4), W(d + 6), W(d + 8), d[10], d[11],
                                                 W(d + 12), d[14], d[15], W(d + 16), "", {}, nullptr});
        cellOfLevel.back() = nullptr;  // pointers into the vector are taken below
        continue;
      }
      // A record counts for the last cell begun in the innermost open table. After a nested
      // table's end that is again the outer cell, so text behind a nested table joins the text
      // before it, and the nested cell's text stays out.
      Table& t = tables[open.back()];
      // Between a table's begin and its first cell record there is no cell to take the record.
      if (t.cells.empty()) continue;
      cell = &t.cells.back();
      cell->own.push_back(n);
      // Just the first definition is kept, which is the one the cell starts with. Later ones, from
      // blocks or lists further down in the cell, are found through own.
      if (s == cdsig::kPabDefinition && cell->definition == nullptr) {
        cell->definition = reinterpret_cast<const CDPABDEFEXT*>(n->Data);
      }
      if (cdsig::IsTextRecord(s)) {
        // Text records of one cell are joined without a separator. A NUL, which stands for a line
        // break, becomes "|", so "one" and "two" on two lines read "one|two".
        for (DWORD i = 8; i < n->Length; ++i) cell->text += n->Data[i] == 0 ? '|' : static_cast<char>(n->Data[i]);
      }
    }
    return tables;
  }

  const CDPABDEFEXT* Definition(WORD id) const {
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      const auto* def = reinterpret_cast<const CDPABDEFEXT*>(n->Data);
      // The signature is tested first, so PABID is read from definitions and not from whatever
      // another record has at that place. The first definition with the id wins; null means that a
      // reference points to nothing in the queue.
      if (n->Signature == cdsig::kPabDefinition && def->PABID == id) return def;
    }
    return nullptr;
  }
  int Count(WORD signature) const {
    int count = 0;
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) count += n->Signature == signature;
    return count;
  }

  // A cell's records at its own level: "P" paragraph, "D" definition, "R"
  // reference, "T" empty text, the text in quotes, others by signature.
  static std::string Shape(const Cell& cell) {
    std::string out;
    for (const RecordNode* n : cell.own) {
      if (!out.empty()) out += ' ';
      if (n->Signature == cdsig::kParagraph) {
        out += "P";
      } else if (n->Signature == cdsig::kPabDefinition) {
        out += "D";
      } else if (n->Signature == cdsig::kPabReference) {
        out += "R";
      } else if (cdsig::IsTextRecord(n->Signature)) {
        // A length of 8 is the fixed part alone, a text record without characters. It is shown as
        // T, apart from a quoted blank, because the tests care about both.
        out += n->Length == 8 ? "T" : "\"" + std::string(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8) + "\"";
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%X", n->Signature);
        out += buf;
      }
    }
    return out;
  }
  // The definitions the cell's references name, in order (null: none in the queue).
  std::vector<const CDPABDEFEXT*> Referenced(const Cell& cell) const {
    std::vector<const CDPABDEFEXT*> out;
    for (const RecordNode* n : cell.own) {
      if (n->Signature == cdsig::kPabReference) out.push_back(Definition(W(n->Data + 2)));
    }
    return out;
  }

  // Every reference of the cell names a definition still written (1 is the item's).
  void ExpectReferencesWritten(const Cell& cell, const char* what) const {
    for (const RecordNode* n : cell.own) {
      if (n->Signature != cdsig::kPabReference || W(n->Data + 2) == 1) continue;
      EXPECT_NE(Definition(W(n->Data + 2)), nullptr) << what << ": R" << W(n->Data + 2);
    }
  }
  // The definition the paragraph holding text names: the nearest
  // reference before the first text record of exactly that text.
  const CDPABDEFEXT* DefinitionOfText(const std::string& text) const {
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      // The length is compared before the bytes. That keeps memcmp inside the record and makes the
      // match exact: "a" does not find "after".
      if (!cdsig::IsTextRecord(n->Signature) || n->Length != 8 + text.size() ||
          std::memcmp(n->Data + 8, text.data(), text.size()) != 0) {
        continue;
      }
      // Goes back over the records in front of the text. The nearest reference decides the
      // paragraph, so the search ends there even when the definition it names is missing and the
      // result is null.
      for (const RecordNode* r = n->Prev; r != nullptr; r = r->Prev) {
        if (r->Signature == cdsig::kPabReference) return Definition(W(r->Data + 2));
      }
      return nullptr;
    }
    return nullptr;
  }

  HtmlImportContext context_;
  std::string options_;
};

// -- the skeleton --------------------------------------------------------------------------

TEST_F(HtmlTablesTest, PlainTableRecordByRecord) {
  Walk("<body><table><tr><td></td><td></td></tr><tr><td></td><td></td></tr></table></body>");
  std::vector<std::string> kinds;
  for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%X", n->Signature);
    kinds.push_back(buf);
  }
  // One empty cell: the cell record, then paragraph, definition, reference and an empty text. The
  // string is repeated four times below for the two rows of two cells.
  std::string cell = "A4 81 FF82 83 FF85 ";
  std::string all;
  for (const std::string& k : kinds) all += k + " ";
  // Around the cells: the paragraph the table stands in, the pair DD to DE with the records that
  // go before the table, and the begin A3. After the end A5 come a new paragraph with reference
  // and text, and the last paragraph of the item in the same form.
  EXPECT_EQ(all, "81 83 DD FFFB FFFC DE A3 " + Repeat(cell, 4) + "A5 81 83 FF85 81 83 FF85 ");
  const std::vector<Table> tables = Tables();
  ASSERT_EQ(tables.size(), 1u);
  const Table& t = tables[0];
  const BYTE* pre = t.preTable->Data;
  EXPECT_EQ(D(pre + 4), 0u);
  // Byte 8 holds the number of rows and byte 9 the number of columns; this table has two of each.
  EXPECT_EQ(pre[8], 2);
  EXPECT_EQ(pre[9], 2);
  const BYTE* begin = t.begin->Data;
  EXPECT_EQ(W(begin + 2), 1440);
  EXPECT_EQ(W(begin + 4), 40);
  EXPECT_EQ(W(begin + 6), 60);
  EXPECT_EQ(W(begin + 8), 0);
  EXPECT_EQ(W(begin + 10), 0);
  EXPECT_EQ(W(begin + 12), 2);
  ASSERT_EQ(t.cells.size(), 4u);
  // Without widths the two columns get 8640 twips, six inches, each. The first runs from 1440 to
  // 10080; the second starts 45 twips further on and runs from 10125 to 18765.
  const WORD edges[2][2] = {{1440, 10080}, {10125, 18765}};
  WORD lastId = 0;
  for (const Cell& c : t.cells) {
    EXPECT_EQ(c.left, edges[c.column][0]);
    EXPECT_EQ(c.right, edges[c.column][1]);
    EXPECT_EQ(c.flags, 0x2);
    EXPECT_EQ(c.rowSpan, 1);
    EXPECT_EQ(c.columnSpan, 1);
    ASSERT_NE(c.definition, nullptr);
    // The ids rise from cell to cell, so no two cells share a definition, even where their margins
    // are equal.
    EXPECT_GT(c.definition->PABID, lastId);
    lastId = c.definition->PABID;
    EXPECT_EQ(c.definition->LeftMargin, c.left);
    EXPECT_EQ(c.definition->RightMargin, c.right);
    EXPECT_EQ(c.definition->Flags, 0x186);
    EXPECT_EQ(c.definition->Flags2, 0x494);
    EXPECT_EQ(c.definition->RightMarginPercent, 100);
  }
  // The paragraph after the table takes the id in force before it.
  const RecordNode* tail = context_.queue.Tail;
  // The queue ends with paragraph, reference and text, so the record before the tail is the
  // reference. Its id of 1 is the item's own.
  EXPECT_EQ(W(tail->Prev->Data + 2), 1);
}

TEST_F(HtmlTablesTest, WidthsSpacingAndFit) {
  // Lengths are in twips, 1440 to the inch. Cells of 1in and 2in in a 6in table are stretched in
  // proportion: 3in become 6in, so they get 2880 and 5760. Pixels count 20 twips, so a cellspacing
  // of 2 gives 40; the option 0.05 is in inches, gives 72 and wins over the attribute. A lone
  // column without a width gets 17280. For 99999in the edges use up 16 bits exactly: 1440 + 32025
  // + 45 + 32025 = 65535.
  struct Case {
    const char* what;
    const char* html;
    const char* options;
    DWORD preFlags;
    WORD left;
    WORD flags;
    WORD spacing, padding;
    std::vector<WORD> widths;  // right - left of the first row's cells
    WORD fraction;
  } cases[] = {
      {"width 6in, cells 1in and 2in",
       "<table width=6in><tr><td width=1in>a</td><td width=2in>b</td></tr></table>", "", 0, 1440, 2, 0, 0,
       {2880, 5760}, 0},
      {"width 100%", "<table width='100%'><tr><td>a</td><td>b</td></tr></table>", "", 1, 1440, 3, 0, 0,
       {8640, 8640}, 14400},
      {"fitted to the window", "<table><tr><td>a</td><td>b</td></tr></table>", "TableWidth=FIT_TO_WINDOW", 1, 1080,
       3, 0, 0, {8640, 8640}, 0},
      {"cellspacing 2, cellpadding 3", "<table cellspacing=2 cellpadding=3><tr><td>a</td></tr></table>", "", 0,
       1440, 2, 40, 60, {17280}, 0},
      {"the cellspacing option", "<table cellspacing=2><tr><td>a</td></tr></table>", "cellspacing=0.05", 0, 1440, 2,
       72, 0, {17280}, 0},
      // 16-bit edges: the table is cut so that its last edge fits.
      {"width 99999in", "<table width=99999in><tr><td>a</td><td>b</td></tr></table>", "", 0, 1440, 2, 0, 0,
       {32025, 32025}, 0},
      {"widths auto, 0 and -5px are none",
       "<table width=auto><tr><td width=0>a</td><td width=-5px>b</td></tr></table>", "", 0, 1440, 2, 0, 0,
       {8640, 8640}, 0},
  };
  for (const Case& c : cases) {
    Walk(std::string("<body>") + c.html + "</body>", c.options);
    const std::vector<Table> tables = Tables();
    ASSERT_EQ(tables.size(), 1u) << c.what;
    const Table& t = tables[0];
    // Bit 0 is tested alone. It is set for a width in per cent and for a table fitted to the
    // window, the two whose width is not fixed.
    EXPECT_EQ(D(t.preTable->Data + 4) & 1u, c.preFlags) << c.what;
    EXPECT_EQ(W(t.begin->Data + 2), c.left) << c.what;
    EXPECT_EQ(W(t.begin->Data + 12), c.flags) << c.what;
    EXPECT_EQ(W(t.begin->Data + 8), c.spacing) << c.what;
    EXPECT_EQ(W(t.begin->Data + 10), c.padding) << c.what;
    for (std::size_t i = 0; i < c.widths.size(); ++i) {
      const Cell* cell = t.At(0, static_cast<int>(i));
      ASSERT_NE(cell, nullptr) << c.what;
      // The subtraction is done in int, so edges in the wrong order would show as a negative width
      // and not as a large positive one.
      EXPECT_EQ(cell->right - cell->left, c.widths[i]) << c.what << " column " << i;
      EXPECT_EQ(cell->fraction, c.fraction) << c.what;
      EXPECT_LE(cell->left, cell->right) << c.what;
    }
  }
}

TEST_F(HtmlTablesTest, CellBorderOption) {
  // One letter alone sets the four sides; with more characters each stands for one side, the first
  // for the top and the fourth for the right. "1112" gives 0x1121, with 2 in the right side's four
  // bits. The byte has the same sides in the same order with two bits each: 0x59 is 01 01 10 01.
  // An unknown letter sets nothing.
  struct Case {
    const char* value;
    BYTE border;
    WORD word;
  } cases[] = {
      {"S", 0x55, 0x1111}, {"D0", 0x20, 0x0200}, {"1n", 0x10, 0x0100}, {"1112", 0x59, 0x1121}, {"X", 0, 0},
  };
  for (const Case& c : cases) {
    const std::string options = std::string("CellBorder=") + c.value;
    Skeleton("<body><table><tr><td>a</td></tr></table></body>", options.c_str());
    const std::vector<Table> tables = Tables();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].cells[0].border, c.border) << c.value;
    EXPECT_EQ(tables[0].cells[0].borderWord, c.word) << c.value;
  }
  // A border attribute adds CellBorder for its own table only.
  Walk("<body><table border=2><tr><td>a</td></tr></table><table><tr><td>b</td></tr></table></body>", "Keep='1'");
  // The border of 2 reaches the first table as 0x2222, 2 on each side. The second table has no
  // border, which it would have if the added option had stayed in force.
  const std::vector<Table> tables = Tables();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].cells[0].borderWord, 0x2222);
  EXPECT_EQ(tables[0].cells[0].border, 0xAA);
  EXPECT_EQ(tables[1].cells[0].borderWord, 0);
  EXPECT_EQ(tables[1].cells[0].border, 0);
  // The caller's own options are untouched: the extra key was put into a string of the table's and
  // not into this one.
  EXPECT_EQ(options_, "Keep='1'");
}

TEST_F(HtmlTablesTest, SpansNestingAndRowGroups) {
  Walk("<body><table><tr><td colspan=3>a</td></tr><tr><td>b</td><td>c</td><td>d</td></tr></table></body>");
  std::vector<Table> t = Tables();
  ASSERT_EQ(t.size(), 1u);
  // A colspan puts its content and its counts into the last place it covers, here column 2. The
  // places before it stay empty and carry 0x4 beside the usual 0x2, which gives 0x6.
  EXPECT_EQ(t[0].At(0, 0)->flags, 0x6);
  EXPECT_EQ(t[0].At(0, 1)->flags, 0x6);
  EXPECT_EQ(t[0].At(0, 2)->flags, 0x2);
  EXPECT_EQ(t[0].At(0, 2)->columnSpan, 3);
  EXPECT_EQ(t[0].At(0, 2)->rowSpan, 1);
  EXPECT_EQ(t[0].Texts(), "[][][a][b][c][d]");

  Walk("<body><table><tr><td rowspan=2>a</td><td>b</td></tr><tr><td>c</td></tr></table></body>");
  t = Tables();
  // A rowspan works the same way downwards: the upper place is marked with 0x8 beside 0x2, and the
  // content stands in the lower row. In the texts, "b" therefore comes before "a".
  EXPECT_EQ(t[0].At(0, 0)->flags, 0xA);
  EXPECT_EQ(t[0].At(1, 0)->rowSpan, 2);
  EXPECT_EQ(t[0].At(1, 0)->columnSpan, 1);
  EXPECT_EQ(t[0].Texts(), "[][b][a][c]");

  // A 50% table in a cell of 1440 to 5760 twips.
  Walk("<body><table width=3in><tr><td>x<table width='50%'><tr><td>n</td></tr></table></td></tr></table></body>");
  t = Tables();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].At(0, 0)->right - t[0].At(0, 0)->left, 4320);
  EXPECT_EQ(t[1].level, 2);
  EXPECT_EQ(t[1].begin->Signature, cdsig::kNestedTableBegin);
  // The percentage counts from the cell around the table and not from the page: half of 4320 twips
  // is 2160.
  EXPECT_EQ(t[1].At(0, 0)->right - t[1].At(0, 0)->left, 2160);
  EXPECT_EQ(t[1].At(0, 0)->text, "n");
  EXPECT_EQ(t[0].At(0, 0)->text, "x");

  Walk("<body><table><thead><tr><th>h1</th><th>h2</th></tr></thead><tbody><tr><td>a</td><td>b</td></tr>"
       "<tr><td>c</td><td>d</td></tr></tbody></table></body>");
  t = Tables();
  // The rows of thead and tbody run on as rows of one table, in the order of the source.
  EXPECT_EQ(t[0].Texts(), "[h1][h2][a][b][c][d]");

  Walk("<body><table><tr><td rowspan=3>a</td></tr><tr><td></td></tr><tr><td></td></tr></table></body>");
  t = Tables();
  // The span of three is not cut, although the two rows below have cells of their own. Its content
  // is found in the last row, row 2.
  EXPECT_EQ(t[0].preTable->Data[8], 3);
  EXPECT_EQ(t[0].At(2, 0)->text, "a");
}

TEST_F(HtmlTablesTest, LimitsOfTheGrid) {
  Walk("<body><table>" + Repeat("<tr><td>x</td></tr>", 300) + "</table></body>");
  std::vector<Table> t = Tables();
  // A table record counts its rows in one byte, so 300 rows are split into a table of 255 and one
  // of 45.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].preTable->Data[8], 255);
  EXPECT_EQ(t[1].preTable->Data[8], 45);
  EXPECT_EQ(t[0].cells.size(), 255u);
  EXPECT_EQ(t[1].cells.size(), 45u);
  // The rows of the second table are counted from 0 again, so its last row is 44 and not 299.
  EXPECT_EQ(t[1].cells.back().row, 44);
  for (const Table& table : t) {
    for (const Cell& c : table.cells) EXPECT_EQ(c.text, "x");
  }

  std::string row;
  for (int i = 1; i <= 70; ++i) row += "<td>c" + std::to_string(i) + "</td>";
  Walk("<body><table><tr>" + row + "</tr></table></body>");
  t = Tables();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].preTable->Data[9], 64);
  ASSERT_EQ(t[0].cells.size(), 64u);
  EXPECT_EQ(t[0].cells[62].text, "c63");
  // 64 columns are the limit. Cells 64 to 70 share the last place, joined by blanks so that their
  // words do not run together, and nothing of the row is lost.
  EXPECT_EQ(t[0].cells[63].text, "c64 c65 c66 c67 c68 c69 c70");
  EXPECT_LE(t[0].cells[63].right, 65535);

  Walk("<body><table><tr><td colspan=300 rowspan=-1>a</td></tr><tr><td colspan=x>b</td></tr></table></body>");
  t = Tables();
  ASSERT_EQ(t.size(), 1u);
  // The rowspan of -1 counts as 1, so no third row appears. The colspan of 300 is cut to 64, which
  // puts "a" into column 63, and the unreadable colspan counts as 1, so "b" stays in column 0.
  EXPECT_EQ(t[0].preTable->Data[8], 2);
  EXPECT_EQ(t[0].preTable->Data[9], 64);
  EXPECT_EQ(t[0].At(0, 63)->columnSpan, 64);
  EXPECT_EQ(t[0].At(0, 63)->rowSpan, 1);
  EXPECT_EQ(t[0].At(0, 63)->text, "a");
  EXPECT_EQ(t[0].At(1, 0)->text, "b");
}

TEST_F(HtmlTablesTest, CellBorders) {
  // The word has four bits for each side: from the top end bottom, top, right, left. Thick is 4
  // and medium 2, so a thick top with a medium left gives 0x0402. An empty border attribute counts
  // as 1. A width of 99px is held at 15, the most four bits can take, and so does not spill into
  // the next side.
  struct Case {
    const char* what;
    const char* html;
    const char* sheet;
    WORD word;
    BYTE border;
  } cases[] = {
      {"CSS widths of 1px",
       "<table><tr><td style='border-top-width:1px;border-bottom-width:1px;border-left-width:1px;"
       "border-right-width:1px'>a</td></tr></table>",
       nullptr, 0x1111, 0x55},
      {"row border 3", "<table><tr border=3><td>a</td></tr></table>", nullptr, 0x3333, 0},
      {"table border empty", "<table border=''><tr><td>a</td></tr></table>", nullptr, 0x1111, 0x55},
      {"thick and medium",
       "<table><tr><td style='border-top-width:thick; border-left-width:medium'>a</td></tr></table>", nullptr, 0x0402,
       0},
      {"widths from the sheet", "<table><tr><td class=c>a</td></tr></table>", ".c { border-bottom-width: 2px }",
       0x2000, 0},
      {"a width past a nibble is cut", "<table><tr><td style='border-top-width:99px'>a</td></tr></table>", nullptr,
       0x0F00, 0},
  };
  for (const Case& c : cases) {
    Walk(std::string("<body>") + c.html + "</body>", "", c.sheet);
    const std::vector<Table> t = Tables();
    ASSERT_EQ(t.size(), 1u) << c.what;
    EXPECT_EQ(t[0].cells[0].borderWord, c.word) << c.what;
    EXPECT_EQ(t[0].cells[0].border, c.border) << c.what;
  }
  Walk("<body><table><tr><td>a</td><td align=right>b</td></tr></table></body>");
  const std::vector<Table> t = Tables();
  // Right alignment reaches the cell's definition as mode 1. It also sets the right margin to 99
  // per cent, where the cell without alignment keeps 100.
  EXPECT_EQ(t[0].At(0, 1)->definition->JustifyMode, 1);
  EXPECT_EQ(t[0].At(0, 1)->definition->RightMarginPercent, 99);
  EXPECT_EQ(t[0].At(0, 0)->definition->RightMarginPercent, 100);
}

TEST_F(HtmlTablesTest, ColoursAndBackgrounds) {
  Walk("<body><table><tr><td bgcolor=red style='background-color: blue'>a</td>"
       "<td style='background-color: #00ff00'>b</td></tr></table></body>");
  std::vector<Table> t = Tables();
  const Cell* a = t[0].At(0, 0);
  EXPECT_EQ(a->flags & 0x01, 0x01);
  ASSERT_FALSE(a->own.empty());
  // The colour record is the last of the cell's own records, although the cell's attributes are
  // read before its content. The checks below hold on to this order.
  const RecordNode* colour = a->own.back();
  ASSERT_EQ(colour->Signature, cdsig::kCellColors);
  // Both colours are given and the bgcolor attribute wins over the style: red is 255 and blue 0.
  // The second cell has just the style, and there the style's green is used.
  EXPECT_EQ(colour->Data[4], 255);
  EXPECT_EQ(colour->Data[6], 0);
  // The content goes before the colour record.
  EXPECT_EQ(a->text, "a");
  EXPECT_TRUE(cdsig::IsTextRecord(a->own[a->own.size() - 2]->Signature));
  EXPECT_EQ(t[0].At(0, 1)->own.back()->Data[5], 255);

  Walk("<body><table><tr><td bgcolor=black>a</td></tr></table></body>", "");
  // Black is written as a colour like any other as long as suppression is off.
  EXPECT_EQ(Count(cdsig::kCellColors), 1);
  context_.suppressBlackBackground = 1;
  Parse("<body><table><tr><td bgcolor=black>a</td><td bgcolor=transparent>b</td><td bgcolor=nocolour>c</td></tr>"
        "</table></body>",
        nullptr);
  // Set after Parse, because Parse has just made a new context. For the same reason the walk is
  // written out here: calling Walk would parse again and lose the setting.
  context_.suppressBlackBackground = 1;
  SetActiveImport(Pass(), &context_);
  ConvertNodes(Pass(), &context_, Element(context_.parse.root, "body"), 1);
  SetActiveImport(Pass(), nullptr);
  // Nothing is written for black under suppression, for transparent or for a name that is no
  // colour. The texts of the three cells must come through all the same.
  EXPECT_EQ(Count(cdsig::kCellColors), 0);
  t = Tables();
  EXPECT_EQ(t[0].Texts(), "[a][b][c]");

  // A colspan copies the colour to the covered place.
  Walk("<body><table><tr><td colspan=2 bgcolor=red>a</td></tr></table></body>");
  t = Tables();
  EXPECT_EQ(t[0].At(0, 0)->flags & 0x01, 0x01);
  // The covered place and the place with the content show the same background, so the span looks
  // like one area. Each has a colour record of its own, which makes two in the queue.
  EXPECT_EQ(t[0].At(0, 0)->background, t[0].At(0, 1)->background);
  EXPECT_EQ(t[0].At(0, 0)->own.back()->Signature, cdsig::kCellColors);
  EXPECT_EQ(Count(cdsig::kCellColors), 2);

  // An image by cid becomes a resource link that holds the bare name; one by another address is
  // kept as style text. Image and repeat given as two properties are put together into one
  // background value. Without its closing bracket the cid name runs to the end of the style, so
  // "broken" is still found.
  struct Case {
    const char* style;
    WORD signature;
    std::string data;  // the record's text
  } backgrounds[] = {
      {"background: url(cid:x.gif)", cdsig::kResourceLink3, "x.gif"},
      {"background: url(a.png)", cdsig::kHtmlAttributes, "background: url(a.png);"},
      {"background-image: url(b.png); background-repeat: no-repeat", cdsig::kHtmlAttributes,
       "background: url(b.png) no-repeat;"},
      {"background: url(cid:broken", cdsig::kResourceLink3, "broken"},
  };
  for (const Case& c : backgrounds) {
    Walk(std::string("<body><table><tr><td style='") + c.style + "'>a</td></tr></table></body>");
    t = Tables();
    const Cell& cell = t[0].cells[0];
    const RecordNode* found = nullptr;
    for (const RecordNode* n : cell.own) {
      if (n->Signature == c.signature) found = n;
    }
    ASSERT_NE(found, nullptr) << c.style;
    // The two records differ in their fixed part: the text starts at 36 in the resource link and
    // at 26 in the attribute record. Its length is read from the record too, since no NUL is
    // relied on.
    const DWORD at = c.signature == cdsig::kResourceLink3 ? 36 : 26;
    const WORD length = c.signature == cdsig::kResourceLink3 ? W(found->Data + 12) : W(found->Data + 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found->Data) + at, length), c.data) << c.style;
    EXPECT_EQ(cell.text, "a") << c.style;
  }
}

TEST_F(HtmlTablesTest, Gradients) {
  // In the cell's flags 0x01 stands for a colour and 0x10 for a gradient; 0x40 is added when it
  // runs to the right. So "to bottom" gives 0x11 with 0x40 clear, and "to right" gives 0x51.
  struct Case {
    const char* background;
    BYTE red1, blue1, red2, blue2;
    BYTE flagsSet, flagsClear;
  } cases[] = {
      // The second colour ends at ")": blue, not white.
      {"linear-gradient(to bottom, #f00, #00f)", 255, 0, 0, 255, 0x11, 0x40},
      {"linear-gradient(to right, rgb(0,0,255), rgb(255,0,0))", 0, 255, 255, 0, 0x51, 0},
      // Without a comma: no first colour, so no gradient colour at all.
      {"linear-gradient(#f00)", 0, 0, 0, 0, 0, 0x01},
  };
  for (const Case& c : cases) {
    Walk(std::string("<body><table><tr><td style='background: ") + c.background + "'>a</td></tr></table></body>");
    const std::vector<Table> t = Tables();
    const Cell& cell = t[0].cells[0];
    EXPECT_EQ(cell.flags & c.flagsSet, c.flagsSet) << c.background;
    EXPECT_EQ(cell.flags & c.flagsClear, 0) << c.background;
    // The gradient that could not be read has left no colour record, so there is nothing further
    // to compare.
    if (c.flagsSet == 0) continue;
    const RecordNode* colour = cell.own.back();
    ASSERT_EQ(colour->Signature, cdsig::kCellColors) << c.background;
    // The record holds two colours of four bytes, red first, at bytes 4 and 10. The second ends at
    // byte 14, which is the whole length.
    EXPECT_EQ(colour->Length, 14u);
    EXPECT_EQ(W(colour->Data + 2), 0x11) << c.background;
    EXPECT_EQ(colour->Data[4], c.red1) << c.background;
    EXPECT_EQ(colour->Data[6], c.blue1) << c.background;
    EXPECT_EQ(W(colour->Data + 8), 1) << c.background;
    EXPECT_EQ(colour->Data[10], c.red2) << c.background;
    EXPECT_EQ(colour->Data[12], c.blue2) << c.background;
  }
}

TEST_F(HtmlTablesTest, HeaderScopesAndTabbedTables) {
  Walk("<body><table><tr><th scope=col>a</th><th scope=row>b</th><th scope='row col'>c</th><th>d</th></tr>"
       "</table></body>");
  std::vector<Table> t = Tables();
  // The kinds are bits: 1 for a column header and 2 for a row header, so "row col" gives 3. A th
  // without a scope counts as a column header.
  const DWORD kinds[] = {1, 2, 3, 1};
  for (int i = 0; i < 4; ++i) {
    const Cell* cell = t[0].At(0, i);
    const RecordNode* scope = nullptr;
    for (const RecordNode* n : cell->own) {
      if (n->Signature == 87) scope = n;
    }
    ASSERT_NE(scope, nullptr) << i;
    EXPECT_EQ(D(scope->Data + 12), kinds[i]) << i;
  }

  // Builds a label row: a cell with a table of its own whose span holds a font of size 4 and then
  // the label. The walk knows tab labels by this form, and the other label in the test by the alt
  // text of its image.
  const std::string header = [](const char* label) {
    return std::string("<tr><td><table><tr><td><span><font size=4>x</font>") + label + "</span></td></tr></table></td></tr>";
  }("First");
  Walk("<body><table>" + header + "<tr><td>one</td></tr>" +
       "<tr><td><table><tr><td><img alt=TableTab>Second</td></tr></table></td></tr><tr><td>two</td></tr>"
       "</table></body>");
  t = Tables();
  // The two label tables are taken as labels and not as nested tables, so one table is left. Of
  // its four rows the two with content remain, one for each tab.
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].preTable->Data[20], 4);
  EXPECT_EQ(t[0].preTable->Data[8], 2);
  EXPECT_EQ(W(t[0].begin->Data + 12) & 0x40, 0x40);
  EXPECT_EQ(t[0].Texts(), "[one][two]");
  std::vector<std::string> labels;
  for (const Cell& c : t[0].cells) {
    for (const RecordNode* n : c.own) {
      // The label is read as a string from byte 4 up to its NUL. Going through the cells in order
      // also shows that each label stands in the right row's cell.
      if (n->Signature == cdsig::kTableLabel) labels.emplace_back(reinterpret_cast<const char*>(n->Data) + 4);
    }
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"First", "Second"}));
  // The tab properties belong to the table as a whole, so two tabs still give one such record.
  EXPECT_EQ(Count(kTabPropertiesSignature), 1);
}

TEST_F(HtmlTablesTest, PreformattedText) {
  // The paragraph before the pre is indented by its definition.
  Walk("<body><p style='margin-left: 1in'>indented</p><pre style='background-color: yellow'>one\ntwo</pre>"
       "after</body>");
  std::vector<Table> t = Tables();
  // A pre becomes a table with a single cell, which is what carries its background colour.
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(t[0].cells.size(), 1u);
  EXPECT_EQ(t[0].cells[0].text, "one|two");
  const RecordNode* colour = t[0].cells[0].own.back();
  ASSERT_EQ(colour->Signature, cdsig::kCellColors);
  EXPECT_EQ(colour->Data[4], 255);
  EXPECT_EQ(colour->Data[5], 255);
  EXPECT_EQ(colour->Data[6], 0);
  // The table stands in the indented paragraph's own paragraph.
  WORD indentedId = 0;
  // The first definition with a left offset above 0 is that of the paragraph with the margin, the
  // only indented element in this document.
  for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
    if (n->Signature == cdsig::kPabDefinition && reinterpret_cast<const CDPABDEFEXT*>(n->Data)->LeftMarginOffset > 0) {
      indentedId = reinterpret_cast<const CDPABDEFEXT*>(n->Data)->PABID;
      break;
    }
  }
  ASSERT_NE(indentedId, 0);
  // Goes back from the table's first records to the nearest reference. That is the paragraph in
  // which the table stands.
  const RecordNode* before = t[0].preTable;
  while (before != nullptr && before->Signature != cdsig::kPabReference) before = before->Prev;
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(W(before->Data + 2), indentedId);
  // The table's left margin is the paragraph's.
  EXPECT_EQ(W(t[0].begin->Data + 2), Definition(indentedId)->LeftMarginOffset);
  // Both counters must be back at 0, or the text after the pre would still be treated as
  // preformatted or as lying in a table.
  EXPECT_EQ(context_.preformatted, 0u);
  EXPECT_EQ(context_.tableDepth, 0);

  // An HTML value is one key, with or without quotes of its own: it
  // cannot set the table's paragraph id.
  for (const char* value : {"x' PABID='7", "x PABID=7"}) {
    Walk(std::string("<body><p>x</p><pre style=\"background-color: ") + value + "\">p</pre></body>");
    t = Tables();
    ASSERT_EQ(t.size(), 1u) << value;
    // The whole value is taken as a colour name, and since it is none, no colour is written.
    EXPECT_EQ(Count(cdsig::kCellColors), 0) << value;
    before = t[0].preTable;
    while (before != nullptr && before->Signature != cdsig::kPabReference) before = before->Prev;
    ASSERT_NE(before, nullptr) << value;
    EXPECT_NE(W(before->Data + 2), 7) << value;
    EXPECT_EQ(t[0].cells[0].text, "p") << value;
  }
}

TEST_F(HtmlTablesTest, BadInputKeepsItsText) {
  // Broken, extreme and deeply nested input. The word of each case stands where a careless
  // conversion would lose it: after an empty table, in a caption, or at the bottom of twelve
  // levels.
  struct Case {
    std::string html;
    const char* word;
  } cases[] = {
      {"<table></table>text", "text"},
      {"<table><caption>only a caption</caption></table>", "caption"},
      {"<table><tr><td>a<table><tr><td>inner</td></tr></table></td></tr></table>", "inner"},
      {"<table><tr><td colspan=-1 rowspan=x>a</td><td colspan=300>spans</td></tr></table>", "spans"},
      {"<table width=-5px border='thick none'><tr><td width=99999in>widths</td></tr></table>", "widths"},
      {"<table><tr><td style='background: linear-gradient(#f00'>a</td><td style='background: url('>url</td></tr>"
       "</table>",
       "url"},
      {Repeat("<table><tr><td>", 12) + "deep" + Repeat("</td></tr></table>", 12), "deep"},
      {Repeat("<pre>", 12) + "prepre" + Repeat("</pre>", 12), "prepre"},
  };
  for (const Case& c : cases) {
    Walk("<body>" + c.html + "</body>");
    EXPECT_EQ(context_.tableDepth, 0) << c.html;
    EXPECT_EQ(context_.preformatted, 0u) << c.html;
    // Counts begins less ends. It may not fall below 0 on the way and must be 0 at the end, which
    // together show that each end has a begin before it.
    int opened = 0;
    std::string text;
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      if (cdsig::IsTableBegin(n->Signature)) ++opened;
      if (cdsig::IsTableEnd(n->Signature)) --opened;
      EXPECT_GE(opened, 0) << c.html;
      // The text of the whole queue is joined first, so the word is found in whichever cell or
      // paragraph it ended up.
      if (cdsig::IsTextRecord(n->Signature)) text.append(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
    }
    EXPECT_EQ(opened, 0) << c.html;
    EXPECT_NE(text.find(c.word), std::string::npos) << c.html;
  }
  // Tables past the ninth level keep their content without table records.
  Walk("<body>" + cases[6].html + "</body>");
  // Case 6 is the table nested twelve deep. It yields one begin record for each level up to the
  // limit, while the loop above has shown that "deep" itself survives. The index depends on the
  // order of the cases.
  EXPECT_EQ(Count(cdsig::kTableBegin) + Count(cdsig::kNestedTableBegin), kMaxImportTableLevel);
}

// -- blocks and headings in cells -------------------------------------------------------

TEST_F(HtmlTablesTest, BlocksAndHeadingsAtACellStartTakeTheCellsParagraph) {
  // The count of definitions takes in the one of the second cell, "z". A styled p therefore needs
  // 2 in total, one per cell, because its definition replaces the cell's and is not added to it.
  struct Case {
    const char* what;
    const char* cell;   // the content of the first cell of a two-column table
    const char* shape;  // that cell's records
    int definitions;    // paragraph definitions in the queue
    WORD leftOffset;    // the extension left margin of the cell's first definition
    enum { kNone, kColumnWidth, kCellEdge } right;  // the right margin of that definition
  } cases[] = {
      // The block's definition takes the place of the cell's, in the cell's
      // paragraph; its CSS margin counts from the cell's edge.
      {"styled p", "<p style='margin-left:1in'>x</p>", R"(P D R T "x" T)", 2, 1440, Case::kColumnWidth},
      {"blockquote", "<blockquote>q</blockquote>", R"(P D R T "q" P D R T T)", 3, 360, Case::kColumnWidth},
      {"heading", "<h2>t</h2>x", R"(P D R "t" P R T "x" T)", 2, 0, Case::kNone},
      // Not first in the cell, or no paragraph of its own: the cell keeps its
      // definition.
      {"bare p", "<p>x</p>", R"(P D R T "x")", 2, 0, Case::kCellEdge},
      {"text before the block", "a<div class=c>x</div>", R"(P D R T "a" P D R T "x")", 3, 0, Case::kCellEdge},
  };
  for (const Case& c : cases) {
    Walk(std::string("<body><table><tr><td>") + c.cell + "</td><td>z</td></tr></table></body>", "",
         ".c { margin-left: 0.5in }");
    const std::vector<Table> t = Tables();
    ASSERT_EQ(t.size(), 1u) << c.what;
    const Cell& cell = *t[0].At(0, 0);
    EXPECT_EQ(Shape(cell), c.shape) << c.what;
    EXPECT_EQ(Count(cdsig::kPabDefinition), c.definitions) << c.what;
    ASSERT_NE(cell.definition, nullptr) << c.what;
    EXPECT_EQ(cell.definition->LeftMarginOffset, c.leftOffset) << c.what;
    // Turned into numbers by the enum: 0 for none, the width of the column when the margin counts
    // from the cell's edge, and the cell's right edge when it counts from the page.
    const WORD right[] = {0, static_cast<WORD>(cell.right - cell.left), cell.right};
    EXPECT_EQ(cell.definition->RightMargin, right[c.right]) << c.what;
    ExpectReferencesWritten(cell, c.what);
  }
  // A block after a nested table ends where its own cell's column ends.
  Walk("<body><table><tr><td width=100>a</td><td>b<table width=50><tr><td>n</td></tr></table>"
       "<div class=c>y</div></td></tr></table></body>",
       "", ".c { margin-left: 0.5in }");
  const std::vector<Table> t = Tables();
  ASSERT_EQ(t.size(), 2u);
  const Cell& outer = *t[0].At(0, 1);
  const CDPABDEFEXT* last = nullptr;
  // Keeps the last definition at the outer cell's own level, which is the div's. Those of the
  // nested table's cells are not in own.
  for (const RecordNode* n : outer.own) {
    if (n->Signature == cdsig::kPabDefinition) last = reinterpret_cast<const CDPABDEFEXT*>(n->Data);
  }
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->RightMargin, outer.right - outer.left);
  // The margin is also held against the widths of the nested cell and of the first column, the two
  // that would turn up if the nested table had left its own measures behind.
  EXPECT_NE(last->RightMargin, t[1].At(0, 0)->right - t[1].At(0, 0)->left);
  EXPECT_NE(last->RightMargin, t[0].At(0, 0)->right - t[0].At(0, 0)->left);
}

TEST_F(HtmlTablesTest, TheParagraphAfterAPInACellTakesTheTablesDefinitionCellRelative) {
  Walk("<body><div style='margin-left:1in; text-indent:0.5in'><table><tr><td><p id=p1>a</p>b</td>"
       "<td><p id=p2>c</p>d</td></tr></table></div>e</body>");
  const std::vector<Table> t = Tables();
  ASSERT_EQ(t.size(), 1u);
  // The definition in force when the table began: the div's.
  const RecordNode* preTable = t[0].preTable;
  // Searches backwards, since the reference in force is the nearest one before the table's
  // records.
  const RecordNode* divReference = preTable;
  while (divReference != nullptr && divReference->Signature != cdsig::kPabReference) divReference = divReference->Prev;
  ASSERT_NE(divReference, nullptr);
  const WORD divId = W(divReference->Data + 2);
  const CDPABDEFEXT* div = Definition(divId);
  ASSERT_NE(div, nullptr);
  // Both margins must be at least one inch. The comparisons below take off 1440, and a smaller
  // value would go below 0.
  ASSERT_GE(div->LeftMarginOffset, 1440);
  ASSERT_GE(div->FirstLineLeftMarginOffset, 1440);

  const Cell& first = *t[0].At(0, 0);
  EXPECT_EQ(Shape(first), R"(P D R T "a" P D R T "b" T)");
  // A copy of the div's definition, measured from the cell's edge, written once.
  const RecordNode* copyNode = nullptr;
  // There is no break, so the last definition of the cell is kept. The first one is the cell's
  // own; the second, written for "b", is the copy in question.
  for (const RecordNode* n : first.own) {
    if (n->Signature == cdsig::kPabDefinition) copyNode = n;
  }
  ASSERT_NE(copyNode, nullptr);
  const auto* copy = reinterpret_cast<const CDPABDEFEXT*>(copyNode->Data);
  // The record after a definition is the reference that brings it into force, so the two must name
  // the same id.
  EXPECT_EQ(W(copyNode->Next->Data + 2), copy->PABID);
  // The extended margins lose the inch that lies between the page's edge and the cell's. The plain
  // left margin stays as it was.
  EXPECT_EQ(copy->LeftMarginOffset, div->LeftMarginOffset - 1440);
  EXPECT_EQ(copy->FirstLineLeftMarginOffset, div->FirstLineLeftMarginOffset - 1440);
  EXPECT_EQ(copy->LeftMargin, div->LeftMargin);

  // The next cell uses that copy as it stands.
  const Cell& second = *t[0].At(0, 1);
  EXPECT_EQ(Shape(second), R"(P D R T "c" P R T "d" T)");
  // In the shape above, index 6 is the second R, the one before "d". There is no second D in this
  // cell because the copy is already written.
  EXPECT_EQ(W(second.own[6]->Data + 2), copy->PABID);

  // After the table the div's own definition is in force again.
  const RecordNode* end = second.node;
  while (end != nullptr && !cdsig::IsTableEnd(end->Signature)) end = end->Next;
  ASSERT_NE(end, nullptr);
  // The first reference after the table's end decides; it must name the div's id and not the copy,
  // whose margins would be an inch short outside the cell.
  for (const RecordNode* n = end; n != nullptr; n = n->Next) {
    if (n->Signature == cdsig::kPabReference) {
      EXPECT_EQ(W(n->Data + 2), divId);
      break;
    }
  }
}

TEST_F(HtmlTablesTest, AHeadingAfterTextInACellStylesThatParagraphInPlace) {
  // Cells past the 64th column run on in the last one: the heading meets the
  // text already there and takes its paragraph.
  std::string row;
  // Fills the 64 places a row can have, so the heading's cell is the 65th and has to share the
  // last place.
  for (int i = 1; i <= 64; ++i) row += "<td>c" + std::to_string(i) + "</td>";
  Walk("<body><table><tr>" + row + "<td><h2 style='text-align:center'>t</h2></td></tr></table></body>");
  const std::vector<Table> t = Tables();
  ASSERT_EQ(t.size(), 1u);
  const Cell& last = *t[0].At(0, 63);
  // The heading opens no paragraph of its own: after "c64" come a blank as separator and the "t",
  // all under one P.
  EXPECT_EQ(Shape(last), R"(P D R T "c64" " " "t")");
  ASSERT_NE(last.definition, nullptr);
  // The centring of the heading goes to the definition the cell already has, which puts "c64" in
  // the centre too.
  EXPECT_EQ(last.definition->JustifyMode, 3);
  const RecordNode* heading = last.own.back();
  EXPECT_EQ(heading->Data[7], 16);                   // the h2 size
  EXPECT_NE(heading->Data[5] & kFontBold, 0);
}

// -- lists in cells -------------------------------------------------------------------------

TEST_F(HtmlTablesTest, AListAtACellStartTakesTheCellsParagraph) {
  // The number of definitions again includes the one of the second cell. A list alone needs no
  // more than that, since its style goes onto the cell's definition. Text after the list needs a
  // third, because it must not carry the list's style.
  struct Case {
    const char* what;
    const char* cell;    // the content of the first cell of a two-column table
    const char* shape;   // that cell's records
    int definitions;     // paragraph definitions in the queue
    bool takesCell;      // the list's style is on the cell's own definition
    const char* after;   // text after the list, in a paragraph without list style
  } cases[] = {
      // No paragraph of the list's own: the cell's paragraph is the first
      // item's; the second item follows with the same definition.
      {"a list alone", "<ul><li>a</li><li>b</li></ul>", R"(P D R "a" P R T "b" T)", 2, true, nullptr},
      {"text after the list", "<ol><li>a</li></ol>after", R"(P D R "a" P D R T "after" T)", 3, true, "after"},
      {"a paragraph after the list", "<ol><li>a</li></ol><p style='margin-left:0.5in'>after</p>",
       R"(P D R "a" P D R T "after" T)", 3, true, "after"},
      // Not at the cell's start: the list opens its own paragraph.
      {"text before the list", "x<ul><li>a</li></ul>", R"(P D R T "x" P D R "a")", 3, false, nullptr},
  };
  for (const Case& c : cases) {
    Walk(std::string("<body><table><tr><td>") + c.cell + "</td><td>z</td></tr></table></body>");
    const std::vector<Table> t = Tables();
    ASSERT_EQ(t.size(), 1u) << c.what;
    const Cell& cell = *t[0].At(0, 0);
    EXPECT_EQ(Shape(cell), c.shape) << c.what;
    EXPECT_EQ(Count(cdsig::kPabDefinition), c.definitions) << c.what;
    // The match is exact, so this is the first item and not the text "after".
    const CDPABDEFEXT* list = DefinitionOfText("a");
    ASSERT_NE(list, nullptr) << c.what;
    ASSERT_NE(cell.definition, nullptr) << c.what;
    EXPECT_NE(PabListKind(list), 0u) << c.what;
    // The list's margins count from the cell's edge.
    EXPECT_EQ(list->LeftMarginOffset, 360) << c.what;
    EXPECT_EQ(list->FirstLineLeftMarginOffset, 360) << c.what;
    // The two pointers lead to the same record when the list has taken over the cell's definition.
    // Otherwise the cell's definition must be free of list style, or the text before the list
    // would get a bullet.
    if (c.takesCell) {
      // The cell's definition, with the cell's right margin.
      EXPECT_EQ(list, cell.definition) << c.what;
      EXPECT_EQ(list->RightMargin, cell.right) << c.what;
    } else {
      EXPECT_NE(list, cell.definition) << c.what;
      EXPECT_EQ(PabListKind(cell.definition), 0u) << c.what;
    }
    if (c.after != nullptr) {
      const CDPABDEFEXT* after = DefinitionOfText(c.after);
      ASSERT_NE(after, nullptr) << c.what;
      EXPECT_EQ(PabListKind(after), 0u) << c.what;
      // The paragraph after the list keeps the right edge of the cell, so it does not wrap at
      // another place than the items.
      EXPECT_EQ(after->RightMargin, cell.right) << c.what;
    }
    ExpectReferencesWritten(cell, c.what);
  }
}

TEST_F(HtmlTablesTest, AListAtACellStartRendersInsideItsCell) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  Walk("<body><table><tr><td><ul><li>a</li><li>b</li></ul>after</td><td>z</td></tr></table></body>");
  ReplayQueue(context_.queue);
  ProgramResult check = Rtdump({"--check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  ProgramResult page = Rtdump({"--html"});
  ASSERT_EQ(page.status, 0) << page.err;
  const std::size_t td = page.out.find("<td");
  ASSERT_NE(td, std::string::npos) << page.out;
  // The cell's content starts after the end of the td tag, whatever attributes it has. The first
  // closing tag after it is the right one because the cell holds no nested table.
  const std::size_t open = page.out.find('>', td);
  const std::size_t close = page.out.find("</td>", td);
  ASSERT_NE(close, std::string::npos) << page.out;
  const std::string cell = page.out.substr(open + 1, close - open - 1);
  // The list opens the cell: no empty paragraph before it.
  EXPECT_EQ(cell.rfind("<ul", 0), 0u) << cell;
  const std::size_t end = cell.find("</ul>");
  ASSERT_NE(end, std::string::npos) << cell;
  // Both items in the list, the text after it in the cell after the list.
  const std::string items = cell.substr(0, end);
  EXPECT_NE(items.find(">a<"), std::string::npos) << cell;
  EXPECT_NE(items.find(">b<"), std::string::npos) << cell;
  // The inner search finds the first item and the outer one starts a character later, so a hit
  // means a second item element.
  EXPECT_NE(items.find("<li", items.find("<li") + 1), std::string::npos) << cell;
  // Searched from the end of the list on, so that "after" inside an item would not count.
  EXPECT_NE(cell.find("after", end), std::string::npos) << cell;
}

TEST_F(HtmlTablesTest, ListMarginsInACellCountFromTheCellsEdge) {
  // Each level adds 360 twips, a quarter inch, so the sixth is at 2160. The margin of 1.5 inches
  // is 2160 twips; 0.13 inches are 187.2, which leaves 1972 once the fraction is dropped.
  struct Case {
    const char* what;
    const char* list;
    std::vector<std::string> texts;  // the first item's text of each nesting level
    std::vector<WORD> offsets;       // the extension margins of each level's definition in a cell
  } cases[] = {
      {"six levels", "<ol><li>a<ol><li>b<ol><li>c<ol><li>d<ol><li>e<ol><li>f</li></ol></li></ol></li></ol></li></ol></li></ol></li></ol>",
       {"a", "b", "c", "d", "e", "f"}, {360, 720, 1080, 1440, 1800, 2160}},
      // 1.5 inches less the editor's 0.13.
      {"a margin in inches", "<ul style='margin-left:1.5in'><li>a</li></ul>", {"a"}, {1972}},
  };
  for (const Case& c : cases) {
    // Outside a table the same definitions stand one inch further in.
    Walk(std::string("<body>") + c.list + "</body>");
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      const CDPABDEFEXT* def = DefinitionOfText(c.texts[i]);
      ASSERT_NE(def, nullptr) << c.what << " " << c.texts[i];
      // Outside a table the margin counts from the page's edge, so 1440 is added: level one is at
      // 1800 and the list with the margin at 3412.
      EXPECT_EQ(def->LeftMarginOffset, c.offsets[i] + 1440) << c.what << " " << c.texts[i];
    }
    // At the cell's start and after text in it.
    for (const char* before : {"", "x"}) {
      Walk(std::string("<body><table><tr><td>") + before + c.list + "</td><td>z</td></tr></table></body>");
      for (std::size_t i = 0; i < c.texts.size(); ++i) {
        const CDPABDEFEXT* def = DefinitionOfText(c.texts[i]);
        ASSERT_NE(def, nullptr) << c.what << " " << before << c.texts[i];
        EXPECT_EQ(def->LeftMarginOffset, c.offsets[i]) << c.what << " '" << before << "' " << c.texts[i];
        // Left margin and first line are the same at each level and in both positions, so an
        // item's first line neither hangs out nor is indented.
        EXPECT_EQ(def->FirstLineLeftMarginOffset, c.offsets[i]) << c.what << " '" << before << "' " << c.texts[i];
      }
    }
  }
}

}  // namespace
}  // namespace nntest

