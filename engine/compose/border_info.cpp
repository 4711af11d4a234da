// ComposeBorderInfo (see border_info.h).
#include "compose/border_info.h"

#include "records/signatures.h"
#include "session/color_parsers.h"
#include "session/option_string.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Edits the caller's border record in place from an option string. Each group of keys is looked
// up, its text parsed, and the result stored as little-endian words at the fixed offsets below; a
// field whose key is absent keeps what it held. Order matters: new-record defaults come first,
// then the style, then the thicknesses, so an explicit thickness outlasts the zero widths that
// style NONE sets. Flag words are read, combined and written back, so the record's bytes must be
// initialised before the call.
constexpr DWORD kStyleAt = 8;
constexpr DWORD kWidthsAt = 10;  // top, left, bottom, right
constexpr DWORD kFlagsAt = 24;
constexpr DWORD kShadowAt = 26;
constexpr DWORD kPaddingAt = 28;  // top, left, bottom, right
constexpr DWORD kOuterAt = 36;    // top, left, bottom, right
constexpr DWORD kColorFlagsAt = 44;
constexpr DWORD kRgbAt = 46;
constexpr WORD kDropShadow = 0x0001;
constexpr WORD kNewShadowWidth = 12;

// The position in this table is the value stored in the record (SOLID writes 1, IMAGE 10), so
// entries must not be reordered.
constexpr const char* kStyles[] = {"NONE",   "SOLID",  "DOUBLE", "INSET",   "OUTSET", "RIDGE",
                                   "GROOVE", "DOTTED", "DASHED", "PICTURE", "IMAGE"};
// Per side, in record order: top, left, bottom, right.
constexpr const char* kThicknessKeys[] = {"BorderThicknessTop=", "BorderThicknessLeft=", "BorderThicknessBottom=",
                                          "BorderThicknessRight="};
constexpr const char* kOuterKeys[] = {"OuterTop=", "OuterLeft=", "OuterBottom=", "OuterRight="};
constexpr const char* kPaddingKeys[] = {"PaddingTop=", "PaddingLeft=", "PaddingBottom=", "PaddingRight="};

WORD Get16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
void Put16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

// Pixels as a word: NaN and negatives 0, the rest cut toward zero and
// held to 65535.
WORD Clamp(double pixels) {
  // Written as a negated test because every comparison with NaN is false; a plain "pixels <= 0"
  // would let NaN through to the cast.
  if (!(pixels > 0)) return 0;
  // Has to come before the cast, since converting a double outside the range of WORD is undefined.
  // Infinity ends here too.
  if (pixels >= 65535.0) return 65535;
  return static_cast<WORD>(pixels);
}

// The leading decimal number (sign, digits, one point, digits); 0 without
// digits. Words such as "nan" and "inf" and exponents are not numbers here.
double LeadingNumber(const char* text) {
  // "-1.5pt" reads -1.5, ".5" reads 0.5 and "1e3" reads 1, because reading stops at the first
  // character that does not fit.
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  double value = 0;
  bool digits = false;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p, digits = true) value = value * 10 + (*p - '0');
  if (*p == '.') {
    double scale = 0.1;
    for (++p; std::isdigit(static_cast<unsigned char>(*p)); ++p, scale /= 10, digits = true) value += (*p - '0') * scale;
  }
  if (!digits) return 0;
  return negative ? -value : value;
}

// Case matters, unlike in the thin, medium and thick words: "1IN" matches no unit and ends up as
// 0.
bool Contains(const char* text, const char* unit) { return std::strstr(text, unit) != nullptr; }

// The buffer must already hold kOptionValueSize characters, as its size is not passed on. Each
// call may overwrite the value read before.
bool Get(const char* options, const char* key, std::vector<char>* buffer) {
  return GetOptionValue(options, key, buffer->data()) != 0;
}

} // namespace

WORD BorderLengthPixels(const char* value) {
  // The words are compared before any unit search because "thin" itself contains "in".
  if (strcasecmp(value, "thin") == 0) return 2;
  if (strcasecmp(value, "medium") == 0) return 4;
  if (strcasecmp(value, "thick") == 0) return 6;
  const double number = LeadingNumber(value);
  // 1440 twips to the inch at 15 twips to the pixel makes 96 pixels, so "0.5in" gives 48, "1cm" 37
  // (37.79 cut) and "12pt" 16.
  constexpr double kPixelsPerInch = 1440.0 / 15;
  if (Contains(value, "in")) return Clamp(number * kPixelsPerInch);
  if (Contains(value, "cm")) return Clamp(number * 0.3937007784843445 * kPixelsPerInch);
  if (Contains(value, "mm")) return Clamp(number * 0.03937007859349251 * kPixelsPerInch);
  if (Contains(value, "pt")) return Clamp(number * 0.013888888992369175 * kPixelsPerInch);
  if (Contains(value, "px")) return Clamp(std::trunc(number));
  if (Contains(value, "em") || Contains(value, "ex")) return Clamp(number * 0.15000000596046448 * kPixelsPerInch);
  const std::size_t n = std::strlen(value);
  // Without a known unit, both ends must be digits: "5%" and "+5" read 0, while "3.7" passes and
  // is cut to 3.
  if (n == 0 || !std::isdigit(static_cast<unsigned char>(value[0])) ||
      !std::isdigit(static_cast<unsigned char>(value[n - 1]))) {
    return 0;
  }
  return Clamp(std::trunc(number));
}

STATUS ComposeBorderInfo(WORD signature, BYTE* record, const char* options, int newRecord) {
  // A foreign signature or a null record counts as success with nothing done.
  if (signature != cdsig::kBorderInfo || record == nullptr) return NOERROR;
  std::vector<char> value(kOptionValueSize);
  if (newRecord != 0) {
    Put16(record + kShadowAt, kNewShadowWidth);
    for (int i = 0; i < 4; ++i) Put16(record + kWidthsAt + 2 * i, 0);
  }
  // Most option texts (a table's, a block's) hold no key of a family: one
  // search for the family's common beginning spares a search for each of
  // its keys.
  const bool border = GetOptionValue(options, "Border", nullptr) != 0;
  const bool outer = GetOptionValue(options, "Outer", nullptr) != 0;
  const bool padding = GetOptionValue(options, "Padding", nullptr) != 0;
  if (border && Get(options, "BorderStyle=", &value)) {
    for (WORD style = 0; style < sizeof kStyles / sizeof kStyles[0]; ++style) {
      if (strcasecmp(value.data(), kStyles[style]) != 0) continue;
      Put16(record + kStyleAt, style);
      // NONE also clears the widths, but a thickness key in the same options is applied afterwards
      // and sets them again.
      if (style == 0) {
        for (int i = 0; i < 4; ++i) Put16(record + kWidthsAt + 2 * i, 0);
      }
      break;
    }
  }
  // The common thickness needs its own buffer because the side lookups reuse value. Without border
  // keys it stays empty, and hasCommon is then false before anything reads it.
  std::vector<char> common(border ? kOptionValueSize : 0);
  const bool hasCommon = border && Get(options, "BorderThickness=", &common);
  for (int i = 0; border && i < 4; ++i) {
    // A side's own key beats the common one: "BorderThickness=2px" with "BorderThicknessTop=5px"
    // gives top 5 and the other sides 2.
    if (Get(options, kThicknessKeys[i], &value)) {
      Put16(record + kWidthsAt + 2 * i, BorderLengthPixels(value.data()));
    } else if (hasCommon) {
      Put16(record + kWidthsAt + 2 * i, BorderLengthPixels(common.data()));
    }
  }
  for (int i = 0; outer && i < 4; ++i) {
    if (Get(options, kOuterKeys[i], &value)) Put16(record + kOuterAt + 2 * i, BorderLengthPixels(value.data()));
  }
  if (border && Get(options, "BorderEffects=", &value)) {
    if (strcasecmp(value.data(), "DROP_SHADOW") == 0) {
      Put16(record + kFlagsAt, Get16(record + kFlagsAt) | kDropShadow);
      // BorderShadow= counts only together with DROP_SHADOW. Without it an existing record keeps
      // its shadow width.
      if (Get(options, "BorderShadow=", &value)) {
        Put16(record + kShadowAt, Clamp(std::trunc(LeadingNumber(value.data()))));
      } else if (newRecord != 0) {
        Put16(record + kShadowAt, kNewShadowWidth);
      }
    } else if (strcasecmp(value.data(), "NONE") == 0) {
      // Clears the shadow bit alone, so the other flags in the word survive.
      Put16(record + kFlagsAt, Get16(record + kFlagsAt) & ~kDropShadow);
      Put16(record + kShadowAt, 0);
    }
  }
  // An empty colour names none, though the colour reader takes it as black.
  if (border && Get(options, "BorderColor=", &value) && value[0] != '\0') {
    WORD index = 0;
    DWORD rgb = 0;
    // The flag and the colour bytes change together, only after the name has parsed; otherwise the
    // old colour stands.
    if (ParseColorName(value.data(), &index, &rgb) == NOERROR) {
      Put16(record + kColorFlagsAt, Get16(record + kColorFlagsAt) | 0x0001);
      record[kRgbAt] = static_cast<BYTE>(rgb);
      record[kRgbAt + 1] = static_cast<BYTE>(rgb >> 8);
      record[kRgbAt + 2] = static_cast<BYTE>(rgb >> 16);
    }
  }
  for (int i = 0; padding && i < 4; ++i) {
    if (Get(options, kPaddingKeys[i], &value)) {
      // Padding takes the bare number without unit conversion, so "1in" is 1 pixel and "12.7" is
      // 12.
      Put16(record + kPaddingAt + 2 * i, Clamp(std::trunc(LeadingNumber(value.data()))));
    }
  }
  return NOERROR;
}
