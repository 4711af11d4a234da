// The paragraph-style language: keys, tab lists, flag words with their
// signs, list words, NO_FLAGS, the shifts and the second text.
#include "engine/tables/parsed_style.h"

#include "nnotes/status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nntest::Parsed;

// A valid second text does not make up for a missing first one.
TEST(ParagraphStyleTest, NullFirstTextIsAnError) {
  Parsed p(nullptr, "Justify=Left");
  EXPECT_EQ(p.status, nnstatus::kMissingArgument);
}

TEST(ParagraphStyleTest, JustifyAndShiftClearTheFlags) {
  Parsed p("Justify='Left' ShiftLeftOffset='-0.25in' ");
  ASSERT_EQ(p.status, NOERROR);
  EXPECT_EQ(p.r().JustifyMode, 0);
  // Measures are stored at 1440 units to the inch, so -0.25 becomes -360.
  EXPECT_EQ(p.shifts[0], -360);
  EXPECT_EQ(p.r().Flags, 0);
  EXPECT_EQ(p.r().Flags2, 0);
  // The whole bit set is compared, so a mark raised for any other attribute would fail here.
  EXPECT_EQ(p.GivenBits(), (1u << kGivenJustify) | (1u << kGivenShiftLeftOffset));
}

TEST(ParagraphStyleTest, KeyValues) {
  struct Case {
    const char* text;
    // A pointer to member lets one table check a different WORD field in each row.
    WORD CDPABDEFEXT::*field;
    WORD value;
    int given;
  };
  const Case cases[] = {
      {"LeftMargin=1.5in", &CDPABDEFEXT::LeftMargin, 2160, kGivenLeftMargin},
      {"RIGHTMARGIN='0.5'", &CDPABDEFEXT::RightMargin, 720, kGivenRightMargin},
      {"LeftMarginFirst=2", &CDPABDEFEXT::FirstLineLeftMargin, 2880, kGivenFirstLineMargin},
      {"LeftMarginPercent=25", &CDPABDEFEXT::LeftMarginPercent, 25, kGivenLeftOffsetOrPercent},
      {"FirstLineLeftMarginOffset=1", &CDPABDEFEXT::FirstLineLeftMarginOffset, 1440,
       kGivenFirstLineOffsetOrPercent},
      {"FirstLeftMarginPercent=10", &CDPABDEFEXT::FirstLineLeftMarginPercent, 10,
       kGivenFirstLineOffsetOrPercent},
      {"RightMarginPercent=0", &CDPABDEFEXT::RightMarginPercent, 100, kGivenRightOffsetOrPercent},
      {"RightMarginOffset=|0.25|", &CDPABDEFEXT::RightMarginOffset, 360, kGivenRightOffsetOrPercent},
      {"Above=DOUBLE", &CDPABDEFEXT::ParagraphSpacingBefore, 2, kGivenSpacingAbove},
      {"Below=single", &CDPABDEFEXT::ParagraphSpacingAfter, 0, kGivenSpacingBelow},
      {"InterLine=ONEANDHALF", &CDPABDEFEXT::LineSpacing, 1, kGivenLineSpacing},
      {"Justify=center", &CDPABDEFEXT::JustifyMode, 3, kGivenJustify},
      {"Justify=Justify", &CDPABDEFEXT::JustifyMode, 2, kGivenJustify},
      {"Justify=sideways", &CDPABDEFEXT::JustifyMode, 0, kGivenJustify},
      {"LeftMargin=abc", &CDPABDEFEXT::LeftMargin, 0, kGivenLeftMargin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p(c.text);
    EXPECT_EQ(p.r().*c.field, c.value);
    // The mark is checked apart from the value because 0 can be a real setting: "Below=single"
    // stores 0, as an untouched field would. Unreadable input such as "LeftMargin=abc" also stores
    // 0 and still counts as given.
    EXPECT_TRUE(p.G(c.given));
  }
}

// Offset and percent exclude each other for a margin. Choosing one puts its bit in Flags2 and in
// masks[2], and the rival's bit in masks[3]: the left offset adds 0x0004 and removes 0x0008, while
// the right percent adds 0x0080 and removes 0x0440.
TEST(ParagraphStyleTest, MarginKindKeysSetFlags2AndMasks) {
  Parsed p("LEFTMARGINOFFSET=0.5 RightMarginPercent=80");
  EXPECT_EQ(p.r().LeftMarginOffset, 720);
  EXPECT_EQ(p.r().Flags2, 0x0004 | 0x0080);
  EXPECT_EQ(p.masks[2], 0x0004 | 0x0080);
  EXPECT_EQ(p.masks[3], 0x0008 | 0x0440);
  EXPECT_TRUE(p.G(kGivenFlagsAdded) && p.G(kGivenFlagsRemoved));
}

TEST(ParagraphStyleTest, TabLists) {
  Parsed p("Tabs='1 R2.5 C4'");
  EXPECT_EQ(p.r().Tabs, 3);
  EXPECT_EQ(p.r().Tab[0], 1440);
  EXPECT_EQ(p.r().Tab[1], 3600);
  EXPECT_EQ(p.r().Tab[2], 5760);
  // Each tab has two bits in TabTypes, starting at bit 2 * index. The plain first tab adds 0, R
  // adds 1 at bit 2 and C adds 3 at bit 4.
  EXPECT_EQ(p.r().TabTypes, (1u << 2) | (3u << 4));
  EXPECT_TRUE(p.G(kGivenTabs));

  // An item that is not a measure is not counted, and the tab before it is kept.
  EXPECT_EQ(Parsed("Tabs='1, X'").r().Tabs, 1);
  EXPECT_EQ(Parsed("Tabs='d1in;l2in'").r().Tabs, 2);
  EXPECT_EQ(Parsed("Tabs='d1in;l2in'").r().TabTypes, 2u);
  // The list stops at 20 tabs, so of these 25 the last one kept is the stop at 20 inches.
  std::string many = "Tabs='";
  for (int i = 1; i <= 25; ++i) many += std::to_string(i) + " ";
  many += "'";
  Parsed lots(many.c_str());
  EXPECT_EQ(lots.r().Tabs, 20);
  EXPECT_EQ(lots.r().Tab[19], 20 * 1440);

  Parsed empty("Tabs=''");
  EXPECT_EQ(empty.r().Tabs, 0);
  EXPECT_EQ(empty.r().Tab[0], 0);

  // An interval shares Tab[0] with the first stop of a list. A Tabs count of 0 is what tells the
  // two apart, so code reading Tab[0] must look at the count first.
  Parsed interval("TabInterval=0.5");
  EXPECT_EQ(interval.r().Tab[0], 720);
  EXPECT_EQ(interval.r().Tabs, 0);
  EXPECT_TRUE(interval.G(kGivenTabInterval));
}

TEST(ParagraphStyleTest, FlagWordSigns) {
  // The masks come in pairs of added and removed bits: 0 and 1 for Flags, 2 and 3 for Flags2, 4
  // and 5 for ExtendedFlags. Signed words go only there and leave the record's own flags at 0.
  Parsed p("+HIDE_READ -HIDE_EDIT");
  EXPECT_EQ(p.masks[0], 0x0010);
  EXPECT_EQ(p.masks[1], 0x0020);
  EXPECT_EQ(p.r().Flags, 0);
  EXPECT_TRUE(p.G(kGivenFlagsAdded) && p.G(kGivenFlagsRemoved));
  EXPECT_FALSE(p.G(kGivenFlagsSet));

  // Unsigned words are written to the record itself, each into whichever of the three flag words
  // holds its bit.
  Parsed plain("KEEP_TOGETHER HIDE_WEB HIDE_MOBILE RTL");
  EXPECT_EQ(plain.r().Flags, kPabKeepTogether);
  EXPECT_EQ(plain.r().Flags2, kPab2HideWeb | kPab2Rtl);
  EXPECT_EQ(plain.r().ExtendedFlags, kPabExtHideMobile);
  EXPECT_TRUE(plain.G(kGivenFlagsSet));

  Parsed extended("+LAYER_USES_RM -HIDE_EMBEDDED");
  EXPECT_EQ(extended.masks[4], kPabExtLayerUsesRightMargin);
  EXPECT_EQ(extended.masks[5], kPabExtHideEmbedded);

  // HIDE_READ inside another word is not the word.
  EXPECT_EQ(Parsed("HIDE_PREVIEW_READ").r().Flags, kPabHidePreviewRead);

  // NO_FLAGS wipes even the word written before it, yet the set mark stays up, so a zero here
  // means "clear the flags" and not "nothing was said".
  Parsed none("KEEP_TOGETHER NO_FLAGS");
  EXPECT_EQ(none.r().Flags, 0);
  EXPECT_TRUE(none.G(kGivenFlagsSet));
}

// Both texts share one group of masks and their bits are ORed into what the caller passed: 0x0100
// plus the two new bits gives 0x0103. A caller who wants only the parsed bits must zero the masks
// first. Definitions, list words and given marks are kept per text instead.
TEST(ParagraphStyleTest, MasksAccumulateIntoTheCallersValues) {
  CDPABDEFEXT defs[2] = {};
  WORD masks[6] = {0x0100, 0, 0, 0, 0, 0};
  DWORD set[2] = {}, removed[2] = {};
  LONG shifts[4] = {};
  ParagraphGivenFlags given[2];
  ASSERT_EQ(ParseParagraphStyle("+KEEP_WITH_NEXT", "+PAGINATE_BEFORE", defs, &masks[0], &masks[1],
                                &masks[2], &masks[3], &masks[4], &masks[5], set, removed,
                                &shifts[0], &shifts[1], &shifts[2], &shifts[3], given),
            NOERROR);
  EXPECT_EQ(masks[0], 0x0103);
  EXPECT_TRUE(given[1].Given[kGivenFlagsAdded] != 0);
}

// An unsigned kind word sets its own bit and removes its rival's, which is why it raises both the
// set and the removed mark. With a minus it only removes its own bit and does not choose the
// rival.
TEST(ParagraphStyleTest, MarginKindWords) {
  Parsed p("LM_PERCENT");
  EXPECT_EQ(p.r().Flags2, 0x0008);
  EXPECT_EQ(p.masks[3], 0x0004);
  EXPECT_TRUE(p.G(kGivenFlagsSet) && p.G(kGivenFlagsRemoved));

  Parsed minus("-LM_PERCENT");
  EXPECT_EQ(minus.r().Flags2, 0);
  EXPECT_EQ(minus.masks[3], 0x0008);

  Parsed plus("+RM_OFFSET");
  EXPECT_EQ(plus.masks[2], 0x0040);
  EXPECT_EQ(plus.masks[3], 0x0080);
}

// Signed words collect, so "+BULLET +SQUARE_LIST" gives 0x002 | 0x020 = 0x022. An unsigned word
// replaces what was collected, and the order that counts is the parser's, not the text's:
// "NUMBERED_LIST BULLET" ends up numbered.
TEST(ParagraphStyleTest, ListWords) {
  struct Case {
    const char* text;
    DWORD set;
    DWORD removed;
  };
  const Case cases[] = {
      {"BULLET", 0x002, 0},
      {"NUMBERED_LIST BULLET", 0x004, 0},  // tested after BULLET: the last unsigned wins
      {"LIST_TYPE +BULLET", 0x003, 0},
      {"+BULLET", 0x002, 0},
      {"-LIST_TYPE -BULLET", 0, 0x003},
      {"-BULLET", 0, 0x002},
      {"LIST_TYPE", 0x001, 0},
      {"+BULLET +SQUARE_LIST -UPPER_ROMAN_LIST", 0x022, 0x400},
      {"UPPER_ALPHA_LIST LOWER_ALPHA_LIST", 0x200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p(c.text);
    EXPECT_EQ(p.listSet[0], c.set);
    EXPECT_EQ(p.listRemoved[0], c.removed);
    EXPECT_EQ(p.G(kGivenListSet), c.set != 0);
    EXPECT_EQ(p.G(kGivenListRemoved), c.removed != 0);
  }
}

TEST(ParagraphStyleTest, ShiftsComeFromTheFirstTextOnly) {
  // The shifts are ordered left offset, right offset, left percent, right percent. Percents are
  // cut to whole numbers, so 5.9 gives 5.
  Parsed p("ShiftLeftPercent=5.9 ShiftRightOffset=1 ShiftRightPercent=-2",
           "ShiftLeftOffset=1 Justify=Right");
  // The second text asks for a left shift of one inch, which would show as 1440 here if it were
  // taken; it is not marked as given either.
  EXPECT_EQ(p.shifts[0], 0);
  EXPECT_EQ(p.shifts[1], 1440);
  EXPECT_EQ(p.shifts[2], 5);
  EXPECT_EQ(p.shifts[3], -2);
  EXPECT_FALSE(p.G(kGivenShiftLeftOffset, 1));
  EXPECT_EQ(p.defs[1].JustifyMode, 1);
  EXPECT_EQ(p.defs[1].Flags, 0);
  EXPECT_TRUE(p.G(kGivenJustify, 1));
}

// These numbers exceed the stored fields, and -1e400 is even beyond the range of a double. Parsing
// must still succeed, and the oversized tab stop still counts as one tab.
TEST(ParagraphStyleTest, AbsurdNumbersStayInRange) {
  Parsed p("LeftMargin=99999999999999999999 ShiftLeftOffset=-1e400 Tabs='9999999999'");
  EXPECT_EQ(p.status, NOERROR);
  EXPECT_EQ(p.r().Tabs, 1);
}

}  // namespace
