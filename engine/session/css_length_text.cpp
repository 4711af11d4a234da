// FormatCssLength: a length value of the layer and positioning records as
// CSS text, as the property strings and the layer writer show it.
#include "session/css_length_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr double kTwipsPerInch = 1440.0;

// The whole part of a stored double; values outside the integer range (and
// NaN, which stored data can hold) are held at its ends or 0.
long WholePart(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<long>(v);
}

}  // namespace

std::size_t FormatCssLength(const LengthValue* value, char* out, std::size_t size) {
  if (value == nullptr || out == nullptr || size == 0) return 0;
  std::size_t start = strnlen(out, size - 1);
  out[start] = '\0';
  char text[96] = "";
  std::size_t n = 0;
  auto add = [&](const char* format, auto number) {
    int w = std::snprintf(text + n, sizeof text - n, format, number);
    if (w > 0) n = std::min(sizeof text - 1, n + static_cast<std::size_t>(w));
  };
  if (value->Flags & kLengthAuto) add("%s", "auto ");
  if (value->Flags & kLengthInherit) add("%s", "inherit ");
  switch (value->Unit) {
    case kLengthUnitTwips: {
      // Passed through single precision, as the stored form shows it.
      double inches = value->Value / kTwipsPerInch;
      float single = std::fabs(inches) < std::numeric_limits<float>::max() || std::isnan(inches)
                         ? static_cast<float>(inches)
                         : std::copysign(std::numeric_limits<float>::infinity(), inches);
      add("%fin", static_cast<double>(single));
      break;
    }
    case kLengthUnitPixels: add("%ldpx", WholePart(value->Value)); break;
    case kLengthUnitPercent: add("%ld%%", WholePart(value->Value)); break;
    case kLengthUnitEm: add("%ldem", WholePart(value->Value)); break;
    case kLengthUnitEx: add("%ldex", WholePart(value->Value)); break;
    case kLengthUnitCh: add("%ldch", WholePart(value->Value)); break;
    default: break;
  }
  if ((value->Flags & (kLengthAuto | kLengthInherit)) != 0 && n > 0 && text[n - 1] == ' ')
    text[--n] = '\0';
  std::size_t room = size - 1 - start;
  if (n > room) n = room;
  std::memcpy(out + start, text, n);
  out[start + n] = '\0';
  return n;
}
