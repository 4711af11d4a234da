// The table writer over items built with the CD kit, rendered through the
// chunk's entry point in HTML and XHTML: hidden tables, nesting, merged
// cells, captions, direction, data tables, row groups, widths, borders,
// colours, background images, tabbed and caption tables, bad spans and
// columns, and table columns rendered alone.
#include "engine/chunk/pass_fixture.h"
#include "engine/writer/corpus_render.h"

#include "session/memory_pool.h"
#include "support/cd_builder.h"
#include "support/page_harness.h"

#include "nnotes/nsfdb.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

namespace nntest {
namespace {

// The high byte holds the size, 0x0A being 10, and the low byte the face.
constexpr DWORD kPlain = 0x0A000001;  // face 1, 10 pt
constexpr WORD kPreTable = 0xFFFB;
// Records with this signature belong to the table and go in through TableSpec::before, ahead of
// its begin record. Those with kCellAttributes belong to a cell and go in through CellSpec::extra,
// after the cell record.
constexpr WORD kAttributes = 0xFF7A;
constexpr WORD kCellAttributes = 0xFF7B;

// One cell: position (1440 twips a column), more fields, its text
// (bracketed pass-through, copied as it stands) and records after it.
struct CellSpec {
  // Both count from 0, while the ids and chunk definitions the cases look for count from 1: row 0,
  // column 1 of the first table is tbl1_r1_c2.
  int row = 0, column = 0;
  // Merged over the defaults AddCell sets, so a case names just the fields that matter to it.
  std::vector<CdField> fields;
  // An empty text writes no paragraph at all, which is how the cases build placeholders for
  // positions a merged cell covers.
  std::string text = "x";
  // Called between the cell record and the text paragraph, so what it adds stands ahead of the
  // text in the stream.
  std::function<void(CdBuilder&)> extra;
  // Render defines number 1. A case that uses another number must call PabDef for it before it
  // adds the table.
  WORD pab = 1;  // the paragraph definition of its text
};

// Writes the cell record, then the extra records, then the text. The caller must have written the
// table's begin record, and nested has to match that table, as nested tables and cells have
// signatures of their own.
void AddCell(CdBuilder& b, const CellSpec& c, bool nested) {
  // Margins follow from the column: column 2 runs from 2880 to 4320 twips. One column is 1440
  // twips, an inch, and so 96 pixels, which is where the width='96' in many expected texts comes
  // from.
  std::vector<CdField> f = {{"Row", c.row},
                            {"Column", c.column},
                            {"LeftMargin", 1440u * c.column},
                            {"RightMargin", 1440u * (c.column + 1)},
                            {"RowSpan", 1},
                            {"ColumnSpan", 1}};
  // A field named among the defaults replaces its value, and another is appended: RowSpan 2
  // overwrites the 1 above, Border 0x55 becomes a seventh field. A name given twice leaves the
  // later value, because the first one is already in the list when the second is looked up. The
  // names are compared as strings, not as pointers.
  for (const CdField& x : c.fields) {
    bool replaced = false;
    for (CdField& y : f) {
      if (std::string(y.first) == x.first) {
        y.second = x.second;
        replaced = true;
      }
    }
    if (!replaced) f.push_back(x);
  }
  b.Add(nested ? 0x00D0 : 0x00A4, f);
  if (c.extra) c.extra(b);
  // The brackets stay out of the page and the rest goes through unchanged, so the text r0c0 shows
  // up as a tag of that name. That lets a case tell a cell's content from the markup around it.
  if (!c.text.empty()) b.Paragraph().PabRef(c.pab).Text(kPlain, "[<" + c.text + ">]");
}

// A table: pre-table fields (none: no pre-table record), begin flags,
// records before its begin, cells.
struct TableSpec {
  // Also selects the special kinds of table: DisplayKind 4 is used for tabbed tables and 8 for
  // accordions.
  std::vector<CdField> pre;
  WORD flags = 0;
  std::function<void(CdBuilder&)> before;
  std::vector<CellSpec> cells;
};

// The order is fixed: pre-table record, other leading records, begin, cells, end. The pre-table
// and attributes records describe the table that follows them, so they have to come before its
// begin record. The end signature must be of the same kind, nested or not, as the begin.
void AddTable(CdBuilder& b, const TableSpec& t, bool nested = false) {
  if (!t.pre.empty()) b.Add(kPreTable, t.pre);
  if (t.before) t.before(b);
  b.Add(nested ? 0x00CF : 0x00A3, {{"Flags", t.flags}});
  for (const CellSpec& c : t.cells) AddCell(b, c, nested);
  b.TableEnd(nested ? 0x00D1 : 0x00A5);
}

// A grid of rows x columns, texts "rRcC".
std::vector<CellSpec> Grid(int rows, int columns) {
  // Cells come row by row, so cell (r, c) is at index r * columns + c. Cases rely on this when
  // they change a cell afterwards: in a grid of two rows and one column, index 1 is the second
  // row.
  std::vector<CellSpec> cells;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      CellSpec s;
      s.row = r;
      s.column = c;
      s.text = "r" + std::to_string(r) + "c" + std::to_string(c);
      cells.push_back(s);
    }
  }
  return cells;
}

// An HTML attributes record with the given texts.
std::function<void(CdBuilder&)> Attributes(WORD signature, std::string other, std::string id = "",
                                           std::string style = "") {
  // The three texts are joined without separators, so a reader can split them only by the lengths,
  // and the order id, style, other must stay as it is. A lone style of color:red gives the lengths
  // 0, 9 and 0. The captures are copies because the function runs long after the arguments are
  // gone.
  return [=](CdBuilder& b) {
    b.Add(signature,
          {{"IdLength", id.size()}, {"StyleLength", style.size()}, {"OtherLength", other.size()}},
          id + style + other);
  };
}

// A data-flags record of a table cell holding one flag word.
std::function<void(CdBuilder&)> DataFlags(DWORD flags) {
  // The flag word follows the fixed fields, and Count says that there is one. Cases pass 3 and
  // expect a header cell with scope="row".
  return [=](CdBuilder& b) { b.Add(0x0057, {{"Count", 1}, {"ElementKind", 131}}, LeBytes().D(flags).str()); };
}

// A tab label record.
std::function<void(CdBuilder&)> Label(const std::string& text) {
  // The label takes a fixed field of 128 bytes, filled with zeros, then six zero bytes and a word,
  // 136 bytes in all. The resize would also cut a text longer than 128 bytes.
  return [=](CdBuilder& b) {
    std::string body = text;
    body.resize(128, '\0');
    body += std::string(6, '\0');
    b.Opaque(0xFFE3, body + LeBytes().W(2).str());
  };
}

// A tabbed table of two rows labelled First and Second.
void AddLabelledTabs(CdBuilder& b) {
  // In a tabbed table a row is a tab, so two rows of one column make two tabs. Each label is an
  // extra record in the cell of its row.
  TableSpec t;
  t.pre = {{"DisplayKind", 4}};
  t.cells = Grid(2, 1);
  t.cells[0].extra = Label("First");
  t.cells[1].extra = Label("Second");
  AddTable(b, t);
}

// The texts in expected and absent are searched as plain substrings, without regard to their order
// in the lists. To check that two pieces of markup are neighbours, a case has to put them in one
// string.
struct Case {
  const char* name;
  std::function<void(CdBuilder&)> build;
  std::string options;
  std::vector<std::string> expected;  // each found in the output
  std::vector<std::string> absent;    // none found
  // The chunk definition to render. The default takes the whole item; the column cases at the end
  // of the list pick one table column instead.
  const char* definition = "Everything";
};

// Supplies the steps common to the cases: build the records, store them as the item, define a
// chunk over it and return its text.
class TableWriterTest : public PassTest {
 protected:
  // Puts a paragraph before and after whatever the case builds. Finding the second one in the
  // output shows that the rendering went on past the table's end and did not stop inside it.
  std::string Render(const Case& c, const char* language) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "[<before>]");
    c.build(b);
    b.Paragraph().PabRef(1).Text(kPlain, "[<after>]");
    Store(b);
    auto chunk = Define(c.definition);
    // The marker is returned in place of a page, so the searches for expected texts fail and their
    // messages show why.
    if (!chunk) return "(no chunk)";
    // Expected texts run across several tags in a row, such as the end of one row and the start of
    // the next, so line breaks between them would spoil the match. The case's own options follow
    // after the space.
    const std::string all = "AddNewlines=No " + c.options;
    char* text = chunk->GenerateHTML(nullptr, language, all.c_str(), 0, nullptr, nullptr, nullptr);
    // Copied before the next line gives the chunk's buffer back to the session. A null result
    // becomes an empty page, in which no expected text is found.
    std::string html = text != nullptr ? text : "";
    NurvoDealloc(Session(), text);
    return html;
  }
};

// Shorthand for a cell in a case's list. It leaves pab at 1, so a case that needs another
// paragraph definition sets it on the finished cell.
CellSpec Cell(int row, int column, std::vector<CdField> fields = {}, std::string text = "x",
              std::function<void(CdBuilder&)> extra = {}) {
  CellSpec s;
  s.row = row;
  s.column = column;
  s.fields = std::move(fields);
  s.text = std::move(text);
  s.extra = std::move(extra);
  return s;
}

// Tables nested in the first cell of the one before, depth deep; the last
// cell of each has a second cell after the nested table.
void Nested(CdBuilder& b, int level, int depth) {
  // The recursion happens while the first cell is still open, so the inner table lies inside it,
  // and the second cell comes after the inner table's end. A depth of 3 writes t1, t2, t3, u3, u2,
  // u1. A call that starts at level 2 uses nested signatures throughout and may be made only
  // inside a cell that is already open.
  const bool nested = level > 1;
  b.Add(nested ? 0x00CF : 0x00A3, {});
  b.Add(nested ? 0x00D0 : 0x00A4, {{"RightMargin", 1440}, {"RowSpan", 1}, {"ColumnSpan", 1}});
  b.Paragraph().PabRef(1).Text(kPlain, "[<t" + std::to_string(level) + ">]");
  if (level < depth) Nested(b, level + 1, depth);
  b.Add(nested ? 0x00D0 : 0x00A4,
        {{"Column", 1}, {"LeftMargin", 1440}, {"RightMargin", 2880}, {"RowSpan", 1}, {"ColumnSpan", 1}});
  b.Paragraph().PabRef(1).Text(kPlain, "[<u" + std::to_string(level) + ">]");
  b.TableEnd(nested ? 0x00D1 : 0x00A5);
}

// The list is built on the first call and shared from then on. The checker test needs that: it
// takes begin() and end() from separate calls, which must refer to the same vector.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"HiddenTableLeavesNothing",
       [](CdBuilder& b) {
         // The flag 0x0010 hides the paragraph that holds the cell's only text. The whole table
         // must then go, not just the words, and the paragraph after it must still appear.
         b.PabDef(2, {{"Flags", 0x0010}});
         TableSpec t;
         t.cells = {Cell(0, 0, {}, "hidden")};
         t.cells[0].pab = 2;
         AddTable(b, t);
       },
       "",
       {"<after>"},
       {"<table", "hidden"}},
      {"TableAfterHiddenParagraph",
       [](CdBuilder& b) {
         // Here the hidden paragraph stands before the table and the cell uses the visible
         // definition 1. The hiding must end with its paragraph and not carry over to the table.
         b.PabDef(2, {{"Flags", 0x0010}}).Paragraph().PabRef(2).Text(kPlain, "[<gone>]");
         TableSpec t;
         t.cells = Grid(1, 1);
         AddTable(b, t);
       },
       "",
       {"<table", "<r0c0>"},
       {"gone"}},
      {"TableWithoutParagraphIsWritten",
       [](CdBuilder& b) {
         // The counterpart of the hidden table: this cell has no paragraph, so there is nothing
         // that could be hidden, and the empty table has to be written.
         TableSpec t;
         t.cells = {Cell(0, 0, {}, "")};
         AddTable(b, t);
       },
       "",
       {"<table", "</table>"},
       {}},
      // With legacy font tags a table takes its paragraph's alignment and
      // direction from a div; the table writer then closes the paragraph's
      // innermost block before the table, so the table stands in the
      // paragraph's own aligned div.
      {"LegacyTagsCentredParagraphWrapsTheTable",
       [](CdBuilder& b) {
         b.PabDef(3, {{"JustifyMode", 3}}).Paragraph().PabRef(3).Text(kPlain, "[<c>]");
         TableSpec t;
         t.cells = Grid(1, 1);
         AddTable(b, t);
       },
       "StandardFontTags=Yes",
       {"<div align='center'><c><div align='center'></div><table", "</table></div><div><after>"},
       {}},
      {"LegacyTagsRightToLeftParagraphWrapsTheTable",
       [](CdBuilder& b) {
         // JustifyMode 2 comes out as align='justify' and the 0x4000 in Flags2 as the
         // right-to-left direction. Both must be on the one div.
         b.PabDef(3, {{"JustifyMode", 2}, {"Flags2", 0x4000}}).Paragraph().PabRef(3).Text(kPlain, "[<j>]");
         TableSpec t;
         t.cells = Grid(1, 1);
         AddTable(b, t);
       },
       "StandardFontTags=Yes",
       {"<j><div align='justify' style='direction: rtl;'></div><table"},
       {}},
      {"LegacyTagsLeftParagraphNeedsNoWrapper",
       [](CdBuilder& b) {
         // A definition without fields has neither alignment nor direction, so the paragraph's div
         // is closed and the table follows it directly.
         b.PabDef(3).Paragraph().PabRef(3).Text(kPlain, "[<l>]");
         TableSpec t;
         t.cells = Grid(1, 1);
         AddTable(b, t);
       },
       "StandardFontTags=Yes",
       {"<div><l></div><table"},
       {"direction: rtl"}},
      {"CssTablesTakeNoParagraphWrapper",
       [](CdBuilder& b) {
         // The same centred paragraph as in the legacy case, but without StandardFontTags: the
         // empty aligned div must not appear.
         b.PabDef(3, {{"JustifyMode", 3}}).Paragraph().PabRef(3).Text(kPlain, "[<c>]");
         TableSpec t;
         t.cells = Grid(1, 1);
         AddTable(b, t);
       },
       "",
       {"<table"},
       {"<div align='center'></div>"}},
      {"NineNestedTablesKeepTheEighthsIds",
       [](CdBuilder& b) { Nested(b, 1, 9); },
       "AutoTag=Cell",
       {"id='n8tbl9_r1_c1'", "id='n8tbl8_r1_c2'", "id='tbl1_r1_c2'", "<u1>"},
       {}},
      {"MergedCellSpansTwoRows",
       [](CdBuilder& b) {
         TableSpec t;
         // Flag 0x04 marks a position covered by a merged cell, and the merged cell itself is
         // stored in the last row it covers: RowSpan 2 at row 1 means rows 0 and 1. HTML wants a
         // spanning cell in its first row, so the merged text must come out in row 0 with
         // rowspan='2', and row 1 must begin with r1c1.
         t.cells = {Cell(0, 0, {{"Flags", 0x04}}, ""), Cell(0, 1, {}, "r0c1"),
                    Cell(1, 0, {{"RowSpan", 2}}, "merged"), Cell(1, 1, {}, "r1c1")};
         AddTable(b, t);
       },
       "",
       {"rowspan='2' style=\"border:none;\"><div style=\"margin-left: -1.00in;\"><merged></div></td><td",
        "</tr><tr valign='top'><td width='96' style=\"border:none;\"><div style=\"margin-left: -1.00in;\"><r1c1>"},
       {}},
      {"RowOfPlaceholdersIsEmpty",
       [](CdBuilder& b) {
         TableSpec t;
         t.cells = {Cell(0, 0, {{"Flags", 0x04}}, ""), Cell(0, 1, {{"Flags", 0x04}}, ""),
                    Cell(1, 0, {{"Flags", 0x04}}, ""), Cell(1, 1, {{"Flags", 0x04}}, ""),
                    Cell(2, 0, {}, "r2c0"), Cell(2, 1, {{"RowSpan", 3}, {"ColumnSpan", 2}}, "big")};
         AddTable(b, t);
       },
       "",
       // Row 1 has no cell of its own: it is left out and the span
       // counts rows 0 and 2.
       {"rowspan='2'"},
       {"<tr></tr>", "rowspan='3'"}},
      {"ACoveredLastCellEndsTheTable",
       [](CdBuilder& b) {
         // The last position of the table is covered by no cell: its row
         // is empty and the table ends there.
         TableSpec t;
         t.cells = {Cell(0, 0, {}, "a"), Cell(1, 0, {{"Flags", 0x04}}, "")};
         AddTable(b, t);
       },
       "",
       {"<a></div></td></tr></table>", "<after>"},
       {"<tr></tr>"}},
      {"SpansCountOnlyTheRowsWritten",
       [](CdBuilder& b) {
         // Column 0 merges rows 0-2, column 1 rows 1-2: row 2 has no cell
         // of its own, so the first span covers two written rows and the
         // second one.
         TableSpec t;
         // Three stored rows give two written ones: row 0 with left and b0, row 1 with right.
         // Without row 2 the span of left falls from 3 to 2, and that of right from 2 to 1, which
         // needs no rowspan attribute at all.
         t.cells = {Cell(0, 0, {{"Flags", 0x04}}, ""), Cell(0, 1, {}, "b0"),
                    Cell(1, 0, {{"Flags", 0x04}}, ""), Cell(1, 1, {{"Flags", 0x04}}, ""),
                    Cell(2, 0, {{"RowSpan", 3}}, "left"), Cell(2, 1, {{"RowSpan", 2}}, "right")};
         AddTable(b, t);
       },
       "",
       {"rowspan='2' style=\"border:none;\"><div style=\"margin-left: -1.00in;\"><left>",
        "<b0></div></td></tr><tr valign='top'><td width='96' style=\"border:none;\"><div style=\"margin-left: "
        "-1.00in;\"><right></div></td></tr></table>"},
       {"<tr></tr>", "rowspan='3'"}},
      {"AWhollyCoveredRowIsLeftOut",
       [](CdBuilder& b) {
         // Both columns merge rows 0-2; row 3 follows.
         TableSpec t;
         // Rows 1 and 2 have no cell of their own, so both spans fall from 3 to 1 and no rowspan
         // is written. The row of r3c0 must follow directly on the row that ends with right.
         t.cells = {Cell(0, 0, {{"Flags", 0x04}}, ""), Cell(0, 1, {{"Flags", 0x04}}, ""),
                    Cell(1, 0, {{"Flags", 0x04}}, ""), Cell(1, 1, {{"Flags", 0x04}}, ""),
                    Cell(2, 0, {{"RowSpan", 3}}, "left"), Cell(2, 1, {{"RowSpan", 3}}, "right"),
                    Cell(3, 0, {}, "r3c0"), Cell(3, 1, {}, "r3c1")};
         AddTable(b, t);
       },
       "",
       {"<right></div></td></tr><tr valign='top'><td width='96' style=\"border:none;\"><div style=\"margin-left: "
        "-1.00in;\"><r3c0>"},
       {"<tr></tr>", "rowspan="}},
      {"ACellTakesItsParagraphsAlignment",
       [](CdBuilder& b) {
         // The alignment is expected twice in the first cell, on the td and on the div inside it.
         // The second cell uses definition 1 and must not inherit it.
         b.PabDef(3, {{"JustifyMode", 3}});
         TableSpec t;
         t.cells = {Cell(0, 0, {}, "c"), Cell(0, 1, {}, "d")};
         t.cells[0].pab = 3;
         AddTable(b, t);
       },
       "ForceParagraphs=No",
       {"<td width='96' align='center' style=\"border:none;\"><div style=\"margin-left: -1.00in;\" align='center'><c>",
        "<td width='96' style=\"border:none;\"><div style=\"margin-left: -1.00in;\"><d>"},
       {}},
      {"DataFlagsPastNineNestedTablesKeepTheNestingCap",
       [](CdBuilder& b) {
         // The data-flag search counts at most eight nested tables: after
         // nine the ends it meets end the cell before its flags.
         TableSpec t;
         // Levels 2 to 10 are nine tables, one more than the search counts. The flag word 3 would
         // make a header cell elsewhere; placed after these tables it must have no effect, hence
         // no scope attribute. The texts u2 and b show that the rest of the cell and the next cell
         // are still written.
         t.cells = {Cell(0, 0, {}, "", [](CdBuilder& x) {
                      Nested(x, 2, 10);
                      DataFlags(3)(x);
                    }),
                    Cell(0, 1, {}, "b")};
         AddTable(b, t);
       },
       "",
       {"<u2>", "<b>"},
       {"scope="}},
      {"CaptionDirectiveAndWidth",
       [](CdBuilder& b) {
         // The text holds a directive and a plain attribute. Caption has to be taken out of it and
         // become a caption element, while width=50% is passed on as it stands and leaves no room
         // for a width of 100%.
         TableSpec t;
         t.flags = 0x0001;
         t.before = Attributes(kAttributes, "Caption='Q1' width=50%");
         t.cells = Grid(1, 2);
         AddTable(b, t);
       },
       "",
       {"<caption>Q1</caption>", " width=50%"},
       {"width:100%", "Caption="}},
      {"RightToLeftThenPlain",
       [](CdBuilder& b) {
         // The flag 0x0010 turns the first table right to left. The second, without the flag, must
         // state dir='ltr' itself.
         TableSpec t;
         t.flags = 0x0010;
         t.cells = Grid(1, 1);
         AddTable(b, t);
         t.flags = 0;
         AddTable(b, t);
       },
       "",
       {"dir='rtl'", "dir='ltr'"},
       {}},
      {"TwoDataTablesNumberTheirHeaderIds",
       [](CdBuilder& b) {
         // Mode 1 gives ids to the column headers (c) and mode 4 to the row headers (r). The third
         // table repeats the first one's mode, so its c ids would occur twice on the page if they
         // did not carry the table number.
         for (const char* mode : {"LarimDataTable=1", "LarimDataTable=4", "LarimDataTable=1"}) {
           TableSpec t;
           t.before = Attributes(kAttributes, mode);
           t.cells = Grid(2, 2);
           AddTable(b, t);
         }
       },
       "",
       // The first keeps the plain ids; the others carry their table number.
       {"<th width='96' id='c1'", "<td width='96' headers='c2'", "<th width='96' id='t2r2'",
        "<td width='96' headers='t2r1'", "<th width='96' id='t3c2'", "<td width='96' headers='t3c1'"},
       {"id='r1'", "headers='r2'"}},
      {"DataTableModeOutOfRange",
       [](CdBuilder& b) {
         // A mode the writer does not know makes no header cells, but the directive must still be
         // kept out of the tag.
         TableSpec t;
         t.before = Attributes(kAttributes, "LarimDataTable=7");
         t.cells = Grid(3, 3);
         AddTable(b, t);
       },
       "",
       {"<td"},
       {"<th", "LarimDataTable"}},
      {"DataTableMode2",
       [](CdBuilder& b) {
         // This mode marks the header cells with scope='col', where modes 1 and 4 link the data
         // cells to ids.
         TableSpec t;
         t.before = Attributes(kAttributes, "LarimDataTable=2");
         t.cells = Grid(3, 3);
         AddTable(b, t);
       },
       "",
       {"<th width='96' scope='col'"},
       {"LarimDataTable"}},
      {"DataTableMode1",
       [](CdBuilder& b) {
         TableSpec t;
         t.before = Attributes(kAttributes, "LarimDataTable=1");
         t.cells = Grid(3, 3);
         AddTable(b, t);
       },
       "",
       {"id='c1'", "id='c2'", "id='c3'", "headers='c3'"},
       {}},
      {"DataTableMode4WithIds",
       [](CdBuilder& b) {
         // Two sources of ids meet here. A header cell keeps r1, which the headers attribute of
         // its row refers to, and so goes without the automatic tbl1_r1_c1. A data cell carries
         // both its headers reference and its automatic id.
         TableSpec t;
         t.before = Attributes(kAttributes, "LarimDataTable=4");
         t.cells = Grid(2, 2);
         AddTable(b, t);
       },
       "AutoTag=Cell",
       {"<th width='96' id='r1'", "headers='r1' id='tbl1_r1_c2'"},
       {"id='tbl1_r1_c1'"}},
      {"DataFlagsAndRowGroups",
       [](CdBuilder& b) {
         TableSpec t;
         t.cells = {Cell(0, 0, {}, "h", DataFlags(3)), Cell(1, 0, {}, "b")};
         // The row group directives sit on cells but act on rows: the group must open before the
         // tr, and thead must close before tbody opens. The directives themselves may not show in
         // the page.
         t.cells[0].extra = [](CdBuilder& x) {
           Attributes(kCellAttributes, "LarimTHEAD=Yes")(x);
           DataFlags(3)(x);
         };
         t.cells[1].extra = Attributes(kCellAttributes, "LarimTBODY=Yes");
         AddTable(b, t);
       },
       "",
       {"<th scope=\"row\"", "<thead><tr", "</thead><tbody><tr"},
       {"LarimT"}},
      {"ACellOfManyRecordsIsReadToItsEnd",
       [](CdBuilder& b) {
         // More paragraph records than a cell's one walk keeps: the data
         // flags, attributes and colour after them still count.
         TableSpec t;
         t.cells = {Cell(0, 0, {}, "m"), Cell(0, 1, {}, "n")};
         t.cells[0].extra = [](CdBuilder& x) {
           for (int i = 0; i < 40; ++i) x.PabRef(1);
           DataFlags(3)(x);
           Attributes(kCellAttributes, "", "", "color:red")(x);
           // A word of 0, then red, green, blue and a zero byte, which gives #112233.
           x.Opaque(0x00D3, LeBytes().W(0).B(0x11).B(0x22).B(0x33).B(0).str());
         };
         AddTable(b, t);
       },
       "",
       {"<th scope=\"row\"", "color:red;", "bgcolor=\"#112233\""},
       {}},
      {"TableStyleMarkupIsEscaped",
       [](CdBuilder& b) {
         TableSpec t;
         // Double quotes, the ampersand and the less-than sign must become character references,
         // while the single quotes stay as they are.
         t.before = Attributes(kAttributes, "", "", "font-family:\"x\"&'y'<z;color:red");
         t.cells = {Cell(0, 0)};
         AddTable(b, t);
       },
       "",
       {"font-family:&quot;x&quot;&amp;'y'&lt;z;color:red"},
       {}},
      {"QuotesInACellsStyleAreReferences",
       [](CdBuilder& b) {
         TableSpec t;
         t.cells = {Cell(0, 0, {}, "q")};
         // The cell's style attribute is itself in double quotes, so a raw quote from the font
         // name would end it early.
         t.cells[0].extra = Attributes(kCellAttributes, "", "", "font-family:\"Sans\"");
         AddTable(b, t);
       },
       "",
       {"style=\"font-family:&quot;Sans&quot;;"},
       {"\"Sans\""}},
      {"SparseWidthKeepsWidthsOnly",
       [](CdBuilder& b) {
         TableSpec t;
         // Border and background are set so that the sparse mode has something to leave out;
         // without them the absent texts would prove nothing.
         t.cells = {Cell(0, 0, {{"Border", 0x55}, {"BackgroundColor", 2}})};
         AddTable(b, t);
       },
       "SparseTable=Width",
       {"<td width='95'>"},
       {"valign", "bgcolor", "border"}},
      {"FixedColumnFortyHasPixels",
       [](CdBuilder& b) {
         TableSpec t;
         // SizingBits2 continues the per-column bits from column 32 on: 0x100 is bit 8, and 32 + 8
         // is column 40. That column must have its width in pixels, while column 0, whose bit is
         // not set, gets a percentage.
         t.pre = {{"Flags", 0x01}, {"Columns", 41}, {"SizingBits2", 0x100}};
         t.cells = {Cell(0, 0, {}, "c0"), Cell(0, 40, {}, "c40")};
         AddTable(b, t);
       },
       "",
       {"<td width=' 5%' style=\"border:none;\"><div style=\"margin-left: -1.00in;\"><c0>",
        "<td width='96' style=\"border:none;\"><div style=\"margin-left: -1.00in;\"><c40>"},
       {}},
      {"PercentWidthsRoundHalvesToEven",
       [](CdBuilder& b) {
         // Shares of a 1000-twip first row: 12.5%, 13.5%, 0.5%, 73.5%.
         TableSpec t;
         // The cells are 125, 135, 5 and 735 twips wide. Halves go to the even neighbour, so 12.5
         // gives 12, 13.5 gives 14, 0.5 gives 0 and 73.5 gives 74. Rounding halves up would give
         // 13 and 1 instead. Numbers of one digit are padded with a space, as in ' 0%'.
         t.pre = {{"Flags", 0x01}, {"Columns", 4}};
         t.cells = {Cell(0, 0, {{"LeftMargin", 0}, {"RightMargin", 125}}, "a"),
                    Cell(0, 1, {{"LeftMargin", 125}, {"RightMargin", 260}}, "b"),
                    Cell(0, 2, {{"LeftMargin", 260}, {"RightMargin", 265}}, "c"),
                    Cell(0, 3, {{"LeftMargin", 265}, {"RightMargin", 1000}}, "d")};
         AddTable(b, t);
       },
       "",
       {"<td width='12%'", "<td width='14%'", "<td width=' 0%'", "<td width='74%'"},
       {}},
      {"UniformBordersInline",
       [](CdBuilder& b) {
         TableSpec t;
         // Border holds two bits for each side. 0x55 is 01 01 01 01, one pixel all round, and
         // equal sides are written as a single border property.
         t.cells = {Cell(0, 0, {{"Border", 0x55}}), Cell(0, 1, {{"Border", 0x55}})};
         AddTable(b, t);
       },
       "",
       {"border:1px solid black;"},
       {}},
      {"PerSideBorderClass",
       [](CdBuilder& b) {
         // 0xA0 is 10 10 00 00: the two upper pairs are top and bottom, the two lower ones the
         // left and right sides. With MoveStylesInline=No the widths become a class named after
         // them in the order top, right, bottom, left, and the rule for it is expected in the page
         // as well.
         TableSpec t;
         // Top 2, right 0, bottom 2, left 0; the other cell has none.
         t.cells = {Cell(0, 0, {{"Border", 0xA0}}), Cell(0, 1)};
         AddTable(b, t);
       },
       "MoveStylesInline=No",
       {"class='brdr2020'", "td.brdr2020 {border-top:2px solid black; border-left:none; border-right:none; "
                            "border-bottom: 2px solid black}"},
       {}},
      {"ExtrudedBordersRidge",
       [](CdBuilder& b) {
         TableSpec t;
         // The widths are those of the case before, but this flag draws them as ridge instead of
         // solid.
         t.flags = 0x0008;
         t.cells = {Cell(0, 0, {{"Border", 0xA0}}), Cell(0, 1)};
         AddTable(b, t);
       },
       "",
       {"border-top: 2px ridge black; border-left: none; border-right: none; border-bottom: 2px ridge black;\""},
       {}},
      {"GradientWithoutFirstColour",
       [](CdBuilder& b) {
         TableSpec t;
         t.cells = {Cell(0, 0, {{"Flags", 0x10}}, "x", [](CdBuilder& x) {
           // With 0x0004 in Color1Flags the first colour takes no part in the gradient, which
           // starts from white and ends in 0xaa, 0xbb, 0xcc, that is 170, 187, 204. The first
           // colour's values 0x11, 0x22, 0x33 still serve as the plain background, once as 17, 34,
           // 51 in the style and once in bgcolor.
           x.Add(0x00D3, {{"Color1Flags", 0x0004}, {"Red1", 0x11}, {"Green1", 0x22}, {"Blue1", 0x33},
                          {"Red2", 0xaa}, {"Green2", 0xbb}, {"Blue2", 0xcc}});
         })};
         AddTable(b, t);
       },
       "",
       {"background:linear-gradient(to bottom, rgb(255,255,255), rgb(170,187,204)); "
        "background-color:rgb(17,34,51);",
        " bgcolor=\"#112233\""},
       {}},
      {"OneColourRecordIsSolid",
       [](CdBuilder& b) {
         // The cell has the same flag 0x10 as in the gradient case, but its colour record ends
         // after the first colour. Without a second colour there can be no gradient, and the cell
         // is filled with the one it has.
         TableSpec t;
         t.cells = {Cell(0, 0, {{"Flags", 0x10}}, "x",
                         [](CdBuilder& x) { x.Opaque(0x00D3, LeBytes().W(0).B(0x80).B(0x80).B(0x80).B(0).str()); })};
         AddTable(b, t);
       },
       "",
       {" bgcolor=\"#808080\""},
       {"gradient"}},
      {"AlternatingRows",
       [](CdBuilder& b) {
         TableSpec t;
         // The colours are stored with red in the low byte, so 0x0000FF comes out as #ff0000. The
         // first row takes StyleColor2 and the second StyleColor1.
         t.pre = {{"StyleColor1", 0x0000FF}, {"StyleColor2", 0x00FF00}};
         t.flags = 0x0800;
         t.cells = Grid(2, 1);
         AddTable(b, t);
       },
       "",
       {" bgcolor=\"#00ff00\" style=\"border:none;\"><div style=\"margin-left: -1.00in;\"><r0c0>",
        " bgcolor=\"#ff0000\" style=\"border:none;\"><div style=\"margin-left: -1.00in;\"><r1c0>"},
       {}},
      {"BackgroundImageNameCleaned",
       [](CdBuilder& b) {
         TableSpec t;
         t.cells = {Cell(0, 0, {}, "x", [](CdBuilder& x) {
           // The name is cut at the bar, and slash and backslash become underscores, which leaves
           // a_b_c.
           const std::string name = "a/b\\c|x";
           // Eight zero bytes stand between the fixed fields and the name, and DataLength counts
           // the name alone.
           x.Add(0xFF78, {{"Kind", 3}, {"Class", 19}, {"DataLength", name.size()}}, std::string(8, '\0') + name);
           x.Add(0xFFEE, {{"Repeat", 5}});
         })};
         t.flags = 0x0008;
         AddTable(b, t);
       },
       "",
       {"background-image: url(a_b_c);background-repeat:repeat;background-position:left top;background-size:100%;",
        " background=\"a_b_c\""},
       {"|x"}},
      {"LabelledTabsInCssStrip",
       [](CdBuilder& b) { AddLabelledTabs(b); },
       "TabbedTablesInCSS=Yes PlenthornTabs=No",
       {"switchTab(2, 1, 1)\" style=\"color: #ffffcc; background: #cccc99\">First</a></li>",
        "style=\"color: #333333; background: #999966\">Second</a></li></ul>"},
       {}},
      {"NestedTabsTakeTheCellsColour",
       [](CdBuilder& b) {
         // Built by hand because the tabbed table has to lie inside the outer cell, which AddTable
         // would have closed. The tabs take the outer cell's red background. The first row has a
         // label and the second has none, so the placeholder text is expected for it. The nested
         // table's end must come before the outer one's.
         b.Add(0x00A3, {});
         AddCell(b, Cell(0, 0, {{"BackgroundColor", 2}}, "outer"), false);
         b.Add(0xFFFB, {{"DisplayKind", 4}});
         b.Add(0x00CF, {});
         AddCell(b, Cell(0, 0, {}, "in0", Label("One")), true);
         AddCell(b, Cell(1, 0, {}, "in1"), true);
         b.TableEnd(0x00D1);
         b.TableEnd();
       },
       "",
       {"bgcolor='#ff0000'><div style='margin-left: 12px;", "&#x2302;</font>One", "&lt;No&nbsp;tab&nbsp;label&gt;"},
       {}},
      {"ZeroSpansCountAsOne",
       [](CdBuilder& b) {
         TableSpec t;
         // The absent text span= matches both rowspan and colspan, so neither may be written for a
         // zero.
         t.cells = {Cell(0, 0, {{"RowSpan", 0}, {"ColumnSpan", 0}}, "zero")};
         AddTable(b, t);
       },
       "",
       {"<zero>"},
       {"span="}},
      {"WideColumnsNoOverrun",
       [](CdBuilder& b) {
         TableSpec t;
         // 0x80000000 is bit 31 and so stands for column 63, the last one the two 32-bit words can
         // describe. Column 70 has no bit at all and must still be written.
         t.pre = {{"Flags", 0x01}, {"Columns", 71}, {"SizingBits2", 0x80000000}};
         t.cells = {Cell(0, 63, {}, "c63"), Cell(0, 70, {}, "c70")};
         AddTable(b, t);
       },
       "",
       {"<c63>", "<c70>"},
       {}},
      // The same widths one after another under what else decides a
      // cell's border text: each must get its own text, not the last one
      // composed for the widths.
      {"SameWidthsInline",
       [](CdBuilder& b) {
         TableSpec t;
         t.cells = {Cell(0, 0, {{"Border", 0xA0}}), Cell(0, 1)};
         AddTable(b, t);
       },
       "",
       {"border-top:2px solid black; border-left:none; border-right:none; border-bottom: 2px solid black;"},
       {"class='brdr"}},
      {"SameWidthsEmbossed",
       [](CdBuilder& b) {
         TableSpec t;
         // The widths stay 0xA0, but this flag asks for groove, so a solid text composed earlier
         // for the same widths may not be used again.
         t.flags = 0x0004;
         t.cells = {Cell(0, 0, {{"Border", 0xA0}}), Cell(0, 1)};
         AddTable(b, t);
       },
       "",
       {"groove"},
       {"class='brdr", "2px solid black"}},
      {"SameWidthsWithAClass",
       [](CdBuilder& b) {
         TableSpec t;
         // The cell brings its own class, which must be kept; the class made from the border
         // widths may not be added.
         t.cells = {Cell(0, 0, {{"Border", 0xA0}}, "k", Attributes(kCellAttributes, "class='own'")), Cell(0, 1)};
         AddTable(b, t);
       },
       "MoveStylesInline=No",
       {"class='own'"},
       {"class='brdr2020'"}},
      {"SameWidthsWithoutCssBorders",
       [](CdBuilder& b) {
         TableSpec t;
         t.cells = {Cell(0, 0, {{"Border", 0xA0}}), Cell(0, 1)};
         AddTable(b, t);
       },
       "MoveStylesInline=No CSSBorders=No",
       {"<td"},
       {"class='brdr", "border-top:2px"}},
      {"WideBorderKeyHasOwnRule",
       [](CdBuilder& b) {
         TableSpec t;
         // Flag 0x02 goes with V42Border, which has four bits for each side: 0x0A01 gives 10 for
         // the top and 1 for the left. With a width of two digits the class name needs separators,
         // since 10001 could not be told apart into sides.
         t.cells = {Cell(0, 0, {{"Flags", 0x02}, {"V42Border", 0x0A01}}), Cell(0, 1)};
         AddTable(b, t);
       },
       "MoveStylesInline=No",
       {"class='brdr10_0_0_1'", "td.brdr10_0_0_1 {"},
       {}},
      {"CaptionsWithoutRicoArePlain",
       [](CdBuilder& b) {
         TableSpec t;
         // DisplayKind 8 is an accordion only when SupportRico is on. Without it this table, like
         // the one of kind 1 after it, has to come out as an ordinary table.
         t.pre = {{"DisplayKind", 8}};
         t.cells = Grid(2, 1);
         AddTable(b, t);
         t.pre = {{"DisplayKind", 1}};
         AddTable(b, t);
       },
       "",
       {"<table", "<r1c0>"},
       {"accordion", "<font"}},
      {"AccordionBalances",
       [](CdBuilder& b) {
         TableSpec t;
         // The end is expected in one piece, from the table's end tag through three closing divs
         // to the script, so a div too many or too few breaks the match.
         t.pre = {{"DisplayKind", 8}};
         t.cells = Grid(2, 1);
         AddTable(b, t);
       },
       "SupportRico=Yes",
       {"<div id=\"accordionTblDiv1\"><div id=\"ricoTbl1Row1\">",
        "</table></div></div></div><script>{new Rico.Accordion( $('accordionTblDiv1') );}</script>"},
       {"<colgroup>"}},
      {"TabBoxesShowEveryRow",
       [](CdBuilder& b) {
         TableSpec t;
         // Without the CSS option no row is hidden behind a tab: the last row must be in the page,
         // under the placeholder for a missing label.
         t.pre = {{"DisplayKind", 4}};
         t.cells = Grid(3, 1);
         AddTable(b, t);
       },
       "",
       {"&lt;No&nbsp;tab&nbsp;label&gt;", "<r2c0>", "margin-left: 7px;"},
       {}},
      {"CssTabStripShowsOnePanel",
       [](CdBuilder& b) {
         TableSpec t;
         // The same table as a CSS strip: the first panel is shown and the third hidden. The
         // absent text makes sure that the shown panel is not closed before its content.
         t.pre = {{"DisplayKind", 4}};
         t.cells = Grid(3, 1);
         AddTable(b, t);
       },
       "TabbedTablesInCSS=Yes PlenthornTabs=No",
       {"<div id=\"ttbl1\"></div><ul id=\"tabnav\">", "<div id=\"ttbl1row1\" style=\"display: block\">",
        "<div id=\"ttbl1row3\" style=\"display: none\">"},
       {"<font", "display: block\"></div>"}},
      {"TwoCssTabStripsHaveTheirOwnIds",
       [](CdBuilder& b) {
         // The first strip keeps the plain ids tabnav and tab1. The second must differ, so its
         // number goes into each of them: tabnav2, t2tab1 and t2link1.
         AddLabelledTabs(b);
         AddLabelledTabs(b);
       },
       "TabbedTablesInCSS=Yes PlenthornTabs=No",
       {"<ul id=\"tabnav\"><li id=\"tab1\"><a href=\"#ttbl1\" id='t1link1'", "<li id=\"tab2\"><a href=\"#ttbl1\"",
        "<div id=\"ttbl2\"></div><ul id=\"tabnav2\"><li id=\"t2tab1\"><a href=\"#ttbl2\" id='t2link1'",
        "<li id=\"t2tab2\"><a href=\"#ttbl2\" id='t2link2'"},
       {}},
      {"ColumnChunkHasOneRow",
       [](CdBuilder& b) {
         // The chunk is one column of the table. It must hold a single row with the cell of column
         // 2, and neither the cell left of it nor an empty row may remain.
         TableSpec t;
         t.cells = Grid(2, 2);
         AddTable(b, t);
       },
       "EncapsulateTable=Yes",
       {"<tr><td", "<r0c1>"},
       {"<r0c0>", "</tr><tr", "<tr></tr>"},
       "Table 1; Column 2"},
      {"FirstColumnChunkHasOneRow",
       [](CdBuilder& b) {
         // The first column is tried as well, since there the unwanted cells come after the chosen
         // one and not before it.
         TableSpec t;
         t.cells = Grid(2, 2);
         AddTable(b, t);
       },
       "EncapsulateTable=Yes",
       {"<tr><td", "<r0c0>"},
       {"<r0c1>", "</tr><tr", "<tr></tr>"},
       "Table 1; Column 1"},
  };
  return cases;
}

// The checks do not stop at a failure, so one run reports every missing or unwanted text by case
// and language, with the page it was looked for in.
TEST_F(TableWriterTest, CasesInHtmlAndXhtml) {
  for (const Case& c : Cases()) {
    for (const char* language : {"HTML", "XHTML"}) {
      const std::string html = Render(c, language);
      for (const std::string& e : c.expected) {
        EXPECT_NE(html.find(e), std::string::npos) << c.name << " " << language << ": no " << e << "\n" << html;
      }
      for (const std::string& a : c.absent) {
        EXPECT_EQ(html.find(a), std::string::npos) << c.name << " " << language << ": has " << a << "\n" << html;
      }
    }
  }
}

// The cases whose rows, spans and ids the mends shape, as pages of the HTML
// checker: no row without a cell of its own, no span past the table's
// rows, no id twice on a page. (The cells' bracketed texts are elements of
// their own, which the checker reports apart.)
TEST_F(TableWriterTest, SpannedRowsAndRepeatedTablesPassTheHtmlChecker) {
  const std::vector<std::string> names = {"MergedCellSpansTwoRows",      "ACoveredLastCellEndsTheTable",
                                          "SpansCountOnlyTheRowsWritten", "AWhollyCoveredRowIsLeftOut",
                                          "TwoDataTablesNumberTheirHeaderIds", "TwoCssTabStripsHaveTheirOwnIds"};
  std::vector<std::string> pages;
  for (const std::string& name : names) {
    // The cases are found by name, and the assertion below stops the test when a case has been
    // renamed but the list above has not.
    const auto c = std::find_if(Cases().begin(), Cases().end(), [&](const Case& k) { return k.name == name; });
    ASSERT_NE(c, Cases().end()) << name;
    pages.push_back(HtmlPage(Render(*c, "HTML")));
  }
  std::vector<CheckerMessage> messages;
  // Without the checker the test is skipped, not passed, so the structure of these pages has then
  // not been tested.
  if (!CheckHtmlPagesIn(DataDir(), pages, &messages)) GTEST_SKIP() << "the HTML checker (vnu) or java is not installed";
  for (const CheckerMessage& m : messages) {
    // The checker also complains about the bracketed texts, so only messages about double ids,
    // rows without cells, and spans that run over or overlap count as failures.
    const bool structural = m.text.find("Duplicate ID") != std::string::npos ||
                            m.text.find("no cells beginning on it") != std::string::npos ||
                            m.text.find("spans past the end") != std::string::npos ||
                            m.text.find("overlapped") != std::string::npos;
    // Pages were added in the order of names, so a message's page number is also the index of its
    // case.
    EXPECT_FALSE(structural) << (m.page < names.size() ? names[m.page] : "?") << ": " << m.text;
  }
}

// A cell whose background is the image resource name.
std::function<void(CdBuilder&)> Background(const std::string& name) {
  // The name goes into the record as given, so a case can pass one that has to be cleaned first.
  // Both lambdas capture by value, as the builder runs after this function has returned.
  return [=](CdBuilder& b) {
    TableSpec t;
    t.cells = {Cell(0, 0, {}, "x", [=](CdBuilder& x) {
      x.Add(0xFF78, {{"Kind", 3}, {"Class", 19}, {"DataLength", name.size()}}, std::string(8, '\0') + name);
    })};
    t.flags = 0x0008;
    AddTable(b, t);
  };
}

TEST_F(TableWriterTest, BackgroundResourcesAreSavedInsideTheImageDirectory) {
  CdBuilder image;
  image.Graphic(0, 0).Image(1, 2, 2, "GIF89a-background");
  const std::string records = image.Stream();
  for (const char* name : {"a_b_c", "link.gif"})
    MakeDesign(NOTE_CLASS_FORM, name, "34CiQP", "$ImageData", nntest::Bytes(records.begin(), records.end()));
  const std::string directory = DataFile("img");
  const std::string options = "ImageHandling=DISK ImageResourceToDisk=Yes ImageDirectory=" + directory;

  // The record asks for a/b\c while the stored resource is called a_b_c. The saved bytes show that
  // the cleaned name is used for finding the resource as well as for the file and the link.
  const std::string html = Render({"Saved", Background("a/b\\c"), options, {}, {}}, "HTML");
  EXPECT_NE(html.find("background-image: url(a_b_c);"), std::string::npos) << html;
  EXPECT_EQ(ReadTextFile(directory + "/a_b_c"), "GIF89a-background");

  // A planted link in the directory is not written through; ".." stays a name.
  const std::string sentinel = DataFile("sentinel");
  WriteTextFile(sentinel, "untouched");
  // The resource link.gif does exist in the database, so nothing but the link in its place keeps
  // it from being saved. If the write followed the link, the sentinel's text would change.
  ASSERT_EQ(symlink(sentinel.c_str(), (directory + "/link.gif").c_str()), 0);
  Render({"Link", Background("link.gif"), options, {}, {}}, "HTML");
  Render({"Up", Background(".."), options, {}, {}}, "HTML");
  EXPECT_EQ(ReadTextFile(sentinel), "untouched");
  // One message from each of the last two renderings; the first one saved its file without any.
  EXPECT_EQ(LogCount("could not be saved"), 2);
  EXPECT_EQ(LogCount("not available"), 0);
}

// Cells that share a background image: the resource is read from its
// database once per rendering, every cell refers to the file, and each
// rendering saves it anew.
TEST_F(TableWriterTest, ASharedBackgroundIsSavedOncePerRendering) {
  CdBuilder image;
  image.Graphic(0, 0).Image(1, 2, 2, "GIF89a-shared");
  const std::string records = image.Stream();
  MakeDesign(NOTE_CLASS_FORM, "shared.gif", "34CiQP", "$ImageData", nntest::Bytes(records.begin(), records.end()));
  const std::string directory = DataFile("img");
  const std::string options = "ImageHandling=DISK ImageResourceToDisk=Yes ImageDirectory=" + directory;
  auto cells = [](const std::string& name) {
    return [=](CdBuilder& b) {
      TableSpec t;
      t.cells = Grid(2, 2);
      for (CellSpec& cell : t.cells) {
        cell.extra = [=](CdBuilder& x) {
          x.Add(0xFF78, {{"Kind", 3}, {"Class", 19}, {"DataLength", name.size()}}, std::string(8, '\0') + name);
        };
      }
      t.flags = 0x0008;
      AddTable(b, t);
    };
  };
  char path[MAXPATH] = "";
  ASSERT_EQ(NSFDbPathGet(Db(), path, nullptr), NOERROR);
  for (int rendering = 0; rendering < 2; ++rendering) {
    // Removed before each pass, so finding the file afterwards shows that this rendering wrote it
    // and not the one before.
    std::remove((directory + "/shared.gif").c_str());
    // A second open of the database would fail: a cell that looked the
    // resource up again would log that it could not be saved.
    nn::FailDbOpen(path, nnstatus::kGeneralFailure, 1);
    const std::string html = Render({"Shared", cells("shared.gif"), options, {}, {}}, "HTML");
    // Switched off before the checks, so that the next pass and the missing resource below start
    // with a database that opens normally.
    nn::FailDbOpen(path, NOERROR, 0);
    std::size_t refs = 0;
    for (std::size_t at = html.find("url(shared.gif)"); at != std::string::npos; at = html.find("url(shared.gif)", at + 1))
      ++refs;
    // Four cells in a grid of two by two, and each must refer to the file although the resource
    // was read once.
    EXPECT_EQ(refs, 4u) << html;
    EXPECT_EQ(ReadTextFile(directory + "/shared.gif"), "GIF89a-shared") << rendering;
    EXPECT_EQ(LogCount("could not be saved"), 0) << rendering;
  }
  // A resource the database lacks is still reported for every cell.
  Render({"Missing", cells("missing.gif"), options, {}, {}}, "HTML");
  // The count was still 0 after the loop, so these four messages all come from this rendering, one
  // for each cell.
  EXPECT_EQ(LogCount("could not be saved"), 4);
}

// A background the rendered item's database lacks is looked up through the
// handle the rendering holds: the database is not opened a second time (an
// open made to fail here would be reported).
TEST_F(TableWriterTest, AMissingBackgroundIsLookedUpInTheOpenDatabase) {
  const std::string directory = DataFile("img");
  const std::string options = "ImageHandling=DISK ImageResourceToDisk=Yes ImageDirectory=" + directory;
  char path[MAXPATH] = "";
  ASSERT_EQ(NSFDbPathGet(Db(), path, nullptr), NOERROR);
  // The last argument is 0 here and 1 in the test above: not even one open of this path is let
  // through.
  nn::FailDbOpen(path, nnstatus::kGeneralFailure, 0);
  const std::string html = Render({"Missing", Background("missing.gif"), options, {}, {}}, "HTML");
  nn::FailDbOpen(path, NOERROR, 0);
  // The page names the image even though it could not be saved.
  EXPECT_NE(html.find("background-image: url(missing.gif);"), std::string::npos) << html;
  EXPECT_EQ(HostMessages().find("Unable to open database"), std::string::npos) << HostMessages();
  // The one message is about the resource itself; the check before it makes sure that no failed
  // open was the cause.
  EXPECT_EQ(LogCount("could not be saved"), 1);
}

TEST_F(TableWriterTest, OnAWebServerBackgroundsAreServedFromTheDatabasePath) {
  char path[MAXPATH] = "";
  ASSERT_EQ(NSFDbPathGet(Db(), path, nullptr), NOERROR);
  // On a web server the image is addressed through the database: a slash, the database's path,
  // another slash and the cleaned name.
  const std::string served = "/" + std::string(path) + "/a_b_c";
  for (const char* language : {"HTML", "XHTML"}) {
    const std::string html = Render({"Web", Background("a/b\\c"), "ProcName=HTTPWorker", {}, {}}, language);
    EXPECT_NE(html.find("background-image: url(" + served + ");"), std::string::npos) << language << "\n" << html;
    // The address appears twice in a cell, in the style and in the background attribute, and both
    // must be changed in the same way.
    EXPECT_NE(html.find(" background=\"" + served + "\""), std::string::npos) << language << "\n" << html;
  }
  // Only a program name beginning with "HTTP" (upper case) is a web server.
  const std::string html = Render({"Agent", Background("a_b_c"), "ProcName=http", {}, {}}, "HTML");
  // For any other program the bare name is used, as in the cases without ProcName.
  EXPECT_NE(html.find("background-image: url(a_b_c);"), std::string::npos) << html;
  EXPECT_NE(html.find(" background=\"a_b_c\""), std::string::npos) << html;
}

} // namespace
} // namespace nntest
