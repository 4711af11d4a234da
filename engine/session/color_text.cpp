// ColorIndexToText: names of the 16 standard colours in the web's and the
// client's sets, and rgb() and hex texts of every palette entry.
#include "session/color_text.h"

#include "session/color_palette.h"
#include "session/color_parsers.h"

#include <cstdio>

namespace {

constexpr int kStandardColors = 16;

constexpr const char* kWebNames[kStandardColors] = {
    "Black", "White", "Red",    "Lime",  "Blue",  "Fuchsia", "Yellow", "Aqua",
    "Maroon", "Green", "Navy",  "Purple", "Olive", "Teal",   "Gray",   "Silver"};
constexpr const char* kClientNames[kStandardColors] = {
    "Black",   "White",     "Red",      "Green",       "Blue",       "Magenta",
    "Yellow",  "Cyan",      "DarkRed",  "DarkGreen",   "DarkBlue",   "DarkMagenta",
    "DarkYellow", "DarkCyan", "Gray",   "LightGray"};
// The hex texts of the standard colours as the system writes them: silver
// alone in upper case.
constexpr const char* kStandardHex[kStandardColors] = {
    "#000000", "#ffffff", "#ff0000", "#00ff00", "#0000ff", "#ff00ff", "#ffff00", "#00ffff",
    "#800000", "#008000", "#000080", "#800080", "#808000", "#008080", "#808080", "#C0C0C0"};

}  // namespace

char* HexColorText(unsigned red, unsigned green, unsigned blue, char* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const unsigned parts[3] = {red & 0xFF, green & 0xFF, blue & 0xFF};
  out[0] = '#';
  for (int i = 0; i < 3; ++i) {
    out[1 + 2 * i] = kDigits[parts[i] >> 4];
    out[2 + 2 * i] = kDigits[parts[i] & 15];
  }
  out[7] = '\0';
  return out;
}

STATUS ColorIndexToText(int index, char* out, int form) {
  if (out == nullptr) return 0;
  // Palette entries are 0x00BBGGRR; past the palette counts as black.
  DWORD bgr = index >= 0 && index < kPaletteSize ? ColorPalette[index] : 0;
  unsigned red = bgr & 0xFF, green = (bgr >> 8) & 0xFF, blue = (bgr >> 16) & 0xFF;
  bool standard = index >= 0 && index < kStandardColors;
  if (form == kColorFormName && standard) {
    const char* const* names = ClientColorFlag != 0 ? kClientNames : kWebNames;
    std::snprintf(out, kColorTextSize, "%s", names[index]);
  } else if (form >= kColorFormHex && standard) {
    std::snprintf(out, kColorTextSize, "%s", kStandardHex[index]);
  } else if (form == kColorFormName || form >= kColorFormHex) {
    HexColorText(red, green, blue, out);
  } else {
    std::snprintf(out, kColorTextSize, "rgb(%u,%u,%u)", red, green, blue);
  }
  return 0;
}
