// Colour indexes and length values as text.
#include "session/color_parsers.h"
#include "session/color_text.h"
#include "session/css_length_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Checks the text written for colour indexes, RGB bytes and length values. ColorIndexToText
// chooses its names by the process-wide ClientColorFlag, so ClientColorScope sets the flag for one
// block and puts the old value back at its end. The colour table runs once under each flag value,
// and the other tables compare both the text and what the function returns.
struct ClientColorScope {
  explicit ClientColorScope(int value) : saved(ClientColorFlag) { ClientColorFlag = value; }
  ~ClientColorScope() { ClientColorFlag = saved; }
  int saved;
};

std::string ColorText(int index, int form) {
  char out[kColorTextSize];
  // The fill makes a missing terminator or an untouched buffer show up in the comparison.
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(ColorIndexToText(index, out, form), 0);
  return out;
}

}  // namespace

TEST(ColorIndexToText, FormsAndNameSets) {
  // Form 0 gives a name where the colour has one and hex otherwise, form 1 and negative forms give
  // rgb(), and 2 and above give hex. Indexes outside the palette, such as -1 or 1000, come out as
  // black.
  struct {
    int index;
    int form;
    const char* web;     // ClientColorFlag 0
    const char* client;  // ClientColorFlag 1
  } cases[] = {
      {3, 0, "Lime", "Green"},
      {9, 0, "Green", "DarkGreen"},
      {15, 0, "Silver", "LightGray"},
      {3, 1, "rgb(0,255,0)", "rgb(0,255,0)"},
      {3, -5, "rgb(0,255,0)", "rgb(0,255,0)"},
      {3, 2, "#00ff00", "#00ff00"},
      {15, 2, "#C0C0C0", "#C0C0C0"},
      {15, 7, "#C0C0C0", "#C0C0C0"},
      {10, 1, "rgb(0,0,128)", "rgb(0,0,128)"},
      {18, 0, "#ffffc2", "#ffffc2"},  // the yellow highlighter
      {18, 1, "rgb(255,255,194)", "rgb(255,255,194)"},
      {18, 2, "#ffffc2", "#ffffc2"},
      {30, 2, "#ffe0e6", "#ffe0e6"},
      {22, 0, "#e0ffff", "#e0ffff"},
      {240, 0, "#000000", "#000000"},
      {240, 1, "rgb(0,0,0)", "rgb(0,0,0)"},
      {1000, 2, "#000000", "#000000"},
      {-1, 0, "#000000", "#000000"},
  };
  for (const auto& c : cases) {
    {
      ClientColorScope web(0);
      EXPECT_EQ(ColorText(c.index, c.form), c.web) << c.index << "/" << c.form;
    }
    ClientColorScope client(1);
    EXPECT_EQ(ColorText(c.index, c.form), c.client) << c.index << "/" << c.form;
  }
  // A null buffer is accepted and still returns 0.
  EXPECT_EQ(ColorIndexToText(3, nullptr, 0), 0);
}

// Every byte value in each place, as the C library writes "#%02x%02x%02x".
TEST(HexColorText, WritesWhatTheLibraryWrites) {
  for (unsigned v = 0; v < 256; ++v) {
    // The last row changes all three bytes at once: v = 1 gives 1, 254 and 0x5B.
    const unsigned colours[][3] = {{v, 0, 0}, {0, v, 0}, {0, 0, v}, {v, 255 - v, v ^ 0x5A}};
    for (const auto& rgb : colours) {
      char expected[16];
      std::snprintf(expected, sizeof expected, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
      // One byte more than the function may use, as a guard behind the terminator.
      char out[kHexColorSize + 1];
      std::memset(out, 'x', sizeof out);
      EXPECT_EQ(HexColorText(rgb[0], rgb[1], rgb[2], out), out);
      EXPECT_STREQ(out, expected);
      EXPECT_EQ(out[kHexColorSize], 'x');  // nothing past the terminator
    }
  }
  char out[kHexColorSize];
  EXPECT_STREQ(HexColorText(0x1FF, 0x100, 0xABC, out), "#ff00bc");  // the low byte of each
}

TEST(FormatCssLength, UnitsFlagsAndAppending) {
  // Twips become inches with six decimals: 2880 / 1440 = 2.000000in. The other units drop the
  // fraction towards zero, so 12.9 gives 12 and -3.5 gives -3; 1e300 pixels stops at the largest
  // int, and NaN counts as 0. An unknown unit writes nothing.
  struct {
    WORD flags;
    double value;
    BYTE unit;
    const char* text;
  } cases[] = {
      {0, 2880, kLengthUnitTwips, "2.000000in"},
      {0, 50, kLengthUnitPercent, "50%"},
      {0, 12.9, kLengthUnitPixels, "12px"},
      {0, -3.5, kLengthUnitEm, "-3em"},
      {0, 2, kLengthUnitEx, "2ex"},
      {0, 7, kLengthUnitCh, "7ch"},
      {kLengthAuto, 0, kLengthUnitNone, "auto"},
      {kLengthInherit, 0, kLengthUnitNone, "inherit"},
      {kLengthAuto | kLengthInherit, 0, kLengthUnitNone, "auto inherit"},
      {kLengthAuto, 10, kLengthUnitPixels, "auto 10px"},
      {0, 10, 9, ""},
      {0, 1e300, kLengthUnitPixels, "2147483647px"},
      {0, std::nan(""), kLengthUnitPercent, "0%"},
      {0, 1e300, kLengthUnitTwips, "infin"},
  };
  for (const auto& c : cases) {
    LengthValue v{c.flags, c.value, c.unit};
    // The buffer must hold a terminated string beforehand, because the function appends to it.
    char out[64] = "";
    EXPECT_EQ(FormatCssLength(&v, out, sizeof out), std::strlen(c.text)) << c.text;
    EXPECT_STREQ(out, c.text);
  }
  // The text is appended, and cut to the room left.
  LengthValue px{0, 640, kLengthUnitPixels};
  char out[12] = "Left=";
  // The result counts the characters added, not the whole length: 640px is 5.
  EXPECT_EQ(FormatCssLength(&px, out, sizeof out), 5u);
  EXPECT_STREQ(out, "Left=640px");
  char small[8] = "Top=";
  // Eight bytes hold 7 characters and the terminator. Top= takes 4, so 3 are left and the unit is
  // lost.
  EXPECT_EQ(FormatCssLength(&px, small, sizeof small), 3u);
  EXPECT_STREQ(small, "Top=640");
  EXPECT_EQ(FormatCssLength(nullptr, out, sizeof out), 0u);
}
