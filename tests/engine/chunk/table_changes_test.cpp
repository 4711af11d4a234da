// Table, cell and paragraph changes through the chunk methods and
// AlterRichText over kit items: ChangeTable, cell colours, merged cells and
// ChangeParagraph.
#include "engine/chunk/removal_fixture.h"

#include "NurvoRTChunk.h"
#include "session/paragraph_definition.h"
#include "support/cd_builder.h"

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;

class TableChangeTest : public RewritingPassTest {
 protected:
  std::unique_ptr<NurvoRTChunk> Chunk(const char* definition) {
    return std::unique_ptr<NurvoRTChunk>(Item()->DefineChunk(definition));
  }
  // A rows x columns table whose cells hold their row and column, "11" ...
  void StoreTable(int rows, int columns, bool preTable = false) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "before");
    if (preTable) b.Begin(0xFFFB).Add(0xFFFB, {{"Rows", static_cast<std::uint64_t>(rows)}}).End(0xFFFB);
    b.TableBegin();
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        b.TableCell(static_cast<BYTE>(r), static_cast<BYTE>(c)).PabDef(static_cast<WORD>(2 + c)).PabRef(static_cast<WORD>(2 + c));
        b.Text(kPlain, std::to_string(r + 1) + std::to_string(c + 1));
      }
    }
    b.TableEnd().Paragraph().PabRef(1).Text(kPlain, "after");
    Store(b);
  }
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
  EXPECT_NE(stored.find("E1 A5"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("E1"), stored.rfind("E1")) << "one timer: " << stored;
  auto again = Chunk("Table 1");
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
  EXPECT_EQ(cells[2]->Data[11] & 0x01, 0x01);
  WORD index;
  std::memcpy(&index, cells[2]->Data + 16, 2);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(cells[0]->Data[11] & 0x01, 0) << "other cells keep theirs";
  char buffer[64];
  Chunk("Table 1; Row 2; Column 1")->GetPropertyText("CellColor", buffer, sizeof buffer - 1);
  EXPECT_STREQ(buffer, "Red");
  EXPECT_EQ(cell->SetPropertyText("CellColor", "no colour", 9), 0);
}

TEST_F(TableChangeTest, MergeMarksCoveredCellsAndRefusesASecondMerge) {
  StoreTable(3, 3);
  auto table = Chunk("Table 1");
  table->AlterRichText(2405, 1, 1, 2, 2, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(table->StatusWord, NOERROR);
  std::vector<RecordNode*> cells = Cells();
  ASSERT_EQ(cells.size(), 9u);
  // Flags and spans by cell, row by row.
  const BYTE flags[9] = {0x08, 0x08, 0, 0x04, 0, 0, 0, 0, 0};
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
  for (RecordNode* n : Cells()) EXPECT_EQ(n->Data[15], 1);
}

class ChangeParagraphTest : public RewritingPassTest {
 protected:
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
        int justify = -1;
        for (const CDPABDEFEXT& d : seen)
          if (d.PABID == current) justify = d.JustifyMode;
        out += std::to_string(justify);
      }
    }
    return out;
  }
};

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
