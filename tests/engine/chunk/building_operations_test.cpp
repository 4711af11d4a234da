// Page breaks, anchors and new paragraphs at a chunk's target, after it or
// (PositionFlag 0) before it.
#include "removal_fixture.h"
#include "chunk/file_attachments.h"

#include "session/attachment_services.h"
#include "support/datadir.h"

#include "nnotes/attach.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Builds small rich-text items, makes building calls on chunks of them and checks the records the
// calls leave behind. Store puts an item in place, Chunk defines the target on it, and the result
// is read back as a record string, as cell texts or as single fields at fixed byte offsets. Cases
// that must not affect each other call Store again first. For a refused call the record string is
// taken before and compared after, so a partly written change is noticed. The row and graphic
// suites reuse the same helpers with tables and with files in a temporary directory.
constexpr DWORD kPlain = 0x0A000001;  // face 1, 10 pt

// Reads 16 bits at a byte offset counted from the record's signature. The copy avoids an unaligned
// read, and an offset past the record's end gives 0 instead of touching foreign memory, so a
// result of 0 can also mean that the record is too short.
WORD Word(const RecordNode* n, DWORD at) {
  WORD w = 0;
  if (at + 2 <= n->Length) std::memcpy(&w, n->Data + at, 2);
  return w;
}

// Turns the stored records into short strings, so that one comparison checks both content and
// order, and makes the chunks the calls run on.
class BuildingTest : public RewritingPassTest {
 protected:
  // The stored records: signatures in hex, text records as 'text'; a
  // paragraph definition as FF82#id, a reference as 83#id. (A pass that
  // ends in another record than text adds an empty text run.)
  std::string Records() {
    std::string out;
    for (RecordNode* n : StoredNodes()) {
      if (!out.empty()) out += ' ';
      char sig[16];
      if (n->Signature == 0xFF85) {
        // The text starts after 8 bytes: signature, length and the font value. A record of length
        // 13 therefore shows 5 characters, and one of length 8 shows as ''.
        out += "'" + std::string(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8) + "'";
      } else if (n->Signature == 0xFF82) {
        // The id sits at offset 4 here but at 2 in the reference below, because this record's
        // header has a separate length word while the 0x83 header packs signature and length into
        // two bytes.
        std::snprintf(sig, sizeof sig, "FF82#%u", Word(n, 4));
        out += sig;
      } else if (n->Signature == 0x83) {
        std::snprintf(sig, sizeof sig, "83#%u", Word(n, 2));
        out += sig;
      } else {
        // Printed without leading zeros, so signature 0x0081 appears as 81 in the expected
        // strings.
        std::snprintf(sig, sizeof sig, "%X", n->Signature);
        out += sig;
      }
    }
    return out;
  }
  // The first stored record of a signature, or null.
  RecordNode* First(WORD signature, WORD id = 0) {
    // An id of 0 matches any record of the signature. Another id is compared with the word at
    // offset 4, which suits paragraph definitions but not references, whose id is at offset 2.
    for (RecordNode* n : StoredNodes())
      if (n->Signature == signature && (id == 0 || Word(n, 4) == id)) return n;
    return nullptr;
  }
  // Takes ownership of the chunk that DefineChunk returns. Most callers use the result without a
  // null check, so the definition must be one the item accepts.
  std::unique_ptr<NurvoRTChunk> Chunk(const char* definition, int position = 1) {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk(definition));
    if (chunk) chunk->PositionFlag = position;
    return chunk;
  }
};

// Both margins are 1440 twips, one inch. Tests look for this value to see whether a new definition
// took over the current paragraph's settings.
CdBuilder& PlainPabDef(CdBuilder& b, WORD id) {
  return b.PabDef(id, {{"LeftMargin", 1440}, {"FirstLineLeftMargin", 1440}});
}

// One paragraph, "one".
CdBuilder OneParagraph() {
  // Stored as FF82#1 83#1 'one', with no paragraph record (81) at the end, so a call that adds a
  // paragraph after it has to write that 81 itself.
  CdBuilder b;
  PlainPabDef(b, 1).PabRef(1).Text(kPlain, "one");
  return b;
}

// Three paragraphs; the third styled by definition 5.
CdBuilder ThreeParagraphs() {
  CdBuilder b;
  // Paragraphs 1 and 2 share definition 1, so an insertion between them has to leave the text that
  // follows on definition 1.
  PlainPabDef(b, 1).PabRef(1).Text(kPlain, "p1").Paragraph().PabRef(1).Text(kPlain, "p2").Paragraph();
  // Definition 5 comes after paragraph 2. A new definition made at paragraph 2 must therefore get
  // id 6, which can be known only by looking at the rest of the item.
  PlainPabDef(b, 5).PabRef(5).Text(kPlain, "p3");
  return b;
}

// Covers both positions: after the last text of an item, and in front of a paragraph in its
// middle.
TEST_F(BuildingTest, PageBreakIsAParagraphOfItsOwn) {
  Store(OneParagraph());
  ASSERT_EQ(Chunk("Everything")->AppendPageBreak(), NOERROR);
  // The first 81 ends "one". Definition 2 with its reference and an empty run forms the page-break
  // paragraph, closed by the second 81; the last empty run is the one added when a pass ends in a
  // record that is not text.
  EXPECT_EQ(Records(), "FF82#1 83#1 'one' 81 FF82#2 83#2 '' 81 ''");
  RecordNode* page = First(0xFF82, 2);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Length, 72u);
  // The whole flag word is compared, so a stray extra bit, such as the 0x0800 a hide formula sets,
  // would fail here.
  EXPECT_EQ(Word(page, 62), 0x0101) << "page break before";
  // Carried over from definition 1: the new definition starts from the current paragraph's
  // margins.
  EXPECT_EQ(Word(page, 14), 1440);

  Store(ThreeParagraphs());
  // With position 0 the break lands between the 81 that ends p1 and the 83#1 that starts p2.
  ASSERT_EQ(Chunk("Paragraph 2", 0)->AppendPageBreak(), NOERROR);
  EXPECT_EQ(Records(),
            "FF82#1 83#1 'p1' 81 FF82#6 83#6 '' 81 81 83#1 'p2' 81 FF82#5 83#5 'p3'")
      << "the new id is above every id of the item, also those further on";
}

// Runs the same anchor call on both sides of the text. After it, the anchor has an empty run on
// each side; before it, only one follows.
TEST_F(BuildingTest, AnchorsAndTheirEmptyRun) {
  const struct {
    int position;
    const char* records;
  } cases[] = {{1, "FF82#1 83#1 'one' '' FFCB ''"}, {0, "FFCB '' FF82#1 83#1 'one'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    Store(OneParagraph());
    ASSERT_EQ(Chunk("Everything", c.position)->AppendAnchor("top", 3), NOERROR);
    EXPECT_EQ(Records(), c.records);
    RecordNode* anchor = First(0xFFCB);
    ASSERT_NE(anchor, nullptr);
    // The length comes out even: 16 for the three-byte name here and 14 for the two-byte name
    // below. The name's own length is kept at offset 4 and its bytes start at offset 10.
    EXPECT_EQ(anchor->Length, 16u);
    EXPECT_EQ(Word(anchor, 4), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(anchor->Data) + 10, 3), "top");
  }
  // A length past the name's end reads no further than its terminator.
  Store(OneParagraph());
  ASSERT_EQ(Chunk("Everything")->AppendAnchor("ab", 60), NOERROR);
  RecordNode* anchor = First(0xFFCB);
  ASSERT_NE(anchor, nullptr);
  // The 2 bytes before the terminator are stored, not the 60 asked for.
  EXPECT_EQ(Word(anchor, 4), 2);
  EXPECT_EQ(anchor->Length, 14u);
}

TEST_F(BuildingTest, InsertAndAppendParagraph) {
  Store(ThreeParagraphs());
  auto chunk = Chunk("Paragraph 2");
  // The chunk was made with position 1, so this shows that InsertParagraph goes before the target
  // whatever the flag said.
  ASSERT_EQ(chunk->InsertParagraph("", nullptr, nullptr, 0), NOERROR);
  // The call leaves the flag at 0, so later calls on the same chunk also work in front of the
  // target.
  EXPECT_EQ(chunk->PositionFlag, 0);
  EXPECT_EQ(Records(), "FF82#1 83#1 'p1' 81 FF82#6 83#6 '' 81 83#1 'p2' 81 FF82#5 83#5 'p3'");

  Store(ThreeParagraphs());
  chunk = Chunk("Paragraph 2");
  // The style text overrides single settings of the new definition; the two checks below separate
  // what it changes from what is inherited.
  ASSERT_EQ(chunk->AppendParagraph("Justify='Center'", nullptr, nullptr, 0), NOERROR);
  // The new paragraph follows the 81 that ends p2, and p3 still comes with its own definition 5.
  EXPECT_EQ(Records(), "FF82#1 83#1 'p1' 81 83#1 'p2' 81 FF82#6 83#6 '' 81 FF82#5 83#5 'p3'");
  RecordNode* added = First(0xFF82, 6);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(Word(added, 6), 3) << "the style text is applied: centred";
  EXPECT_EQ(Word(added, 14), 1440) << "the rest as the current paragraph";

  // In front of the item's first record the paragraph record follows.
  Store(OneParagraph());
  ASSERT_EQ(Chunk("Everything")->InsertParagraph("", nullptr, nullptr, 0), NOERROR);
  // The new id is 2 although definition 1 comes later in the item: ids are chosen against the
  // whole item, not only against the records before the insertion.
  EXPECT_EQ(Records(), "FF82#2 83#2 '' 81 FF82#1 83#1 'one'");
}

// A paragraph wrapped in a collapsible section: the title opens it before
// the range, 174 and END close it after, and a paragraph follows.
TEST_F(BuildingTest, ASectionAroundAParagraph) {
  // Checks the wrapping twice: first as stored records, then as HTML made from those records after
  // they have been stored again.
  Store(ThreeParagraphs());
  auto chunk = Chunk("Paragraph 2");
  chunk->AlterRichText(2404, 0, 0, 0, 0, "Details", nullptr, nullptr, nullptr);
  // The outcome of AlterRichText is read from the chunk's StatusWord.
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  // AE is 174 in hexadecimal. Definition 6 carries the title paragraph and the empty one after it,
  // then 83#1 puts p2 back on its own definition. After AE DE a further 83#1 paragraph separates
  // the section from p3.
  EXPECT_EQ(Records(),
            "FF82#1 83#1 'p1' 81 FF82#6 83#6 '' DD FFAD DD FFAC D2 DE '' 81 83#6 '' 81 83#1 'p2' AE DE "
            "81 83#1 '' 81 FF82#5 83#5 'p3'");
  // Read back and rendered: the title in a section bar, the paragraph in
  // the section's body, the next one after it.
  chunk.reset();
  // Stores the item's own stored values again, so the HTML comes from records that were written
  // out and read back.
  Store(StoredValues());
  auto whole = Chunk("Everything");
  char* text = whole->GenerateHTML(nullptr, "HTML", "AddNewlines=No", 0, nullptr, nullptr, nullptr);
  // The text is copied before NurvoDealloc gives the buffer back. A null result becomes an empty
  // string, which the checks below report as a missing title.
  const std::string html = text != nullptr ? text : "";
  NurvoDealloc(Session(), text);
  const auto title = html.find("Details");
  const auto section = html.find("id='sctn");
  const auto p2 = html.find("p2");
  const auto p3 = html.find("p3");
  ASSERT_NE(title, std::string::npos) << html;
  ASSERT_NE(section, std::string::npos) << html;
  EXPECT_NE(html.find("margin-left: -0.25in"), std::string::npos) << "a quarter inch out: " << html;
  // Positions in the HTML stand for nesting order here: the section opens before p2, and p3 comes
  // after p2.
  EXPECT_LT(section, p2) << html;
  EXPECT_LT(p2, p3) << html;
}

// The 5 passed with "@True" is the formula's length in bytes.
TEST_F(BuildingTest, AParagraphWithAHideFormula) {
  Store(OneParagraph());
  ASSERT_EQ(Chunk("Everything")->AppendParagraph("", nullptr, "@True", 5), NOERROR);
  // The formula record FFBB stands between the new definition and its reference.
  EXPECT_EQ(Records(), "FF82#1 83#1 'one' 81 FF82#2 FFBB 83#2 ''");
  RecordNode* added = First(0xFF82, 2);
  ASSERT_NE(added, nullptr);
  // The flag in the definition and the FFBB record go together: one marks the paragraph as hidden
  // by a formula, the other holds the formula.
  EXPECT_EQ(Word(added, 62) & 0x0800, 0x0800);
  RecordNode* hide = First(0xFFBB);
  ASSERT_NE(hide, nullptr);
  EXPECT_EQ(Word(hide, 4), 2) << "the formula belongs to the new paragraph";
  EXPECT_GT(hide->Length, 14u);
  // An odd formula size is padded, so the record's length stays even.
  EXPECT_EQ(hide->Length % 2, 0u);

  // The next paragraph without a formula has none.
  Store(OneParagraph());
  ASSERT_EQ(Chunk("Everything")->AppendParagraph("", nullptr, nullptr, 0), NOERROR);
  EXPECT_EQ(First(0xFFBB), nullptr);
  // Both parts must be missing: no formula record and no hide flag in the definition.
  EXPECT_EQ(Word(First(0xFF82, 2), 62) & 0x0800, 0);
}

// The stored cells' widths (right less left edge), first row.
std::vector<int> CellWidths(const std::vector<RecordNode*>& nodes) {
  std::vector<int> widths;
  for (RecordNode* n : nodes) {
    // In a cell record, byte 2 is the row and byte 3 the column, both counted from 0. Rows after
    // the first are skipped, so a table of 2 by 3 gives three widths, not six.
    if (n->Signature != 0xA4 || n->Data[2] != 0) continue;
    // The words at offsets 4 and 6 are the left and right edges in twips: edges 1440 and 4320 give
    // 2880, two inches.
    widths.push_back(Word(n, 6) - Word(n, 4));
  }
  return widths;
}

// The refused sizes lie just outside the limits on each side: rows run from 1 to 255 and columns
// from 1 to 64.
TEST_F(BuildingTest, AppendTableChecksItsSize) {
  const struct {
    WORD rows, columns;
  } refused[] = {{0, 2}, {256, 2}, {2, 0}, {2, 65}};
  for (const auto& c : refused) {
    Store(OneParagraph());
    const std::string before = Records();
    EXPECT_EQ(Chunk("Everything")->AppendTable(c.rows, c.columns, 0, nullptr, nullptr), nnstatus::kEngineBadArgument)
        << c.rows << "x" << c.columns;
    // A refused size leaves the item as it was, without a half-written table.
    EXPECT_EQ(Records(), before);
  }
  Store(OneParagraph());
  ASSERT_EQ(Chunk("Everything")->AppendTable(2, 3, 0, nullptr, nullptr), NOERROR);
  const std::vector<RecordNode*> nodes = StoredNodes();
  int cells = 0;
  for (RecordNode* n : nodes) cells += n->Signature == 0xA4 ? 1 : 0;
  EXPECT_EQ(cells, 6);
  // Six inches are 8640 twips, and 8640 / 3 = 2880.
  EXPECT_EQ(CellWidths(nodes), (std::vector<int>{2880, 2880, 2880})) << "equal shares of 6 inches";
}

// Both upper limits at once, 255 * 64 = 16320 cells, as a counterpart to the sizes just past them
// that are refused.
TEST_F(BuildingTest, AppendTableTakesTheLargestTable) {
  Store(OneParagraph());
  ASSERT_EQ(Chunk("Everything")->AppendTable(255, 64, 0, nullptr, nullptr), NOERROR);
  int cells = 0;
  for (RecordNode* n : StoredNodes()) cells += n->Signature == 0xA4 ? 1 : 0;
  EXPECT_EQ(cells, 255 * 64);
}

TEST_F(BuildingTest, AppendTableColumnWidths) {
  Store(OneParagraph());
  // One text per column, in column order. "Width=many" holds no number and must fall back instead
  // of failing the call.
  const char* columns[] = {"Width=-2", "Width=50%", "Width=96px", "Width=many"};
  ASSERT_EQ(Chunk("Everything")->AppendTable(1, 4, 0, "PixelMultiplier=0", columns), NOERROR);
  const std::vector<RecordNode*> nodes = StoredNodes();
  // 2 inches sized to fit; half of 6 inches; 96 pixels at 96 a inch; no
  // number: the equal share.
  EXPECT_EQ(CellWidths(nodes), (std::vector<int>{2880, 4320, 1440, 2160}));
  bool percent = false;
  for (RecordNode* n : nodes) {
    if (n->Signature != 0xFF7B) continue;
    // The record is searched as raw bytes, header included, so the check does not depend on where
    // in the record the attribute text starts.
    const std::string body(reinterpret_cast<const char*>(n->Data), n->Length);
    percent = percent || body.find("width='50%'") != std::string::npos;
  }
  EXPECT_TRUE(percent) << "the percent width goes to the cell's HTML";

  // 50 inches is held at 16 bits, more than a row takes: refused whole.
  Store(OneParagraph());
  const std::string before = Records();
  // 50 inches are 72000 twips, more than the 65535 that a 16-bit edge can hold.
  const char* wide[] = {"Width=50in"};
  EXPECT_NE(Chunk("Everything")->AppendTable(1, 1, 0, nullptr, wide), NOERROR);
  EXPECT_EQ(Records(), before);
}

TEST_F(BuildingTest, AppendTableColumnsPastTwentyTakeTheShare) {
  Store(OneParagraph());
  // Thirty equal texts, so that a column's width shows whether its text was used: 1440 if it was,
  // the equal share if not.
  std::vector<const char*> columns(30, "Width=1");
  ASSERT_EQ(Chunk("Everything")->AppendTable(1, 30, 0, nullptr, columns.data()), NOERROR);
  const std::vector<int> widths = CellWidths(StoredNodes());
  ASSERT_EQ(widths.size(), 30u);
  // The share is 8640 / 30 = 288. It is counted over all thirty columns, not over the room that
  // the first twenty leave.
  for (int c = 0; c < 30; ++c) EXPECT_EQ(widths[c], c < 20 ? 1440 : 8640 / 30) << c;
}

// The table is wanted together with its formula: when the formula does not compile, no table is
// written either.
TEST_F(BuildingTest, AppendTableHideFormula) {
  Store(OneParagraph());
  const std::string before = Records();
  auto chunk = Chunk("Everything");
  EXPECT_EQ(chunk->AppendTable(1, 1, 0, "HideFormula='@('", nullptr), nnstatus::kGeneralFailure);
  // The return value is general; the reason for the refusal is kept in ExtraStatus.
  EXPECT_EQ(chunk->ExtraStatus, nnstatus::kEngineBadArgument);
  EXPECT_EQ(Records(), before);

  // The same chunk is used again after its failed call, which must not block a later good one.
  ASSERT_EQ(chunk->AppendTable(1, 1, 0, "HideFormula='@True'", nullptr), NOERROR);
  EXPECT_NE(First(0xFFBB), nullptr) << "the table's paragraphs are hidden by it";
}

TEST_F(BuildingTest, AppendLayer) {
  Store(OneParagraph());
  const std::string before = Records();
  // Messages are searched from this mark on, so text logged earlier cannot satisfy the checks.
  const size_t mark = HostMessages().size();
  auto chunk = Chunk("Everything");
  // A size holding a space is refused, as is the one holding a semicolon below, and the message
  // names the argument concerned.
  EXPECT_EQ(chunk->AppendLayer("1 in", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0),
            nnstatus::kEngineBadArgument);
  EXPECT_EQ(chunk->ExtraStatus, nnstatus::kEngineBadArgument);
  EXPECT_NE(HostMessages().find("LARIM: Invalid 'top' for AppendLayer. No spaces or semicolons!", mark), std::string::npos);
  EXPECT_EQ(chunk->AppendLayer(nullptr, nullptr, "1;2", nullptr, 0, nullptr, nullptr, nullptr, 0),
            nnstatus::kEngineBadArgument);
  EXPECT_NE(HostMessages().find("Invalid 'height' for AppendLayer", mark), std::string::npos);
  // One comparison covers both refused calls.
  EXPECT_EQ(Records(), before);

  // Here 3 is the argument before the text options, and the final 5 is the length of "@True".
  ASSERT_EQ(chunk->AppendLayer(nullptr, nullptr, nullptr, nullptr, 3, "Text='inside'", "Justify='Center'", "@True",
                               5),
            NOERROR);
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  const std::string records = Records();
  EXPECT_NE(records.find("'inside'"), std::string::npos) << records;
  EXPECT_NE(First(0xFFBB), nullptr) << records;
  RecordNode* box = nullptr;
  for (RecordNode* n : StoredNodes()) {
    // Id 1 belongs to the paragraph stored by OneParagraph, so a higher id was added by the call.
    // With several of them the last one is kept.
    if (n->Signature == 0xFF82 && Word(n, 4) > 1) box = n;
  }
  ASSERT_NE(box, nullptr) << records;
  // Offset 6 is the alignment, and 3 is centred, as in the appended paragraph with
  // Justify='Center'.
  EXPECT_EQ(Word(box, 6), 3) << "the paragraph style reaches the layer's paragraph";
  EXPECT_EQ(Word(box, 62) & 0x0800, 0x0800);
}

// A paragraph, then a table of rows by 3 columns whose cells hold "rRcC";
// with spanFirst the first cell spans two rows.
CdBuilder TableOf(BYTE rows, bool spanFirst = false) {
  CdBuilder b;
  PlainPabDef(b, 1).PabRef(1).Text(kPlain, "before").Paragraph();
  // The table's row count is stored in FFFB, apart from the cells. A call that adds a row has to
  // update both.
  b.Begin(0xFFFB).Add(0xFFFB, {{"Rows", rows}, {"Columns", 3}}).End(0xFFFB);
  b.TableBegin();
  for (BYTE r = 0; r < rows; ++r) {
    for (BYTE c = 0; c < 3; ++c) {
      const BYTE span = spanFirst && r == 0 && c == 0 ? 2 : 1;
      b.Add(0x00A4, {{"Row", r}, {"Column", c}, {"RowSpan", span}, {"ColumnSpan", 1}});
      // Each text names its own cell, for example r1c2 for row 1, column 2 counted from 0, so the
      // joined texts show which row was copied and where it went.
      b.Paragraph().PabRef(1).Text(kPlain, "r" + std::to_string(r) + "c" + std::to_string(c));
    }
  }
  // The closing text lets a test see that a row added at the table's end still lies in front of
  // what follows the table.
  b.TableEnd().Paragraph().PabRef(1).Text(kPlain, "after");
  return b;
}

// Adds nothing to its base; it groups the row tests under a suite name of their own.
class RowTest : public BuildingTest {};

TEST_F(RowTest, AppendRowCopiesARowToTheTableEnd) {
  Store(TableOf(3));
  // The source row is counted from 1, so 2 means the row holding r1c0 to r1c2. The leading 1 has
  // its texts copied; the filled-cells test passes 0 and none of the source row's texts appear.
  ASSERT_EQ(Chunk("Table 1")->AppendRow(1, 2, nullptr), NOERROR);
  const std::string texts = StoredText();
  EXPECT_EQ(texts, "before|r0c0|r0c1|r0c2|r1c0|r1c1|r1c2|r2c0|r2c1|r2c2|r1c0|r1c1|r1c2|after");
  int cells = 0;
  int lastRow = 0;
  for (RecordNode* n : StoredNodes()) {
    if (n->Signature != 0xA4) continue;
    ++cells;
    // Overwritten at each cell, so it ends as the row number of the item's last cell.
    lastRow = n->Data[2];
  }
  // Nine stored cells plus the three of the new row.
  EXPECT_EQ(cells, 12);
  EXPECT_EQ(lastRow, 3) << "the new row is numbered as the fourth";
  RecordNode* table = First(0xFFFB);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Data[8], 4) << "the table's row count";

  // Row 0 is the first row; a row past the table's end adds nothing.
  Store(TableOf(3));
  ASSERT_EQ(Chunk("Table 1")->AppendRow(1, 0, nullptr), NOERROR);
  EXPECT_EQ(StoredText(), "before|r0c0|r0c1|r0c2|r1c0|r1c1|r1c2|r2c0|r2c1|r2c2|r0c0|r0c1|r0c2|after");
  Store(TableOf(3));
  const std::string before = Records();
  // Row 9 of a three-row table is not an error: the call succeeds and the records stay as they
  // were.
  EXPECT_EQ(Chunk("Table 1")->AppendRow(1, 9, nullptr), NOERROR);
  EXPECT_EQ(Records(), before);
}

// On a row chunk the chunk's own row is the source, and the copy goes beside that row, not at the
// table's end.
TEST_F(RowTest, AppendRowOnARowChunk) {
  Store(TableOf(3));
  ASSERT_EQ(Chunk("Table 1; Row 1")->AppendRow(1, 0, nullptr), NOERROR);
  EXPECT_EQ(StoredText(), "before|r0c0|r0c1|r0c2|r0c0|r0c1|r0c2|r1c0|r1c1|r1c2|r2c0|r2c1|r2c2|after");
  Store(TableOf(3));
  // For the last row, "beside the row" is also the table's end; the copy must still stay inside
  // the table.
  ASSERT_EQ(Chunk("Table 1; Row 3")->AppendRow(1, 0, nullptr), NOERROR);
  EXPECT_EQ(StoredText(), "before|r0c0|r0c1|r0c2|r1c0|r1c1|r1c2|r2c0|r2c1|r2c2|r2c0|r2c1|r2c2|after");
  Store(TableOf(3));
  ASSERT_EQ(Chunk("Table 1; Row 2", 0)->AppendRow(1, 0, nullptr), NOERROR);
  EXPECT_EQ(StoredText(), "before|r0c0|r0c1|r0c2|r1c0|r1c1|r1c2|r1c0|r1c1|r1c2|r2c0|r2c1|r2c2|after")
      << "before the row";
}

TEST_F(RowTest, AppendRowFillsCellsFromTheirTexts) {
  Store(TableOf(2));
  // One entry per column, the rest null. Null leaves the cell without text, a plain text is taken
  // whole, and a text with keywords is split into content and formatting.
  const char* cells[20] = {nullptr, "Just this", "Text=Total TextFont=BOLD CellColor=YELLOW"};
  ASSERT_EQ(Chunk("Table 1")->AppendRow(0, 1, cells), NOERROR);
  EXPECT_EQ(StoredText(), "before|r0c0|r0c1|r0c2|r1c0|r1c1|r1c2|Just this|Total|after");
  RecordNode* total = nullptr;
  RecordNode* lastCell = nullptr;
  for (RecordNode* n : StoredNodes()) {
    if (n->Signature == 0xA4) lastCell = n;
    // Length 13 is the 8 bytes before the text plus the 5 of "Total"; checking it first keeps the
    // comparison inside the record.
    if (n->Signature == 0xFF85 && n->Length == 13 && std::memcmp(n->Data + 8, "Total", 5) == 0) total = n;
  }
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->Data[5] & 0x01, 0x01) << "bold";
  ASSERT_NE(lastCell, nullptr);
  // Column 2 counted from 0, the third cell of the new row, since the loop keeps the last cell it
  // meets.
  EXPECT_EQ(lastCell->Data[3], 2);
  EXPECT_EQ(lastCell->Data[11] & 0x01, 0x01) << "a background colour";
  EXPECT_EQ(Word(lastCell, 16), 6) << "yellow";
}

// Two refusals with different reporting: a cell spanning rows gives a general status with the
// reason in ExtraStatus, while a chunk of the wrong kind gives the same specific status in both
// places.
TEST_F(RowTest, AppendRowRefusals) {
  Store(TableOf(2, true));
  const std::string before = Records();
  auto table = Chunk("Table 1");
  EXPECT_EQ(table->AppendRow(1, 1, nullptr), nnstatus::kGeneralFailure);
  EXPECT_EQ(table->ExtraStatus, nnstatus::kEngineBadArgument);
  EXPECT_EQ(Records(), before);

  Store(TableOf(2));
  auto paragraph = Chunk("Paragraph 1");
  EXPECT_EQ(paragraph->AppendRow(1, 1, nullptr), nnstatus::kEngineNotTableOrRow);
  EXPECT_EQ(paragraph->ExtraStatus, nnstatus::kEngineNotTableOrRow);
}

// A table whose rows hold the given cell texts; with spanFirst the first
// cell spans two rows.
CdBuilder TableOfTexts(const std::vector<std::vector<std::string>>& rows, bool spanFirst = false) {
  CdBuilder b;
  PlainPabDef(b, 1).PabRef(1).Text(kPlain, "before").Paragraph();
  // The first row fixes the column count, so there must be at least one row and no later row may
  // be shorter. The BYTE counters limit the table to 255 rows.
  const auto columns = static_cast<BYTE>(rows.front().size());
  b.Begin(0xFFFB).Add(0xFFFB, {{"Rows", rows.size()}, {"Columns", columns}}).End(0xFFFB);
  b.TableBegin();
  for (BYTE r = 0; r < rows.size(); ++r) {
    for (BYTE c = 0; c < columns; ++c) {
      const BYTE span = spanFirst && r == 0 && c == 0 ? 2 : 1;
      b.Add(0x00A4, {{"Row", r}, {"Column", c}, {"RowSpan", span}, {"ColumnSpan", 1}});
      b.Paragraph().PabRef(1).Text(kPlain, rows[r][c]);
    }
  }
  b.TableEnd().Paragraph().PabRef(1).Text(kPlain, "after");
  return b;
}

TEST_F(RowTest, SortByRowOrdersTheRowsByTheirKeys) {
  // pear and fig share the price 10, so their order shows how ties are handled, and the shop
  // column offers a key that breaks the tie the other way.
  const std::vector<std::vector<std::string>> prices = {
      {"Item", "Price", "Shop"}, {"pear", "10", "b"}, {"apple", "9", "c"}, {"fig", "10", "a"}};
  // The first column holds letters only, which a numeric sort reads as 0 in every row.
  const std::vector<std::vector<std::string>> words = {{"k", "x"}, {"b", "1"}, {"a", "2"}, {"c", "3"}};
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> table;
    // Counted from 1. By name, "Item" lands between fig and pear when the title row is sorted too,
    // so letter case does not decide the order.
    WORD column;
    // Compared as numbers, 9 comes before 10. Reversing turns the keys around but not the ties:
    // pear still precedes fig, as in the stored table.
    int numeric, reverse;
    // Null keeps the first row in place as a title row; TitleRows=0 lets it take part in the sort.
    const char* options;
    const char* texts;  // the cell texts after the sort, '|' between
  } cases[] = {
      {"first row a title row", prices, 1, 0, 0, nullptr, "Item|Price|Shop|apple|9|c|fig|10|a|pear|10|b"},
      {"TitleRows=0 sorts every row", prices, 1, 0, 0, "TitleRows=0",
       "apple|9|c|fig|10|a|Item|Price|Shop|pear|10|b"},
      {"numeric, ties keep their order", prices, 2, 1, 0, nullptr, "Item|Price|Shop|apple|9|c|pear|10|b|fig|10|a"},
      {"reverse numeric", prices, 2, 1, 1, nullptr, "Item|Price|Shop|pear|10|b|fig|10|a|apple|9|c"},
      {"ties broken by column 3", prices, 2, 1, 0, "SecondaryCol2=3",
       "Item|Price|Shop|apple|9|c|fig|10|a|pear|10|b"},
      {"reverse words", prices, 1, 0, 1, nullptr, "Item|Price|Shop|pear|10|b|fig|10|a|apple|9|c"},
      {"numeric over words: all 0, row order", words, 1, 1, 0, "TitleRows=0", "k|x|b|1|a|2|c|3"},
  };
  for (const auto& c : cases) {
    Store(TableOfTexts(c.table));
    auto table = Chunk("Table 1");
    EXPECT_EQ(table->SortByRow(c.column, 1, c.numeric, c.reverse, c.options), NOERROR) << c.what;
    // Whole rows move: the texts in the other columns must follow their key.
    EXPECT_EQ(StoredText(), std::string("before|") + c.texts + "|after") << c.what;
    int cells = 0;
    for (RecordNode* n : StoredNodes()) cells += n->Signature == 0xA4;
    // The cell count guards against a row lost or written twice, for example 4 * 3 = 12 for the
    // price table.
    EXPECT_EQ(cells, static_cast<int>(c.table.size() * c.table.front().size())) << c.what;
  }
}

TEST_F(RowTest, SortByRowRefusalsAndNothingToSort) {
  // A cell spanning rows: refused, nothing changed.
  Store(TableOfTexts({{"b", "1"}, {"a", "2"}, {"c", "3"}}, true));
  std::string before = Records();
  auto spanned = Chunk("Table 1");
  EXPECT_EQ(spanned->SortByRow(1, 0, 0, 0, "TitleRows=0"), nnstatus::kGeneralFailure);
  EXPECT_EQ(spanned->ExtraStatus, nnstatus::kEngineBadArgument);
  EXPECT_EQ(Records(), before);

  // One row, or only a title row and no key: nothing to do, success.
  for (const char* options : {"TitleRows=0", "TitleRows=1"}) {
    // With one row both option texts leave nothing to reorder, whether that row counts as a title
    // or as data.
    Store(TableOfTexts({{"only", "row"}}));
    before = Records();
    EXPECT_EQ(Chunk("Table 1")->SortByRow(1, 1, 0, 0, options), NOERROR) << options;
    EXPECT_EQ(Records(), before) << options;
  }

  Store(TableOfTexts({{"b", "1"}, {"a", "2"}}));
  before = Records();
  // Unlike AppendRow, which accepts a row chunk, sorting needs the whole table as its target.
  EXPECT_EQ(Chunk("Table 1; Row 1")->SortByRow(1, 0, 0, 0, nullptr), nnstatus::kEngineNotTable);
  EXPECT_EQ(Records(), before);
}

// A GIF of 10 by 10 pixels, 60 bytes.
std::string Gif() { return std::string("GIF89a\x0A\x00\x0A\x00", 10) + std::string(50, '\x01'); }

// Adds files on disk and a view of the note's attachments, since these calls change the note as
// well as the item's records.
class GraphicBuildingTest : public BuildingTest {
 protected:
  std::string GifFile(const std::string& name) {
    const std::string path = files_.File(name);
    // The content is a GIF whatever the name says; the attachment tests also use it for names
    // ending in .pdf.
    WriteTextFile(path, Gif());
    return path;
  }
  NOTEHANDLE Note() { return Item()->NoteHandle; }
  // Asks the note itself, not the records: a hotspot or link may name a file that the note does
  // not hold.
  bool Attached(const std::string& name) {
    AttachmentRef ref;
    return FindNamedAttachment(Note(), name.c_str(), 0, &ref) == NOERROR;
  }
  // The storage links stored: their type word and name.
  std::vector<std::pair<WORD, std::string>> StorageLinks() {
    std::vector<std::pair<WORD, std::string>> out;
    for (RecordNode* n : StoredNodes()) {
      if (n->Signature != 0xFFC4) continue;
      // The type word is at offset 4 and the name starts at 24. The search for its terminator is
      // bounded by the record's length, so a name without one is not read past the end.
      out.emplace_back(Word(n, 4), std::string(reinterpret_cast<const char*>(n->Data) + 24,
                                               strnlen(reinterpret_cast<const char*>(n->Data) + 24, n->Length - 24)));
    }
    return out;
  }

  // Holds the files for the length of a test; the paths made by GifFile lie in it.
  TempDir files_;
};

TEST_F(GraphicBuildingTest, AttachedGraphicTakesAFreeName) {
  Store(OneParagraph());
  const std::string gif = Gif();
  ASSERT_EQ(NSFNoteAttachMemory(Note(), "pic.gif", gif.data(), static_cast<DWORD>(gif.size())), NOERROR);
  // With pic.gif and Att0.gif both taken, the next free name is Att1.gif.
  ASSERT_EQ(NSFNoteAttachMemory(Note(), "Att0.gif", gif.data(), static_cast<DWORD>(gif.size())), NOERROR);
  // The directory name contains a dot as well, so the extension has to come from the file name.
  ASSERT_EQ(Chunk("Everything")->AppendGraphic("FILE", GifFile("a.b/pic.gif").c_str(), "Attach=Yes"), NOERROR);
  EXPECT_TRUE(Attached("Att1.gif"));
  // The link's type 1 goes with an attached file and names it as attached, not as it was called on
  // disk; an image given by URL has type 4.
  EXPECT_EQ(StorageLinks(), (std::vector<std::pair<WORD, std::string>>{{1, "Att1.gif"}}));
}

TEST_F(GraphicBuildingTest, NoFreeAttachmentNameAttachesNothing) {
  Store(OneParagraph());
  const std::string gif = Gif();
  ASSERT_EQ(NSFNoteAttachMemory(Note(), "pic.gif", gif.data(), static_cast<DWORD>(gif.size())), NOERROR);
  // Takes all thousand numbered names, Att0 to Att999, beside pic.gif, so the search for a free
  // one has to give up.
  for (int n = 0; n <= 999; ++n) {
    const std::string name = "Att" + std::to_string(n) + ".gif";
    ASSERT_EQ(NSFNoteAttachMemory(Note(), name.c_str(), gif.data(), static_cast<DWORD>(gif.size())), NOERROR);
  }
  const std::string before = Records();
  const size_t mark = Log().size();
  EXPECT_EQ(Chunk("Everything")->AppendGraphic("file", GifFile("pic.gif").c_str(), "Attach=yes"),
            nnstatus::kFileExists);
  EXPECT_NE(Log().find("Att0 to Att999", mark), std::string::npos);
  // Failing to attach also means no link record, since it would name a file the note does not
  // hold.
  EXPECT_EQ(Records(), before);
  EXPECT_FALSE(Attached("Att1000.gif"));
}

TEST_F(GraphicBuildingTest, GraphicKinds) {
  Store(OneParagraph());
  const std::string before = Records();
  auto chunk = Chunk("Everything");
  // Both of these kinds are accepted and change nothing, whereas an unknown kind is an error.
  EXPECT_EQ(chunk->AppendGraphic("BUFFER", "x", nullptr), NOERROR);
  EXPECT_EQ(chunk->AppendGraphic("Attachment", "x", nullptr), NOERROR);
  EXPECT_EQ(chunk->AppendGraphic("bogus", "x", nullptr), nnstatus::kMissingArgument);
  EXPECT_EQ(Records(), before);

  ASSERT_EQ(chunk->AppendGraphic("URL", "http://example.com/a.gif", nullptr), NOERROR);
  EXPECT_EQ(StorageLinks(), (std::vector<std::pair<WORD, std::string>>{{4, "http://example.com/a.gif"}}));
}

TEST_F(GraphicBuildingTest, UnattachedFileIsImportedAsAnImage) {
  Store(OneParagraph());
  // A null kind is handled as a file. Without Attach=Yes the picture goes into the records
  // themselves and the note gets no attachment.
  ASSERT_EQ(Chunk("Everything")->AppendGraphic(nullptr, GifFile("pic.gif").c_str(), "AltText='a picture'"),
            NOERROR);
  const std::string records = Records();
  EXPECT_NE(records.find("99 7D 7C"), std::string::npos) << records;
  RecordNode* alt = First(0xFFCA);
  ASSERT_NE(alt, nullptr) << records;
  EXPECT_NE(std::string(reinterpret_cast<const char*>(alt->Data), alt->Length).find("a picture"), std::string::npos);
  EXPECT_FALSE(Attached("pic.gif"));

  // Without the native import, and for a missing file: 20014 on the chunk.
  Store(OneParagraph());
  auto chunk = Chunk("Everything");
  // Any failure status will do here; the fixed part is the import status left in ExtraStatus.
  EXPECT_NE(chunk->AppendImportFile(files_.File("none.gif").c_str(), nullptr), NOERROR);
  EXPECT_EQ(chunk->ExtraStatus, nnstatus::kEngineImportFailed);
  // Switches off the item's own image import, so that the same valid GIF is refused.
  Item()->ImportNativeImages = 0;
  EXPECT_EQ(chunk->AppendImportFile(GifFile("pic.gif").c_str(), nullptr), nnstatus::kMissingArgument)
      << "no filter for it, and no .CD file";
  EXPECT_EQ(chunk->ExtraStatus, nnstatus::kEngineImportFailed);
}

TEST_F(GraphicBuildingTest, TextFilesImportAsLines) {
  Store(OneParagraph());
  const std::string path = files_.File("notes.txt");
  WriteTextFile(path, "first line\nsecond\n");
  auto chunk = Chunk("Everything");
  // The second argument starts with a filter name, whose ending selects the conversion, and
  // options follow it.
  ASSERT_EQ(chunk->AppendImportFile(path.c_str(), "NurvoText.txt LineLength=20"), NOERROR);
  const std::string texts = StoredText();
  EXPECT_NE(texts.find("first line"), std::string::npos) << texts;
  EXPECT_NE(texts.find("second"), std::string::npos) << texts;
  // A filter name with an unknown ending is refused even though the file itself can be read.
  EXPECT_EQ(chunk->AppendImportFile(path.c_str(), "NurvoFoo.bar"), nnstatus::kMissingArgument);

  // "Nurvo....htm": the file converted as HTML.
  const std::string page = files_.File("page.htm");
  WriteTextFile(page, "<html><body><p>Hello <b>bold</b> world</p></body></html>");
  ASSERT_EQ(chunk->AppendImportFile(page.c_str(), "NurvoHtml.htm"), NOERROR);
  const std::string after = StoredText();
  EXPECT_NE(after.find("Hello"), std::string::npos) << after;
  bool bold = false;
  for (RecordNode* n : StoredNodes()) {
    // Length 12 is 8 bytes plus the 4 of "bold", and bit 0x01 of byte 5 is the bold attribute.
    // This shows that the page was converted and not imported as plain lines.
    bold = bold || (n->Signature == 0xFF85 && n->Length == 12 && std::memcmp(n->Data + 8, "bold", 4) == 0 &&
                    (n->Data[5] & 0x01) != 0);
  }
  EXPECT_TRUE(bold) << after;
}

TEST_F(GraphicBuildingTest, FileAttachmentsTakeFreeNames) {
  Store(OneParagraph());
  const std::string path = GifFile("pic.gif");
  auto chunk = Chunk("Everything");
  ASSERT_EQ(chunk->AppendFileAttachment(path.c_str(), nullptr, 0, nullptr), NOERROR);
  // The directories are dropped from the given name, leaving pic.gif, which the first call has
  // taken.
  ASSERT_EQ(chunk->AppendFileAttachment(path.c_str(), "c:\\docs\\pic.gif", 0, nullptr), NOERROR);
  EXPECT_TRUE(Attached("pic.gif"));
  EXPECT_TRUE(Attached("Att0.gif")) << "the second file of that name";
  int hotspots = 0;
  for (RecordNode* n : StoredNodes()) hotspots += n->Signature == 0xFFA9 ? 1 : 0;
  EXPECT_EQ(hotspots, 2);

  // AlreadyAttached=Yes names the file the note holds.
  ASSERT_EQ(chunk->AppendFileAttachment(path.c_str(), nullptr, 0, "AlreadyAttached=Yes"), NOERROR);
  // A third attached copy would have been named Att1.gif.
  EXPECT_FALSE(Attached("Att1.gif"));
}

// AppendFileAttachments writes what one AppendFileAttachment per file
// writes on a chunk of the whole item, byte for byte: the stored pieces
// (enough hotspots to fill more than one), the names the files took, and
// each file's status, a failing file among them.
TEST_F(GraphicBuildingTest, FileAttachmentsInOneWalkAsOneAtATime) {
  const std::string pic = GifFile("pic.gif");
  const std::string scan = GifFile("scan.pdf");
  // No file is written at this path, so attaching it has to fail in the middle of a list.
  const std::string missing = files_.File("gone.pdf");
  // 300 bytes, too long for an attachment name. The list entries hold plain pointers, so this
  // string and the paths must live until the last case has run.
  const std::string longName(300, 'n');
  CdBuilder bold;
  // The font value reads as 12 pt in the high byte, bold bit 0x01 in the second byte and face 1 in
  // the lowest. Its run comes last, so the hotspots are added after text that is not plain.
  PlainPabDef(bold, 1).PabRef(1).Text(kPlain, "plain").Text(0x0C000101, "bold, 12 pt");
  std::vector<FileAttachment> many;
  for (int n = 0; n < 400; ++n) many.push_back({scan.c_str(), "scan.pdf"});
  struct Case {
    const char* what;
    CdBuilder body;
    const char* options;
    std::vector<FileAttachment> files;
  };
  const std::vector<Case> cases = {
      {"attached under free names", OneParagraph(), nullptr,
       {{pic.c_str(), nullptr}, {pic.c_str(), "c:\\docs\\pic.gif"}, {scan.c_str(), "scan.pdf"}}},
      {"already attached, after a bold run", bold, "AlreadyAttached=Yes",
       {{scan.c_str(), "scan.pdf"}, {scan.c_str(), "scan_2.pdf"}}},
      {"text after the icon", OneParagraph(), "UseText=Open it",
       {{pic.c_str(), "a.gif"}, {scan.c_str(), "b.pdf"}}},
      {"no picture", ThreeParagraphs(), "UseGraphic= AlreadyAttached=Yes",
       {{pic.c_str(), "a.gif"}, {scan.c_str(), "b.pdf"}}},
      {"a file that cannot be attached, one too long to name", OneParagraph(), nullptr,
       {{pic.c_str(), "a.gif"}, {missing.c_str(), "gone.pdf"}, {pic.c_str(), longName.c_str()},
        {scan.c_str(), "b.pdf"}}},
      {"more than one piece of hotspots", OneParagraph(), "AlreadyAttached=Yes", many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store(c.body);
    std::vector<STATUS> alone;
    {
      auto chunk = Chunk("Everything");
      // One call per file on one chunk gives the reference result. Statuses are collected without
      // stopping, so files after a failing one are still handled.
      for (const FileAttachment& f : c.files) alone.push_back(chunk->AppendFileAttachment(f.Path, f.Name, 0, c.options));
    }
    const std::vector<std::string> aloneValues = StoredValues();
    const std::string aloneRecords = Records();

    // The batch starts from the same body as the single calls, so a difference in the result comes
    // from the way the files were added.
    Store(c.body);
    std::vector<STATUS> batched;
    const STATUS first = AppendFileAttachments(Chunk("Everything").get(), c.files, c.options, &batched);
    EXPECT_EQ(batched, alone);
    const auto failed = std::find_if(alone.begin(), alone.end(), [](STATUS s) { return s != NOERROR; });
    // The return value is the first failing file's status in list order, while the status list has
    // an entry for each file.
    EXPECT_EQ(first, failed == alone.end() ? NOERROR : *failed);
    EXPECT_EQ(Records(), aloneRecords);
    // Compared as a plain condition, which keeps the raw bytes of the pieces out of a failure
    // message.
    EXPECT_TRUE(StoredValues() == aloneValues) << "the stored pieces differ";
  }
  // Reads what the last case left behind, so the case with 400 hotspots has to stay at the end of
  // the list.
  EXPECT_GT(StoredValues().size(), 1u) << "the hotspots fill more than one piece";
  // An empty list is a success, and the status list may then be null.
  EXPECT_EQ(AppendFileAttachments(Chunk("Everything").get(), {}, nullptr, nullptr), NOERROR);
}

// The records inside each attachment hotspot, as Records() shows them,
// hotspots separated by " / ".
std::string HotspotInsides(const std::vector<RecordNode*>& nodes) {
  std::string out;
  bool inside = false;
  for (RecordNode* n : nodes) {
    if (n->Signature == 0xFFA9) {
      // The separator ends in a blank, which the check further down sees, so the next record gets
      // no second one. Two hotspots holding 'Old' give 'Old' / 'Old'.
      if (!out.empty()) out += " / ";
      inside = true;
      continue;
    }
    // The end record closes the hotspot before the output step, so it does not appear in the
    // result itself.
    if (n->Signature == 0xAA) inside = false;
    if (!inside) continue;
    if (!out.empty() && out.back() != ' ') out += ' ';
    if (n->Signature == 0xFF85) {
      out += "'" + std::string(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8) + "'";
    } else {
      char sig[16];
      std::snprintf(sig, sizeof sig, "%X", n->Signature);
      out += sig;
    }
  }
  return out;
}

TEST_F(GraphicBuildingTest, RefreshAttachmentIconDrawsEachPictureAgain) {
  // The icon is followed by the name the hotspot shows ("@", here the
  // file's path).
  const struct {
    const char* options;
    const char* insides;
  } cases[] = {
      {nullptr, "99 7D 7C ' - @' / 99 7D 7C ' - @'"},
      {"UseText='Open it'", "99 7D 7C ' - @' 'Open it' / 99 7D 7C ' - @' 'Open it'"},
      {"UseGraphic= UseText=Open", "'Open' / 'Open'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options != nullptr ? c.options : "null");
    Store(OneParagraph());
    const std::string path = GifFile("pic.gif");
    auto chunk = Chunk("Everything");
    // An empty UseGraphic stores the hotspot without a picture, so any picture found later was
    // drawn by the refresh.
    ASSERT_EQ(chunk->AppendFileAttachment(path.c_str(), nullptr, 0, "UseGraphic= UseText=Old"), NOERROR);
    ASSERT_EQ(chunk->AppendFileAttachment(path.c_str(), nullptr, 0, "UseGraphic= UseText=Old"), NOERROR);
    ASSERT_EQ(HotspotInsides(StoredNodes()), "'Old' / 'Old'");
    ASSERT_EQ(chunk->RefreshAttachmentIcon(0, c.options), NOERROR);
    std::string insides = c.insides;
    // Puts the path in for each "@". The path itself must not contain that character, or the loop
    // would keep finding it.
    for (size_t at; (at = insides.find('@')) != std::string::npos;) insides.replace(at, 1, path);
    EXPECT_EQ(HotspotInsides(StoredNodes()), insides);
    EXPECT_EQ(StoredText().substr(0, 4), "one|") << "text outside the hotspots stays";
    // The refresh rewrites what the hotspot shows; the attached file stays on the note.
    EXPECT_TRUE(Attached("pic.gif"));
  }
}

TEST_F(GraphicBuildingTest, RefreshAttachmentIconLeavesOtherHotspotsAlone) {
  CdBuilder b;
  // An action hotspot with a proper end: complete, but not of the attachment kind, so its content
  // must stay.
  PlainPabDef(b, 1).PabRef(1).Text(kPlain, "a").HotspotBegin(2, 0, "").Text(kPlain, "act").HotspotEnd();
  // An attachment hotspot whose end the item lacks.
  b.HotspotBegin(4, 0x8, std::string("x.pdf\0x.pdf\0", 12)).Text(kPlain, "cut");
  Store(b);
  const std::string before = Records();
  // Neither hotspot qualifies, and the call still reports success. Without an end record there is
  // no telling how far the old content reaches, so replacing it could remove text behind it.
  ASSERT_EQ(Chunk("Everything")->RefreshAttachmentIcon(0, nullptr), NOERROR);
  EXPECT_EQ(Records(), before);
}

}  // namespace
}  // namespace nntest
