// The measuring rules of the import: lengths in inches, size keywords and
// font-element sizes, CSS font sizes in points, and face names.
#include "engine/item/item_fixture.h"

#include "NurvoRTItem.h"
#include "htmlimport/import_context.h"
#include "htmlimport/lengths_fonts.h"
#include "support/cd_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace nntest {
namespace {

// Checks how the import turns CSS and font-element text into measures: lengths in inches, font
// sizes in points, decoration bits in a font id, and face numbers. Most tests are tables of text
// and expected result, run against a context that is initialised for each test and released
// afterwards. Some change context fields such as twipsPerPixel, htmlFontSizes or the queue's base
// size to show which results depend on them. Face names need an item and a session as well, so
// they have a fixture of their own.
class LengthsFontsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitHtmlImportContext(&context_, nullptr); }
  void TearDown() override { ReleaseHtmlImportContext(&context_); }
  HtmlImportContext context_;
};

// None of the expected lengths equals -7, so this result can only mean that the text was not taken
// as a length.
constexpr float kDefault = -7.0f;

TEST_F(LengthsFontsTest, LengthsInInches) {
  // Pixels go through twips, 15 each at first: 96px is 1440 twips, or 1 inch. They are cut to
  // whole numbers, so 1.5px counts as 1. A bare number is read as pixels, but zero and negative
  // bare numbers give the default, while -0.5in keeps its sign.
  struct Case {
    const char* text;
    float inches;
  } cases[] = {
      {"1in", 1.0f},   {"2.54cm", 1.0f},  {"25.4mm", 1.0f},     {"72pt", 1.0f},       {"6pc", 1.0f},
      {"96px", 1.0f},  {"10em", 1.5f},    {"10ex", 0.75f},      {"96", 1.0f},         {"0", kDefault},
      {"-5", kDefault}, {"50%", kDefault}, {"auto", kDefault},  {"1.5px", 15 / 1440.0f},
      {"12px solid", 12 * 15 / 1440.0f},  {"thin", 0.0f},       {"inherit", 0.0f},    {"", kDefault},
      {"solid 1px", kDefault},            {" 2in", 2.0f},       {"1 in", kDefault},       {"NaN", kDefault},
      {"%", kDefault}, {"1e400px", 15 / 1440.0f},               {"-0.5in", -0.5f},
      // A number too large for a float is no length.
      {"9999999999999999999999999999999999999999999999in", kDefault},
      {"99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999", kDefault},
  };
  for (const Case& c : cases) {
    const float got = LengthToInches(&context_, c.text, kDefault);
    EXPECT_TRUE(std::isfinite(got)) << c.text;
    EXPECT_NEAR(got, c.inches, 1e-5) << c.text;
  }
  EXPECT_EQ(LengthToInches(&context_, nullptr, kDefault), kDefault);
  // With this set, a plain zero is a real length instead of a reason to use the default.
  context_.allowZeroSize = 1;
  EXPECT_EQ(LengthToInches(&context_, "0", kDefault), 0.0f);
  context_.twipsPerPixel = 20;
  // At 20 twips to the pixel, 72 pixels already make 1440 twips.
  EXPECT_NEAR(LengthToInches(&context_, "72px", kDefault), 1.0f, 1e-6);
}

TEST_F(LengthsFontsTest, SizeKeywordsAndFontElementSizes) {
  // The absolute keywords ignore the current size, so medium is 12 even at 20. The relative ones
  // start from it, and an unknown or empty keyword returns it unchanged.
  struct Keyword {
    const char* keyword;
    BYTE current;
    BYTE points;
  } keywords[] = {
      {"xx-small", 12, 8}, {"x-small", 12, 9},  {"SMALL", 12, 10}, {"medium", 20, 12}, {"large", 12, 14},
      {"x-large", 12, 18}, {"xx-large", 12, 24}, {"smaller", 12, 12}, {"larger", 18, 32}, {"larger", 12, 12},
      {"smaller", 6, 8},   {"bigger", 13, 13},  {"", 13, 13},
  };
  for (const Keyword& k : keywords) {
    EXPECT_EQ(FontSizeKeyword(&context_, k.keyword, k.current), k.points) << k.keyword << " at " << int(k.current);
  }
  EXPECT_EQ(FontSizeKeyword(&context_, nullptr, 11), 11);
  const BYTE close[7] = {8, 9, 12, 14, 18, 24, 32};
  std::memcpy(context_.htmlFontSizes, close, sizeof close);
  // x-small lies between the first two sizes: 8 and 10 give 9, but between 8 and 9 there is no
  // whole size left, so the first is used.
  EXPECT_EQ(FontSizeKeyword(&context_, "x-small", 12), 8) << "sizes 1 and 2 less than 2 apart";

  // Brings back the starting sizes, which the table below expects, after the close ones copied in
  // above.
  InitHtmlImportContext(&context_, nullptr);
  // Without a sign the number picks a size directly, so 3 is 12 points whatever the current size.
  // With a sign it moves that many places from the current size and stops at the ends, 8 and 32,
  // even for a number beyond 32 bits.
  struct Relative {
    long long number;
    char sign;
    BYTE current;
    BYTE points;
  } relatives[] = {
      {1, '+', 12, 14}, {2, '-', 10, 8},  {9, 0, 10, 10}, {3, 0, 99, 12}, {0, 0, 12, 10},
      {7, '+', 8, 32},  {1, '-', 6, 8},   {2147483648LL, '+', 12, 32},    {2147483648LL, '-', 32, 8},
      {-4, '+', 12, 10},
  };
  for (const Relative& r : relatives) {
    EXPECT_EQ(RelativeFontSize(&context_, r.number, r.sign, r.current), r.points)
        << (r.sign ? r.sign : ' ') << r.number << " at " << int(r.current);
  }
  context_.queue.BasePointSize = 11;
  // Size 9 is outside the seven, and its result follows the queue's base size: the current size is
  // still 10, yet 11 comes back.
  EXPECT_EQ(RelativeFontSize(&context_, 9, 0, 10), 11) << "the base size";
}

TEST_F(LengthsFontsTest, CssFontSizesInPoints) {
  // 16px is 12 points, and 13px, or 9.75, rounds to 10. A bare number means points here, not
  // pixels as in LengthToInches. Results below 2 are raised to 2, so 0.1em of 10 gives 2, and text
  // that is no size keeps the run's size.
  struct Case {
    const char* value;
    BYTE run;
    BYTE points;
  } cases[] = {
      {"16px", 10, 12}, {"13px", 10, 10}, {"1.5em", 10, 15}, {"0.1em", 10, 2}, {"150%", 10, 15},
      {"14pt", 10, 14}, {"2pc", 10, 24},  {"x-large", 10, 18}, {"larger", 18, 32}, {"9", 10, 9},
      // Clamped to the size byte.
      {"333px", 10, 255}, {"0", 10, 2},   {"font-size", 10, 10}, {"1e400px", 10, 2}, {"-3pt", 10, 2},
      {"99999999999999999999999999px", 10, 255}, {"NaN", 10, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CssFontSizePoints(&context_, c.value, c.run, c.run), c.points) << c.value;
  }
  // The last argument is what percentages refer to: half of 12 is 6, and the run's size of 30
  // plays no part.
  EXPECT_EQ(CssFontSizePoints(&context_, "50%", 30, 12), 6) << "of the percent base";
}

TEST_F(LengthsFontsTest, NumbersAreReadWithoutExponentsOrOverflow) {
  double value = 1;
  EXPECT_FALSE(ReadCssNumber("px", &value));
  // The value started as 1, so this shows that a failed read sets it to zero.
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(ReadCssNumber("  -1.25em", &value));
  EXPECT_EQ(value, -1.25);
  EXPECT_TRUE(ReadCssNumber("1e5", &value));
  // Reading stops at the letter, so 1e5 is 1 and no exponent can blow a number up.
  EXPECT_EQ(value, 1);
  EXPECT_EQ(ReadSaturatedInteger("+2147483648"), 2147483648LL);
  // Long digit strings stop at a fixed ceiling of 10 to the 15th instead of overflowing.
  EXPECT_EQ(ReadSaturatedInteger(std::string(400, '9').c_str()), 1000000000000000LL);
  EXPECT_EQ(ReadSaturatedInteger("x"), 0);
}

TEST_F(LengthsFontsTest, DecorationsSetAndClear) {
  FONTID font = MakeFontId(1, 0x01, 0, 10);
  ApplyTextDecoration("underline line-through", &font);
  // The two decorations add 0x0C to the attribute byte, making 0x01 into 0x0D. NONE takes only
  // those bits away again, and a null text changes nothing.
  EXPECT_EQ(font, MakeFontId(1, 0x0D, 0, 10));
  ApplyTextDecoration("NONE", &font);
  EXPECT_EQ(font, MakeFontId(1, 0x01, 0, 10));
  ApplyTextDecoration(nullptr, &font);
  EXPECT_EQ(font, MakeFontId(1, 0x01, 0, 10));
}

class FaceNamesTest : public ItemTest {};

TEST_F(FaceNamesTest, StandardNamesCacheAndItemFaces) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(0x0A000001, "x");
  std::unique_ptr<NurvoRTItem> item = ItemOfPieces({b.ItemValue()}, "faces");
  ImportPass pass;
  InitImportPass(&pass, Session(), nullptr);
  pass.Item = item.get();
  HtmlImportContext context;
  InitHtmlImportContext(&context, Session());
  // Only the first name of a list counts, after blanks and quotes are stripped. The fallback 9 is
  // not among the expected faces, so a name that went unrecognised would stand out.
  struct Case {
    const char* name;
    BYTE face;
  } cases[] = {
      {"sans-serif", 1}, {"'Default Serif'", 0}, {" \"Roman\" , serif", 0}, {"swiss", 1}, {"Courier, mono", 4},
      {"monospace", 4}, {"Default MultiLingual", 2}, {"Default User Interface", 3}, {"Monotype Corsiva", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(FaceFromName(&pass, &context, c.name, 9), c.face) << c.name;
  // The standard names resolve to faces 0 to 4 without taking up cache places.
  EXPECT_EQ(context.faceCacheCount, 0);
  EXPECT_EQ(FaceFromName(&pass, &context, "", 9), 9);
  // An empty first name gives the fallback at once; the Arial after it is not tried.
  EXPECT_EQ(FaceFromName(&pass, &context, " , Arial", 9), 9);

  const BYTE arial = FaceFromName(&pass, &context, "Arial, sans-serif", 9);
  // Faces other than the standard five are numbered from 5.
  EXPECT_GE(arial, 5);
  EXPECT_EQ(context.faceCacheCount, 1);
  EXPECT_STREQ(context.faceCache[0].name, "Arial");
  // The cache is searched without regard to case, so no second entry is made.
  EXPECT_EQ(FaceFromName(&pass, &context, "'arial'", 9), arial) << "from the cache";
  EXPECT_EQ(context.faceCacheCount, 1);
  // Past ten names the faces are defined without caching; a long name is
  // never cached.
  for (int i = 0; i < 12; ++i) FaceFromName(&pass, &context, ("Face" + std::to_string(i)).c_str(), 9);
  EXPECT_EQ(context.faceCacheCount, kImportFaceCacheSize);
  const std::string longName(5000, 'F');
  // Being too long for the cache does not cost the name its face: the result is still not the
  // fallback.
  EXPECT_NE(FaceFromName(&pass, &context, longName.c_str(), 9), 9);
  EXPECT_EQ(context.faceCacheCount, kImportFaceCacheSize);
  ReleaseHtmlImportContext(&context);
}

}  // namespace
}  // namespace nntest
