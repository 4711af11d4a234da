// Tables composed from property strings: the records ComposeTable writes.
#include "htmlimport/table_composer.h"

#include "LSXLsiSession.h"
#include "import_writer_fixture.h"
#include "htmlimport/import_context.h"
#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "support/cd_builder.h"
#include "support/run_program.h"
#include "session/session_globals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Reads the low byte first, byte by byte, so the offset needs no alignment: the bytes A0 05 give
// 0x05A0, which is 1440.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD Dword(const BYTE* p) { return static_cast<DWORD>(Word(p) | Word(p + 2) << 16); }

// ComposeTable takes widths, column strings and flags from the session's globals as well as from
// its arguments. The fixture therefore clears them before and after a test, so that settings from
// one test cannot reach the next.
class ComposeTableTest : public nntest::ImportWriterTest {
 protected:
  void SetUp() override {
    ImportWriterTest::SetUp();
    Inputs() = TableComposeInputs{};
    // Widths count 1440 to the inch, as the margin of 1.5 that becomes 2160 shows, so columns are
    // one inch wide unless a test changes them.
    for (WORD& w : Inputs().ColumnWidths) w = 1440;
    font_.Header.Signature = 0xFF85;
    font_.Header.Length = sizeof font_;
    font_.FontID = 0x0A000001;
  }
  void TearDown() override {
    Inputs() = TableComposeInputs{};
    ImportWriterTest::TearDown();
  }
  TableComposeInputs& Inputs() { return Session()->Globals->Table; }
  STATUS Compose(WORD columns, WORD rows, const char* options) {
    return ComposeTable(columns, rows, Pass(), options, &font_, nullptr);
  }
  // The output list may not exist before the first record is written, so a missing one counts as
  // empty.
  std::vector<RecordNode*> All() { return Output() != nullptr ? OutNodes() : std::vector<RecordNode*>{}; }
  // The nodes of one signature, in order.
  std::vector<RecordNode*> Of(WORD signature) {
    std::vector<RecordNode*> out;
    for (RecordNode* n : All()) {
      if (n->Signature == signature) out.push_back(n);
    }
    return out;
  }
  // Searches from the start of the output. Several Compose calls in one test append to the same
  // list, so this finds the earliest table's record.
  RecordNode* First(WORD signature) {
    std::vector<RecordNode*> all = Of(signature);
    return all.empty() ? nullptr : all[0];
  }
  // The text follows an 8-byte head that Length includes, so a record of 13 bytes holds 5
  // characters. It carries no closing zero, which is why the length is used.
  std::string Text(const RecordNode* n) {
    return std::string(reinterpret_cast<const char*>(n->Data + 8), n->Length - 8);
  }

  CDTEXT font_{};
};

TEST_F(ComposeTableTest, WithoutPropertyString) {
  for (DWORD fit : {0u, 1u}) {
    Inputs().FitToWindow = fit;
    // The second pass appends behind the first one's records; this count lets the test cut those
    // off and look at the new table alone.
    const std::size_t before = All().size();
    ASSERT_EQ(Compose(2, 1, nullptr), NOERROR);
    std::vector<RecordNode*> nodes = All();
    nodes.erase(nodes.begin(), nodes.begin() + static_cast<long>(before));
    ASSERT_FALSE(nodes.empty());
    RecordNode* begin = nullptr;
    for (RecordNode* n : nodes) {
      EXPECT_NE(n->Signature, 0xFFFB);
      EXPECT_NE(n->Signature, 0xDD);
      if (n->Signature == 0xA3 && begin == nullptr) begin = n;
    }
    ASSERT_NE(begin, nullptr);
    // FitToWindow adds bit 0 to the flags: 2 becomes 3.
    EXPECT_EQ(Word(begin->Data + 12), fit ? 3 : 2);
    EXPECT_EQ(Word(begin->Data + 2), 1440);
    // No margin paragraph: the first definition is column 0's.
    EXPECT_EQ(Word(First(0xFF82)->Data + 14), 1480);
  }
}

// A left margin puts a paragraph definition of its own before the table, so the first 0xFF82
// record is the margin's and not column 0's. The margin of 1.5 inches is 1.5 * 1440 = 2160, found
// in two fields of that paragraph and in the table's begin record.
TEST_F(ComposeTableTest, MarginsAndFitToWindow) {
  ASSERT_EQ(Compose(1, 1, "TableMarginLeft=1.5"), NOERROR);
  RecordNode* margin = First(0xFF82);
  EXPECT_EQ(Word(margin->Data + 14), 2160);
  EXPECT_EQ(Word(margin->Data + 18), 2160);
  EXPECT_EQ(Word(margin->Data + 16), 0);
  EXPECT_EQ(Word(First(0xA3)->Data + 2), 2160);
}

// The property string alone turns on the window fit here, as the input flag stays 0. The margin
// paragraph keeps 2160 while the begin record now holds 1080.
TEST_F(ComposeTableTest, FitToWindowKeepsTheMarginParagraphOnly) {
  ASSERT_EQ(Compose(1, 1, "TableMarginLeft=1.5 TableWidth=FIT_TO_WINDOW"), NOERROR);
  EXPECT_EQ(Word(First(0xFF82)->Data + 14), 2160);
  EXPECT_EQ(Word(First(0xA3)->Data + 2), 1080);
  EXPECT_EQ(Word(First(0xA3)->Data + 12), 3);
  EXPECT_EQ(Dword(First(0xFFFB)->Data + 4), 0x41u);
}

// A column string without a key is taken whole as the cell's text.
TEST_F(ComposeTableTest, CellBorderAndText) {
  Inputs().ColumnStrings[0] = "Hello";
  ASSERT_EQ(Compose(1, 1, "CellBorder=SD"), NOERROR);
  RecordNode* cell = First(0xA4);
  // The byte has two bits for a side and the word four, with the sides in the same places. 0x9A is
  // 10 01 10 10 in binary, and 0x2122 has the same 2, 1, 2, 2.
  EXPECT_EQ(cell->Data[10], 0x9A);  // top single, bottom, left, right double
  EXPECT_EQ(Word(cell->Data + 12), 0x2122);
  EXPECT_EQ(Text(Of(0xFF85)[0]), "Hello");
}

// The first letter sets the top and the last one given is carried on to the remaining sides, so
// "SD" means one single and three double. A digit is kept as a thickness in the word, while the
// byte holds a style: "3S" gives 3 for the top in 0x1311 but 1 in 0x55. Unknown letters and an
// empty value give no border.
TEST_F(ComposeTableTest, CellBorderValues) {
  struct Case {
    const char* value;
    BYTE byte;
    WORD word;
  } cases[] = {{"SD", 0x9A, 0x2122}, {"NNNN", 0x00, 0x0000}, {"x", 0x00, 0x0000}, {"3S", 0x55, 0x1311},
               {"", 0x00, 0x0000},   {"2222", 0xAA, 0x2222}};
  for (const Case& c : cases) {
    BYTE b = 0;
    WORD w = 0;
    CellBorderBits(c.value, &b, &w);
    EXPECT_EQ(b, c.byte) << c.value;
    EXPECT_EQ(w, c.word) << c.value;
  }
}

TEST_F(ComposeTableTest, RowsReuseTheFirstRowsDefinitions) {
  ASSERT_EQ(Compose(3, 2, nullptr), NOERROR);
  // The signatures are joined into one string so that the order of the records can be checked with
  // a single search; records before and after the table do not disturb it.
  std::string cells;
  for (RecordNode* n : All()) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%X ", n->Signature);
    cells += buf;
  }
  // In the first row a cell carries its paragraph definition, FF82. Cells of later rows leave it
  // out and refer back to the definition of the same column.
  const std::string first = "A4 81 FF82 83 FF85 ";
  const std::string later = "A4 81 83 FF85 ";
  EXPECT_NE(cells.find("A3 " + first + first + first + later + later + later + "A5 "), std::string::npos) << cells;
  std::vector<RecordNode*> references = Of(0x83);
  // The six cell references: row 1 takes row 0's ids.
  std::vector<WORD> ids;
  for (RecordNode* n : references) ids.push_back(Word(n->Data + 2));
  ASSERT_GE(ids.size(), 6u);
  // Counted from the end, so references written before the table do not shift the position. From
  // here ids[at + c] is row 0 and ids[at + 3 + c] is the cell below it.
  const std::size_t at = ids.size() - 7;  // six cells and the closing one
  for (int c = 0; c < 3; ++c) EXPECT_EQ(ids[at + c], ids[at + 3 + c]);
  EXPECT_NE(ids[at], ids[at + 1]);
}

// Once a column string has keys, the text comes from Text=. The coloured and centred cell gets
// flags 0x23 against 0x02 for the plain one, and just the coloured one needs a 0xD3 record, whose
// bytes from 4 on begin with red 255 and green 0.
TEST_F(ComposeTableTest, ColumnStringsGiveFlagsColoursAndTexts) {
  Inputs().ColumnStrings[0] = "Text=Hi CellColor=red VertAlign=Center";
  Inputs().ColumnStrings[1] = "Text=Ho";
  ASSERT_EQ(Compose(2, 1, nullptr), NOERROR);
  std::vector<RecordNode*> cells = Of(0xA4);
  EXPECT_EQ(cells[0]->Data[11], 0x23);
  EXPECT_EQ(cells[1]->Data[11], 0x02);
  RecordNode* colour = First(0xD3);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->Data[4], 255);
  EXPECT_EQ(colour->Data[5], 0);
  EXPECT_EQ(Text(Of(0xFF85)[0]), "Hi");
  EXPECT_EQ(Text(Of(0xFF85)[1]), "Ho");
}

// Fixed columns are marked in two 32-bit masks: column 3 is bit 3 of the first, and column 40 is
// bit 40 - 32 = 8 of the second. The name adds its 300 bytes to a fixed part of 48, which gives
// the length 348.
TEST_F(ComposeTableTest, FixedColumnsAndLongNames) {
  Inputs().NegativeWidth[3] = 1;
  Inputs().NegativeWidth[40] = 1;
  for (WORD& w : Inputs().ColumnWidths) w = 720;
  const std::string options = "TableName=" + std::string(300, 'n');
  ASSERT_EQ(Compose(41, 1, options.c_str()), NOERROR);
  RecordNode* table = First(0xFFFB);
  EXPECT_EQ(Dword(table->Data + 12), 1u << 3);
  EXPECT_EQ(Dword(table->Data + 16), 1u << 8);
  EXPECT_EQ(table->Length, 348u);
}

// With the window fit on and no widths given, the four columns get equal shares of 7200, which is
// 28800 together.
TEST_F(ComposeTableTest, FractionsAndRefusals) {
  Inputs().FitToWindow = 1;
  Inputs().TableWidth = 0;
  for (WORD& w : Inputs().ColumnWidths) w = 0;
  ASSERT_EQ(Compose(4, 1, nullptr), NOERROR);
  for (RecordNode* n : Of(0xA4)) EXPECT_EQ(Word(n->Data + 8), 7200);

  nn::StartLogCapture();
  // A refused table must leave no partial records behind, so the count is compared after the three
  // failures.
  const std::size_t before = All().size();
  EXPECT_EQ(Compose(65, 1, nullptr), 1028);
  EXPECT_EQ(Compose(1, 256, nullptr), 1028);
  for (WORD& w : Inputs().ColumnWidths) w = 30000;
  // Three columns of 30000 add up to 90000, more than a 16-bit field can hold.
  EXPECT_EQ(Compose(3, 1, nullptr), 1028);
  nn::StopLogCapture();
  EXPECT_EQ(All().size(), before);
  EXPECT_NE(std::string(nn::CapturedLog()).find("1 to 64 columns"), std::string::npos);
}

TEST_F(ComposeTableTest, CellBackgroundImages) {
  Inputs().ColumnStrings[0] = "Text=A BackgroundImage=back.gif Repeat=CENTER";
  ASSERT_EQ(Compose(1, 1, nullptr), NOERROR);
  ASSERT_NE(First(0xFF5A), nullptr);
  EXPECT_EQ(First(0xFFEE)->Data[4], 6);
}

// TABBED shows in both table records: mode 4 in the properties and bit 0x40 in the begin flags.
// The two rows give two label records. The row height of 2.5 inches becomes 2.5 * 1440 = 3600, and
// the cycle time is stored in milliseconds as given.
TEST_F(ComposeTableTest, TabbedRowsAndTimers) {
  Inputs().ColumnStrings[0] = "Text=A TabLabel=First RowHeight=2.5";
  ASSERT_EQ(Compose(1, 2, "RowDisplay=TABBED RowCycleMilliseconds=2500"), NOERROR);
  EXPECT_EQ(First(0xFFFB)->Data[20], 4);
  EXPECT_EQ(Word(First(0xA3)->Data + 12) & 0x40, 0x40);
  std::vector<RecordNode*> labels = Of(0xFFE3);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(Word(labels[0]->Data + 138), 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(labels[0]->Data + 4), "First");
  EXPECT_EQ(Word(First(226)->Data + 2), 3600);
  EXPECT_EQ(Dword(First(225)->Data + 4), 2500u);
  // Not a decimal number: no timer.
  ASSERT_EQ(Compose(1, 1, "RowCycleMilliseconds=2.5e3"), NOERROR);
  // The count stays at 1, the timer of the first table, because both tables are in the same
  // output.
  EXPECT_EQ(Of(225).size(), 1u);
}

// A composed table saved into the note, checked by rtdump and rendered as
// HTML: one table of its class, rows of its cells and texts, yellow column 0.
TEST_F(ComposeTableTest, SavedTableLoadsBackAndRenders) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  nntest::CdBuilder start;
  // A paragraph definition and a reference to it go in first, so that the item opens with a valid
  // paragraph before the table.
  start.PabDef(1).PabRef(1);
  for (std::size_t i = 0; i < start.size(); ++i) {
    const std::string r = start.Record(i, nntest::CdForm::kHost);
    ASSERT_EQ(WriteCDRecord(r.data(), start.Signature(i), static_cast<DWORD>(r.size()), Writer()), NOERROR);
  }
  Inputs().ColumnStrings[0] = "Text=A CellColor=yellow";
  Inputs().ColumnStrings[1] = "Text=B";
  ASSERT_EQ(Compose(2, 3, "BorderStyle=SOLID BorderThickness=1 CellBorder=S TableHTMLClass=t"), NOERROR);
  // The save takes its target from the output list, so the note and the item name must be set
  // before SaveItemRecords.
  Output()->NoteHandle = Note();
  Output()->ItemName = "Body";
  ASSERT_EQ(SaveItemRecords(Output(), Item()), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(Note(), 0), NOERROR);
  NOTEID id = 0;
  // Read after the update, since a new note gets its id when it is first written; rtdump finds the
  // note by this number.
  NSFNoteGetInfo(Note(), _NOTE_ID, &id);
  const std::string rtdump = std::string(std::getenv("NN_BUILD_DIR")) + "/tools/rtdump";
  const std::vector<std::string> where{"records.nsf", std::to_string(id), "Body"};
  std::vector<std::string> check{rtdump, "=" + IniPath(), "--check"};
  check.insert(check.end(), where.begin(), where.end());
  nntest::ProgramResult checked = nntest::RunProgram(check, DataDir());
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  std::vector<std::string> render{rtdump, "=" + IniPath(), "--html", "--options", "Charset=UTF-8"};
  render.insert(render.end(), where.begin(), where.end());
  nntest::ProgramResult page = nntest::RunProgram(render, DataDir());
  ASSERT_EQ(page.status, 0) << page.err;
  const std::string file = DataFile("table.html");
  nntest::WriteTextFile(file, page.out);
  // A failed assert ends the script with a nonzero status, and its message is shown with the page.
  // The texts are A and B in all three rows because column strings apply to every row. The colour
  // may appear as a name or as a hex value, in the style or in bgcolor.
  const std::string script = R"(
import sys, xml.etree.ElementTree as ET
import html5lib
doc = html5lib.parse(open(sys.argv[1], encoding="utf-8").read(), namespaceHTMLElements=False)
tables = doc.findall(".//table")
assert len(tables) == 1, len(tables)
t = tables[0]
assert "t" in (t.get("class") or "").split(), t.get("class")
rows = [r for r in t.iter("tr")]
assert len(rows) == 3, len(rows)
for r in rows:
    cells = [c for c in r if c.tag in ("td", "th")]
    assert len(cells) == 2, len(cells)
    texts = ["".join(c.itertext()).strip() for c in cells]
    assert texts == ["A", "B"], texts
    style = (cells[0].get("style") or "") + " " + (cells[0].get("bgcolor") or "")
    assert "ffff00" in style.lower() or "yellow" in style.lower(), style
    assert "1px solid" in (cells[1].get("style") or ""), cells[1].get("style")
print("ok")
)";
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  nntest::ProgramResult read = nntest::RunProgram({python, "-c", script, file}, DataDir());
  EXPECT_EQ(read.status, 0) << read.out << read.err << page.out;
}

}  // namespace
