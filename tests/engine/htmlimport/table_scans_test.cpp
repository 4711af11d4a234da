// Table structure scans: dimensions, the span grid, tabbed headers and
// neighbour cells, on parsed HTML tables.
#include "htmlimport/table_scans.h"

#include "import_test_doc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nntest::ImportDoc;
using nntest::Repeat;

struct Size {
  DWORD rows;
  DWORD columns;
};

// Both counts start at 99, a number no case expects, so a scan that leaves an output unwritten
// fails the comparison. The id must exist in the document, because its node is dereferenced here.
// The scan gets the table's first child, not the table.
Size Dimensions(ImportDoc& doc, const char* id = "t") {
  Size s{99, 99};
  ScanTableDimensions(&doc.context, doc.Id(id)->firstChild, &s.rows, &s.columns);
  return s;
}

// Columns are counted with their spans: colspans 2 and 3 in one row make 5. In the rowspan 3 case
// the empty cells of the two rows below stand for the covered places, so the count stays 1. A
// colspan that is empty, zero, negative or no number counts as 1, which gives 4 for four such
// cells.
TEST(ScanTableDimensions, CountsRowsAndColumns) {
  // 300 does not fit in a byte, where it would wrap to 44, so this and the colspan 300 case need
  // wider counters.
  const std::string rows300 = "<table id=t>" + Repeat("<tr><td>x</td></tr>", 300) + "</table>";
  struct Case {
    const char* what;
    std::string html;
    DWORD rows;
    DWORD columns;
  } cases[] = {
      {"two rows of three", "<table id=t><tr><td>a<td>b<td>c<tr><td>d<td>e<td>f</table>", 2, 3},
      {"colspans 2 and 3", "<table id=t><tr><td colspan=2>a<td colspan=3>b</table>", 1, 5},
      {"rowspan 3 and two continuation rows",
       "<table id=t><tr><td rowspan=3>a</td></tr><tr><td></td></tr><tr><td></td></tr></table>", 3, 1},
      {"one cell of rowspan 2 beside one without", "<table id=t><tr><td rowspan=2>a<td>b<tr><td>c</table>", 2, 2},
      {"rows inside tbody", "<table id=t><tbody><tr><td>a<td>b</tr><tr><td>c</tr></tbody></table>", 2, 2},
      {"a thead row over two tbody rows",
       "<table id=t><thead><tr><th>h</th></tr></thead><tbody><tr><td>a</td></tr><tr><td>b</td></tr></tbody></table>",
       3, 1},
      {"colspan 300", "<table id=t><tr><td colspan=300>a</table>", 1, 300},
      {"300 rows", rows300, 300, 1},
      {"70 columns", "<table id=t><tr>" + Repeat("<td>x</td>", 70) + "</tr></table>", 1, 70},
      {"colspan empty, zero, negative, not numeric",
       "<table id=t><tr><td colspan>a<td colspan=0>b<td colspan=-4>c<td colspan=x>d</table>", 1, 4},
      {"a huge colspan is cut", "<table id=t><tr><td colspan=99999999999999>a</table>", 1, kMaxColumnSpan},
  };
  for (const Case& c : cases) {
    ImportDoc doc(c.html.c_str());
    const Size s = Dimensions(doc);
    EXPECT_EQ(s.rows, c.rows) << c.what;
    EXPECT_EQ(s.columns, c.columns) << c.what;
  }
}

TEST(ScanTableDimensions, NestedTableInsideARowIsPassedOver) {
  // Built by hand: the parser would move a table out of a row.
  ImportDoc doc("<table id=t><tr id=r><td>a</td><td id=n>n</td><td>b</td></tr></table>");
  // The name is released with free and replaced by a strdup copy, so the tree still owns a heap
  // string of the same kind.
  HtmlNode* n = doc.Id("n");
  free(n->element);
  n->element = strdup("table");
  // Of the three children of the row, the middle one now reads as a table, leaving the cells a and
  // b.
  EXPECT_EQ(Dimensions(doc).columns, 2u);
}

// One expected place of the span grid. Places a case does not list are expected to be zero in
// flags and spans.
struct Place {
  DWORD row;
  DWORD column;
  WORD flags;
  DWORD columnSpan;
  DWORD rowSpan;
};

// Compares the whole grid with the listed places, so a stray mark fails as well as a missing one.
// It walks the grid's own rows, and a listed place below them would not be visited; callers
// therefore check Rows() first.
void ExpectGrid(const TableSpanGrid& grid, std::initializer_list<Place> places, const char* what) {
  for (DWORD r = 0; r < grid.Rows(); ++r) {
    // Two columns past the grid's width are read too, and At must answer zeros there.
    for (DWORD c = 0; c < grid.Columns() + 2; ++c) {
      Place want{r, c, 0, 0, 0};
      for (const Place& p : places) {
        if (p.row == r && p.column == c) want = p;
      }
      const SpanPlace got = grid.At(r, c);
      EXPECT_EQ(got.flags, want.flags) << what << " at " << r << "," << c;
      EXPECT_EQ(got.columnSpan, want.columnSpan) << what << " at " << r << "," << c;
      EXPECT_EQ(got.rowSpan, want.rowSpan) << what << " at " << r << "," << c;
    }
  }
}

// The span sizes sit at the last place of a span and the flags at the places before it. With
// colspan 3, places 0 and 1 carry 0x6 and 0x4, and place 2 carries columnSpan 3 and rowSpan 1.
// With rowspan 2, the upper place carries 0xA and the lower one the sizes 1 and 2. Rows are
// numbered through the sections, so the first tbody row below a thead row is row 1.
TEST(BuildSpanGrid, MarksSpansAndHiddenPlaces) {
  struct Case {
    const char* what;
    const char* html;
    DWORD rows;
    std::initializer_list<Place> places;
  } cases[] = {
      {"plain cells", "<table id=t><tr><td>a<td>b<td>c<tr><td>d<td>e<td>f</table>", 2, {}},
      {"colspan 3 at index 0", "<table id=t><tr><td colspan=3>a</table>", 1,
       {{0, 0, 0x6, 0, 0}, {0, 1, 0x4, 0, 0}, {0, 2, 0, 3, 1}}},
      {"rowspan 2 at index 0", "<table id=t><tr><td rowspan=2>a<td>b<tr><td>c</table>", 2,
       {{0, 0, 0xA, 0, 0}, {1, 0, 0, 1, 2}}},
      {"a rowspan past the table is cut to it", "<table id=t><tr><td rowspan=9>a<td>b<tr><td>c</table>", 2,
       {{0, 0, 0xA, 0, 0}, {1, 0, 0, 1, 2}}},
      {"thead row over two tbody rows",
       "<table id=t><thead><tr><th>h</th></tr></thead><tbody><tr><td colspan=2>a</td></tr>"
       "<tr><td colspan=2>b</td></tr></tbody></table>",
       3, {{1, 0, 0x6, 0, 0}, {1, 1, 0, 2, 1}, {2, 0, 0x6, 0, 0}, {2, 1, 0, 2, 1}}},
  };
  for (const Case& c : cases) {
    ImportDoc doc(c.html);
    // The depth selects the grid level, so it is set before the build and stays the same until
    // CurrentSpanGrid has fetched the result.
    doc.context.tableDepth = 1;
    EXPECT_EQ(BuildSpanGrid(&doc.context, doc.Id("t")->firstChild), c.rows) << c.what;
    const TableSpanGrid* grid = CurrentSpanGrid(&doc.context);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->Rows(), c.rows) << c.what;
    ExpectGrid(*grid, c.places, c.what);
  }
}

// One row holds the spanning cell and 299 follow, 300 in all, so the rowspan of 400 runs past the
// table and the colspan of 300 past the grid's width.
TEST(BuildSpanGrid, LargeTablesStayInsideTheirGrid) {
  const std::string html = "<table id=t><tr><td colspan=300 rowspan=400>a</td></tr>" +
                           Repeat("<tr><td>x</td></tr>", 299) + "</table>";
  ImportDoc doc(html.c_str());
  doc.context.tableDepth = 3;
  EXPECT_EQ(BuildSpanGrid(&doc.context, doc.Id("t")->firstChild), 300u);
  const TableSpanGrid* grid = CurrentSpanGrid(&doc.context);
  EXPECT_EQ(grid->Rows(), 300u);
  // The column span ends with the last of 64 columns, the row span with
  // the first piece of 255 rows.
  EXPECT_EQ(grid->Columns(), kTableColumns);
  // Rows 0 to 254 form the first piece, so the cut span ends at row 254, column 63, and its sizes
  // of 64 and 255 stand there.
  EXPECT_EQ(grid->At(254, 63).columnSpan, kTableColumns);
  EXPECT_EQ(grid->At(254, 63).rowSpan, kTablePieceRows);
  EXPECT_EQ(grid->At(299, 63).rowSpan, 0u);
  // Row 0 has further rows of the span below it, while row 254 is the span's last and is hidden
  // just by the columns beside it. Row 255 opens the next piece, where the span is not continued.
  EXPECT_EQ(grid->At(0, 0).flags, kSpanFirstPlace | kSpanHiddenByRow);
  EXPECT_EQ(grid->At(254, 0).flags, kSpanHiddenByColumn);
  EXPECT_EQ(grid->At(255, 0).flags, 0);
  // Levels past the last have no grid.
  doc.context.tableDepth = kSpanGridLevels;
  EXPECT_EQ(BuildSpanGrid(&doc.context, doc.Id("t")->firstChild), 0u);
}

// The header row the system's writer makes for a tabbed table.
constexpr const char* kTabbed =
    "<table id=t><tr id=h><td id=tab><table><tr><td><span id=l><font size=4>x</font>"
    "First tab</span></td></tr></table></td></tr>"
    "<tr id=b><td>body</td></tr></table>";

// The label is the span's own text: the "x" in the font element inside it is left out. The buffer
// starts as "#", so a label that was never written would show.
TEST(FindTabbedTableHeader, FindsTheLabel) {
  ImportDoc doc(kTabbed);
  char label[128] = "#";
  HtmlNode* labelNode = nullptr;
  EXPECT_EQ(FindTabbedTableHeader(&doc.context, doc.Id("t"), label, &labelNode), 1);
  EXPECT_STREQ(label, "First tab");
  EXPECT_EQ(labelNode, doc.Id("l"));
  // The search may also start at a row, and both outputs may be null.
  EXPECT_EQ(FindTabbedTableHeader(&doc.context, doc.Id("h"), nullptr, nullptr), 1);
  EXPECT_EQ(FindTabbedTableHeader(&doc.context, doc.Id("b"), nullptr, nullptr), 0);
  // The tab header row is no row of the table.
  EXPECT_EQ(Dimensions(doc).rows, 1u);

  ImportDoc image(
      "<table id=t><tr><td><div><table><tr><td><img alt=TableTab></td></tr></table></div></td>"
      "<td>Second</td></tr></table>");
  // Here an image with the alt text TableTab marks the header, and the label comes from the cell
  // after it. The buffer still holds "First tab" from the first document, so the match proves it
  // was rewritten.
  EXPECT_EQ(FindTabbedTableHeader(&image.context, image.Id("t"), label, nullptr), 1);
  EXPECT_STREQ(label, "Second");
  ImportDoc plain("<table id=t><tr><td><table><tr><td>x</td></tr></table></td></tr></table>");
  // A nested table alone, without a tab mark, is no header.
  EXPECT_EQ(FindTabbedTableHeader(&plain.context, plain.Id("t"), label, nullptr), 0);
  EXPECT_EQ(FindTabbedTableHeader(&plain.context, nullptr, label, nullptr), 0);
}

// The start may be a node inside a cell, as ab is inside a. Sideways, a cell with no td neighbour
// is returned itself; up and down, a missing neighbour gives null.
TEST(NeighbourCells, RightLeftBelowAbove) {
  ImportDoc doc(
      "<table><tr><td id=a><b id=ab>x</b></td><td id=b>y</td><th id=c>z</th></tr>"
      "<tr><td id=d>1</td><td id=e>2</td><td id=f>3</td></tr><tr><td id=g>4</td></tr></table>");
  EXPECT_EQ(CellToRight(doc.Id("ab")), doc.Id("b"));
  EXPECT_EQ(CellToRight(doc.Id("b")), doc.Id("b"));  // a th follows
  EXPECT_EQ(CellToRight(doc.Id("f")), doc.Id("f"));
  EXPECT_EQ(CellToLeft(doc.Id("b")), doc.Id("a"));
  EXPECT_EQ(CellToLeft(doc.Id("a")), doc.Id("a"));
  EXPECT_EQ(CellBelow(doc.Id("b")), doc.Id("e"));
  // e is the second cell of its row and the row below has just one, so the column position has no
  // match.
  EXPECT_EQ(CellBelow(doc.Id("e")), nullptr);
  EXPECT_EQ(CellAbove(doc.Id("g")), doc.Id("d"));
  EXPECT_EQ(CellAbove(doc.Id("a")), nullptr);
  EXPECT_EQ(CellToRight(nullptr), nullptr);
}

}  // namespace
