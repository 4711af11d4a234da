// ParseCssLength and ParseBorderWidth.
#include "session/css_lengths.h"

#include "nnotes/textutil.h"
#include "session/option_string.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal number of text: blanks, sign, digits, fraction and
// exponent; 0 when there is none. Only those characters are handed to
// strtod, so hexadecimal, "inf" and "nan" never read as numbers.
double LeadingDecimal(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  char number[64];
  std::size_t n = 0;
  auto take = [&](char c) {
    if (n + 1 < sizeof number) number[n++] = c;
  };
  if (*p == '+' || *p == '-') take(*p++);
  bool digits = false;
  for (; IsDigit(*p); ++p, digits = true) take(*p);
  if (*p == '.') {
    take(*p++);
    for (; IsDigit(*p); ++p, digits = true) take(*p);
  }
  if (!digits) return 0;
  if ((*p == 'e' || *p == 'E') &&
      (IsDigit(p[1]) || ((p[1] == '+' || p[1] == '-') && IsDigit(p[2])))) {
    take(*p++);
    if (*p == '+' || *p == '-') take(*p++);
    for (; IsDigit(*p); ++p) take(*p);
  }
  number[n] = '\0';
  return std::strtod(number, nullptr);
}

// The leading integer as atoi reads it (blanks, sign, digits), as a double
// so that no text overflows.
double LeadingInteger(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double value = 0;
  for (; IsDigit(*p); ++p) value = value * 10 + (*p - '0');
  return negative ? -value : value;
}

// A converted width: truncated toward zero and reduced to 16 bits unsigned.
int ToWidth(double pixels, int def) {
  if (!std::isfinite(pixels)) return def;
  double reduced = std::fmod(std::trunc(pixels), 65536.0);
  if (reduced < 0) reduced += 65536.0;
  return static_cast<int>(reduced);
}

// Inches per unit of the border widths, at the single precision the stored
// pages were measured with (so 2.54cm is just short of 96 pixels).
constexpr double kCentimetre = 0.3937007784843445;
constexpr double kMillimetre = 0.03937007859349251;
constexpr double kPoint = 0.013888888992369175;
constexpr double kEm = 0.15000000596046448;
// Twips per pixel at 96 pixels an inch.
constexpr double kTwipsPerPixel = 15;

} // namespace

void ParseCssLength(LengthValue* value, const char* text, int newRecord) {
  if (value == nullptr || text == nullptr) return;
  std::size_t length = std::strlen(text);
  if (FindNoCase(text, "auto") != nullptr) {
    value->Flags |= kLengthAuto;
    if (length == 4 && !newRecord) return;
  }
  if (FindNoCase(text, "inherit") != nullptr) {
    value->Flags |= kLengthInherit;
    if (length == 7 && !newRecord) return;
  }
  value->Value = LeadingDecimal(text);
  if (!newRecord) value->Unit = kLengthUnitPixels;
  if (value->Flags != 0) {
    value->Unit = kLengthUnitNone;
    return;
  }
  struct UnitWord {
    const char* word;
    BYTE unit;
  };
  static constexpr UnitWord kUnits[] = {
      {"px", kLengthUnitPixels}, {"%", kLengthUnitPercent}, {"in", kLengthUnitTwips},
      {"ch", kLengthUnitCh},     {"em", kLengthUnitEm},     {"ex", kLengthUnitEx},
  };
  for (const UnitWord& u : kUnits) {
    if (FindNoCase(text, u.word) == nullptr) continue;
    value->Unit = u.unit;
    if (u.unit == kLengthUnitTwips) value->Value *= 1440;
    return;
  }
}

int ParseBorderWidth(const char* text, int def) {
  if (text == nullptr || text[0] == '\0') return def;
  if (nn::EqualsNoCase(text, "thin")) return 2;
  if (nn::EqualsNoCase(text, "medium")) return 4;
  if (nn::EqualsNoCase(text, "thick")) return 6;
  double v = LeadingDecimal(text);
  if (std::strstr(text, "in")) return ToWidth(v * 1440 / kTwipsPerPixel, def);
  if (std::strstr(text, "cm")) return ToWidth(v * kCentimetre * 1440 / kTwipsPerPixel, def);
  if (std::strstr(text, "mm")) return ToWidth(v * kMillimetre * 1440 / kTwipsPerPixel, def);
  if (std::strstr(text, "pt")) return ToWidth(v * kPoint * 1440 / kTwipsPerPixel, def);
  if (std::strstr(text, "px")) return ToWidth(LeadingInteger(text), def);
  if (std::strstr(text, "em") || std::strstr(text, "ex")) {
    return ToWidth(v * kEm * 1440 / kTwipsPerPixel, def);
  }
  std::size_t length = std::strlen(text);
  if (!IsDigit(text[0]) || !IsDigit(text[length - 1])) return def;
  double whole = LeadingInteger(text);
  if (!(whole > 0)) return def;
  return ToWidth(whole, def);
}
