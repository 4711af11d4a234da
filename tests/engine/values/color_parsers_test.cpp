// Colour palette, named colours, colour words and CSS colours.
#include "session/color_palette.h"
#include "session/color_parsers.h"
#include "session/named_colors.h"
#include "session/word_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Restores the process-wide colour mode after a test.
struct ClientColorScope {
  explicit ClientColorScope(int value) : saved(ClientColorFlag) { ClientColorFlag = value; }
  ~ClientColorScope() { ClientColorFlag = saved; }
  int saved;
};

} // namespace

TEST(WordSearch, OnlyTheFirstOccurrenceIsJudged) {
  struct {
    const char* text;
    const char* word;
    int start;  // offset FindWordStart gives, -1 none
    int whole;  // offset FindWholeWord gives, -1 none
  } cases[] = {
      {"ITALIC", "italic", 0, 0},
      {"ITALICS", "ITALIC", 0, -1},
      {"+Italic x", "ITALIC", 1, 1},
      {"XITALIC ITALIC", "ITALIC", -1, -1},  // the first occurrence decides
      {"BOLDFACE", "BOLD", 0, -1},
      {"12BOLD3", "BOLD", 2, 2},              // digits are no letters
      {"LightBlue", "BLUE", -1, -1},
      {"", "RED", -1, -1},
  };
  for (const auto& c : cases) {
    const char* s = FindWordStart(c.text, c.word);
    const char* w = FindWholeWord(c.text, c.word);
    EXPECT_EQ(s ? s - c.text : -1, c.start) << c.text;
    EXPECT_EQ(w ? w - c.text : -1, c.whole) << c.text;
  }
  EXPECT_EQ(FindWordStart(nullptr, "A"), nullptr);
  EXPECT_EQ(FindWholeWord("A", nullptr), nullptr);
}

TEST(ColorPalette, EveryEntryIsRedInTheLowByte) {
  // The basic colours.
  EXPECT_EQ(ColorPalette[0], 0x000000u);
  EXPECT_EQ(ColorPalette[2], 0x0000FFu);   // red
  EXPECT_EQ(ColorPalette[4], 0xFF0000u);   // blue
  EXPECT_EQ(ColorPalette[9], 0x008000u);
  EXPECT_EQ(ColorPalette[15], 0xC0C0C0u);
  // The highlighter yellow: red 0xFF, green 0xFF, blue 0xC2.
  EXPECT_EQ(ColorPalette[18] & 0xFF, 0xFFu);
  EXPECT_EQ((ColorPalette[18] >> 8) & 0xFF, 0xFFu);
  EXPECT_EQ((ColorPalette[18] >> 16) & 0xFF, 0xC2u);
  EXPECT_EQ(ColorPalette[17], 0xCEEFFFu);
  EXPECT_EQ(ColorPalette[168], 0xFF0000u);  // listed as 0000FF: blue
  EXPECT_EQ(ColorPalette[145], 0x0000FFu);  // listed as FF0000: red
  EXPECT_EQ(ColorPalette[238], 0x623F81u);
  EXPECT_EQ(ColorPalette[239], 0x000000u);
  // Reverse lookup: lowest index first, 0 when absent.
  EXPECT_EQ(PaletteIndexOf(0x0000FF), 2);
  EXPECT_EQ(PaletteIndexOf(0xFF0000), 4);
  EXPECT_EQ(PaletteIndexOf(0xC2FFFF), 18);
  EXPECT_EQ(PaletteIndexOf(0x123456), 0);
}

TEST(NamedColorTable, RowsAreWellFormedAndFoundWhole) {
  std::set<std::string> names;
  for (const NamedColor& row : NamedColorTable) {
    ASSERT_NE(row.Name, nullptr);
    EXPECT_TRUE(names.insert(row.Name).second) << row.Name;
    EXPECT_EQ(std::strlen(row.Hex), 6u) << row.Name;
    EXPECT_EQ(std::strspn(row.Hex, "0123456789ABCDEF"), 6u) << row.Name;
    EXPECT_EQ(row.Index, 0) << row.Name;
  }
  EXPECT_EQ(names.size(), kNamedColorCount);
  struct {
    const char* text;
    const char* hex;
  } cases[] = {
      {"tomato", "FF6347"},      {"Feldspar", "D19275"},   {"LIGHTSLATEBLUE", "8470FF"},
      {"VioletRed", "D02090"},   {"MediumPurple", "9370D8"}, {"PaleVioletRed", "D87093"},
      {"Darkorange", "FF8C00"},  {"YellowGreen", "9ACD32"}, {"Yellow", "FFFF00"},
  };
  for (const auto& c : cases) {
    const NamedColor* row = FindNamedColor(c.text);
    ASSERT_NE(row, nullptr) << c.text;
    EXPECT_STREQ(row->Hex, c.hex) << c.text;
  }
  EXPECT_EQ(FindNamedColor("Tomatoes"), nullptr);
  EXPECT_EQ(FindNamedColor("Tom"), nullptr);
}

TEST(ParseColorName, FormsGiveIndexAndRgb) {
  struct {
    const char* text;
    int clientColor;
    WORD incoming;
    STATUS status;
    WORD index;
    DWORD rgb;
  } cases[] = {
      {"GREEN", 0, 0, 0, 9, 0x008000},
      {"GREEN", 1, 0, 0, 3, 0x00FF00},
      {"green", 0, 0, 0, 9, 0x008000},
      {"Tomato", 0, 0, 0, 0, 0x4763FF},
      {"ACE", 0, 0, 0, 0, 0xEECCAA},           // three hex digits doubled
      {"FF0000", 0, 0, 0, 2, 0x0000FF},        // palette position of the RGB
      {"#F00", 0, 0, 0, 2, 0x0000FF},
      {"#00ff00", 0, 0, 0, 3, 0x00FF00},
      {"COLOR300 X", 0, 0, 0, 300, 0},         // beyond the palette: no RGB
      {"COLOR 11", 0, 0, 0, 11, 0x800080},
      {"LightBlue", 0, 0, 0, 0, 0xE6D8AD},     // the table, not BLUE
      {"NAVY", 0, 0, 0, 10, 0x800000},
      {"dark red", 0, 0, 0, 2, 0x0000FF},      // a phrase: the word RED
      {"WINDOWTEXT", 0, 7, 0, 7, 0xFFFF00},    // keeps the incoming index
      {"RGB(255, 0, 128)", 0, 0, 0, 141, 0x8000FF},
      {"text RGB(0,0,255)", 0, 0, 0, 4, 0xFF0000},
      {"RED +BOLD", 0, 0, 0, 2, 0x0000FF},
      {"Nonsense", 0, 5, 1028, 0, 0},
      {"two words", 0, 5, 1028, 0, 0},
      {"", 0, 5, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ClientColorScope scope(c.clientColor);
    WORD index = c.incoming;
    DWORD rgb = 0xDEADBEEF;
    EXPECT_EQ(ParseColorName(c.text, &index, &rgb), c.status) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
    EXPECT_EQ(rgb, c.rgb) << c.text;
  }
  WORD index = 3;
  DWORD rgb = 1;
  EXPECT_EQ(ParseColorName(nullptr, &index, &rgb), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(rgb, 0u);
}

TEST(ParseCssColor, FormsGiveRgb) {
  struct {
    const char* text;
    DWORD rgb;
  } cases[] = {
      {"RGB(255, 0, 128)", 0x8000FF},
      {"rgb ( 255,0 ,128)", 0x0000FF},  // blank before the ','
      {"rgb ( 255,  0,128)", 0x8000FF},
      {"RGB(255 0 128)", 0x0000FF},   // a blank before the first ',' ends it
      {"RGB(10, 20 30)", 0x00140A},   // ... or before the second
      {"RGB(10", 0x00000A},
      {"#F00", 0x0000FF},
      {"#336699", 0x996633},
      {"#33669", 0},                  // six characters: not read as hex
      {"336699", 0x996633},
      {"Tomato", 0x4763FF},
      {"blue", 0xFF0000},
      {"unknown", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCssColor(c.text), c.rgb) << c.text;
  EXPECT_EQ(ParseCssColor(nullptr), 0u);
}
