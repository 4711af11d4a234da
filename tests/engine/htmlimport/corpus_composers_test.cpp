// Records composed from property strings against the same records stored
// by the platform in the corpus, byte for byte in canonical form: a fit
// table's colours, tab options, a row height, a row timer, layers'
// positions and boxes, a picture caption.
#include "htmlimport/graphic_composer.h"
#include "htmlimport/layer_composer.h"
#include "htmlimport/table_composer.h"

#include "LSXLsiSession.h"
#include "import_writer_fixture.h"
#include "session/session_globals.h"
#include "support/cd_corpus.h"
#include "support/cd_dump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Equal canonical records; on a difference both are dumped field by field.
void ExpectSameRecord(const std::string& composed, const std::string& stored) {
  // The dumps are built only when the comparison fails, as the macro evaluates what is streamed
  // into it just in that case.
  EXPECT_EQ(composed, stored) << "composed " << nntest::DumpStream(composed) << "stored   "
                              << nntest::DumpStream(stored);
}

class CorpusComposersTest : public nntest::ImportWriterTest {
 protected:
  void SetUp() override {
    ImportWriterTest::SetUp();
    Session()->Globals->Table = TableComposeInputs{};
    // 1440 twips are one inch, so the columns start out equally wide and a test has to set just
    // the properties it is about.
    for (WORD& w : Session()->Globals->Table.ColumnWidths) w = 1440;
    font_.Header.Signature = 0xFF85;
    font_.Header.Length = sizeof font_;
    font_.FontID = 0x0A000001;
  }
  void TearDown() override {
    // The inputs live in the session's globals, so they are reset before the base class ends the
    // session. No column string or width of one test reaches the next.
    Session()->Globals->Table = TableComposeInputs{};
    ImportWriterTest::TearDown();
  }

  // The stored records of signature in the corpus item (canonical form);
  // empty when the corpus is absent.
  std::vector<std::string> Stored(const char* file, WORD signature) {
    const std::string bytes = nntest::ReadBinaryFile(nntest::CdCorpusDir() + "/" + file);
    std::vector<std::string> out;
    // A missing corpus file reads as empty and gives an empty result, which SKIP_WITHOUT then
    // turns into a skipped test, not a failed one.
    if (bytes.empty()) return out;
    // A test calls this several times with the same item name. Without the delete, the records of
    // an earlier file could be loaded along with the new ones.
    NSFItemDelete(Note(), "Stored", MAXWORD);
    // The corpus files hold bare records, so the two-byte composite type is put in front. Loading
    // them through the item brings the stored records into the same form as the composed ones.
    StoreItem("Stored", {std::string("\x01\x00", 2) + bytes});
    ItemRecords* list = Load("Stored");
    EXPECT_NE(list, nullptr) << file;
    if (list == nullptr) return out;
    for (RecordNode* n : Nodes(list)) {
      if (n->Signature == signature) out.push_back(Canonical(n));
    }
    return out;
  }
  // The composed records of signature (canonical form).
  std::vector<std::string> Composed(WORD signature) {
    std::vector<std::string> out;
    // Before anything was composed there is no output to walk; the result is then empty and the
    // size checks in the tests fail cleanly.
    if (Output() == nullptr) return out;
    for (RecordNode* n : OutNodes()) {
      if (n->Signature == signature) out.push_back(Canonical(n));
    }
    return out;
  }
  // Both sides of a comparison pass through here, so differences in memory layout do not count.
  // The length goes in as the node's and is then used as that of the canonical bytes, which are
  // copied into the string at once.
  std::string Canonical(const RecordNode* n) {
    DWORD length = n->Length;
    const BYTE* canonical = Item()->ConvertToCanonicalData(n->Data, n->Signature, &length);
    EXPECT_NE(canonical, nullptr);
    return canonical != nullptr ? std::string(reinterpret_cast<const char*>(canonical), length) : std::string();
  }
  STATUS Table(WORD columns, WORD rows, const char* options) {
    // Starts a fresh output if one exists, so that Composed returns the records of the latest
    // table only and the checks for exactly one record hold.
    if (Output() != nullptr) NewOutput();
    return ComposeTable(columns, rows, Pass(), options, &font_, nullptr);
  }

  CDTEXT font_{};
};

// Skipping returns from the enclosing function, so this must stand in the test body itself; inside
// a helper the test would go on.
#define SKIP_WITHOUT(records) \
  if ((records).empty()) GTEST_SKIP() << "no corpus at " << nntest::CdCorpusDir()

TEST_F(CorpusComposersTest, FitTableColoursAndTabOptions) {
  const std::vector<std::string> pre = Stored("blog-005-Body-1.cd", 0xFFFB);
  SKIP_WITHOUT(pre);
  const std::vector<std::string> begin = Stored("blog-005-Body-1.cd", 0xA3);
  const std::vector<std::string> tabs = Stored("blog-005-Body-1.cd", 0xFF5C);
  ASSERT_EQ(Table(2, 10, "TableWidth=FIT TableColorStyle=LEFT TableBodyColor=#e1e1e1 TableColor=#ffffff "
                         "TabFont='Default Sans Serif 10pt'"),
            NOERROR);
  ASSERT_EQ(Composed(0xFFFB).size(), 1u);
  ExpectSameRecord(Composed(0xFFFB)[0], pre[0]);
  ASSERT_EQ(Composed(0xA3).size(), 1u);
  // Only the two flag bytes at offset 12 are compared, not the whole record as for the other two
  // signatures.
  EXPECT_EQ(Composed(0xA3)[0].substr(12, 2), begin[0].substr(12, 2)) << "begin flags 0x0203";
  ASSERT_EQ(Composed(0xFF5C).size(), 1u);
  ExpectSameRecord(Composed(0xFF5C)[0], tabs[0]);
}

TEST_F(CorpusComposersTest, RowHeightAndRowTimer) {
  const std::vector<std::string> height = Stored("jnx-144-Body-1.cd", 0xE2);
  SKIP_WITHOUT(height);
  // A column string's row height goes on the row's first cell.
  Session()->Globals->Table.ColumnStrings[0] = "RowHeight=2.5";
  ASSERT_EQ(Table(2, 2, nullptr), NOERROR);
  // Cleared before the next table, which would otherwise get the row height as well.
  Session()->Globals->Table.ColumnStrings[0] = nullptr;
  ASSERT_FALSE(Composed(0xE2).empty());
  ExpectSameRecord(Composed(0xE2)[0], height[0]);
  const std::vector<std::string> timer = Stored("jnx-054-Body-1.cd", 0xE1);
  ASSERT_FALSE(timer.empty());
  ASSERT_EQ(Table(2, 2, "RowDisplay=TIMED RowCycleMilliseconds=2500"), NOERROR);
  ASSERT_EQ(Composed(0xE1).size(), 1u);
  ExpectSameRecord(Composed(0xE1)[0], timer[0]);
}

TEST_F(CorpusComposersTest, LayerPositionsAndBoxes) {
  const std::vector<std::string> positions = Stored("jnx-144-Body-1.cd", 0x6B);
  SKIP_WITHOUT(positions);
  const std::vector<std::string> boxes = Stored("jnx-144-Body-1.cd", 0x6A);
  // The cases below index up to entry 3 of both lists, so fewer than four stored records must stop
  // the test here.
  ASSERT_GE(positions.size(), 4u);
  ASSERT_GE(boxes.size(), 4u);
  StartImportPass();
  // Each case pairs a z-index and option string with the index of the stored layer it must
  // reproduce. The second mixes a percentage width with pixel lengths, so the unit has to be kept
  // for each length separately.
  struct Case {
    LONG z;
    const char* options;
    std::size_t stored;
  } cases[] = {{1, "top=81px left=95px width=295px height=161px", 0},
               {6, "top=260px left=95px width=96% height=232px", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    if (Output() != nullptr) NewOutput();
    ASSERT_EQ(ComposeLayer(c.z, Pass(), c.options, nullptr, &font_, nullptr, nullptr), NOERROR);
    ASSERT_EQ(Composed(0x6B).size(), 1u);
    ExpectSameRecord(Composed(0x6B)[0], positions[c.stored]);
    ExpectSameRecord(Composed(0x6A)[0], boxes[c.stored]);
  }
}

TEST_F(CorpusComposersTest, PictureCaption) {
  const std::vector<std::string> captions = Stored("jnx-144-Body-1.cd", 0xFF76);
  SKIP_WITHOUT(captions);
  // The address is only a carrier for the caption; of all the records composed for the graphic,
  // just the caption record 0xFF76 is compared with the stored one.
  ASSERT_EQ(ComposeGraphic(kGraphicSourceUrl, "http://x.example/a.gif",
                           "Caption=Inbox CaptionPosition=Center CaptionFont='sans-serif 9'", Writer(),
                           &font_, nullptr),
            NOERROR);
  ASSERT_EQ(Composed(0xFF76).size(), 1u);
  ExpectSameRecord(Composed(0xFF76)[0], captions[0]);
}

}  // namespace
