// ApplyFontChange: a parsed font-change text applied to a font ID, with the
// colour and highlight outs.
#include "htmlimport/font_changes.h"
#include "session/font_change_text.h"

#include <gtest/gtest.h>

namespace {

BYTE Face(FONTID f) { return static_cast<BYTE>(f); }
BYTE Attributes(FONTID f) { return static_cast<BYTE>(f >> 8); }
BYTE ColorIndex(FONTID f) { return static_cast<BYTE>(f >> 16); }
BYTE Size(FONTID f) { return static_cast<BYTE>(f >> 24); }

// Outs start at these values, so a part that is not given shows as left alone.
constexpr DWORD kUntouchedColour = 0xA5A5A5;
constexpr WORD kUntouchedFlags = 0x0A0A;

struct Case {
  const char* text;
  FONTID before;
  FONTID after;
  DWORD colour;
  WORD flags;
};

} // namespace

TEST(ApplyFontChange, AppliesOnlyTheGivenParts) {
  const FONTID helv10 = MakeFontId(1, 0, 0, 10);
  const FONTID italic = MakeFontId(1, 0x02, 3, 10);
  const FONTID boldItalic = MakeFontId(1, 0x03, 3, 10);
  const FONTID embossed = MakeFontId(1, 0x90, 0, 10);
  const Case cases[] = {
      {"", italic, italic, kUntouchedColour, kUntouchedFlags},
      {"12", helv10, MakeFontId(1, 0, 0, 12), kUntouchedColour, kUntouchedFlags},
      {"COLOR5", helv10, MakeFontId(1, 0, 5, 10), 0, kUntouchedFlags},
      {"+Bold", italic, boldItalic, kUntouchedColour, kUntouchedFlags},
      {"-Italic", boldItalic, MakeFontId(1, 0x01, 3, 10), kUntouchedColour, kUntouchedFlags},
      {"Bold", italic, MakeFontId(1, 0x01, 3, 10), kUntouchedColour, kUntouchedFlags},
      // Removal clears exactly the named bits: superscript off emboss
      // (0x90) leaves shadow.
      {"-Superscript", embossed, MakeFontId(1, 0x80, 0, 10), kUntouchedColour, kUntouchedFlags},
      {"HIGHLIGHTYELLOW", helv10, helv10, kUntouchedColour, 0x8000},
      // PLAIN sets the attributes and the highlight bits exactly: none.
      {"PLAIN", boldItalic, MakeFontId(1, 0, 3, 10), kUntouchedColour, 0},
  };
  for (const Case& c : cases) {
    ParsedFont font;
    ASSERT_EQ(ParseFontText(c.text, nullptr, &font), NOERROR);
    FONTID f = c.before;
    DWORD colour = kUntouchedColour;
    WORD flags = kUntouchedFlags;
    EXPECT_EQ(ApplyFontChange(&f, &colour, &flags, font.Spec, font.Given), NOERROR);
    EXPECT_EQ(f, c.after) << c.text;
    EXPECT_EQ(colour, c.colour) << c.text;
    EXPECT_EQ(flags, c.flags) << c.text;
  }
}

// A colour given by name sets the index and hands out the font spec's RGB value;
// a face and size set both bytes and keep the rest.
TEST(ApplyFontChange, NamedColourAndFace) {
  ParsedFont font;
  ASSERT_EQ(ParseFontText("RED +Underline", nullptr, &font), NOERROR);
  ASSERT_TRUE(font.Given.Color);
  FONTID f = MakeFontId(4, 0x01, 0, 14);
  DWORD colour = kUntouchedColour;
  WORD flags = kUntouchedFlags;
  ApplyFontChange(&f, &colour, &flags, font.Spec, font.Given);
  EXPECT_EQ(Face(f), 4);
  EXPECT_EQ(Attributes(f), 0x05);
  EXPECT_EQ(ColorIndex(f), font.Spec.ColorIndex);
  EXPECT_EQ(Size(f), 14);
  EXPECT_EQ(colour, font.Spec.Rgb);
  EXPECT_EQ(flags, kUntouchedFlags);

  FontChangeSpec spec{};
  FontChangeFlags given{};
  spec.Face = 5;
  spec.PointSize = 9;
  given.Face = given.Size = 1;
  f = MakeFontId(1, 0x02, 7, 12);
  ApplyFontChange(&f, nullptr, nullptr, spec, given);
  EXPECT_EQ(f, MakeFontId(5, 0x02, 7, 9));
}
