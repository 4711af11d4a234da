// CSS lengths and border widths.
#include "session/css_lengths.h"

#include <gtest/gtest.h>

// Runs two length parsers over tables of texts and expected results. ParseCssLength changes a
// LengthValue in place, so its rows hold the value before and after, and 1.5in gives 1.5 * 1440 =
// 2160 twips. ParseBorderWidth returns a whole number of pixels, or the default passed in when the
// text gives no usable width.
TEST(ParseCssLength, UnitsFlagsAndUpdates) {
  struct {
    const char* text;
    // With 1, AUTO clears an earlier 7 and its unit; with 0, auto keeps both.
    int newRecord;
    LengthValue before;
    LengthValue after;
  } cases[] = {
      {"1.5in", 1, {0, 0, 0}, {0, 2160, kLengthUnitTwips}},
      {"50%", 1, {0, 0, 0}, {0, 50, kLengthUnitPercent}},
      {"12pt", 1, {0, 0, 0}, {0, 12, kLengthUnitNone}},      // no known unit: unit stays
      {"12pt", 0, {0, 0, 0}, {0, 12, kLengthUnitPixels}},    // an update defaults to pixels
      {"20px", 1, {0, 0, 0}, {0, 20, kLengthUnitPixels}},
      {"-2.5e1em", 1, {0, 0, 0}, {0, -25, kLengthUnitEm}},
      {"3ex", 1, {0, 0, 0}, {0, 3, kLengthUnitEx}},
      {"4ch", 1, {0, 0, 0}, {0, 4, kLengthUnitCh}},
      {"0x10px", 1, {0, 0, 0}, {0, 0, kLengthUnitPixels}},   // no hexadecimal numbers
      {"auto", 0, {0, 7, 3}, {kLengthAuto, 7, 3}},           // value and unit stay
      {"AUTO", 1, {0, 7, 3}, {kLengthAuto, 0, kLengthUnitNone}},
      {"inherit", 0, {0, 7, 3}, {kLengthInherit, 7, 3}},
      {"20px", 0, {kLengthAuto, 7, 3}, {kLengthAuto, 20, kLengthUnitNone}},  // the mark stays
      {"", 1, {0, 9, 4}, {0, 0, 4}},
  };
  for (const auto& c : cases) {
    LengthValue v = c.before;
    ParseCssLength(&v, c.text, c.newRecord);
    EXPECT_EQ(v.Flags, c.after.Flags) << c.text;
    EXPECT_DOUBLE_EQ(v.Value, c.after.Value) << c.text;
    EXPECT_EQ(v.Unit, c.after.Unit) << c.text;
  }
}

TEST(ParseBorderWidth, UnitsAndDefaults) {
  struct {
    const char* text;
    // Fractions are cut, so 3.9px gives 3; -1in is -96, which wraps to 65536 - 96 = 65440.
    int width;
  } cases[] = {
      {"1in", 96},  {"72pt", 96}, {"2.54cm", 95}, {"25.4mm", 95}, {"1em", 14}, {"1ex", 14},
      {"3px", 3},   {"3.9px", 3}, {"5", 5},       {"1.5", 1},     {"THIN", 2}, {"Medium", 4},
      {"thick", 6}, {"5x", -1},   {"-3", -1},     {"0", -1},      {"", -1},    {"none", -1},
      {"1000in", 30464},           // 96000 reduced to 16 bits
      {"-1in", 65440},
      {"1e999in", -1},             // no finite width
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBorderWidth(c.text, -1), c.width) << c.text;
  // A default other than -1 shows that the argument itself comes back.
  EXPECT_EQ(ParseBorderWidth(nullptr, 7), 7);
}
