// Finding a cell's place and records in a converted table, and the two
// table recognisers of the walk.
#include "htmlimport/table_cells.h"

#include "htmlimport/table_scans.h"
#include "import_test_doc.h"
#include "records/record_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using nntest::ImportDoc;
using nntest::Repeat;

// The nearest holder wins: cell a takes "bottom" from its row although the table says "top", and c
// reaches the table because row r2 has no valign. Cell b stops at its own attribute, whose missing
// value comes back as an empty string and not as null. The second ancestor counts just when the
// first is named and found, so c with a null first name and p without a row both give null.
TEST(AttributeFromNodeOrAncestor, NodeThenRowThenTable) {
  ImportDoc doc(
      "<table valign=top id=t><tbody><tr valign=bottom id=r><td id=a>a</td><td valign id=b>b</td></tr>"
      "<tr id=r2><td id=c>c</td></tr></tbody></table><p id=p>x</p>");
  struct Case {
    const char* node;
    const char* first;
    const char* second;
    const char* want;  // null: none
  } cases[] = {
      {"a", "tr", "table", "bottom"},
      {"b", "tr", "table", ""},  // an attribute without value
      {"c", "tr", "table", "top"},
      {"c", "tr", nullptr, nullptr},
      {"c", nullptr, "table", nullptr},
      {"p", "tr", "table", nullptr},  // no enclosing row
      {"r2", "table", nullptr, "top"},
  };
  for (const Case& c : cases) {
    // The name is passed in capitals while the markup has it in small letters, so the lookup has
    // to ignore case.
    const char* got = AttributeFromNodeOrAncestor(doc.Id(c.node), "VALIGN", c.first, c.second);
    if (c.want == nullptr) {
      EXPECT_EQ(got, nullptr) << c.node;
    } else {
      // Null and the empty string are different answers here, so the pointer is checked before its
      // text is compared.
      ASSERT_NE(got, nullptr) << c.node;
      EXPECT_STREQ(got, c.want) << c.node;
    }
  }
  EXPECT_EQ(AttributeFromNodeOrAncestor(nullptr, "valign", "tr", "table"), nullptr);
}

// A table counts as a tab when a marker (a font of size 4, the folder image or the alt text
// TableTab) is followed by text inside the same cell. That text, with its outer blanks trimmed,
// becomes the label: "  Tab one " gives "Tab one". A marker with no text after it gives 0.
TEST(RecognizeTabbedTable, LabelsAndRefusals) {
  struct Case {
    const char* what;
    const char* html;
    WORD want;
    const char* label;
  } cases[] = {
      {"font of size 4 before the label",
       "<table id=t><tr><td><span><font size=4>x</font>  Tab one </span></td></tr></table>", 1, "Tab one"},
      {"a font of size 4 ends its parent: no label", "<table id=t><tr><td><font size=4>x</font></td></tr></table>",
       0, ""},
      {"the tab image, label beside it",
       "<table id=t><tr><td><img src='/icons/folderp.gif'><b>Tab two</b></td></tr></table>", 1, "Tab two"},
      {"alt TableTab", "<table id=t><tr><td><img alt=TableTab>Three</td></tr></table>", 1, "Three"},
      {"an image without text", "<table id=t><tr><td><img alt=TableTab></td></tr></table>", 0, ""},
      {"a marker inside a nested table belongs to it",
       "<table id=t><tr><td><table><tr><td><font size=4>x</font>In</td></tr></table></td></tr></table>", 0, ""},
      {"a plain table", "<table id=t><tr><td>plain</td></tr></table>", 0, ""},
  };
  for (const Case& c : cases) {
    ImportDoc doc(c.html);
    char label[128] = "";
    EXPECT_EQ(RecognizeTabbedTable(&doc.context, doc.Id("t"), label), c.want) << c.what;
    if (c.want != 0) {
      EXPECT_STREQ(label, c.label) << c.what;
    }
    // The label buffer is optional: a null pointer must give the same answer as a call with a
    // buffer.
    EXPECT_EQ(RecognizeTabbedTable(&doc.context, doc.Id("t"), nullptr), c.want) << c.what;
  }
}

// A table converted at level 1: grid built, index sized as the table
// conversion sizes it.
struct Level {
  // The depth is set first because the cell index is looked up through the context's current
  // level; at depth 0 a lookup finds no table. The scan then supplies the row and column counts
  // that Reset needs, and the span grid must stand before a cell is located.
  explicit Level(ImportDoc& doc, const char* id = "t") : context(&doc.context) {
    doc.context.tableDepth = 1;
    HtmlNode* table = doc.Id(id);
    DWORD rows = 0;
    DWORD columns = 0;
    ScanTableDimensions(&doc.context, table->firstChild, &rows, &columns);
    BuildSpanGrid(&doc.context, table->firstChild);
    // The index holds at most 64 columns, so a row of 67 cells is sized as 64 and its surplus
    // cells share column 63.
    CurrentCellIndex(&doc.context)->Reset(&doc.context, table, rows, columns > 64 ? 64 : columns);
  }
  // Borrowed from the ImportDoc, which must outlive this object.
  HtmlImportContext* context;
};

// Positions are counted from 0, and a spanning cell reports the last row and column it covers. In
// the first case a fills column 0 of both rows, f takes columns 1 to 3 of row 1, and x lands in
// column 4. In the case of 255 rows, x starts in row 250 and its span of 20 would reach row 269,
// but the piece ends with row 254.
TEST(LocateTableCell, PlacesCellsInTheGrid) {
  struct Case {
    const char* what;
    std::string html;
    const char* cell;
    DWORD row;
    DWORD column;
    bool cut;
  } cases[] = {
      {"after colspan 3 below a rowspan 2 in column 0",
       "<table id=t><tr><td rowspan=2>a<td>b<td>c<td>d<td>e<tr><td colspan=3>f<td id=x>g</table>", "x", 1, 4,
       false},
      {"a colspan gives its last column", "<table id=t><tr><td>a<td id=x colspan=2>b<td>c</table>", "x", 0, 2, false},
      {"a rowspan gives its last row",
       "<table id=t><tr><td id=x rowspan=3>a<td>b<tr><td>c<tr><td>d</table>", "x", 2, 0, false},
      {"rows numbered over thead and tbody",
       "<table id=t><thead><tr><th>h</th></tr></thead><tbody><tr><td>a</td></tr><tr><td id=x>b</td></tr>"
       "</tbody></table>",
       "x", 2, 0, false},
      {"a row gives its first cell", "<table id=t><tr><td>a<tr id=x><td colspan=2>b<td>c</table>", "x", 1, 1, false},
      {"cells past column 64 go into the last",
       "<table id=t><tr>" + Repeat("<td>x</td>", 66) + "<td id=x>y</td></tr></table>", "x", 0, 63, true},
      {"a row span ends with its piece of 255 rows",
       "<table id=t>" + Repeat("<tr><td>x</td></tr>", 250) + "<tr><td id=x rowspan=20>y</td></tr>" +
           Repeat("<tr><td>x</td></tr>", 49) + "</table>",
       "x", 254, 0, false},
      {"a tab header row is no row",
       "<table id=t><tr><td><table><tr><td><font size=4>x</font>Tab</td></tr></table></td></tr>"
       "<tr><td id=x>body</td></tr></table>",
       "x", 0, 0, false},
  };
  for (const Case& c : cases) {
    ImportDoc doc(c.html.c_str());
    Level level(doc);
    DWORD row = 999;
    DWORD column = 999;
    // Starts as the opposite of the expected value, so the check passes only if the function
    // really writes it; 999 does the same for row and column.
    bool cut = !c.cut;
    // The result is null even for a cell that is found, because the index has no records yet; the
    // position is still filled in.
    EXPECT_EQ(LocateTableCell(doc.Id(c.cell), &doc.context, &row, &column, &cut), nullptr) << c.what;
    EXPECT_EQ(row, c.row) << c.what;
    EXPECT_EQ(column, c.column) << c.what;
    EXPECT_EQ(cut, c.cut) << c.what;
  }
}

// A node that does not belong to the level's own table leaves the outputs untouched, hence the 7s.
// This holds for a cell of a nested table, for the nested table itself, for a cell of a sibling
// table and for a paragraph.
TEST(LocateTableCell, NodesOutsideTheLevelsTable) {
  ImportDoc doc(
      "<table id=t><tr><td id=a>a<table id=n><tr><td id=in>i</td></tr></table></td></tr></table>"
      "<table id=o><tr><td id=other>o</td></tr></table><p id=p>x</p>");
  Level level(doc);
  DWORD row = 7;
  DWORD column = 7;
  for (const char* id : {"in", "other", "p", "n"}) {
    EXPECT_EQ(LocateTableCell(doc.Id(id), &doc.context, &row, &column), nullptr) << id;
    EXPECT_EQ(row, 7u) << id;
    EXPECT_EQ(column, 7u) << id;
  }
  // Cell a is still found although it contains a nested table.
  EXPECT_EQ(LocateTableCell(doc.Id("a"), &doc.context, &row, &column), nullptr);
  EXPECT_EQ(row, 0u);
  // Without an open table level there is nothing to search, and null output pointers are accepted.
  doc.context.tableDepth = 0;
  EXPECT_EQ(LocateTableCell(doc.Id("a"), &doc.context, nullptr, nullptr), nullptr);
}

// Records linked in order, as the import list holds them.
struct Chain {
  // Appends a cleared record and links it to the previous one in both directions. The nodes are
  // held by pointer, so their addresses stay valid when the vector grows.
  RecordNode* Add(WORD signature) {
    nodes.push_back(std::make_unique<RecordNode>());
    RecordNode* n = nodes.back().get();
    *n = RecordNode{};
    n->Signature = signature;
    if (nodes.size() > 1) {
      RecordNode* prev = nodes[nodes.size() - 2].get();
      prev->Next = n;
      n->Prev = prev;
    }
    return n;
  }
  std::vector<std::unique_ptr<RecordNode>> nodes;
};

// The end of a cell's content is the record just before the next cell record, or before the
// piece's end record for the last cell of a piece. So a ends at text[0], before b's cell record,
// and b ends at text[1], before the first 165.
TEST(LocateTableCell, LastRecordOfTheCellsContent) {
  ImportDoc doc("<table id=t><tr><td id=a>a<td id=b>b<tr><td id=c>c<td id=d>d</table>");
  Level level(doc);
  TableCellIndex* index = CurrentCellIndex(&doc.context);
  // Two pieces of one row each: cell, text per place, a table end per piece.
  Chain chain;
  RecordNode* text[4];
  for (DWORD r = 0; r < 2; ++r) {
    for (DWORD c = 0; c < 2; ++c) {
      index->SetCell(r, c, chain.Add(164));
      text[r * 2 + c] = chain.Add(0xFF85);
    }
    // Called after both cells of the row are entered, so that the end record closes the piece they
    // belong to.
    index->SetPieceEnd(chain.Add(165));
  }
  EXPECT_EQ(LocateTableCell(doc.Id("a"), &doc.context, nullptr, nullptr), text[0]);
  EXPECT_EQ(LocateTableCell(doc.Id("b"), &doc.context, nullptr, nullptr), text[1]);
  EXPECT_EQ(LocateTableCell(doc.Id("c"), &doc.context, nullptr, nullptr), text[2]);
  EXPECT_EQ(LocateTableCell(doc.Id("d"), &doc.context, nullptr, nullptr), text[3]);
  EXPECT_EQ(index->Cell(1, 0), text[2]->Prev);
  // Row 2 lies beyond the two rows of the table and gives null, not an error.
  EXPECT_EQ(index->Cell(2, 0), nullptr);
  // Content inserted in a place moves its end.
  RecordNode* inserted = chain.Add(0xFF85);
  chain.nodes.back()->Prev = text[0];
  chain.nodes.back()->Next = text[1]->Prev;
  text[1]->Prev->Prev = inserted;
  text[0]->Next = inserted;
  // The index was not told of the insertion, so the end must be found from the links at the time
  // of the call and not from a stored position.
  EXPECT_EQ(LocateTableCell(doc.Id("a"), &doc.context, nullptr, nullptr), inserted);
}

}  // namespace
