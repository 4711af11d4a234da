// Fonts with colour values: the filter that matches runs of text and the
// font change that writes a colour value; and the row sort comparators.
#include "htmlimport/font_color_change.h"
#include "htmlimport/row_sort_compare.h"

#include "nnotes/nls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Spec receives the values and Given the flags telling which of them the text named. The struct is
// zeroed first, so parts the text does not mention read as not given.
ParsedFont Parse(const char* text) {
  ParsedFont font{};
  EXPECT_EQ(ParseFontText(text, nullptr, &font), NOERROR);
  return font;
}

// Bits of the attribute byte, which MakeFontId places in bits 8 to 15 of the font ID.
constexpr BYTE kBold = 0x01;
constexpr BYTE kItalic = 0x02;

// A filter tests only the parts marked as given. Added attributes must be set but others may be
// set too, so +Bold accepts bold italic; removed attributes must be clear. A filter with nothing
// given matches any of these fonts.
TEST(FontMatchesFilterTest, AttributesAndColours) {
  ParsedFont none{};
  ParsedFont bold = Parse("+Bold");
  ParsedFont notBold = Parse("-Bold");
  struct Case {
    const char* name;
    // A reference, so the parsed filters above must outlive the table.
    const ParsedFont& filter;
    BYTE attributes;
    int match;
  } cases[] = {
      {"no part given", none, kBold | kItalic, 1},
      {"+Bold on bold", bold, kBold, 1},
      {"+Bold on bold italic", bold, kBold | kItalic, 1},
      {"+Bold on plain", bold, 0, 0},
      {"-Bold on plain", notBold, kItalic, 1},
      {"-Bold on bold", notBold, kBold, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FontMatchesFilter(MakeFontId(1, c.attributes, 0, 10), nullptr, c.filter.Spec, c.filter.Given), c.match)
        << c.name;
  }

  // Colour index 2 (the standard red), the font spec's colour value not RGB.
  FontChangeSpec red{};
  // Rgb stays 0 here, so the RGB value to match comes from the index: FF 00 00 matches and FE 00
  // 00 does not.
  red.ColorIndex = 2;
  FontChangeFlags colourGiven{};
  colourGiven.Color = 1;
  ColorValue rgbRed{kColorFlagRgb, 0xFF, 0x00, 0x00, 0};
  ColorValue almostRed{kColorFlagRgb, 0xFE, 0x00, 0x00, 0};
  ColorValue plain{0, 0, 0, 0, 0};
  FONTID text = MakeFontId(1, 0, 2, 10);
  EXPECT_EQ(FontMatchesFilter(text, &rgbRed, red, colourGiven), 1);
  EXPECT_EQ(FontMatchesFilter(text, &almostRed, red, colourGiven), 0);
  EXPECT_EQ(FontMatchesFilter(text, &plain, red, colourGiven), 1);  // both not RGB
  // The RGB value is right, but the font's index is 3 and the filter's 2; both have to agree.
  EXPECT_EQ(FontMatchesFilter(MakeFontId(1, 0, 3, 10), &rgbRed, red, colourGiven), 0);
  FontChangeSpec exact = red;
  exact.Rgb = 0x0000FE;  // red in the low byte
  // The colour refused above now matches, because a non-zero Rgb replaces the value derived from
  // the index.
  EXPECT_EQ(FontMatchesFilter(text, &almostRed, exact, colourGiven), 1);
  // Without a colour value there is nothing to compare the exact RGB with, so the filter fails.
  EXPECT_EQ(FontMatchesFilter(text, nullptr, exact, colourGiven), 0);

  // Highlights.
  ColorValue yellow{kColorFlagHighlightYellow, 0, 0, 0, 0};
  ParsedFont highlight = Parse("+HIGHLIGHTYELLOW");
  ParsedFont noHighlight = Parse("-HIGHLIGHTYELLOW");
  EXPECT_EQ(FontMatchesFilter(text, &yellow, highlight.Spec, highlight.Given), 1);
  EXPECT_EQ(FontMatchesFilter(text, &plain, highlight.Spec, highlight.Given), 0);
  // A missing colour value counts as having no highlight.
  EXPECT_EQ(FontMatchesFilter(text, nullptr, highlight.Spec, highlight.Given), 0);
  EXPECT_EQ(FontMatchesFilter(text, &yellow, noHighlight.Spec, noHighlight.Given), 0);
  EXPECT_EQ(FontMatchesFilter(text, &plain, noHighlight.Spec, noHighlight.Given), 1);
  ParsedFont setExactly = Parse("HIGHLIGHTPINK");
  EXPECT_EQ(FontMatchesFilter(text, &yellow, setExactly.Spec, setExactly.Given), 0);
  EXPECT_EQ(FontMatchesFilter(text, &plain, setExactly.Spec, setExactly.Given), 1);
}

// Effects share bits: emboss 0x90 is shadow 0x80 plus the superscript bit 0x10, and extrude 0xA0
// is shadow plus the subscript bit 0x20. An effect is removed only if the font has exactly that
// effect; clearing bits blindly would turn emboss minus superscript into shadow. Bold lies outside
// these bits and goes on its own: 0x21 minus 0x01 leaves 0x20.
TEST(ApplyFontChangeWithColorTest, EffectsKeepWhatTheyShare) {
  struct Case {
    const char* name;
    BYTE font;
    BYTE removal;
    BYTE result;
    // 1 if the resulting font still has the 0x80 bit, as shadow, emboss and extrude do, otherwise
    // 0.
    DWORD effect;
  } cases[] = {
      {"superscript from emboss", 0x90, 0x10, 0x90, 1},
      {"emboss from emboss", 0x90, 0x90, 0x00, 0},
      {"shadow from emboss", 0x90, 0x80, 0x90, 1},
      {"extrude from subscript", 0x20, 0xA0, 0x20, 0},
      {"emboss from superscript", 0x11, 0x90, 0x11, 0},
      {"emboss from shadow", 0x80, 0x90, 0x80, 1},
      {"subscript from extrude", 0xA0, 0x20, 0xA0, 1},
      {"bold from bold subscript", 0x21, 0x01, 0x20, 0},
      {"shadow from shadow", 0x80, 0x80, 0x00, 0},
  };
  for (const Case& c : cases) {
    FontChangeSpec spec{};
    spec.AttributesToRemove = c.removal;
    FontChangeFlags given{};
    given.AttributesRemoved = 1;
    FONTID font = MakeFontId(1, c.font, 0, 10);
    // Neither 0 nor 1, so a call that fails to store the effect is noticed.
    DWORD effect = 9;
    ASSERT_EQ(ApplyFontChangeWithColor(&font, nullptr, nullptr, &effect, spec, given), NOERROR);
    EXPECT_EQ((font >> 8) & 0xFF, c.result) << c.name;
    EXPECT_EQ(effect, c.effect) << c.name;
  }
}

// The same font and inUse go through the calls in turn, so each check depends on the latest call
// before it. inUse reports whether an RGB colour is in effect afterwards.
TEST(ApplyFontChangeWithColorTest, ColourValues) {
  FontChangeFlags colourGiven{};
  colourGiven.Color = 1;
  // An RGB colour sets the value and leaves no "no colour" or system bit.
  FontChangeSpec rgb{};
  rgb.ColorIndex = 3;
  // Red is the low byte, so this splits into red 0x11, green 0x22 and blue 0x33.
  rgb.Rgb = 0x332211;
  // The odd component values show that all four are overwritten, and the pink flag shows that a
  // colour change leaves highlights alone.
  ColorValue value{kColorFlagNoColor | kColorFlagSystem | kColorFlagHighlightPink, 9, 9, 9, 7};
  FONTID font = MakeFontId(1, 0, 0, 10);
  DWORD inUse = 0;
  ApplyFontChangeWithColor(&font, &value, &inUse, nullptr, rgb, colourGiven);
  EXPECT_EQ(value.Flags, kColorFlagRgb | kColorFlagHighlightPink);
  EXPECT_EQ(value.Red, 0x11);
  EXPECT_EQ(value.Green, 0x22);
  EXPECT_EQ(value.Blue, 0x33);
  EXPECT_EQ(value.Component4, 0);
  // The colour index sits in bits 16 to 23 of the font ID and is set along with the RGB value.
  EXPECT_EQ((font >> 16) & 0xFF, 3u);
  EXPECT_EQ(inUse, 1u);

  // Index 0 without RGB: the RGB bit goes, unless the system colour holds it.
  FontChangeSpec black{};
  ColorValue plainRgb{kColorFlagRgb, 1, 2, 3, 0};
  ApplyFontChangeWithColor(&font, &plainRgb, &inUse, nullptr, black, colourGiven);
  EXPECT_EQ(plainRgb.Flags, 0);
  EXPECT_EQ(inUse, 0u);
  ColorValue system{kColorFlagSystem | kColorFlagRgb | kColorFlagNoColor, 1, 2, 3, 0};
  ApplyFontChangeWithColor(&font, &system, &inUse, nullptr, black, colourGiven);
  // The system bit is used up in keeping the RGB bit, and the components are cleared to black.
  EXPECT_EQ(system.Flags, kColorFlagRgb | kColorFlagNoColor);
  EXPECT_EQ(system.Red + system.Green + system.Blue, 0);
  // A non-zero index without RGB leaves the value alone.
  FontChangeSpec green{};
  green.ColorIndex = 3;
  ColorValue kept{kColorFlagRgb, 1, 2, 3, 0};
  ApplyFontChangeWithColor(&font, &kept, &inUse, nullptr, green, colourGiven);
  EXPECT_EQ(kept.Flags, kColorFlagRgb);
  EXPECT_EQ(kept.Red, 1);

  // Highlight flags added and removed; the system colour brings the RGB bit.
  ParsedFont add = Parse("+HIGHLIGHTBLUE +SYSTEMCOLOR");
  ColorValue none{0, 0, 0, 0, 0};
  ApplyFontChangeWithColor(&font, &none, &inUse, nullptr, add.Spec, add.Given);
  EXPECT_EQ(none.Flags, kColorFlagHighlightBlue | kColorFlagSystem | kColorFlagRgb);
  ParsedFont remove = Parse("-HIGHLIGHTBLUE -SYSTEMCOLOR");
  // Works on the value the previous call left. Taking the system colour away does not take back
  // the RGB bit it brought.
  ApplyFontChangeWithColor(&font, &none, &inUse, nullptr, remove.Spec, remove.Given);
  EXPECT_EQ(none.Flags, kColorFlagRgb);

  // Without a colour value the font spec's own value takes the RGB colour.
  FontChangeSpec own = rgb;
  // The call writes into the spec itself, which is why a copy is passed and not rgb.
  ApplyFontChangeWithColor(&font, nullptr, &inUse, nullptr, own, colourGiven);
  EXPECT_EQ(inUse, 1u);
  EXPECT_EQ(own.ColorFlags, kColorFlagRgb);
  EXPECT_EQ(own.Red, 0x11);
  EXPECT_EQ(own.Blue, 0x33);
  FontChangeSpec noColour{};
  ApplyFontChangeWithColor(&font, nullptr, &inUse, nullptr, noColour, FontChangeFlags{});
  EXPECT_EQ(inUse, 0u);
}

// Sorts rows with a comparator and gives their keys in the new order.
std::vector<std::string> Sorted(std::vector<SortRowEntry> rows, int (*compare)(const SortRowEntry*, const SortRowEntry*)) {
  // The rows are a copy, so one list can be sorted several ways. std::sort may reorder equal
  // elements; the comparators settle ties by row number, which keeps the expected order fixed.
  std::sort(rows.begin(), rows.end(), [compare](const SortRowEntry& a, const SortRowEntry& b) {
    return compare(&a, &b) < 0;
  });
  std::vector<std::string> keys;
  for (const SortRowEntry& r : rows) keys.emplace_back(r.Key, r.KeyLength);
  return keys;
}

// number is the row's original position and breaks ties; a non-zero title marks a title row. Only
// the pointer to the key is kept, so the text must outlive the entry, as literals do.
SortRowEntry Row(DWORD number, const char* key, DWORD title = 0) {
  return {number, key, static_cast<WORD>(std::char_traits<char>::length(key)), title};
}

TEST(RowSortTest, NumbersTextTitlesAndTies) {
  std::vector<SortRowEntry> numbers = {Row(1, "10"), Row(2, "9"), Row(3, "abc"), Row(4, " 2.5")};
  // A leading blank does not disturb the number, and text that is no number sorts below 2.5.
  EXPECT_EQ(Sorted(numbers, CompareNumericAscending), (std::vector<std::string>{"abc", " 2.5", "9", "10"}));
  EXPECT_EQ(Sorted(numbers, CompareNumericDescending), (std::vector<std::string>{"10", "9", " 2.5", "abc"}));

  // Title rows come first in both directions and keep their row order, so "Title B" from row 1
  // stays ahead of "Title A" from row 3.
  std::vector<SortRowEntry> titled = {Row(1, "Title B", 1), Row(2, "b"), Row(3, "Title A", 1), Row(4, "a"),
                                      Row(5, "B"), Row(6, "c")};
  // The comparators take only two rows, so the collation is shared state that has to be set before
  // sorting. It is put back to 0 at the end so later sorts do not inherit it.
  SetRowSortCollation(0);
  EXPECT_EQ(Sorted(titled, CompareTextAscending),
            (std::vector<std::string>{"Title B", "Title A", "a", "b", "B", "c"}));  // b and B tie: row order
  // Descending order reverses the keys but not the ties: b from row 2 still precedes B from row 5.
  EXPECT_EQ(Sorted(titled, CompareTextDescending),
            (std::vector<std::string>{"Title B", "Title A", "c", "b", "B", "a"}));
  std::vector<SortRowEntry> cases = {Row(1, "B"), Row(2, "b")};
  EXPECT_EQ(Sorted(cases, CompareTextAscending), (std::vector<std::string>{"B", "b"}));
  // With case compared the tie is gone and b sorts before B, although B is the earlier row.
  SetRowSortCollation(NLS_COMPARE_CASE);
  EXPECT_EQ(Sorted(cases, CompareTextAscending), (std::vector<std::string>{"b", "B"}));
  SetRowSortCollation(0);

  // Equal as numbers, so the lower row number wins in both directions, and swapping the arguments
  // flips the sign.
  SortRowEntry a = Row(1, "5");
  SortRowEntry b = Row(2, "5.0");
  EXPECT_LT(CompareNumericAscending(&a, &b), 0);
  EXPECT_LT(CompareNumericDescending(&a, &b), 0);
  EXPECT_GT(CompareNumericDescending(&b, &a), 0);
  // A row compared with itself must give 0, or std::sort would not have a valid ordering.
  EXPECT_EQ(CompareTextAscending(&a, &a), 0);
}

} // namespace
