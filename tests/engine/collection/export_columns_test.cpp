// The columns of JSON and CSV exports: the field-list language, safe and
// unique titles, names collected from documents and columns typed from them.
#include "collection_fixture.h"

#include "nnotes/nsfdata.h"

#include <memory>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Checks how a field list becomes a column table and how that table gets its output names and type
// flags. Most tests go through Parse, which fills a fresh table from a list, and then read the
// columns by index. Output names come from a second step, AssignExportTitles, run on the parsed
// table. Without a list, an item scan over real notes fills the table instead, and
// MarkRichTextItems sets flags on parsed columns from a note that is open.
struct Parsed {
  std::unique_ptr<ExportColumnTable> table = std::make_unique<ExportColumnTable>();
  const ExportColumn& operator[](int i) const { return table->Columns[i]; }
  WORD Count() const { return table->Count; }
};

// Expects NOERROR for every list, so malformed ones must also parse without an error status; their
// tests then look at the columns left.
Parsed Parse(const char* list, bool json) {
  Parsed p;
  EXPECT_EQ(ParseExportFieldList(list, json, p.table.get()), NOERROR);
  return p;
}

class ExportColumnsTest : public CollectionTest {};

TEST_F(ExportColumnsTest, NamesTitlesChunksAndOptions) {
  struct Row {
    const char* list;
    int column;
    const char* item;
    const char* title;  // "" when the column has no title of its own
    const char* chunk;
    const char* property;
    WORD flags;
    DWORD maxLength;
  };
  // '#' and '%' both split a property from the chunk name, while the text after ':' shows up in
  // neither field. A text length is capped: {T200} gives 200, {T99999} gives 65341.
  const Row rows[] = {
      {"Subject, Body", 0, "Subject", "", "", "", 0, 0},
      {"Subject, Body", 1, "Body", "", "", "", 0, 0},
      {"Subject=Title Text", 0, "Subject", "Title_Text", "", "", 0, 0},
      {"Body[Table 1#Row]", 0, "Body", "", "Table 1", "Row", 0x1B, 0},
      {"Body[Everything%Size]", 0, "Body", "", "Everything", "Size", 0x6B, 0},
      {"Body[x%Table]", 0, "Body", "", "x", "Table", 0x1B, 0},
      {"Body[Everything:filter]", 0, "Body", "", "Everything", "", 0x0B, 0},
      {"Amount{N}, Note{T200}", 0, "Amount", "", "", "", 0x100, 0},
      {"Amount{N}, Note{T200}", 1, "Note", "", "", "", 0x200, 200},
      {"Note{T99999}", 0, "Note", "", "", "", 0x200, 65341},
      {"Flag{b}=Is set", 0, "Flag", "Is_set", "", "", 0x400, 0},
      {"#Responses", 0, "#Responses", "$Responses", "", "", 0x80, 0},
      {"class", 0, "class", "_class", "", "", 0, 0},
      {"1st", 0, "1st", "", "", "", 0, 0},
  };
  for (const Row& r : rows) {
    Parsed p = Parse(r.list, true);
    SCOPED_TRACE(r.list);
    // Stops before an index past the parsed columns is read.
    ASSERT_GT(p.Count(), r.column);
    const ExportColumn& c = p[r.column];
    EXPECT_EQ(c.ItemName, r.item);
    EXPECT_EQ(c.HasTitle ? c.Title : std::string(), r.title);
    EXPECT_EQ(c.ChunkDefinition, r.chunk);
    EXPECT_EQ(c.ChunkProperty, r.property);
    EXPECT_EQ(c.Flags, r.flags);
    EXPECT_EQ(c.MaxLength, r.maxLength);
  }
  // CSV: a first character other than a letter, '$' or '_' becomes '$'.
  Parsed csv = Parse("1st, class", false);
  // The same names differ by format: JSON leaves "1st" untitled and turns "class" into "_class".
  EXPECT_EQ(csv[0].Title, "$st");
  EXPECT_FALSE(csv[1].HasTitle);
}

TEST_F(ExportColumnsTest, FormulasAreNumberedAndBadOnesKeepTheirPlace) {
  Parsed p = Parse("@Left(Subject;3), \"x\"+Subject, Subject", true);
  ASSERT_EQ(p.Count(), 3);
  EXPECT_EQ(p[0].ItemName, "Formula1");
  EXPECT_EQ(p[1].ItemName, "Formula2");
  EXPECT_NE(p[0].Formula, 0u);
  EXPECT_EQ(p[2].ItemName, "Subject");
  Parsed bad = Parse("@Left(;;, Subject", true);
  // Only the first column is required, since how much text the broken formula swallows is left
  // open.
  ASSERT_GE(bad.Count(), 1);
  EXPECT_EQ(bad[0].Formula, 0u);
  EXPECT_TRUE(bad[0].ItemName.empty());
}

TEST_F(ExportColumnsTest, BadListsStayInsideTheirText) {
  const std::string longSpec(5000, 'x');
  std::string many;
  for (int i = 0; i < 1001; ++i) many += "f" + std::to_string(i) + ",";
  const std::string lists[] = {
      "Body[Table 1",       "\"open", "a(b", "x{T12", "[", "]", "{", "=", ",,,", "a\"b,c",
      "n\nl, \x01\x7f\xe9", longSpec};
  for (const std::string& list : lists) {
    const std::string copy = list;
    Parsed p = Parse(list.c_str(), true);
    // The parser gets a pointer into list itself, so a changed byte would show here.
    EXPECT_EQ(list, copy);
    EXPECT_LE(p.Count(), 2);
  }
  // The list names f0 to f1000, one more than the table takes; the surplus is dropped without an
  // error.
  EXPECT_EQ(Parse(many.c_str(), false).Count(), 1000);
  EXPECT_EQ(Parse(longSpec.c_str(), true)[0].ItemName, longSpec);
  EXPECT_EQ(Parse(nullptr, true).Count(), 0);
  EXPECT_EQ(Parse("  ", true).Count(), 0);
}

TEST_F(ExportColumnsTest, OutputNamesAreSafeAndUnique) {
  Parsed p = Parse("a b, a_b, UNID, x=a b", true);
  const char* const taken[] = {"UNID", nullptr};
  // Names are settled in column order against the null-terminated taken list: "a b" becomes a_b,
  // so the second column gets a_b_2 and the title "a b" of the last gets a_b_3.
  AssignExportTitles(p.table.get(), true, taken);
  EXPECT_EQ(p[0].OutputName, "a_b");
  EXPECT_EQ(p[1].OutputName, "a_b_2");
  EXPECT_EQ(p[2].OutputName, "UNID_2");
  EXPECT_EQ(p[3].OutputName, "a_b_3");
}

TEST_F(ExportColumnsTest, CollectedNamesAreSortedOnceAndTyped) {
  DBHANDLE db = MakeDb("cols.nsf");
  ExportColumnTable* table = new ExportColumnTable;
  std::unique_ptr<ExportColumnTable> owner(table);
  // One table collects across all six notes: the three spellings of Body share a column under the
  // first one met, and $Hidden gets none.
  for (const char* name : {"Body", "body", "BODY", "Subject", "$Hidden", "Amount"}) {
    UNID unid = MakeDoc(db, {{name, "value"}});
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpenByUNID(db, &unid, 0, &note), NOERROR);
    EXPECT_EQ(NSFItemScan(note, CollectItemName, table), NOERROR);
    NSFNoteClose(note);
  }
  std::vector<std::string> names;
  for (WORD i = 0; i < table->Count; ++i) names.push_back(table->Columns[i].ItemName);
  EXPECT_EQ(names, (std::vector<std::string>{"Amount", "Body", "Subject"}));
  EXPECT_EQ(table->Columns[0].Flags, kColumnTyped);

  // Marking: the item found types its column; a missing one stays untyped.
  Parsed p = Parse("Subject, Missing", true);
  UNID unid = MakeDoc(db, {{"Subject", "s"}});
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpenByUNID(db, &unid, 0, &note), NOERROR);
  // Parsing leaves Flags at 0 for plain names, so the bit expected below comes from this call.
  MarkRichTextItems(note, p.table.get());
  NSFNoteClose(note);
  EXPECT_EQ(p[0].Flags, kColumnTyped);
  EXPECT_EQ(p[1].Flags, 0);
}

}  // namespace
}  // namespace nntest
