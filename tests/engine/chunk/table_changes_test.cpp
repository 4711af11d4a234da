// Table, cell and paragraph changes through the chunk methods and
// AlterRichText over kit items: ChangeTable, cell colours, merged cells and
// ChangeParagraph.
#include "engine/chunk/removal_fixture.h"

#include "NurvoRTChunk.h"
#include "chunk/chunk_state.h"
#include "session/paragraph_definition.h"
#include "support/cd_builder.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Exercises the chunk methods that change tables, cells and paragraphs by running them over small
// rich text items and then reading the items back. A test builds records with CdBuilder, stores
// them, defines a chunk by a text such as "Table 1; Row 2" and calls a change on it. The result is
// checked at three levels: raw record bytes from StoredNodes, the sequence of signatures from
// Stored, and the plain text from StoredText, which a change must leave alone. The item has to be
// stored before a chunk is defined on it. Status 257 is how the numbered operations refuse a
// request.
constexpr DWORD kPlain = 0x0A000001;

// The base for the table tests. StoreTable writes the item, Chunk opens a part of it, and Cells
// hands back the cell records so that a test can look at single bytes.
class TableChangeTest : public RewritingPassTest {
 protected:
  // DefineChunk returns a raw pointer that the unique_ptr takes over, so a temporary such as
  // Chunk("Table 1")->... lives until the end of its full expression.
  std::unique_ptr<NurvoRTChunk> Chunk(const char* definition) {
    return std::unique_ptr<NurvoRTChunk>(Item()->DefineChunk(definition));
  }
  // A rows x columns table whose cells hold their row and column, "11" ...
  void StoreTable(int rows, int columns, bool preTable = false) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "before");
    // The optional begin and end pair ahead of the table carries the row count. Tests pass
    // preTable when the table should already have this block before a change.
    if (preTable) b.Begin(0xFFFB).Add(0xFFFB, {{"Rows", static_cast<std::uint64_t>(rows)}}).End(0xFFFB);
    b.TableBegin();
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        // The paragraph id depends on the column alone, so ids 2 and 3 are defined again in every
        // row of a two-column table. Id 1 stays with the texts before and after the table.
        b.TableCell(static_cast<BYTE>(r), static_cast<BYTE>(c)).PabDef(static_cast<WORD>(2 + c)).PabRef(static_cast<WORD>(2 + c));
        b.Text(kPlain, std::to_string(r + 1) + std::to_string(c + 1));
      }
    }
    b.TableEnd().Paragraph().PabRef(1).Text(kPlain, "after");
    Store(b);
  }
  // Cell records in stored order, which StoreTable makes row by row: in a table of two columns,
  // index 2 is row 2, column 1.
  std::vector<RecordNode*> Cells() {
    std::vector<RecordNode*> out;
    for (RecordNode* n : StoredNodes())
      if (n->Signature == 0xA4) out.push_back(n);
    return out;
  }
};

TEST_F(TableChangeTest, ChangeTableSetsWidthsAndAddsOneTimer) {
  StoreTable(2, 2, true);
  auto table = Chunk("Table 1");
  char properties[] = "TableWidth=FIT_TO_WINDOW RowCycleMilliseconds=500 ";
  EXPECT_EQ(table->ChangeTable(properties, static_cast<WORD>(std::strlen(properties))), NOERROR);
  const std::string stored = Stored();
  // The timer record E1 must stand directly before the A5 record, not just somewhere in the item.
  EXPECT_NE(stored.find("E1 A5"), std::string::npos) << stored;
  // The first and the last match being the same position means a single match. Equality would also
  // hold with no match at all, which the check above has ruled out.
  EXPECT_EQ(stored.find("E1"), stored.rfind("E1")) << "one timer: " << stored;
  auto again = Chunk("Table 1");
  // Properties read back as name=value followed by one blank, even for a single property.
  EXPECT_STREQ(again->GetTableProperties("RowCycleMilliseconds"), "RowCycleMilliseconds=500 ");
  EXPECT_STREQ(again->GetTableProperties("TableWidth"), "TableWidth=FIT_TO_WINDOW ");
  // Again with another interval: the timer is set in place, none added.
  char slower[] = "RowCycleMilliseconds=900";
  EXPECT_EQ(Chunk("Table 1")->ChangeTable(slower, static_cast<WORD>(std::strlen(slower))), NOERROR);
  const std::string twice = Stored();
  EXPECT_EQ(twice.find("E1"), twice.rfind("E1")) << twice;
  EXPECT_STREQ(Chunk("Table 1")->GetTableProperties("RowCycleMilliseconds"), "RowCycleMilliseconds=900 ");
  EXPECT_EQ(StoredText(), "before|11|12|21|22|after");
}

TEST_F(TableChangeTest, CellColourSetAndReadBack) {
  StoreTable(2, 2);
  auto cell = Chunk("Table 1; Row 2; Column 1");
  EXPECT_EQ(cell->SetPropertyText("CellColor", "Red", 3), 1);
  std::vector<RecordNode*> cells = Cells();
  ASSERT_EQ(cells.size(), 4u);
  // Bit 0x01 of byte 11 marks a cell as having a colour, and the word at offset 16 holds the
  // colour's index, 2 for Red. The first cell must keep the bit clear.
  EXPECT_EQ(cells[2]->Data[11] & 0x01, 0x01);
  WORD index;
  std::memcpy(&index, cells[2]->Data + 16, 2);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(cells[0]->Data[11] & 0x01, 0) << "other cells keep theirs";
  char buffer[64];
  Chunk("Table 1; Row 2; Column 1")->GetPropertyText("CellColor", buffer, sizeof buffer - 1);
  EXPECT_STREQ(buffer, "Red");
  // A name that is no known colour is refused with 0, where a successful set returns 1.
  EXPECT_EQ(cell->SetPropertyText("CellColor", "no colour", 9), 0);
}

// The table's paragraph ids are defined once per row, so centring has to reach each of those
// definitions while id 1, used before and after the table, keeps its look.
TEST_F(TableChangeTest, ChangeParagraphInsideATableLeavesTheParagraphsAround) {
  StoreTable(2, 2);
  EXPECT_EQ(Chunk("Table 1")->ChangeParagraph("Justify='Center'", nullptr, 0), NOERROR);
  // Each text's justification, by the last definition of its reference's id.
  std::string justified;
  // Pairs of id and justification in the order the definitions come. A text looks only at those
  // stored ahead of it, because the list grows during the same walk.
  std::vector<std::pair<WORD, WORD>> seen;
  WORD current = 0;
  for (RecordNode* n : StoredNodes()) {
    if (n->Signature == 0xFF82) {
      CDPABDEFEXT d;
      CopyPabDefinition(&d, n->Data);
      seen.emplace_back(d.PABID, d.JustifyMode);
    } else if (n->Signature == 0x83) {
      // The id follows the two-byte header of a reference record.
      std::memcpy(&current, n->Data + 2, 2);
    } else if (n->Signature == 0xFF85 && n->Length > 8) {
      // 9 stands for an id with no definition so far, so a dangling reference shows up as a 9 in
      // the result string. The loop runs to the end without stopping, which lets the last
      // definition of an id win.
      WORD justify = 9;
      for (const auto& [id, mode] : seen)
        if (id == current) justify = mode;
      justified += std::to_string(justify);
    }
  }
  // One digit per text: "before", the four cells, "after". Centred is 3, and the outer two stay at
  // 0.
  EXPECT_EQ(justified, "033330") << Stored();
  EXPECT_EQ(StoredText(), "before|11|12|21|22|after");
}

// Covers operation 2405 (merge) and 2406 (split) on a 3 by 3 table. Cell index i is 3 * row +
// column counted from 0, so the merged square of rows 1 to 2 and columns 1 to 2 covers indexes 0,
// 1, 3 and 4.
TEST_F(TableChangeTest, MergeMarksCoveredCellsAndRefusesASecondMerge) {
  StoreTable(3, 3);
  auto table = Chunk("Table 1");
  table->AlterRichText(2405, 1, 1, 2, 2, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(table->StatusWord, NOERROR);
  std::vector<RecordNode*> cells = Cells();
  ASSERT_EQ(cells.size(), 9u);
  // Flags and spans by cell, row by row.
  const BYTE flags[9] = {0x08, 0x08, 0, 0x04, 0, 0, 0, 0, 0};
  // The spans go to the last cell of the square, index 4, with 2 in both bytes. The cells above it
  // in the square (0 and 1) get flag 0x08, and the one to its left (3) gets 0x04. The mask 0x0C
  // leaves the other flag bits out of the comparison.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(cells[i]->Data[11] & 0x0C, flags[i]) << i;
    // Cells outside keep the kit's 0 (which counts as 1).
    const BYTE span = i == 4 ? 2 : (i == 0 || i == 1 || i == 3) ? 1 : 0;
    EXPECT_EQ(cells[i]->Data[14], span) << i;
    EXPECT_EQ(cells[i]->Data[15], span) << i;
  }
  EXPECT_EQ(StoredText(), "before|11|12|13|21|22|23|31|32|33|after");
  const std::string stored = Stored();
  table->AlterRichText(2405, 1, 1, 2, 2, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(table->StatusWord, 257);
  EXPECT_EQ(Stored(), stored) << "the item is unchanged";
  // No cell in the rectangle: 257 as well.
  table->AlterRichText(2405, 5, 5, 6, 6, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(table->StatusWord, 257);
  // Split undoes the spans.
  table->AlterRichText(2406, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  // After the split each cell has 1 here, including those outside the square that held 0 before.
  for (RecordNode* n : Cells()) EXPECT_EQ(n->Data[15], 1);
}

class ChangeParagraphTest : public RewritingPassTest {
 protected:
  // Paragraphs one and two share definition 1 while three has definition 2, justified right (1).
  // The sharing is what makes a change to paragraph 2 alone interesting.
  void StoreParagraphs() {
    CdBuilder b;
    b.PabDef(1, {{"LeftMargin", 1440}, {"FirstLineLeftMargin", 1440}});
    b.PabDef(2, {{"LeftMargin", 1440}, {"FirstLineLeftMargin", 1440}, {"JustifyMode", 1}});
    b.PabRef(1).Text(kPlain, "one").Paragraph().PabRef(1).Text(kPlain, "two").Paragraph().PabRef(2).Text(kPlain, "three");
    Store(b);
  }
  // The definitions as stored: id and justification by id order of use.
  std::vector<CDPABDEFEXT> Definitions() {
    std::vector<CDPABDEFEXT> out;
    for (RecordNode* n : StoredNodes()) {
      if (n->Signature != 0xFF82) continue;
      CDPABDEFEXT d;
      CopyPabDefinition(&d, n->Data);
      out.push_back(d);
    }
    return out;
  }
  // The justification each text's paragraph has: the last definition of
  // the id its reference names.
  std::string Justifications() {
    std::string out;
    std::vector<CDPABDEFEXT> seen;
    WORD current = 0;
    for (RecordNode* n : StoredNodes()) {
      if (n->Signature == 0xFF82) {
        CDPABDEFEXT d;
        CopyPabDefinition(&d, n->Data);
        seen.push_back(d);
      } else if (n->Signature == 0x83) {
        std::memcpy(&current, n->Data + 2, 2);
      } else if (n->Signature == 0xFF85 && n->Length > 8) {
        // -1 marks an id that no earlier definition names, a value no real justification digit can
        // be mistaken for.
        int justify = -1;
        for (const CDPABDEFEXT& d : seen)
          if (d.PABID == current) justify = d.JustifyMode;
        out += std::to_string(justify);
      }
    }
    return out;
  }
};

// Changing the whole item may edit definitions in place, since each user of an id changes too.
// Changing part of it may not: paragraph 2 shares id 1 with paragraph 1, so editing that
// definition would give "331" instead of the expected "031".
TEST_F(ChangeParagraphTest, WholeItemKeepsIdsPartKeepsTheOthersLook) {
  StoreParagraphs();
  EXPECT_EQ(std::unique_ptr<NurvoRTChunk>(Item()->DefineChunk("Everything"))->ChangeParagraph("Justify='Center'", nullptr, 0),
            NOERROR);
  std::vector<CDPABDEFEXT> whole = Definitions();
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(whole[0].PABID, 1);
  EXPECT_EQ(whole[1].PABID, 2);
  EXPECT_EQ(Justifications(), "333");

  StoreParagraphs();
  EXPECT_EQ(
      std::unique_ptr<NurvoRTChunk>(Item()->DefineChunk("Paragraph 2"))->ChangeParagraph("Justify='Center'", nullptr, 0),
      NOERROR);
  EXPECT_EQ(Justifications(), "031") << Stored();
  std::vector<WORD> ids;
  for (const CDPABDEFEXT& d : Definitions()) ids.push_back(d.PABID);
  // An id may be defined more than once, but two definitions of the same id must then agree on
  // justification, or a reference would change its meaning with its position.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      if (ids[i] == ids[j]) {
        EXPECT_EQ(Definitions()[i].JustifyMode, Definitions()[j].JustifyMode) << "id " << ids[i] << " means one look";
      }
    }
  }

  // A selection: only right-justified paragraphs change.
  StoreParagraphs();
  EXPECT_EQ(std::unique_ptr<NurvoRTChunk>(Item()->DefineChunk("Everything"))
                ->ChangeParagraph("Justify='Center'", "Justify='Right'", 0),
            NOERROR);
  EXPECT_EQ(Justifications(), "003");
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

// A table without labels whose cells have margins: column c from c inches
// to c + 1 inches (twips).
class RowOperationTest : public TableChangeTest {
 protected:
  // Column 0 spans 1440 to 2880 twips and column 1 spans 2880 to 4320. The first cell holds the
  // key itself and the second the key with "b" added, so a sort key shows which column it came
  // from.
  void StoreRows(const std::vector<std::string>& keys) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).TableBegin();
    for (std::size_t r = 0; r < keys.size(); ++r) {
      for (int c = 0; c < 2; ++c) {
        b.Add(0x00A4, {{"Row", r}, {"Column", static_cast<std::uint64_t>(c)}, {"LeftMargin", 1440u * (c + 1)},
                       {"RightMargin", 1440u * (c + 2)}, {"FractionalWidth", 14400}});
        b.Text(kPlain, c == 0 ? keys[r] : keys[r] + "b");
      }
    }
    b.TableEnd();
    Store(b);
  }
  // Joins the sort keys with bars and marks a title row with a star, so "*|appleb" is a title row
  // with an empty key and then a normal row. It also checks that no row's record range runs
  // backwards.
  std::string Keys(NurvoRTChunk* chunk) {
    std::string out;
    for (WORD i = 0; i < chunk->State->RowCount; ++i) {
      const ChunkRowEntry& e = chunk->State->Rows[i];
      out += (out.empty() ? "" : "|") + std::string(e.Key != nullptr ? e.Key : "(null)") + (e.TitleFlag ? "*" : "");
      EXPECT_LE(e.FirstRecord, e.LastRecord) << i;
    }
    return out;
  }
  std::string Text(const char* definition, const char* property) {
    char buffer[256] = "";
    Chunk(definition)->GetPropertyText(property, buffer, sizeof buffer - 1);
    return buffer;
  }
};

TEST_F(RowOperationTest, SortKeysByColumnAndTitleRows) {
  StoreRows({"pear", "apple", "fig"});
  auto table = Chunk("Table 1");
  table->AlterRichText(11, 0, 0, 1, 0, nullptr, "TEXT", nullptr, nullptr);
  EXPECT_EQ(Keys(table.get()), "pear|apple|fig");
  // The second argument is the key column counted from 0, so 1 picks the texts ending in "b", and
  // the third makes the first row a title row. The property name is accepted in lower case too.
  table->AlterRichText(11, 1, 1, 1, 0, nullptr, "text", nullptr, nullptr);
  EXPECT_EQ(Keys(table.get()), "*|appleb|figb") << "the title row sorts by no text";
  // Rows follow each other: each ends where the next begins.
  for (WORD i = 0; i + 1 < table->State->RowCount; ++i) {
    EXPECT_EQ(table->State->Rows[i].LastRecord + 1, table->State->Rows[i + 1].FirstRecord);
  }
  // 0xFFFF plus one wraps to 0 in a 16-bit word, which gives a column number below the first.
  table->AlterRichText(11, 0xFFFF, 0, 1, 0, nullptr, "TEXT", nullptr, nullptr);
  EXPECT_EQ(table->StatusWord, 257) << "column 0 names no column";
}

TEST_F(RowOperationTest, RowLabelsInsertedThenReplacedInPlace) {
  StoreRows({"a", "b"});
  EXPECT_EQ(Chunk("Table 1; Row 2")->SetPropertyText("RowLabel", "Inbox", 5), 1);
  EXPECT_EQ(Text("Table 1; Row 2", "RowLabel"), "Inbox");
  EXPECT_EQ(Text("Table 1; Row 1", "RowLabel"), "") << "row 1 has none";
  std::vector<RecordNode*> nodes = StoredNodes();
  int labels = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i]->Signature != 0xFFE3) continue;
    ++labels;
    // The record takes 140 bytes even for a five-letter label. With a fixed size, a later label
    // can overwrite it without moving the records behind it.
    EXPECT_EQ(nodes[i]->Length, 140u);
    // Stops the test before the next lines would read past the last node.
    ASSERT_LT(i + 1, nodes.size());
    EXPECT_EQ(nodes[i + 1]->Signature, 0xA4);
    EXPECT_EQ(nodes[i + 1]->Data[3], 1) << "before the row's second cell";
  }
  EXPECT_EQ(labels, 1);
  const std::string longer(200, 'x');
  EXPECT_EQ(Chunk("Table 1; Row 2")->SetPropertyText("RowLabel", longer.c_str(), 200), 1);
  // A label is cut to 127 characters, so 200 go in and 127 come back.
  EXPECT_EQ(Text("Table 1; Row 2", "RowLabel"), std::string(127, 'x'));
  labels = 0;
  for (RecordNode* n : StoredNodes()) labels += n->Signature == 0xFFE3 ? 1 : 0;
  EXPECT_EQ(labels, 1) << "replaced in place";
}

TEST_F(RowOperationTest, FitToWindowAndMargins) {
  StoreRows({"a", "b"});
  auto table = Chunk("Table 1");
  // The third argument switches the setting: 1 turns fit to window on and 0 turns it off.
  table->AlterRichText(34, 0, 1, 0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(table->StatusWord, NOERROR);
  EXPECT_EQ(Text("Table 1", "TableFitToWindow"), "TRUE");
  Chunk("Table 1")->AlterRichText(34, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Text("Table 1", "TableFitToWindow"), "FALSE");
  // Margins are reported in inches with three decimals: the smallest left margin is 1440 / 1440 =
  // 1.000 and the largest right margin is 4320 / 1440 = 3.000.
  EXPECT_EQ(Text("Table 1", "MinLeftMargin"), "1.000");
  EXPECT_EQ(Text("Table 1", "MaxRightMargin"), "3.000");
  auto cell = Chunk("Table 1");
  // Names the cell at row 2, column 2. Its margins are not returned by the call but left in the
  // session's pass state, in twips.
  cell->AlterRichText(35, 2, 2, 2, 2, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Session()->Globals->Pass.CellLeftMargin, 2880);
  EXPECT_EQ(Session()->Globals->Pass.CellRightMargin, 4320);
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {


TEST_F(TableChangeTest, HtmlAttributesSetOnTablesAndCells) {
  StoreTable(1, 2);
  Chunk("Table 1")->AlterRichText(2422, 3, 1, 0, 0, nullptr, "wide", nullptr, nullptr);
  EXPECT_STREQ(Chunk("Table 1")->GetHTMLValue("CLASS", nullptr), "wide");
  // This table was stored without a block in front, so the change has to create one: begin,
  // attribute record and end, directly before the table's own A3 record.
  EXPECT_EQ(Stored().find("DD FFFB FF7A DE A3"), Stored().find("DD FFFB")) << Stored();
  auto cell = Chunk("Table 1; Row 1; Column 1");
  cell->AlterRichText(2422, 5, 2, 0, 0, nullptr, "first cell", nullptr, nullptr);
  EXPECT_EQ(cell->StatusWord, NOERROR);
  EXPECT_STREQ(Chunk("Table 1; Row 1; Column 1")->GetHTMLValue("title", "Cell"), "first cell");
  EXPECT_STREQ(Chunk("Table 1; Row 1; Column 2")->GetHTMLValue("title", "Cell"), "");
  // Setting the title a second time, with a shorter text, must replace the existing attribute
  // record; the count below would be 2 if another had been added.
  Chunk("Table 1; Row 1; Column 1")->AlterRichText(2422, 5, 2, 0, 0, nullptr, "1st", nullptr, nullptr);
  EXPECT_STREQ(Chunk("Table 1; Row 1; Column 1")->GetHTMLValue("title", "Cell"), "1st");
  int records = 0;
  for (RecordNode* n : StoredNodes()) records += n->Signature == 0xFF7B ? 1 : 0;
  EXPECT_EQ(records, 1);
  EXPECT_EQ(StoredText(), "before|11|12|after");

  // Another length: the record is rebuilt, the texts after it moved.
  CdBuilder b;
  b.PabDef(1).PabRef(1);
  b.Begin(0xFFFB).Add(0xFFFB, {{"Rows", 1}}).Opaque(0xFF7A, IdNameBody({"t1", "field-set", "", "tip", "", ""})).End(0xFFFB);
  b.TableBegin().TableCell(0, 0).Text(kPlain, "a").TableEnd();
  Store(b);
  // The class shrinks from nine characters to one, so the title behind it moves forward by eight
  // bytes. Reading "tip" back shows that lengths and texts still match, and "t1" shows that the
  // text ahead was not touched.
  Chunk("Table 1")->AlterRichText(2422, 3, 1, 0, 0, nullptr, "x", nullptr, nullptr);
  auto table = Chunk("Table 1");
  EXPECT_STREQ(table->GetHTMLValue("CLASS", nullptr), "x");
  EXPECT_STREQ(table->GetHTMLValue("ID", nullptr), "t1");
  EXPECT_STREQ(table->GetHTMLValue("TITLE", nullptr), "tip");
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

// Hide records as "id:formula-length" and definitions as "id:hidden".
class HideFormulaTest : public ChangeParagraphTest {
 protected:
  // Writes one token per record in stored order: D and the id for a definition, with a small h if
  // its hide flag is set, H and the id for a hide record, and R and the id for a reference. "D1h
  // H1 R1 " is thus a hidden definition, its formula and its use.
  std::string Hides() {
    std::string out;
    for (RecordNode* n : StoredNodes()) {
      WORD id = 0;
      if (n->Signature == 0xFFBB) {
        // This record has a four-byte header, so its id sits at offset 4, while the reference
        // record below has a two-byte header and its id at offset 2.
        std::memcpy(&id, n->Data + 4, 2);
        out += "H" + std::to_string(id) + " ";
      } else if (n->Signature == 0xFF82) {
        CDPABDEFEXT d;
        CopyPabDefinition(&d, n->Data);
        out += "D" + std::to_string(d.PABID) + ((d.Flags & kPabHideIf) != 0 ? "h " : " ");
      } else if (n->Signature == 0x83) {
        std::memcpy(&id, n->Data + 2, 2);
        out += "R" + std::to_string(id) + " ";
      }
    }
    return out;
  }
  // Returns what SetPropertyText returns: 1 when the formula was set or removed, 0 when it was
  // refused.
  int Set(const char* definition, const char* formula) {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk(definition));
    return chunk->SetPropertyText("HideFormula", formula, static_cast<WORD>(std::strlen(formula)));
  }
};

TEST_F(HideFormulaTest, WholeItemAndPartsOfIt) {
  StoreParagraphs();
  EXPECT_EQ(Hides(), "D1 D2 R1 R1 R2 ");
  EXPECT_EQ(Set("Everything", "@True"), 1);
  // Each hide record comes straight after the definition it belongs to, and the references keep
  // their ids.
  EXPECT_EQ(Hides(), "D1h H1 D2h H2 R1 R1 R2 ");
  EXPECT_EQ(StoredText(), "one|two|three");
  EXPECT_EQ(Set("Everything", ""), 1);
  EXPECT_EQ(Hides(), "D1 D2 R1 R1 R2 ");

  // Part of the item: the second paragraph alone takes a new id.
  StoreParagraphs();
  EXPECT_EQ(Set("Paragraph 2", "@True"), 1);
  const std::string part = Hides();
  // rfind with position 0 tests for a prefix: the old definitions and the first paragraph's
  // reference must come through unaltered. The changed paragraph gets 3, the first id not in use,
  // and the last paragraph still refers to 2.
  EXPECT_EQ(part.rfind("D1 D2 R1 ", 0), 0u) << part;
  EXPECT_NE(part.find("D3h H3 R3 "), std::string::npos) << part;
  EXPECT_NE(part.find("R2"), std::string::npos) << part;
  // An empty formula on a part: a new definition without the flag, no hide record.
  StoreParagraphs();
  EXPECT_EQ(Set("Paragraph 2", ""), 1);
  EXPECT_EQ(Hides().find('H'), std::string::npos) << Hides();
  // A formula that does not compile changes nothing.
  StoreParagraphs();
  EXPECT_EQ(Set("Everything", "@Bad("), 0);
  EXPECT_EQ(Hides(), "D1 D2 R1 R1 R2 ");
}

}  // namespace
}  // namespace nntest

#include "support/cd_corpus.h"

namespace nntest {
namespace {

// Every corpus item through the paragraph and table changes: each pass
// succeeds or refuses cleanly, the item still loads and its text is kept.
TEST_F(ChangeParagraphTest, CorpusItemsKeepTheirText) {
  if (CdCorpusItems().empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  struct Step {
    const char* definition;
    std::function<STATUS(NurvoRTChunk*)> run;
  };
  // The steps run in this order on the same stored item, so each one works on what the earlier
  // ones left. SetPropertyText reports success as 1, and those steps turn it into 0 so that all of
  // them return a status.
  const std::vector<Step> steps = {
      {"Everything", [](NurvoRTChunk* c) { return c->ChangeParagraph("Justify='Center' +KEEP_TOGETHER", nullptr, 0); }},
      {"Paragraph 2", [](NurvoRTChunk* c) { return c->ChangeParagraph("LeftMargin='2in'", nullptr, 0); }},
      {"Paragraph 1", [](NurvoRTChunk* c) { return c->SetPropertyText("HideFormula", "@True", 5) == 1 ? 0 : 1; }},
      {"Everything", [](NurvoRTChunk* c) { return c->SetPropertyText("HideFormula", "", 0) == 1 ? 0 : 1; }},
      {"Table 1", [](NurvoRTChunk* c) {
         char p[] = "TableWidth=FIT_TO_WINDOW RowCycleMilliseconds=500";
         return c->ChangeTable(p, static_cast<WORD>(std::strlen(p)));
       }},
      {"Table 1; Row 1", [](NurvoRTChunk* c) { return c->SetPropertyText("RowLabel", "Label", 5) == 1 ? 0 : 1; }},
      {"Table 1", [](NurvoRTChunk* c) {
         c->AlterRichText(2422, 3, 1, 0, 0, nullptr, "cls", nullptr, nullptr);
         return c->StatusWord;
       }},
  };
  int changed = 0;
  for (const std::vector<std::string>& files : CdCorpusItems()) {
    std::vector<std::string> values;
    // The explicit length 2 is needed because the second prefix byte is zero, and a plain C string
    // would end there. Each file becomes one value of the item.
    for (const std::string& file : files) values.push_back(std::string("\x01\x00", 2) + ReadBinaryFile(file));
    Store(values);
    const std::string text = StoredText();
    for (const Step& step : steps) {
      std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk(step.definition));
      // Many items have no table or second paragraph, and a step without its target is skipped.
      if (!chunk || !chunk->Exists()) continue;
      const STATUS status = step.run(chunk.get());
      // A refusal is acceptable as long as the text survives. The total at the end keeps the test
      // from passing when nearly every step refuses.
      if (status == NOERROR) ++changed;
      EXPECT_EQ(StoredText(), text) << files[0] << " after " << step.definition;
    }
  }
  EXPECT_GT(changed, 50);
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

// Records too short for what the operations read are kept (a cell padded
// to its full size by the record writer), and nothing after them is lost.
TEST_F(TableChangeTest, ShortRecordsAreKept) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).TableBegin();
  b.Raw(LeBytes().B(0xA4).B(6).W(0).W(0).str());           // a cell cut after its margins
  b.Raw(LeBytes().W(0xFFE3).W(8).W(0x4241).W(0).str());     // a label of 4 bytes
  b.Raw(LeBytes().W(0xFF7B).W(10).W(40).W(0).W(0).str());    // attributes whose lengths pass the end
  b.Raw(LeBytes().B(0xE1).B(4).W(0).str());                 // a timer without its interval
  b.Text(kPlain, "a").TableEnd();
  Store(b);
  const std::string before = Stored();
  EXPECT_EQ(StoredText(), "a") << before;
  // The fields follow the argument order of AlterRichText: operation, a word, three numbers and
  // two texts.
  struct Call {
    WORD op, sub;
    DWORD n1, n2, n3;
    const char* t1;
    const char* t2;
  };
  const Call calls[] = {{2405, 1, 1, 1, 1, nullptr, nullptr}, {2394, 0, 0, 0, 0, nullptr, nullptr},
                        {42, 2608, 3, 0, 0, "lab", nullptr},   {2422, 3, 2, 0, 0, nullptr, "c"},
                        {2413, 0, 0, 0, 0, "RowCycleMilliseconds=5", nullptr},
                        {11, 0, 0, 1, 0, nullptr, "TabLabel"},  {34, 0, 1, 0, 0, nullptr, nullptr},
                        {2414, 29, 0, 0, 0, nullptr, nullptr}, {2436, 17, 29, 0, 0, nullptr, nullptr},
                        {2406, 0, 0, 0, 0, nullptr, nullptr}};
  for (const Call& c : calls) {
    // Stores the short records afresh, so that no call sees an item an earlier call has already
    // rewritten.
    Store(b);
    auto table = Chunk("Table 1");
    table->AlterRichText(c.op, c.sub, c.n1, c.n2, c.n3, c.t1, c.t2, nullptr, nullptr);
    const STATUS status = table->StatusWord;
    // Either outcome is fine for such records, success or the refusal 257; another status means
    // the operation failed on the way.
    EXPECT_TRUE(status == NOERROR || status == 257) << c.op << ": " << status;
    EXPECT_EQ(StoredText(), "a") << c.op << " " << Stored();

  }
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

// A cell record longer than its fixed part is written at its fixed size:
// the writer sets the length byte to 18, and the extra bytes left behind it
// read as a record of no signature, so the saved item could not be read.
TEST_F(TableChangeTest, LongCellRecordsKeepTheItemReadable) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).TableBegin();
  // The length byte 30 is the 18-byte fixed part plus the 12 bytes appended here.
  b.Raw(LeBytes().B(0xA4).B(30).B(0).B(0).W(0x510).W(0x3cee).W(0).W(0).B(0).B(2).W(0).B(1).B(1).str() +
        std::string(12, '\x01'));  // a cell with 12 bytes past its fixed part
  b.PabRef(1).Text(kPlain, "the x").TableEnd();
  Store(b);
  ASSERT_EQ(StoredText(), "the x") << Stored();
  auto cell = Chunk("Table 1; Row 1; Column 1");
  ASSERT_NE(cell, nullptr);
  cell->AlterRichText(2373, 0, 3, 0, 0, nullptr, "the", nullptr, nullptr);
  cell.reset();
  std::string text = StoredText();
  // Bars separate texts stored apart, and the pass may split "the x" into several. Without the
  // bars the comparison depends on the characters alone.
  text.erase(std::remove(text.begin(), text.end(), '|'), text.end());
  EXPECT_EQ(text, "the x") << Stored();
  // The first A4 must be followed at once by the paragraph reference 83 and a begin record DD, so
  // nothing from the 12 extra bytes is left between them.
  EXPECT_EQ(Stored().find("A4 83 DD"), Stored().find("A4")) << Stored();
}

}  // namespace
}  // namespace nntest
