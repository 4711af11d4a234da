// ParseColorName and ParseCssColor. Both work in a fixed local buffer (a
// #rgb or rgb text rewritten as six digits) and allocate nothing.
#include "session/color_parsers.h"

#include "nnotes/status.h"
#include "session/color_palette.h"
#include "session/named_colors.h"
#include "session/option_string.h"
#include "session/word_search.h"

#include <cstdlib>
#include <cstring>

int ClientColorFlag = 0;

namespace {

// Room for a colour text rewritten as "#rrggbb" or "rrggbb".
constexpr std::size_t kColorTextSize = 16;

// Two hex digits as a byte, read as far as they are hex digits ("F" then a
// non-digit reads as 15, none as 0).
DWORD HexPair(const char* p) {
  int hi = HexDigitValue(p[0]);
  if (hi < 0) return 0;
  int lo = HexDigitValue(p[1]);
  if (lo < 0) return static_cast<DWORD>(hi);
  return static_cast<DWORD>(hi * 16 + lo);
}

DWORD FromPairs(const char* p) {
  return HexPair(p) | HexPair(p + 2) << 8 | HexPair(p + 4) << 16;
}

// Each of three hex digits doubled.
DWORD FromTriple(const char* p) {
  DWORD value = 0;
  for (int i = 0; i < 3; ++i) {
    int v = HexDigitValue(p[i]);
    if (v < 0) v = 0;
    value |= static_cast<DWORD>(v * 17) << (8 * i);
  }
  return value;
}

bool StartsWithRgb(const char* text) {
  return (text[0] == 'R' || text[0] == 'r') && (text[1] == 'G' || text[1] == 'g') &&
         (text[2] == 'B' || text[2] == 'b');
}

// A leading decimal number as atoi reads it (blanks, sign, digits), kept in
// unsigned arithmetic so that no text overflows. end (may be null) gets the
// position after the number.
DWORD LeadingNumber(const char* p, const char** end = nullptr) {
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  DWORD value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<DWORD>(*p - '0');
  if (end != nullptr) *end = p;
  return negative ? 0u - value : value;
}

// The colour words, in the order they are tested. GREEN appears twice: it
// means index 9 while ClientColorFlag is 0 and index 3 while it is 1.
struct ColorWord {
  const char* word;
  WORD index;
  int onlyForFlag;  // -1 always, else the ClientColorFlag value it needs
};

constexpr ColorWord kColorWords[] = {
    {"BLACK", 0, -1},      {"WHITE", 1, -1},       {"DARKBLUE", 10, -1},   {"NAVY", 10, -1},
    {"DARKCYAN", 13, -1},  {"TEAL", 13, -1},       {"DARKGREEN", 9, -1},   {"GREEN", 9, 0},
    {"DARKMAGENTA", 11, -1}, {"PURPLE", 11, -1},   {"DARKRED", 8, -1},     {"MAROON", 8, -1},
    {"DARKYELLOW", 12, -1}, {"OLIVE", 12, -1},     {"RED", 2, -1},         {"GREEN", 3, 1},
    {"LIME", 3, -1},       {"BLUE", 4, -1},        {"MAGENTA", 5, -1},     {"FUCHSIA", 5, -1},
    {"CYAN", 7, -1},       {"AQUA", 7, -1},        {"YELLOW", 6, -1},      {"LIGHTGRAY", 15, -1},
    {"LIGHTGREY", 15, -1}, {"SILVER", 15, -1},     {"GRAY", 14, -1},       {"GREY", 14, -1},
};

bool FindColorWord(const char* text, WORD* index) {
  for (const ColorWord& w : kColorWords) {
    if (w.onlyForFlag >= 0 && w.onlyForFlag != ClientColorFlag) continue;
    if (FindWholeWord(text, w.word) != nullptr) {
      *index = w.index;
      return true;
    }
  }
  return false;
}

// The RGB of an index found by a colour word, WINDOWTEXT or COLORn.
STATUS FromIndex(WORD index, DWORD* rgb) {
  if (index < kPaletteSize) *rgb = ColorPalette[index];
  return NOERROR;
}

STATUS FromRgb(DWORD value, WORD* index, DWORD* rgb) {
  *rgb = value;
  *index = PaletteIndexOf(value);
  return NOERROR;
}

} // namespace

STATUS ParseColorName(const char* text, WORD* index, DWORD* rgb) {
  WORD incoming = *index;
  *index = 0;
  *rgb = 0;
  if (text == nullptr || text[0] == '\0') return NOERROR;

  char work[kColorTextSize];
  std::size_t length = std::strlen(text);
  if (length == 4 && text[0] == '#') {  // #rgb as #rrggbb
    work[0] = '#';
    for (int i = 0; i < 3; ++i) work[1 + 2 * i] = work[2 + 2 * i] = text[1 + i];
    work[7] = '\0';
    text = work;
    length = 7;
  }

  bool phrase = std::strchr(text, ' ') != nullptr || StartsWithRgb(text) || text[0] == '#';
  if (!phrase) {
    if (length == 3 && IsHexString(text, 3)) {  // rgb as rrggbb
      for (int i = 0; i < 3; ++i) work[2 * i] = work[2 * i + 1] = text[i];
      work[6] = '\0';
      text = work;
      length = 6;
    }
    if (length == 6 && IsHexString(text, 6)) return FromRgb(ParseCssColor(text), index, rgb);
    if (FindColorWord(text, index)) return FromIndex(*index, rgb);
    if (FindWholeWord(text, "WINDOWTEXT") != nullptr) {
      *index = incoming;
      return FromIndex(*index, rgb);
    }
    const NamedColor* named = FindNamedColor(text);
    if (named == nullptr) return nnstatus::kMissingArgument;
    *index = named->Index;
    *rgb = ParseCssColor(named->Hex);
    return NOERROR;
  }

  if (text[0] == '#' && length >= 7) return FromRgb(ParseCssColor(text), index, rgb);
  if (FindColorWord(text, index)) return FromIndex(*index, rgb);
  if (const char* at = FindWholeWord(text, "COLOR")) {
    *index = static_cast<WORD>(LeadingNumber(at + 5));
    return FromIndex(*index, rgb);
  }
  if (const char* at = FindWholeWord(text, "RGB")) return FromRgb(ParseCssColor(at), index, rgb);
  return nnstatus::kMissingArgument;
}

DWORD ParseCssColor(const char* text) {
  if (text == nullptr) return 0;
  std::size_t length = std::strlen(text);
  if (StartsWithRgb(text)) {
    const char* p = text + 3;
    while (*p == ' ') ++p;
    if (*p == '(') ++p;
    DWORD red = LeadingNumber(p, &p);
    // Each further number follows a ','; a blank (or the end) met after a
    // number and before its ',' ends the parse with what was read.
    for (; *p != ','; ++p) {
      if (*p == ' ' || *p == '\0') return red;
    }
    for (++p; *p == ' '; ++p) {}
    DWORD green = LeadingNumber(p, &p);
    for (; *p != ','; ++p) {
      if (*p == ' ' || *p == '\0') return red + green * 256;
    }
    for (++p; *p == ' '; ++p) {}
    DWORD blue = LeadingNumber(p);
    return red + green * 256 + blue * 65536;
  }
  if (text[0] == '#') {
    if (length >= 7) return FromPairs(text + 1);
    if (length == 4) return FromTriple(text + 1);
  }
  if (length == 6 && IsHexString(text, 6)) return FromPairs(text);
  WORD index = 0;
  DWORD rgb = 0;
  ParseColorName(text, &index, &rgb);
  return rgb;
}
