// LengthToInches, the font sizes of CSS and of the font element, and face
// names.
//
// Numbers are read by hand (sign, digits, one decimal point; no exponent),
// so outside text never yields NaN or infinity from the reader itself;
// products are checked before they become floats or size bytes.
#include "htmlimport/lengths_fonts.h"

#include "NurvoRTItem.h"
#include "htmlimport/font_changes.h"
#include "htmlimport/import_context.h"
#include "htmlparse/parser_alloc.h"
#include "session/color_parsers.h"
#include "session/font_change_text.h"
#include "session/text_state.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <strings.h>

namespace {

// 1440 twips per inch at 15 per pixel makes 96 pixels per inch. These values serve calls without a
// context.
constexpr float kDefaultTwipsPerPixel = 15.0f;
constexpr float kDefaultInchesPerEm = 0.15f;
constexpr double kTwipsPerInch = 1440.0;
constexpr BYTE kDefaultFontSizes[7] = {8, 10, 12, 14, 18, 24, 32};
constexpr BYTE kDefaultBasePointSize = 10;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

const BYTE* FontSizes(const HtmlImportContext* context) {
  return context != nullptr ? context->htmlFontSizes : kDefaultFontSizes;
}

// A base size of 0 in the context means none was set and gives 10 points.
BYTE BaseSize(const HtmlImportContext* context) {
  if (context == nullptr || context->queue.BasePointSize == 0) return kDefaultBasePointSize;
  return context->queue.BasePointSize;
}

// The step of a size: the largest k with size >= Size k, 1 below Size1.
int SizeStep(const BYTE* sizes, BYTE size) {
  int k = 1;
  for (int i = 1; i <= 7; ++i) {
    if (size >= sizes[i - 1]) k = i;
  }
  return k;
}

// The cast drops the fraction, 10.9 giving 10; callers that want rounding apply RoundHalfUp first.
// The bounds come before the cast, which would be undefined for a value too large for a BYTE.
BYTE ClampPoints(double points) {
  if (!(points >= kMinPointSize)) return kMinPointSize;  // also NaN
  if (points > kMaxPointSize) return kMaxPointSize;
  return static_cast<BYTE>(points);
}

double RoundHalfUp(double value) { return std::floor(value + 0.5); }

bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

bool ContainsNoCase(const char* text, const char* part) { return ParserStrContainsNoCase(text, part) != 0; }

// The fixed faces by name (any case).
struct NamedFace {
  const char* name;
  BYTE face;
};
constexpr NamedFace kNamedFaces[] = {
    {"sans-serif", 1},         {"Default Sans Serif", 1}, {"Swiss", 1},
    {"serif", 0},              {"Default Serif", 0},      {"Roman", 0},
    {"Default MultiLingual", 2}, {"Default User Interface", 3},
    {"monospace", 4},          {"Courier", 4},            {"Default Monospace", 4},
};

bool IsQuoteOrBlank(char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; }

} // namespace

// Reads the leading number and ignores what follows: "12.5pt" gives 12.5, ".5" gives 0.5 and "1e3"
// gives 1. A lone sign or point is no number. On failure the value is 0, which callers that ignore
// the result count on.
bool ReadCssNumber(const char* text, double* value) {
  *value = 0;
  if (text == nullptr) return false;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  double sign = 1;
  if (*p == '+' || *p == '-') {
    if (*p == '-') sign = -1;
    ++p;
  }
  bool digits = false;
  double number = 0;
  // Digits past any meaningful size keep the number large, never infinite.
  constexpr double kHuge = 1e300;
  for (; IsDigit(*p); ++p) {
    number = number < kHuge ? number * 10 + (*p - '0') : kHuge;
    digits = true;
  }
  if (*p == '.') {
    double scale = 0.1;
    for (++p; IsDigit(*p); ++p, scale /= 10) {
      number += (*p - '0') * scale;
      digits = true;
    }
  }
  if (!digits || !std::isfinite(number)) return false;
  *value = sign * number;
  return true;
}

// Cuts toward zero: "12.9" gives 12 and "-3.7" gives -3. The limits are applied before the cast
// because converting a double outside the range of long long is undefined.
long long ReadSaturatedInteger(const char* text) {
  double number = 0;
  if (!ReadCssNumber(text, &number)) return 0;
  number = std::trunc(number);
  constexpr double kLimit = 1e15;  // far past any size or length, exact in a double
  if (number > kLimit) return static_cast<long long>(kLimit);
  if (number < -kLimit) return -static_cast<long long>(kLimit);
  return static_cast<long long>(number);
}

// A number is scaled by the first unit found in the order tested below; a bare number counts as
// pixels; anything else returns dflt.
float LengthToInches(const HtmlImportContext* context, const char* text, float dflt) {
  if (text == nullptr) return dflt;
  const double twipsPerPixel = context != nullptr ? context->twipsPerPixel : kDefaultTwipsPerPixel;
  const double perEm = context != nullptr ? context->inchesPerEm : kDefaultInchesPerEm;
  const double perCm = context != nullptr ? context->inchesPerCm : 1 / 2.54;
  const double perMm = context != nullptr ? context->inchesPerMm : 1 / 25.4;
  const double perPoint = context != nullptr ? context->inchesPerPoint : 1 / 72.0;

  // The first token: up to the first blank after the leading blanks.
  const char* first = text;
  while (*first == ' ') ++first;
  const char* firstEnd = first;
  while (*firstEnd != '\0' && *firstEnd != ' ') ++firstEnd;
  const char* rest = firstEnd;
  while (*rest == ' ') ++rest;
  const bool oneToken = *rest == '\0';
  // In a value of several tokens the unit must lie in the first one. For "10px inset" the "in" of
  // the second word is therefore passed over and px counts, giving 10 * 15 / 1440, about 0.104
  // inch at 15 twips per pixel.
  auto unitCounts = [&](const char* unit) {
    const char* at = std::strstr(text, unit);
    return at != nullptr && (oneToken || (at >= first && at + std::strlen(unit) <= firstEnd));
  };

  double number = 0;
  const bool haveNumber = ReadCssNumber(text, &number);
  double inches = 0;
  if (unitCounts("in")) {
    inches = number;
  } else if (unitCounts("cm")) {
    inches = number * perCm;
  } else if (unitCounts("mm")) {
    inches = number * perMm;
  } else if (unitCounts("pt")) {
    inches = number * perPoint;
  } else if (unitCounts("pc")) {
    inches = number * perPoint * 12;
  } else if (unitCounts("px")) {
    // Pixels are whole, so "10.7px" measures as 10 pixels.
    inches = std::trunc(number) * twipsPerPixel / kTwipsPerInch;
  } else if (unitCounts("em")) {
    inches = number * perEm;
  } else if (unitCounts("ex")) {
    inches = number * perEm * 0.5;
  } else {
    const std::size_t length = std::strlen(text);
    // Both ends of the text must be digits, which turns away "50%", "auto" and a number with a
    // leading blank.
    if (length == 0 || !IsDigit(text[0]) || !IsDigit(text[length - 1]) || !haveNumber) return dflt;
    const double pixels = std::trunc(number);
    // Zero is taken as no size given unless the context allows it.
    if (pixels <= 0 && (context == nullptr || context->allowZeroSize == 0)) return dflt;
    inches = pixels * twipsPerPixel / kTwipsPerInch;
  }
  // A double beyond the range of float cannot be converted with a defined result, so it counts as
  // unusable.
  if (!std::isfinite(inches) || std::fabs(inches) > std::numeric_limits<float>::max()) return dflt;
  return static_cast<float>(inches);
}

BYTE FontSizeKeyword(const HtmlImportContext* context, const char* keyword, BYTE current) {
  if (keyword == nullptr || *keyword == '\0') return current;
  const BYTE* sizes = FontSizes(context);
  auto is = [keyword](const char* name) { return strcasecmp(keyword, name) == 0; };
  if (is("xx-small")) return sizes[0];
  // Halfway between the first two sizes when they leave room: 8 and 10 give 9. With a gap under 2
  // it is the first size.
  if (is("x-small")) return sizes[1] - sizes[0] >= 2 ? static_cast<BYTE>(sizes[0] + (sizes[1] - sizes[0]) / 2) : sizes[0];
  if (is("small")) return sizes[1];
  if (is("medium")) return sizes[2];
  if (is("large")) return sizes[3];
  if (is("x-large")) return sizes[4];
  if (is("xx-large")) return sizes[5];
  const int k = SizeStep(sizes, current);
  if (is("smaller")) return sizes[k - 1];
  if (is("larger")) return k >= 5 ? sizes[6] : sizes[k - 1];
  return current;
}

// A signed number moves from the step of the current size, an unsigned one names the step. With
// the default table and 12 points (step 3), +2 gives step 5 or 18 points, -5 stops at step 1 or 8
// points, and a plain 4 gives 14. A plain 0 or 9 is no step and yields the base size.
BYTE RelativeFontSize(const HtmlImportContext* context, long long number, char sign, BYTE current) {
  const BYTE* sizes = FontSizes(context);
  const long long k = SizeStep(sizes, current);
  long long index = number;
  if (sign == '+') {
    // Compared by subtraction so that a huge number is never added to k.
    index = number >= 7 - k ? 7 : k + number;
  } else if (sign == '-') {
    index = k > number ? k - number : 1;
  }
  if (index < 1 || index > 7) return BaseSize(context);
  return sizes[index - 1];
}

// Units are looked for before the keyword test and the bare number comes last, read as points.
// Null keeps the run's size; other results pass through ClampPoints.
BYTE CssFontSizePoints(const HtmlImportContext* context, const char* value, BYTE runSize, BYTE percentBase) {
  if (value == nullptr) return runSize;
  double number = 0;
  ReadCssNumber(value, &number);
  const char* start = value;
  while (*start == ' ') ++start;
  if (ContainsNoCase(value, "px")) return ClampPoints(RoundHalfUp(number * kPointsPerCssPixel));
  // Points are cut and not rounded, "10.8pt" giving 10, unlike px, pc and em.
  if (ContainsNoCase(value, "pt")) return ClampPoints(std::trunc(number));
  if (ContainsNoCase(value, "pc")) return ClampPoints(RoundHalfUp(number * 12));
  if (ContainsNoCase(value, "em")) {
    // Measured against the document's base size and not the run's: 1.2em on a base of 10 gives 12.
    // "rem" contains "em" and is treated alike.
    const double points = number * BaseSize(context);
    return ClampPoints(RoundHalfUp(points < kMinPointSize ? kMinPointSize : points));
  }
  if (IsLetter(*start)) return ClampPoints(FontSizeKeyword(context, start, runSize));
  // 150% of a percentBase of 12 gives 18.
  if (Contains(value, "%")) return ClampPoints(std::trunc(percentBase * number / 100));
  return ClampPoints(std::trunc(number));
}

// Tries the cheap answers first: fixed names, then the context's cache, and only then defines a
// font in the item. The face passed in is the fallback when there is no usable name or no item.
BYTE FaceFromName(ImportPass* pass, HtmlImportContext* context, const char* name, BYTE face) {
  if (name == nullptr) return face;
  // The first family of a list, without surrounding blanks and quotes.
  const char* start = name;
  const char* end = std::strchr(name, ',');
  if (end == nullptr) end = name + std::strlen(name);
  while (end > start && IsQuoteOrBlank(end[-1])) --end;
  while (start < end && IsQuoteOrBlank(*start)) ++start;
  const std::size_t length = static_cast<std::size_t>(end - start);
  if (length == 0) return face;
  char family[sizeof(ImportFaceEntry::name)];
  // A name cut to the buffer could equal a different, shorter one, so names that do not fit skip
  // both the fixed table and the cache.
  const bool fits = length < sizeof family;
  const std::size_t kept = fits ? length : sizeof family - 1;
  std::memcpy(family, start, kept);
  family[kept] = '\0';

  if (strncasecmp(family, "monotype", 8) == 0) return 4;
  for (const NamedFace& named : kNamedFaces) {
    if (fits && strcasecmp(family, named.name) == 0) return named.face;
  }
  if (context != nullptr && fits) {
    // The second bound keeps the index inside the array whatever the count says.
    for (WORD i = 0; i < context->faceCacheCount && i < kImportFaceCacheSize; ++i) {
      if (strcasecmp(context->faceCache[i].name, family) == 0) return context->faceCache[i].faceId;
    }
  }
  NurvoRTItem* item = pass != nullptr ? pass->Item : nullptr;
  if (item == nullptr) return face;
  const BYTE defined = item->DefineFont(family);
  // A name longer than an entry holds is defined each time, never cached.
  if (context != nullptr && fits && context->faceCacheCount < kImportFaceCacheSize) {
    // Once the cache is full, further names still get their font but are defined again at each
    // use.
    ImportFaceEntry& entry = context->faceCache[context->faceCacheCount++];
    std::memcpy(entry.name, family, kept + 1);
    entry.faceId = defined;
  }
  return defined;
}

// "none" anywhere in the value wins and clears underline and strike, leaving the other attribute
// bits. Otherwise bits are only added: "underline" on text already struck through keeps both.
void ApplyTextDecoration(const char* value, FONTID* font) {
  if (value == nullptr) return;
  BYTE attributes = static_cast<BYTE>(*font >> (8 * kFontIdAttributes));
  if (ContainsNoCase(value, "none")) {
    attributes &= static_cast<BYTE>(~(kFontUnderline | kFontStrike));
  } else {
    if (ContainsNoCase(value, "underline")) attributes |= kFontUnderline;
    if (ContainsNoCase(value, "line-through")) attributes |= kFontStrike;
  }
  SetFontIdByte(font, kFontIdAttributes, attributes);
}

