// Paragraph, table, cell, rule and HTML-attribute properties through the
// chunk's query methods, over items built with the CD kit and over the
// corpus items the issue names.
#include "engine/chunk/removal_fixture.h"

#include "NurvoRTChunk.h"
#include "support/cd_builder.h"
#include "support/cd_corpus.h"

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Builds rich text items record by record, or loads corpus items, stores them, and checks what
// chunk queries and edits make of them. Each test stores first and then defines chunks by text
// such as "Table 1; Row 1; Column 2", because a chunk is defined over the item stored at that
// moment. The query tests compare returned strings and numbers. The editing tests also look at the
// stored records afterwards, by signature and byte offset, so the layout the cell helper writes
// and the offsets they read must change together.
constexpr DWORD kPlain = 0x0A000001;


// A cell: row, column, margins, width, border byte, flags, border word.
std::string Cell(BYTE row, BYTE column, BYTE border, BYTE flags, WORD borderWord) {
  // The body is 18 bytes, and a stored record has two header bytes in front of it. Body offset 8,
  // the border byte, is therefore read back as Data[10], the flags as Data[11], the border word as
  // Data[12] and the two 1 bytes as Data[14] and Data[15].
  return LeBytes().B(row).B(column).W(0).W(1440).W(28800).B(border).B(flags).W(borderWord).B(1).B(1).W(0).Zeros(2).str();
}

class TablePropertyTest : public RewritingPassTest {
 protected:
  // The caller owns the chunk. The pointer can be null when the definition yields nothing, so
  // check it where that is possible.
  std::unique_ptr<NurvoRTChunk> Chunk(const char* definition) {
    return std::unique_ptr<NurvoRTChunk>(Item()->DefineChunk(definition));
  }
  std::string Get(const char* definition, const char* property) {
    auto chunk = Chunk(definition);
    // A missing chunk becomes a text that no expectation matches, so the test fails with a
    // readable message instead of dereferencing null.
    if (!chunk) return "(no chunk)";
    char buffer[512];
    // The limit is one less than the buffer, which leaves room for the terminating zero.
    chunk->GetPropertyText(property, buffer, 511);
    return buffer;
  }
  void StoreCorpus(const std::string& prefix) {
    for (const std::vector<std::string>& files : CdCorpusItems()) {
      // The slash ties the prefix to the start of a path component, so it can't match in the
      // middle of a file name.
      if (files[0].find("/" + prefix) == std::string::npos) continue;
      std::vector<std::string> values;
      // Each file becomes one stored value with the bytes 01 00 in front. The explicit length 2 is
      // needed because the literal holds a zero byte, where a plain C string would end.
      for (const std::string& file : files) values.push_back(std::string("\x01\x00", 2) + ReadBinaryFile(file));
      Store(values);
      return;
    }
    FAIL() << "no corpus item " << prefix;
  }
};

TEST_F(TablePropertyTest, TableDescriptionsAndHtmlValues) {
  CdBuilder b;
  b.PabDef(1).PabRef(1);
  // This record precedes the table, and its values compete with those of the table's own begin
  // record.
  b.Begin(0xFFFB).Add(0xFFFB, {{"Flags", 0x0041},
                              {"DisplayKind", 4},
                              {"StyleColor1", 0x0000FF},
                              {"InnerBorderFlags", 1},
                              {"InnerBorderRed", 10},
                              {"InnerBorderGreen", 20},
                              {"InnerBorderBlue", 30}});
  // The six texts are id, class, style, title, other and name. The apostrophe in the title makes
  // the property text switch to double quotes around that value.
  b.Opaque(0xFF7A, IdNameBody({"t1", "field-set", "", "it's", "", ""}));
  b.Opaque(0xFF7A, IdNameBody({"second", "other", "", "", "", ""}));
  b.End(0xFFFB);
  b.TableBegin();
  // The cell has its own identity record with a different title, so a lookup that mixes up cell
  // and table shows in the result.
  b.Opaque(0xFF7B, IdNameBody({"", "", "", "cell title", "", ""}));
  b.Add(0x00A4, {}, "");
  b.Text(kPlain, "a").TableEnd();
  Store(b);
  auto table = Chunk("Table 1");
  std::string all = table->GetTableProperties(nullptr);
  // The pre-table record comes first: its width and display win.
  EXPECT_EQ(all.find("TableWidth=FIT_TO_WINDOW "), 0u) << all;
  EXPECT_NE(all.find("RowDisplay=TABBED "), std::string::npos) << all;
  EXPECT_EQ(all.find("RowDisplay=BASIC"), std::string::npos) << all;
  EXPECT_NE(all.find("TableBodyColor=Red "), std::string::npos) << all;
  EXPECT_NE(all.find("CellBorderColor=RGB10,20,30 "), std::string::npos) << all;
  EXPECT_NE(all.find("TableHTMLId='t1' TableHTMLClass='field-set' TableHTMLTitle=\"it's\" "), std::string::npos) << all;
  EXPECT_EQ(all.find("second"), std::string::npos) << all;  // the first CDIDNAME only
  EXPECT_STREQ(table->GetTableProperties("TableHTMLClass"), "TableHTMLClass='field-set' ");
  // A property the table lacks gives an empty string, not null.
  EXPECT_STREQ(table->GetTableProperties("RowCycleMilliseconds"), "");
  // Asked for a single key, this query returns the bare value, while GetTableProperties returns
  // key, quotes and a trailing space.
  EXPECT_STREQ(table->GetTargetProperties("Table", "TableHTMLClass"), "field-set");
  EXPECT_STREQ(table->GetHTMLValue("CLASS", nullptr), "field-set");
  EXPECT_STREQ(table->GetHTMLValue("title", nullptr), "it's");
  EXPECT_STREQ(table->GetHTMLValue("title", "Cell"), "cell title");
  EXPECT_STREQ(table->GetHTMLValue("title", "Table"), "it's");
  EXPECT_STREQ(table->GetHTMLValue("name", nullptr), "");
}

TEST_F(TablePropertyTest, CellBordersLabelsAndFlags) {
  CdBuilder t;
  t.PabDef(1).PabRef(1);
  t.Add(0x00A3, {{"Flags", 0x0001}});
  // The body must stay 136 bytes: 5 is the length of "Inbox", so a different label needs a
  // different subtraction.
  t.Opaque(0xFFE3, std::string("Inbox") + std::string(136 - 5, '\0'));
  t.Opaque(0x00A4, Cell(0, 0, 0x93, 0x00, 0));
  t.Text(kPlain, "a");
  // With flag 0x02 the borders come from the word, four bits a side from the low end: 0x2100 gives
  // 0,0,1,2, although the border byte is 0.
  t.Opaque(0x00A4, Cell(0, 1, 0, 0x02, 0x2100));
  t.Text(kPlain, "b").TableEnd();
  Store(t);
  auto cell = Chunk("Table 1; Row 1; Column 1");
  // The border byte holds two bits a side from the low end: 0x93 is 10 01 00 11 in binary, which
  // reads 3,0,1,2.
  EXPECT_STREQ(cell->GetCellBorder(nullptr), "3,0,1,2");
  EXPECT_STREQ(cell->GetCellBorder("right"), "0");
  auto second = Chunk("Table 1; Row 1; Column 2");
  // An unknown side name is answered like null, with all four widths.
  EXPECT_STREQ(second->GetCellBorder("x"), "0,0,1,2");
  EXPECT_EQ(Get("Table 1", "RowLabel"), "Inbox");
  EXPECT_EQ(Get("Table 1", "TableFitToWindow"), "TRUE");
  auto table = Chunk("Table 1");
  EXPECT_EQ(table->GetPropertyNumber("TableFitToWindow"), 1);
}

TEST_F(TablePropertyTest, CorpusValues) {
  if (CdCorpusItems().empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  StoreCorpus("jnx-011-");
  // An empty entry means the full text isn't pinned down; that button is checked only for its
  // opening words.
  const char* buttons[] = {"I am a button", "", "", "", "I am a common JS button"};
  for (int i = 1; i <= 5; ++i) {
    const std::string text = Get(("Button " + std::to_string(i)).c_str(), "ButtonText");
    if (buttons[i - 1][0] != '\0') {
      EXPECT_EQ(text, buttons[i - 1]) << i;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("I am a", 0), 0u) << i << ": " << text;
  }
  StoreCorpus("jnx-135-");
  const char* labels[] = {"Inbox", "Calendar", "To Do", "Contacts", "Pictures", "Links", "Misc."};
  for (int row = 1; row <= 7; ++row) {
    EXPECT_EQ(Get(("Table 8; Row " + std::to_string(row)).c_str(), "RowLabel"), labels[row - 1]) << row;
  }
  StoreCorpus("blog-021-");
  EXPECT_EQ(Get("Table 1; Row 1", "RowLabel"), "Formula");
  EXPECT_EQ(Get("Table 1; Row 2", "RowLabel"), "LotusScript");
  for (const char* item : {"blog-007-", "blog-010-", "blog-011-", "blog-012-"}) {
    StoreCorpus(item);
    auto table = Chunk("Table 1");
    EXPECT_STREQ(table->GetHTMLValue("CLASS", nullptr), "field-set") << item;
    EXPECT_NE(std::string(table->GetTableProperties(nullptr)).find("TableHTMLClass='field-set' "), std::string::npos)
        << item;
  }
  StoreCorpus("blog-004-");
  auto rule = Chunk("HR 1");
  ASSERT_NE(rule, nullptr);
  EXPECT_STREQ(rule->GetTargetProperties("HR", nullptr),
               "FitToWindow='Yes' No3DShadow='Yes' Color='Silver' Width='100%' Height='0.0' ");
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

TEST_F(TablePropertyTest, CellBordersSetAndCellsSplit) {
  struct Case {
    const char* text;
    BYTE before;
    WORD word;
    BYTE byte;
  };
  // The first two characters set the upper two sides and the last two the lower ones, so "1200"
  // gives word 0x2100 and byte 0x90. N leaves a side as it was: byte 0x33 holds 3,0,3,0 from the
  // low end, and "N1N1" makes it 3,1,3,1, which is 0x77. The word starts at 0, so its N sides stay
  // 0.
  const Case cases[] = {{"1200", 0x00, 0x2100, 0x90}, {"N1N1", 0x00, 0x1010, 0x44}, {"N1N1", 0x33, 0x1010, 0x77}};
  for (const Case& c : cases) {
    CdBuilder t;
    t.PabDef(1).PabRef(1).TableBegin();
    // Flags 0x0C are set here so that the later split has something to clear.
    t.Opaque(0x00A4, Cell(0, 0, c.before, 0x0C, 0));
    t.Text(kPlain, "a").TableEnd();
    Store(t);
    auto chunk = Chunk("Table 1");
    chunk->AlterRichText(2393, 0, 0, 0, 0, c.text, nullptr, nullptr, nullptr);
    EXPECT_EQ(chunk->StatusWord, NOERROR) << c.text;
    for (RecordNode* n : StoredNodes()) {
      if (n->Signature != 0xA4) continue;
      WORD word;
      std::memcpy(&word, n->Data + 12, 2);
      EXPECT_EQ(word, c.word) << c.text;
      EXPECT_EQ(n->Data[10], c.byte) << c.text;
    }
    chunk->AlterRichText(2393, 0, 0, 0, 0, "12", nullptr, nullptr, nullptr);
    EXPECT_EQ(chunk->StatusWord, 257) << "a text under four characters";
    chunk->AlterRichText(2406, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // The status of the rejected call before does not stick to the chunk.
    EXPECT_EQ(chunk->StatusWord, NOERROR);
    for (RecordNode* n : StoredNodes()) {
      if (n->Signature != 0xA4) continue;
      EXPECT_EQ(n->Data[11] & 0x0C, 0);
      EXPECT_EQ(n->Data[14], 1);
      EXPECT_EQ(n->Data[15], 1);
    }
  }
}

}  // namespace
// Pass-through HTML: setting it puts a begin marker before each range and
// an end marker after it; clearing it drops the markers and keeps the text.
TEST_F(TablePropertyTest, PassthruHtmlMarksRangesAndClearsThem) {
  CdBuilder b;
  // The middle paragraph holds only spaces, which must survive both setting and clearing.
  b.PabDef(1).PabRef(1).Text(kPlain, "<b>a</b>").Paragraph().PabRef(1).Text(kPlain, "  ").Paragraph();
  b.PabRef(1).Text(kPlain, "<i>c</i>");
  Store(b);
  EXPECT_EQ(Chunk("Everything")->SetPropertyNumber("PassthruHTML", -1), 1);
  // One range covers the whole item, so there is one pair of markers. A further text record
  // follows the end marker; it adds nothing to the stored text, and clearing removes it again.
  EXPECT_EQ(Stored(), "FFCC FF82 83 FF85 81 83 FF85 81 83 FF85 FFCD FF85");
  // Set again: the markers already there are not doubled.
  EXPECT_EQ(Chunk("Everything")->SetPropertyNumber("PassthruHTML", 1), 1);
  EXPECT_EQ(Stored(), "FFCC FF82 83 FF85 81 83 FF85 81 83 FF85 FFCD FF85");
  EXPECT_EQ(Chunk("Everything")->SetPropertyNumber("PassthruHTML", 0), 1);
  EXPECT_EQ(Stored(), "FF82 83 FF85 81 83 FF85 81 83 FF85");
  EXPECT_EQ(StoredText(), "<b>a</b>|  |<i>c</i>");

  // One run of text: the markers go round it alone.
  EXPECT_EQ(Chunk("Text 3")->SetPropertyNumber("PassthruHTML", -1), 1);
  EXPECT_EQ(Stored(), "FF82 83 FF85 81 83 FF85 81 83 FFCC FF85 FFCD FF85");
  EXPECT_EQ(StoredText(), "<b>a</b>|  |<i>c</i>");

  // Read back: inside the region, and outside it.
  const struct {
    const char* definition;
    double number;
    const char* text;
  } reads[] = {{"Text 3", 1, "TRUE"}, {"Text 1", 0, "FALSE"}, {"Everything", 0, "FALSE"}};
  // "Everything" contains the marked run but starts outside it, and reads as not set. A value set
  // as -1 reads back as 1.
  for (const auto& r : reads) {
    auto chunk = Chunk(r.definition);
    EXPECT_EQ(chunk->GetPropertyNumber("PassthruHTML"), r.number) << r.definition;
    EXPECT_EQ(Get(r.definition, "PassthruHTML"), r.text) << r.definition;
  }
}

}  // namespace nntest
