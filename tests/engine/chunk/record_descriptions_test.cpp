// The property-string writers of paragraphs, table tabs and timers, layer
// positions, image maps and rules, directly and through the chunk's
// getters; ParagraphStyle and the expansion of short paragraph definitions.
#include "engine/chunk/removal_fixture.h"

#include "NurvoRTChunk.h"
#include "chunk/record_descriptions.h"
#include "records/signatures.h"
#include "session/paragraph_definition.h"
#include "support/cd_builder.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

// The high byte is the point size and the low byte the face, so 0x0A000001 is face 1 at 10 points.
constexpr DWORD kPlain = 0x0A000001;

// Mode 0 writes each key and mode 1 only what differs from the default. The returned count is
// checked against the text length here, so each test that goes through this helper covers that
// rule too.
std::string Describe(const CDPABDEFEXT& d, DWORD mode) {
  std::string out;
  const DWORD n = DescribeParagraph(reinterpret_cast<const BYTE*>(&d), sizeof d, &out, mode);
  EXPECT_EQ(n, out.size());
  return out;
}

// The baseline that mode 1 reduces to NO_FLAGS. Margins are in 1440ths of an inch, so 1440 is
// written as 1.00. Tab[0] stays zero on purpose of the callers: they set an interval only where
// they need one.
CDPABDEFEXT DefaultDefinition() {
  CDPABDEFEXT d{};
  d.Signature = kPabDefinitionSignature;
  d.Length = kPabDefinitionFullLength;
  d.PABID = 1;
  d.LeftMargin = 1440;
  d.FirstLineLeftMargin = 1440;
  return d;
}

TEST(DescribeParagraphTest, EveryKeyOrOnlyWhatDiffers) {
  CDPABDEFEXT d = DefaultDefinition();
  // With Tab[0] at zero the full form still reports an interval of 0.5, so zero and 720 describe
  // the same paragraph.
  EXPECT_EQ(Describe(d, 0),
            "LeftMargin=\"1.00\" RightMargin=\"0.00\" LeftMarginFirst=\"1.00\" Above=\"SINGLE\" Below=\"SINGLE\" "
            "InterLine=\"SINGLE\" TabInterval=\"0.5\" Justify=\"LEFT\" NO_FLAGS");
  EXPECT_EQ(Describe(d, 1), "NO_FLAGS");
  d.Tab[0] = 720;  // the default interval is left out of the short form
  EXPECT_EQ(Describe(d, 1), "NO_FLAGS");
  // 1080 / 1440 = 0.75, which is no longer the default and therefore appears in the short form.
  d.Tab[0] = 1080;
  EXPECT_EQ(Describe(d, 1), "TabInterval=\"0.75\" NO_FLAGS");

  CDPABDEFEXT e = DefaultDefinition();
  // With the offset flag set, LeftMarginOffset is written in place of LeftMargin: 2880 / 1440 =
  // 2.00. The bit 0x0800 has no word of its own in the result; together with kPabBullet it turns
  // the list into Circle_List.
  e.Flags2 = kPab2LeftMarginOffset | 0x0800 | kPab2HideWeb;
  e.LeftMarginOffset = 2880;
  e.RightMargin = 720;
  // A nonzero stop count replaces TabInterval by a Tabs list. The types take two bits per stop,
  // lowest first, so 0x4 is type 0 for the first stop and type 1 for the second: L0.50 and R1.25.
  e.Tabs = 2;
  e.Tab[0] = 720;
  e.Tab[1] = 1800;
  e.TabTypes = 0x4;  // the second stop right-aligned
  e.JustifyMode = 3;
  e.ParagraphSpacingAfter = 2;
  e.LineSpacing = 1;
  e.Flags = kPabPaginateBefore | kPabBullet | kPabHideNotes;
  EXPECT_EQ(Describe(e, 1),
            "LeftMarginOffset=\"2.00\" RightMargin=\"0.50\" Below=\"DOUBLE\" InterLine=\"1.5\" "
            "Tabs=\"L0.50;R1.25\" Justify=\"CENTER\" PAGINATE_BEFORE Circle_List HIDE_NOTES HIDE_WEB");

  // Numbered lists by their extension bits; percent margins.
  struct Case {
    WORD flags2;
    const char* list;
  };
  // The kind depends on the combination of the bits 0x0002, 0x0800 and 0x1000, not on a single
  // one: 0x1802 and 0x1002 differ only in 0x0800 yet give alpha and roman. With none of them set
  // the list is plainly numbered.
  const Case lists[] = {{0x1802, "Lower_Alpha_List"}, {0x1002, "Lower_Roman_List"}, {0x1800, "Upper_Alpha_List"},
                        {0x0802, "Upper_Roman_List"}, {0x0000, "Numbered_List"}};
  for (const Case& c : lists) {
    CDPABDEFEXT n = DefaultDefinition();
    n.Flags = kPabNumberedList;
    n.Flags2 = c.flags2;
    // The list name stands alone, because any named flag suppresses NO_FLAGS.
    EXPECT_EQ(Describe(n, 1), c.list) << c.flags2;
  }
  CDPABDEFEXT p = DefaultDefinition();
  // Percent margins are written as stored with a percent sign, without the division by 1440, and
  // the left one replaces the inch margin that the default definition still holds.
  p.Flags2 = kPab2LeftMarginPercent | kPab2RightMarginPercent;
  p.LeftMarginPercent = 10;
  p.RightMarginPercent = 20;
  p.Flags = kPabHideRead;
  EXPECT_EQ(Describe(p, 1), "LeftMarginPercent=\"10%\" RightMarginPercent=\"20%\" HIDE_READ");
}

// A positioning record in host form: scheme, z-index, top and left.
std::vector<BYTE> Positioning(BYTE scheme, LONG z, double top, BYTE topUnit, WORD leftFlags, double browserLeft) {
  // Fields not set below stay zero, which is why the browser right offset is described as 0. The
  // typed values are copied in with memcpy because the buffer is plain bytes addressed by offset.
  std::vector<BYTE> r(120, 0);
  r[0] = 0x6B;
  r[1] = 120;
  r[2] = scheme;
  std::memcpy(&r[4], &z, 4);
  std::memcpy(&r[16], &top, 8);
  r[24] = topUnit;
  std::memcpy(&r[32], &leftFlags, 2);
  std::memcpy(&r[104], &browserLeft, 8);
  return r;
}

TEST(DescribeRecordsTest, LayerPositionsMapsTimersAndTabs) {
  // Scheme 2 reads as relative, unit 3 makes the top 50 a percentage, and flag 1 makes left auto.
  // The browser offset 12.9 loses its fraction and is written as 12.
  std::vector<BYTE> p = Positioning(2, 5, 50, 3, 0x0001, 12.9);
  std::string out;
  // A mask of the keys already described. It is shared between calls of one pass, so it must be
  // zeroed before a key can be written again.
  DWORD written = 0;
  DescribeLayerPosition(p.data(), 120, &out, kLayerKeyCount, &written);
  EXPECT_EQ(out, "ZIndex=5 Scheme=relative BrowserLeftOffset=12 BrowserRightOffset=0 Top='50%' Left='auto' ");
  out.clear();
  DescribeLayerPosition(p.data(), 120, &out, kLayerKeyCount, &written);
  EXPECT_EQ(out, "") << "each key once a pass";
  written = 0;
  // A key number selects a single key, here Top, while kLayerKeyCount asks for all of them.
  DescribeLayerPosition(p.data(), 120, &out, 0, &written);
  EXPECT_EQ(out, "Top='50%' ");
  out.clear();
  // The mask was zeroed before the Top call, so the empty result comes from the length of 119, one
  // byte under the full record, and not from keys already written.
  DescribeLayerPosition(p.data(), 119, &out, kLayerKeyCount, &written);
  EXPECT_EQ(out, "") << "a short record describes nothing";

  LeBytes map;
  // The name length 4 sits at offset 4 and the name itself, without a terminator, fills bytes 36
  // to 39 of the 40.
  map.W(cdsig::kMapElement).W(40).W(4).Zeros(30).Str("nav1");
  out.clear();
  DescribeMapName(reinterpret_cast<const BYTE*>(map.str().data()), cdsig::kMapElement, 40, &out);
  EXPECT_EQ(out, "MapName='nav1' ");
  for (WORD shape : {1, 2, 3, 4}) {
    LeBytes area;
    // The shape is the word at offset 8 and the tab index the word at offset 10. Shapes count from
    // 1, so the name table below starts with an unused empty entry.
    area.W(cdsig::kAreaElement).W(32).D(0).W(shape).W(7).Zeros(20);
    out.clear();
    DescribeMapArea(reinterpret_cast<const BYTE*>(area.str().data()), cdsig::kAreaElement, 32, &out);
    static const char* const kShapes[] = {"", "rectangle", "circle", "polygon", "default"};
    EXPECT_EQ(out, std::string("Shape=") + kShapes[shape] + " TabIndex=7 ");
    out.clear();
    DescribeMapArea(reinterpret_cast<const BYTE*>(area.str().data()), cdsig::kMapElement, 32, &out);
    EXPECT_EQ(out, "") << "another signature";
  }

  LeBytes timer;
  // Host form of 16 bytes, with the interval at offset 4 after a padding word. The second call
  // below shares the mask and so adds nothing.
  timer.W(0x10E1).W(0).D(500).Zeros(8);
  out.clear();
  written = 0;
  DescribeRowCycle(reinterpret_cast<const BYTE*>(timer.str().data()), 16, &out, kTableKeyCount, &written);
  DescribeRowCycle(reinterpret_cast<const BYTE*>(timer.str().data()), 16, &out, kTableKeyCount, &written);
  EXPECT_EQ(out, "RowCycleMilliseconds=500 ");

  // Tabs: indent and equal only when set in the all-keys case; the font
  // with its colour value as the Font text.
  LeBytes tabs;
  // The word 14 is the length of the font part that ends the record: font id, four zero bytes, a
  // flag word and four colour bytes, making 48 + 14 = 62. The id 0x0C020001 gives 12 points and
  // face 1, and the colour bytes FF 00 00 are named Red.
  tabs.W(0xFF5C).W(62).Zeros(8).W(0).W(0).Zeros(24).W(14).Zeros(6).D(0x0C020001).Zeros(4).W(1).B(0xFF).B(0).B(0).B(0);
  out.clear();
  written = 0;
  DescribeTableTabs(reinterpret_cast<const BYTE*>(tabs.str().data()), 62, nullptr, &out, kTableKeyCount, &written);
  EXPECT_EQ(out, "TabFont='Plain Red 12pt' ");
  out.clear();
  written = 0;
  // Asked for by its own number, the key is answered with No even though the all-keys call leaves
  // it out.
  DescribeTableTabs(reinterpret_cast<const BYTE*>(tabs.str().data()), 62, nullptr, &out, 26, &written);
  EXPECT_EQ(out, "TabsEqual=No ");
}

TEST(ApplyRulePropertiesTest, RulesAndTheirColoursReadBack) {
  std::vector<BYTE> rule;
  // The last argument is 1 while the vector is still empty and a whole record has to be made; the
  // later calls pass 0 and change only the properties they name.
  ASSERT_EQ(ApplyRuleProperties(cdsig::kHorizontalRule, &rule, "No3DShadow='Yes' Color='Red' ", 1), NOERROR);
  ASSERT_EQ(rule.size(), 16u);
  std::string out;
  DWORD keys[2] = {};
  DescribeRule(rule.data(), 16, nullptr, 0, 0, &out, keys);
  EXPECT_EQ(out, "FitToWindow='Yes' No3DShadow='Yes' Color='Red' Width='100%' Height='0.0' ");
  // No3DShadow is not named here and so survives. Color='none' removes that key from the
  // description, and without FitToWindow the width is a plain number instead of a percentage.
  ApplyRuleProperties(cdsig::kHorizontalRule, &rule, "FitToWindow='No' Color='none' GradientColor='Blue' ", 0);
  out.clear();
  // DescribeRule records written keys here as well, so both words are cleared before the second
  // description.
  keys[0] = keys[1] = 0;
  DescribeRule(rule.data(), 16, nullptr, 0, 0, &out, keys);
  EXPECT_EQ(out, "No3DShadow='Yes' GradientColor='Blue' Width='0.1' Height='0.0' ");
  ApplyRuleProperties(cdsig::kHorizontalRule, &rule, "Color='no such colour' ", 0);
  WORD index;
  std::memcpy(&index, &rule[12], 2);
  EXPECT_EQ(index, 0xFFFF) << "an unparsable colour changes nothing";

  std::vector<BYTE> colour;
  // Two colours make a record of 14 bytes: length in byte 1, flags at offset 2, the first colour's
  // components from offset 4 and the gradient's from offset 10.
  ApplyRuleProperties(cdsig::kColor, &colour, "Color='#102030' GradientColor='#405060' ", 1);
  ASSERT_EQ(colour.size(), 14u);
  EXPECT_EQ(colour[1], 14);
  WORD flags;
  std::memcpy(&flags, &colour[2], 2);
  EXPECT_EQ(flags, 0x0011);
  EXPECT_EQ(std::vector<BYTE>(colour.begin() + 4, colour.begin() + 7), (std::vector<BYTE>{0x10, 0x20, 0x30}));
  EXPECT_EQ(std::vector<BYTE>(colour.begin() + 10, colour.begin() + 13), (std::vector<BYTE>{0x40, 0x50, 0x60}));
  // Dropping the gradient cuts the record from 14 to 8 bytes. The system colour adds the flag
  // 0x0008 and zeroes the components.
  ApplyRuleProperties(cdsig::kColor, &colour, "Color='system' GradientColor='none' ", 0);
  EXPECT_EQ(colour.size(), 8u);
  std::memcpy(&flags, &colour[2], 2);
  EXPECT_EQ(flags, 0x0019);
  // Bytes are unsigned and cannot cancel out, so a sum of zero proves that all three are zero.
  EXPECT_EQ(colour[4] + colour[5] + colour[6], 0);
}

class ParagraphDescriptionTest : public RewritingPassTest {
 protected:
  std::unique_ptr<NurvoRTChunk> Chunk(const char* definition) {
    return std::unique_ptr<NurvoRTChunk>(Item()->DefineChunk(definition));
  }
  // A definition that yields no chunk returns a marker text, so the caller's comparison fails with
  // a readable value instead of a null dereference. The size passed leaves one byte of the buffer
  // unused by the getter.
  std::string Get(const char* definition, const char* property) {
    auto chunk = Chunk(definition);
    if (!chunk) return "(no chunk)";
    char buffer[1024];
    chunk->GetPropertyText(property, buffer, sizeof buffer - 1);
    return buffer;
  }
};

TEST_F(ParagraphDescriptionTest, ParagraphStyleOfTheParagraphsDefinition) {
  CdBuilder b;
  b.PabDef(1, {{"LeftMargin", 1440}, {"FirstLineLeftMargin", 1440}, {"Tab", 720}});
  b.PabDef(2, {{"LeftMargin", 2880}, {"FirstLineLeftMargin", 1440}, {"JustifyMode", 3}, {"Tab", 720}});
  b.PabRef(1).Text(kPlain, "one").Paragraph().PabRef(2).Text(kPlain, "two");
  Store(b);
  // FirstLineLeftMargin is 1440, the default, and is left out although the left margin beside it
  // differs.
  EXPECT_EQ(Get("Paragraph 2", "SimpleParagraphStyle"), "LeftMargin=\"2.00\" Justify=\"CENTER\" NO_FLAGS");
  EXPECT_EQ(Get("Paragraph 1", "SimpleParagraphStyle"), "NO_FLAGS");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // full style lists RightMargin even at its default.
  EXPECT_EQ(Get("Paragraph 2", "ParagraphStyle").rfind("LeftMargin=\"2.00\" RightMargin=\"0.00\" ", 0), 0u);
}

TEST_F(ParagraphDescriptionTest, TableTabsAndTimerThroughTheGetters) {
  CdBuilder b;
  b.PabDef(1).PabRef(1);
  b.Begin(0xFFFB).Add(0xFFFB, {{"DisplayKind", 4}});
  // After the record header come eight zero bytes, the equal-width flag 1 and the indent 720, read
  // as 0.50. The zero word further on is the length of the font part, so no TabFont may appear.
  b.Opaque(0xFF5C, LeBytes().Zeros(8).W(1).W(720).Zeros(24).W(0).Zeros(6).str());
  b.End(0xFFFB);
  b.TableBegin().TableCell(0, 0).Text(kPlain, "a");
  // The stored form takes 14 bytes, without the padding word that the host form has before the
  // interval.
  b.Raw(LeBytes().B(0xE1).B(14).D(750).Zeros(8).str());
  b.TableEnd();
  Store(b);
  auto table = Chunk("Table 1");
  const std::string all = table->GetTableProperties(nullptr);
  EXPECT_NE(all.find("TabIndent=\"0.50\" TabsEqual=Yes "), std::string::npos) << all;
  EXPECT_EQ(all.find("TabFont"), std::string::npos) << "no font part: " << all;
  EXPECT_NE(all.find("RowCycleMilliseconds=750 "), std::string::npos) << all;
  EXPECT_STREQ(table->GetTableProperties("RowCycleMilliseconds"), "RowCycleMilliseconds=750 ");
  EXPECT_STREQ(table->GetTargetProperties("Table", "TabsEqual"), "") << "the target walk leaves tabs out";
}

TEST_F(ParagraphDescriptionTest, ShortDefinitionsAreExpanded) {
  CdBuilder b;
  b.PabDef(1, {{"LeftMargin", 1440}});
  // The tail already carries the extension values 1 and 4. The first definition has no tail, yet
  // the pass must leave it with the same two values and with kPab2MoreFlags set.
  b.PabDef(2, {{"LeftMargin", 720}}, LeBytes().W(0).W(0).W(0).W(0).W(0).W(0).D(1).D(4));
  b.PabRef(1).Text(kPlain, "a");
  Store(b);
  auto chunk = Chunk("Everything");
  chunk->AlterRichText(69, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  int definitions = 0;
  for (RecordNode* n : StoredNodes()) {
    if (n->Signature != 0xFF82) continue;
    ++definitions;
    CDPABDEFEXT d;
    // This has to hold before the copy, which reads sizeof d bytes whatever the node's real
    // length.
    ASSERT_EQ(n->Length, kPabDefinitionFullLength);
    std::memcpy(&d, n->Data, sizeof d);
    EXPECT_EQ(d.ExtensionFlags, 1u);
    EXPECT_EQ(d.ExtendedFlags, 4u);
    EXPECT_EQ(d.LeftMargin, definitions == 1 ? 1440 : 720);
    if (definitions == 1) {
      EXPECT_NE(d.Flags2 & kPab2MoreFlags, 0);
    }
  }
  // Without this count the test would pass on a list in which the loop met no definition.
  EXPECT_EQ(definitions, 2);
}

}  // namespace
}  // namespace nntest

#include "item/paragraph_style.h"
#include "support/cd_corpus.h"
#include "writer/paragraph_style_map.h"

namespace nntest {
namespace {

// A definition's description read back by the paragraph-style parser onto
// the default definition.
CDPABDEFEXT ReadBack(const std::string& text) {
  // The parser fills pairs, of which only the first element is used here. Its masks, list values
  // and shifts go on to ApplyParagraphAttributes in the same order, so the two argument lists must
  // be kept in step.
  CDPABDEFEXT parsed[2] = {};
  WORD masks[6] = {};
  DWORD listSet[2] = {}, listRemoved[2] = {};
  LONG shifts[4] = {};
  ParagraphGivenFlags given[2] = {};
  EXPECT_EQ(ParseParagraphStyle(text.c_str(), nullptr, parsed, &masks[0], &masks[1], &masks[2], &masks[3], &masks[4],
                                &masks[5], listSet, listRemoved, &shifts[0], &shifts[1], &shifts[2], &shifts[3], given),
            NOERROR);
  CDPABDEFEXT d = DefaultDefinition();
  d.Tab[0] = 720;
  ApplyParagraphAttributes(&d, &parsed[0], masks[0], masks[1], masks[2], masks[3], masks[4], masks[5], listSet[0],
                           listRemoved[0], shifts[0], shifts[1], shifts[2], shifts[3], &given[0], 0, 1);
  return d;
}

// What the description must carry over: margins to 0.01 inch, spacing,
// tab stops, justification, the list kind and the named flags.
void ExpectSameParagraph(const CDPABDEFEXT& a, const CDPABDEFEXT& b, const std::string& where) {
  // Two decimals of an inch resolve 14.4 units, so up to 15 units may be lost: 1085 is written as
  // 0.75 and comes back as 1080.
  const auto near = [](int x, int y) { return std::abs(x - y) <= 15; };
  // With an offset or percent flag the description carries that value instead of the absolute
  // margin, so the absolute one cannot be compared. The right and first-line margins follow the
  // same rule.
  const bool leftPlain = (a.Flags2 & (kPab2LeftMarginOffset | kPab2LeftMarginPercent)) == 0;
  if (leftPlain) {
    EXPECT_TRUE(near(a.LeftMargin, b.LeftMargin)) << where << a.LeftMargin << " " << b.LeftMargin;
  }
  if ((a.Flags2 & (kPab2RightMarginOffset | kPab2RightMarginPercent)) == 0) {
    EXPECT_TRUE(near(a.RightMargin, b.RightMargin)) << where << a.RightMargin << " " << b.RightMargin;
  }
  if ((a.Flags2 & (kPab2FirstLineOffset | kPab2FirstLinePercent)) == 0) {
    EXPECT_TRUE(near(a.FirstLineLeftMargin, b.FirstLineLeftMargin)) << where;
  }
  // Code 0 is single and 2 is double; any other code counts as one and a half.
  const auto spacing = [](WORD code) { return code == 0 ? 0 : code == 2 ? 2 : 1; };
  EXPECT_EQ(spacing(a.ParagraphSpacingBefore), spacing(b.ParagraphSpacingBefore)) << where;
  EXPECT_EQ(spacing(a.ParagraphSpacingAfter), spacing(b.ParagraphSpacingAfter)) << where;
  EXPECT_EQ(spacing(a.LineSpacing), spacing(b.LineSpacing)) << where;
  // Modes of 4 and above are folded to 4 on the first side only, so the stored definition must be
  // passed as a and the parsed one as b.
  EXPECT_EQ(a.JustifyMode < 4 ? a.JustifyMode : 4, b.JustifyMode) << where;
  EXPECT_EQ(a.Tabs, b.Tabs) << where;
  // The stop count comes from the record, so the loop is also bounded by the size of the array.
  for (WORD j = 0; j < a.Tabs && j < kPabMaxTabs; ++j) {
    EXPECT_TRUE(near(a.Tab[j], b.Tab[j])) << where << " tab " << j;
    // Shifting by 2 * j brings a stop's two type bits to the bottom: 0x39 yields 1, 2 and 3 for
    // its three stops.
    EXPECT_EQ((a.TabTypes >> (2 * j)) & 3, (b.TabTypes >> (2 * j)) & 3) << where << " tab " << j;
  }
  EXPECT_EQ(PabListKind(&a), PabListKind(&b)) << where;
  // The bits 0x0100, 0x0400, 0x0800 and 0x1000 are not in this mask, so a difference there is not
  // reported by the flag comparison; lists are compared by kind above.
  constexpr WORD kNamed = 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0020 | 0x0040 | 0x0080 | 0x0200 | 0x2000 |
                          0x4000 | 0x8000;
  EXPECT_EQ(a.Flags & kNamed, b.Flags & kNamed) << where;
}

TEST(DescribeParagraphTest, DescriptionsReadBackByTheParser) {
  CDPABDEFEXT lists = DefaultDefinition();
  lists.Flags = kPabBullet | kPabKeepTogether | kPabHideEdit;
  lists.Flags2 = 0x1000;
  lists.Tabs = 3;
  lists.Tab[0] = 360;
  lists.Tab[1] = 2160;
  lists.Tab[2] = 4320;
  lists.TabTypes = 0x39;  // decimal, right... by stop
  lists.LeftMargin = 2160;
  lists.RightMargin = 8640;
  lists.FirstLineLeftMargin = 1800;
  lists.ParagraphSpacingBefore = 1;
  lists.LineSpacing = 2;
  lists.JustifyMode = 2;
  CDPABDEFEXT numbered = DefaultDefinition();
  numbered.Flags = kPabNumberedList | kPabPaginateBefore;
  numbered.Flags2 = 0x1802;
  for (const CDPABDEFEXT& d : {DefaultDefinition(), lists, numbered}) {
    // The full form is used so that the parser is given default values explicitly too.
    const std::string text = Describe(d, 0);
    ExpectSameParagraph(d, ReadBack(text), text + ": ");
  }
}

class CorpusParagraphTest : public RewritingPassTest {};

TEST_F(CorpusParagraphTest, EveryStoredDefinitionReadsBack) {
  if (CdCorpusItems().empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  int definitions = 0;
  for (const std::vector<std::string>& files : CdCorpusItems()) {
    std::vector<std::string> values;
    // The length is given because the two-byte prefix contains a zero, at which a plain literal
    // would end.
    for (const std::string& file : files) values.push_back(std::string("\x01\x00", 2) + ReadBinaryFile(file));
    Store(values);
    for (RecordNode* n : StoredNodes()) {
      if (n->Signature != 0xFF82) continue;
      CDPABDEFEXT d;
      // Stored definitions can be shorter than the full structure, so they are not copied by
      // sizeof as in the expansion test.
      CopyPabDefinition(&d, n->Data);
      const std::string text = Describe(d, 0);
      ExpectSameParagraph(d, ReadBack(text), files[0] + ": " + text + ": ");
      ++definitions;
    }
  }
  // A floor on the count keeps a corpus with hardly any definitions from passing unnoticed.
  EXPECT_GT(definitions, 100);
}

}  // namespace
}  // namespace nntest
