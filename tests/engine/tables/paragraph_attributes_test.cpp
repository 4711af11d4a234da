// Applying parsed paragraph attributes to a definition, and comparing two
// definitions.
#include "engine/tables/parsed_style.h"
#include "session/paragraph_definition.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A plain paragraph definition as stored without extension: 72 bytes, one
// inch margins.
CDPABDEFEXT PlainDefinition() {
  CDPABDEFEXT d{};
  d.Signature = kPabDefinitionSignature;
  d.Length = kPabDefinitionBaseLength;
  d.PABID = 3;
  d.LeftMargin = 1440;
  d.FirstLineLeftMargin = 1440;
  d.Tabs = 1;
  d.Tab[0] = 720;
  return d;
}

// Parses text and applies it to target in the given modes.
void ApplyText(CDPABDEFEXT* target, const char* text, int adjust, int extended = 0) {
  nntest::Parsed p(text);
  ASSERT_EQ(p.status, NOERROR);
  const WORD* m = p.masks;
  const LONG* s = p.shifts;
  ApplyParagraphAttributes(target, &p.defs[0], m[0], m[1], m[2], m[3], m[4], m[5], p.listSet[0],
                           p.listRemoved[0], s[0], s[1], s[2], s[3], &p.given[0], adjust, extended);
}

TEST(ApplyParagraphAttributesTest, BulletInAdjustModeIndents) {
  CDPABDEFEXT t = PlainDefinition();
  ApplyText(&t, "BULLET", 1);
  EXPECT_EQ(t.Flags & kPabBullet, kPabBullet);
  EXPECT_EQ(t.Flags & kPabEngineMark, kPabEngineMark);
  EXPECT_EQ(t.LeftMargin, 1440 + 360);
  EXPECT_EQ(t.FirstLineLeftMargin, 1440 + 360);
  EXPECT_EQ(t.Length, kPabDefinitionBaseLength);
  EXPECT_EQ(t.Flags2 & kPab2MoreFlags, 0);

  // Without adjust mode the margins stay.
  CDPABDEFEXT plain = PlainDefinition();
  ApplyText(&plain, "BULLET", 0);
  EXPECT_EQ(plain.Flags & kPabBullet, kPabBullet);
  EXPECT_EQ(plain.LeftMargin, 1440);
}

TEST(ApplyParagraphAttributesTest, RemovingTheListOutdents) {
  CDPABDEFEXT t = PlainDefinition();
  t.Flags = kPabBullet;
  t.LeftMargin = t.FirstLineLeftMargin = 1800;
  ApplyText(&t, "-BULLET", 1);
  EXPECT_EQ(t.Flags & (kPabBullet | kPabNumberedList), 0);
  EXPECT_EQ(t.LeftMargin, 1440);
  EXPECT_EQ(t.FirstLineLeftMargin, 1440);

  // A removed kind that is not the paragraph's leaves it alone.
  CDPABDEFEXT numbered = PlainDefinition();
  numbered.Flags = kPabNumberedList;
  ApplyText(&numbered, "-BULLET", 1);
  EXPECT_EQ(numbered.Flags & kPabNumberedList, kPabNumberedList);
  EXPECT_EQ(numbered.LeftMargin, 1440);
}

TEST(ApplyParagraphAttributesTest, ListKindsAreEncoded) {
  struct Case {
    const char* text;
    WORD flags;
    WORD flags2;
  };
  const Case cases[] = {
      {"CHECKED_LIST", kPabBullet, 0x0002},      {"SQUARE_LIST", kPabBullet, 0x1000},
      {"LOWER_ROMAN_LIST", kPabNumberedList, 0x1002}, {"UPPER_ALPHA_LIST", kPabNumberedList, 0x1800},
      {"LIST_TYPE", kPabBullet, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CDPABDEFEXT t = PlainDefinition();
    t.Flags2 = 0x2000;  // was an unchecked list: replaced unless only LIST_TYPE
    t.Flags = kPabBullet;
    ApplyText(&t, c.text, 0);
    EXPECT_EQ(t.Flags & (kPabBullet | kPabNumberedList), c.flags);
    if (std::strcmp(c.text, "LIST_TYPE") != 0) {
      EXPECT_EQ(t.Flags2 & 0x3802, c.flags2);
    }
  }
}

TEST(ApplyParagraphAttributesTest, MarginsAndPlainCopies) {
  CDPABDEFEXT t = PlainDefinition();
  ApplyText(&t, "LeftMargin=0.5 Justify=Center Above=Double Tabs='1 2' KEEP_TOGETHER", 0);
  EXPECT_EQ(t.LeftMargin, 720);
  EXPECT_EQ(t.FirstLineLeftMargin, 1440);  // not in adjust mode
  EXPECT_EQ(t.JustifyMode, 3);
  EXPECT_EQ(t.ParagraphSpacingBefore, 2);
  EXPECT_EQ(t.Tabs, 2);
  EXPECT_EQ(t.Tab[1], 2880);
  EXPECT_EQ(t.Flags, kPabKeepTogether);  // flags set replaces the word
  EXPECT_EQ(t.Length, kPabDefinitionBaseLength);

  // In adjust mode the left margin also becomes the offsets, so the record
  // grows to hold them.
  CDPABDEFEXT a = PlainDefinition();
  ApplyText(&a, "LeftMargin=0.5", 1);
  EXPECT_EQ(a.LeftMargin, 720);
  EXPECT_EQ(a.FirstLineLeftMargin, 720);
  EXPECT_EQ(a.LeftMarginOffset, 720);
  EXPECT_EQ(a.FirstLineLeftMarginOffset, 720);
  EXPECT_EQ(a.Flags2 & (kPab2LeftMarginOffset | kPab2FirstLineOffset),
            kPab2LeftMarginOffset | kPab2FirstLineOffset);
  EXPECT_EQ(a.Length, kPabDefinitionMarginLength);
}

TEST(ApplyParagraphAttributesTest, FlagMasksAndExtension) {
  CDPABDEFEXT t = PlainDefinition();
  t.Flags = kPabHideEdit | kPabKeepTogether;
  ApplyText(&t, "+HIDE_READ -HIDE_EDIT", 0);
  EXPECT_EQ(t.Flags, kPabHideRead | kPabKeepTogether | kPabEngineMark);

  CDPABDEFEXT e = PlainDefinition();
  ApplyText(&e, "+HIDE_MOBILE", 0);
  EXPECT_EQ(e.Length, kPabDefinitionFullLength);
  EXPECT_EQ(e.ExtendedFlags, kPabExtHideMobile);
  EXPECT_EQ(e.ExtensionFlags & kPabExtensionInUse, kPabExtensionInUse);
  EXPECT_EQ(e.Flags2 & kPab2MoreFlags, kPab2MoreFlags);

  CDPABDEFEXT x = PlainDefinition();
  ApplyText(&x, "Justify=Left", 0, 1);
  EXPECT_EQ(x.Length, kPabDefinitionFullLength);
  EXPECT_EQ(x.ExtendedFlags, kPabExtLayerUsesRightMargin);
}

TEST(SamePABDefinitionTest, IgnoresIdsAndUnusedTabs) {
  CDPABDEFEXT a = PlainDefinition();
  CDPABDEFEXT b = PlainDefinition();
  b.PABID = 9;
  b.Tab[5] = 1234;  // beyond its tab count
  EXPECT_EQ(SamePABDefinition(&a, &b, 1), 1);
  b.Tab[0] = 700;
  EXPECT_EQ(SamePABDefinition(&a, &b, 1), 0);

  CDPABDEFEXT longer = PlainDefinition();
  longer.Length = kPabDefinitionFullLength;
  EXPECT_EQ(SamePABDefinition(&a, &longer, 1), 0);
  EXPECT_EQ(SamePABDefinition(&a, &longer, 0), 1);
  // b is never read past its own length: a 72-byte record in a 72-byte
  // buffer (the sanitizer build would see an overrun) against a 92-byte one
  // whose extension is empty.
  unsigned char shortRecord[kPabDefinitionBaseLength];
  std::memcpy(shortRecord, &a, sizeof shortRecord);
  EXPECT_EQ(SamePABDefinition(&longer, shortRecord, 0), 1);
  EXPECT_EQ(SamePABDefinition(nullptr, &a, 0), 0);
}

TEST(CopyPabDefinitionTest, ClearsTheRestOfTheHolder) {
  CDPABDEFEXT holder;
  std::memset(&holder, 0xAB, sizeof holder);
  CDPABDEFEXT source = PlainDefinition();
  source.RightMarginPercent = 55;  // beyond its 72 bytes: not copied
  CopyPabDefinition(&holder, &source);
  EXPECT_EQ(holder.LeftMargin, 1440);
  EXPECT_EQ(holder.RightMarginPercent, 0);
  EXPECT_EQ(holder.ExtendedFlags, 0u);
}

}  // namespace
