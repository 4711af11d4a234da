// Searches of an item's records: match modes, text runs by text, mode and
// font, named tables and buttons, and the cell a merge puts a target in.
#include "engine/chunk/removal_fixture.h"

#include "NurvoRTChunk.h"
#include "chunk/record_searches.h"
#include "item/item_faces.h"
#include "session/font_change_text.h"
#include "support/cd_builder.h"

#include <cstring>
#include <string>

namespace nntest {
namespace {

// Tests record searches at two levels: MatchTextByMode on bare strings, then FindTextInRecords,
// FindNamedElement and chunk properties on a stored item. The record tests share one order: build
// a stream with CdBuilder, Store it, which binds a new item, and only then define chunks on that
// item. The numbers expected from the two find functions are ordinals of runs, tables or buttons,
// with 0 for no match, not record numbers.
constexpr DWORD kPlain = 0x0A000001;
// Differs from kPlain in the bit 0x100 alone, so that bit is all the font filter has to tell the
// runs apart.
constexpr DWORD kBold = 0x0A000101;

TEST(MatchTextByMode, Modes) {
  struct Case {
    const char* text;
    const char* pattern;
    int mode;
    int expected;
  };
  // The rows fix mode 1 as the whole text, 2 as its start, 3 as its end and 4 as anywhere in it,
  // ignoring case in the exact row; 0 and 5 accept even "zz" in "abc". An empty pattern sits at
  // offset 0, so mode 3 accepts it only for an empty text.
  const Case cases[] = {
      {"abcab", "ab", 3, 0},  // the first occurrence decides
      {"abcab", "ab", 4, 1},  {"abcab", "cab", 3, 1}, {"abcab", "ab", 2, 1}, {"abcab", "bc", 2, 0},
      {"abcab", "abcab", 1, 1}, {"abcab", "ABCAB", 1, 1}, {"abcab", "abc", 1, 0}, {"", "", 1, 1},
      {"a", "", 1, 0},        {"", "", 3, 1},         {"a", "", 3, 0},        {"a", "", 4, 1},
      {"abc", "zz", 0, 1},    {"abc", "zz", 5, 1},    {"abc", "zz", 4, 0},
  };
  const TextSearchSwitches plain{false, false, true, false, false};
  for (const Case& c : cases) {
    WORD matched = 99;
    EXPECT_EQ(MatchTextByMode(reinterpret_cast<const BYTE*>(c.text), static_cast<WORD>(std::strlen(c.text)),
                              reinterpret_cast<const BYTE*>(c.pattern), static_cast<WORD>(std::strlen(c.pattern)),
                              c.mode, plain, &matched, NLS_current_info()),
              c.expected)
        << c.text << " / " << c.pattern << " mode " << c.mode;
  }
}

class RecordSearchTest : public RewritingPassTest {
 protected:
  // The caller owns the chunk and must call this after Store, since the chunk belongs to the item
  // bound at that moment.
  std::unique_ptr<NurvoRTChunk> Everything() { return std::unique_ptr<NurvoRTChunk>(Item()->DefineChunk("Everything")); }
};

TEST_F(RecordSearchTest, TextRunsByTextModeAndFont) {
  CdBuilder b;
  b.PabDef(1).PabRef(1);                                  // records 1, 2
  b.Text(kPlain, "alpha");                                 // 3: run 1
  b.Text(kPlain, "beta pass");                             // 4: run 2
  // The BEGIN group counts as one run, so nine records hold only four runs.
  b.Begin(0xFF85).Text(kBold, "gamma pass");               // 5, 6: run 3
  b.Add(0x00D2, {{"Flags", 1}, {"Red", 255}}).End(0xFF85);  // 7, 8
  b.Text(kPlain, "pass delta");                            // 9: run 4
  Store(b);
  auto chunk = Everything();
  // Runs 2 and 3 both end in "pass"; the lower one is returned.
  EXPECT_EQ(FindTextInRecords(chunk.get(), 1, 1, 100, "pass", 0, kMatchModeEnds, nullptr), 2u);
  EXPECT_EQ(FindTextInRecords(chunk.get(), 1, 1, 100, "pass", 0, kMatchModeStarts, nullptr), 4u);
  EXPECT_EQ(FindTextInRecords(chunk.get(), 1, 1, 100, "GAMMA PASS", 0, kMatchModeExact, nullptr), 3u);
  EXPECT_EQ(FindTextInRecords(chunk.get(), 1, 1, 100, "zeta", 0, kMatchModeContains, nullptr), 0u);
  // Within 0: only after the last record, never a run inside the chunk.
  EXPECT_EQ(FindTextInRecords(chunk.get(), 0, 3, 4, "pass", 0, kMatchModeContains, nullptr), 3u);
  // With the range ending at record 6, run 3 is no longer after it, so the answer moves on to run
  // 4.
  EXPECT_EQ(FindTextInRecords(chunk.get(), 0, 3, 6, "pass", 0, kMatchModeContains, nullptr), 4u);
  // "alpha" is record 3, outside records 5 to 7. The next call shows that a first record of 0
  // finds nothing, although the range would reach it.
  EXPECT_EQ(FindTextInRecords(chunk.get(), 1, 5, 7, "alpha", 0, kMatchModeContains, nullptr), 0u);
  EXPECT_EQ(FindTextInRecords(chunk.get(), 1, 0, 7, "alpha", 0, kMatchModeContains, nullptr), 0u);
  // The font filter: bold runs only, or (mode 9) all but those.
  FaceNameList faces = FacesOf(Item());
  ParsedFont bold{};
  ASSERT_EQ(ParseFontText("Bold", &faces, &bold), NOERROR);
  EXPECT_EQ(FindTextInRecords(chunk.get(), 1, 1, 100, "pass", 0, kMatchModeContains, &bold), 3u);
  EXPECT_EQ(FindTextInRecords(chunk.get(), 1, 1, 100, nullptr, 0, kMatchModeAny, &bold), 3u);
  // The search starts at record 5, yet the result is 4: runs are numbered from the item's start,
  // not from the range's.
  EXPECT_EQ(FindTextInRecords(chunk.get(), 1, 5, 100, nullptr, 0, kMatchModeNotFont, &bold), 4u);
}

TEST_F(RecordSearchTest, NamedTablesAndButtons) {
  // The leading word 6 is the length of "prices", which follows the fixed part; change both
  // together.
  const std::string idName = LeBytes().W(6).W(0).W(0).W(0).W(0).W(0).str() + std::string(10, '\0') + "prices";
  CdBuilder b;
  b.PabDef(1).PabRef(1);
  b.TableBegin().TableCell(0, 0).Text(kPlain, "unnamed").TableEnd();            // Table 1
  b.Begin(0xFFFB).PreTableBegin(std::string(44, '\0')).Opaque(0xFF7A, idName);  // Table 2
  b.TableBegin().TableCell(0, 0).Text(kPlain, "named").TableEnd().End(0xFFFB);
  // The length 3 stores the terminating zero with the label, and an exact search for "OK" must
  // still match.
  b.Add(0xFFAB, {{"Width", 2880}, {"Lines", 1}, {"Font", kPlain}}, std::string("OK", 3));
  b.Add(0xFFAB, {{"Width", 2880}, {"Lines", 1}, {"Font", kPlain}}, std::string("Cancel", 7));
  Store(b);
  auto chunk = Everything();
  // The unnamed table still counts, so the named one is number 2.
  EXPECT_EQ(FindNamedElement(chunk.get(), 1, 1, 100, "prices", 0, kMatchModeExact, 1), 2u);
  EXPECT_EQ(FindNamedElement(chunk.get(), 1, 1, 100, "pri", 0, kMatchModeStarts, 1), 2u);
  // "unnamed" is only cell text, which a search by name must not look at.
  EXPECT_EQ(FindNamedElement(chunk.get(), 1, 1, 100, "unnamed", 0, kMatchModeContains, 1), 0u);
  EXPECT_EQ(FindNamedElement(chunk.get(), 1, 1, 100, "cancel", 0, kMatchModeExact, 3), 2u);
  EXPECT_EQ(FindNamedElement(chunk.get(), 1, 1, 100, "OK", 0, kMatchModeExact, 3), 1u);
  EXPECT_EQ(FindNamedElement(chunk.get(), 1, 1, 100, "OK", 0, kMatchModeExact, 15), 0u);
  EXPECT_EQ(FindNamedElement(chunk.get(), 1, 0, 100, "OK", 0, kMatchModeExact, 3), 0u);
}

TEST_F(RecordSearchTest, TargetsInsideAMerge) {
  // Rows 1-2 and columns 1-2 merged: the cell at row 2, column 2 holds the
  // spans; the cells it covers carry the merge flags.
  CdBuilder b;
  b.PabDef(1).PabRef(1).TableBegin();
  // Row and column count from 0 here but from 1 in the definitions below; spans sets both
  // directions, so a merge is square.
  auto cell = [&b](BYTE row, BYTE column, BYTE flags, BYTE spans, const char* text) {
    b.Add(0x00A4, {{"Row", row}, {"Column", column}, {"Flags", flags}, {"RowSpan", spans}, {"ColumnSpan", spans}});
    b.PabRef(1).Text(kPlain, text);
  };
  cell(0, 0, 0x0C, 0, "a");
  cell(0, 1, 0x0C, 0, "b");
  cell(0, 2, 0, 0, "c");
  cell(1, 0, 0x0C, 0, "d");
  // This is row 2, column 2 of the definitions, the cell that targets in the merged area resolve
  // to.
  cell(1, 1, 0, 2, "e");
  cell(1, 2, 0, 0, "f");
  cell(2, 0, 0, 0, "g");
  cell(2, 1, 0, 0, "h");
  cell(2, 2, 0, 0, "i");
  b.TableEnd();
  Store(b);
  auto get = [this](const char* definition, const char* property) {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk(definition));
    // Starts empty, so a property that writes nothing compares as "".
    char buffer[64] = "";
    chunk->GetPropertyText(property, buffer, 63);
    return std::string(buffer);
  };
  EXPECT_EQ(get("Table 1; Row 1; Column 1", "TargetRow"), "2");
  EXPECT_EQ(get("Table 1; Row 1; Column 1", "TargetColumn"), "2");
  EXPECT_EQ(get("Table 1; Row 1; Column 1", "CellIsMerged"), "TRUE");
  EXPECT_EQ(get("Table 1; Row 1; Column 3", "TargetColumn"), "3");
  EXPECT_EQ(get("Table 1; Row 1; Column 3", "TargetRow"), "1");
  EXPECT_EQ(get("Table 1; Row 1; Column 3", "CellIsMerged"), "FALSE");
  // Column 2 is within the merge's columns but row 3 is below it, so the cell keeps its own row.
  EXPECT_EQ(get("Table 1; Row 3; Column 2", "TargetRow"), "3");
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Table 1; Row 1; Column 1"));
  EXPECT_EQ(chunk->GetPropertyNumber("TargetRow"), 2);
  EXPECT_EQ(chunk->GetPropertyNumber("TargetNth"), 0);
  // The target is the cell's own record, the 0xA4 that the cell helper adds.
  EXPECT_EQ(chunk->GetPropertyNumber("RecordType"), 0xA4);
  EXPECT_EQ(chunk->GetPropertyNumber("InsideHotspot"), 0);
}

}  // namespace
}  // namespace nntest
