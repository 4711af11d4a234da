// Plain printf conversions written directly (see text_format.h).
#include "session/text_format.h"

#include "session/short_moves.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <string.h>

namespace {

// Fixed-point conversions written here: at most this many digits after
// the point, and magnitudes below kLargestFixed (larger ones, and infinities
// and NaNs, are the library's).
constexpr int kMostFractionDigits = 6;
constexpr double kLargestFixed = 1e12;

enum class Length { kInt, kChar, kShort, kLong, kLongLong, kSize };

struct Directive {
  bool zero = false;
  bool left = false;
  std::size_t width = 0;
  int precision = -1;  // none given
  Length length = Length::kInt;
  char conversion = 0;
};

// Reads the conversion after a '%' at *p (moved past it); false for one
// written by the C library only.
bool ReadDirective(const char** p, Directive* s) {
  const char* f = *p;
  switch (*f) {
    // The usual forms: a conversion alone.
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'c':
    case 's':
    case 'f':
    case '%':
      s->conversion = *f;
      *p = f + 1;
      return true;
    default:
      break;
  }
  for (;; ++f) {
    if (*f == '0') s->zero = true;
    else if (*f == '-') s->left = true;
    else break;
  }
  while (*f >= '0' && *f <= '9') {
    s->width = s->width * 10 + static_cast<std::size_t>(*f - '0');
    if (s->width > 4096) return false;
    ++f;
  }
  if (*f == '.') {
    ++f;
    s->precision = 0;
    while (*f >= '0' && *f <= '9') {
      s->precision = s->precision * 10 + (*f - '0');
      if (s->precision > kMostFractionDigits) return false;
      ++f;
    }
  }
  if (*f == 'h') {
    ++f;
    s->length = Length::kShort;
    if (*f == 'h') {
      ++f;
      s->length = Length::kChar;
    }
  } else if (*f == 'l') {
    ++f;
    s->length = Length::kLong;
    if (*f == 'l') {
      ++f;
      s->length = Length::kLongLong;
    }
  } else if (*f == 'z') {
    ++f;
    s->length = Length::kSize;
  }
  s->conversion = *f;
  if (s->precision >= 0 && *f != 'f') return false;
  switch (*f) {
    case 'f':
      if (s->length != Length::kInt) return false;
      break;
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
      break;
    case 'c':
    case 's':
      if (s->zero || s->length != Length::kInt) return false;
      break;
    case '%':
      if (s->zero || s->left || s->width != 0 || s->length != Length::kInt) return false;
      break;
    default:
      return false;
  }
  *p = f + 1;
  return true;
}

// Bytes put at out while they fit before its last byte; counts them all.
// Most pieces are a few bytes long and move without a call.
class Sink {
 public:
  Sink(char* out, std::size_t size) : at_(out), end_(out != nullptr && size > 0 ? out + size - 1 : out) {}
  void Put(const char* text, std::size_t n) {
    const std::size_t room = static_cast<std::size_t>(end_ - at_);
    if (n > room) {
      over_ += n - room;
      n = room;
    }
    MoveShortBytes(at_, text, n);
    at_ += n;
  }
  void PutChar(char ch) {
    if (at_ != end_) *at_++ = ch;
    else ++over_;
  }
  void Repeat(char ch, std::size_t n) {
    const std::size_t room = static_cast<std::size_t>(end_ - at_);
    if (n > room) {
      over_ += n - room;
      n = room;
    }
    for (char* stop = at_ + n; at_ != stop;) *at_++ = ch;
  }
  // Copies the literal text at format up to its next '%' or its end, and
  // answers where it stopped.
  const char* PutLiteral(const char* format) {
    const char* mark = strchrnul(format, '%');
    Put(format, static_cast<std::size_t>(mark - format));
    return mark;
  }
  int Finish(char* out, std::size_t size) {
    if (out != nullptr && size > 0) *at_ = '\0';
    return static_cast<int>(static_cast<std::size_t>(at_ - out) + over_);
  }

 private:
  char* at_;
  char* end_;
  std::size_t over_ = 0;
};

void PutPadded(Sink& sink, const Directive& s, const char* text, std::size_t n) {
  if (s.width == 0) {
    sink.Put(text, n);
    return;
  }
  const std::size_t pad = s.width > n ? s.width - n : 0;
  if (!s.left) sink.Repeat(' ', pad);
  sink.Put(text, n);
  if (s.left) sink.Repeat(' ', pad);
}

// A sign and the digits of a number, padded to the width as the flags say.
void PutSigned(Sink& sink, const Directive& s, bool negative, const char* digits, std::size_t count) {
  if (s.width == 0) {
    if (negative) sink.PutChar('-');
    sink.Put(digits, count);
    return;
  }
  const std::size_t n = count + (negative ? 1 : 0);
  const std::size_t pad = s.width > n ? s.width - n : 0;
  if (s.left) {
    if (negative) sink.PutChar('-');
    sink.Put(digits, count);
    sink.Repeat(' ', pad);
  } else if (s.zero) {
    if (negative) sink.PutChar('-');
    sink.Repeat('0', pad);
    sink.Put(digits, count);
  } else {
    sink.Repeat(' ', pad);
    if (negative) sink.PutChar('-');
    sink.Put(digits, count);
  }
}

// Writes the digits of value backwards before end (hex in the given digit
// set, else decimal) and answers where they start.
char* Digits(char* end, std::uint64_t value, const char* hex) {
  char* p = end;
  if (hex != nullptr) {
    do {
      *--p = hex[value & 15];
      value >>= 4;
    } while (value != 0);
  } else {
    do {
      *--p = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
  }
  return p;
}

constexpr const char* kLowerHex = "0123456789abcdef";

// A number with no width: its sign and digits.
void PutDecimal(Sink& sink, bool negative, std::uint64_t value) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = Digits(end, value, nullptr);
  if (negative) *--p = '-';
  sink.Put(p, static_cast<std::size_t>(end - p));
}

// An unsigned int in lower-case hex or in decimal, zero-padded to width
// (at most 9) digits.
void PutZeroPadded(Sink& sink, unsigned value, unsigned width, bool hex) {
  char digits[16];
  char* end = digits + sizeof digits;
  char* p = Digits(end, value, hex ? kLowerHex : nullptr);
  while (static_cast<unsigned>(end - p) < width) *--p = '0';
  sink.Put(p, static_cast<std::size_t>(end - p));
}

void PutNumber(Sink& sink, const Directive& s, bool negative, std::uint64_t value) {
  char digits[24];
  char* end = digits + sizeof digits;
  const char* hex = s.conversion == 'X' ? "0123456789ABCDEF" : s.conversion == 'x' ? kLowerHex : nullptr;
  char* p = Digits(end, value, hex);
  PutSigned(sink, s, negative, p, static_cast<std::size_t>(end - p));
}

// %f with a precision of at most kMostFractionDigits: the value's exact
// binary fraction scaled by ten to the precision and rounded to the nearest
// whole number, ties to even, as the library rounds under the default
// rounding mode. False (nothing written) for values left to the library.
bool PutFixed(Sink& sink, const Directive& s, double value) {
  if (!(std::fabs(value) < kLargestFixed) || std::fegetround() != FE_TONEAREST) return false;
  const int precision = s.precision < 0 ? 6 : s.precision;
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  if (exponent != 0) mantissa |= std::uint64_t{1} << 52;
  // value = mantissa / 2^shift; below kLargestFixed shift is at least 13.
  const int shift = 1075 - (exponent != 0 ? exponent : 1);
  std::uint64_t scale = 1;
  for (int i = 0; i < precision; ++i) scale *= 10;
  const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * scale;
  std::uint64_t whole = 0;
  if (shift < 128) {
    // scaled is below 2^73, so whole fits 64 bits.
    whole = static_cast<std::uint64_t>(scaled >> shift);
    const unsigned __int128 rest = scaled - (static_cast<unsigned __int128>(whole) << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  }  // else scaled is below half of 2^shift: the value rounds to 0.
  char digits[32];
  char* end = digits + sizeof digits;
  char* p = end;
  for (int i = 0; i < precision; ++i) {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  }
  if (precision > 0) *--p = '.';
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  PutSigned(sink, s, negative, p, static_cast<std::size_t>(end - p));
  return true;
}

std::int64_t SignedArg(Length length, va_list& args) {
  switch (length) {
    case Length::kChar: return static_cast<signed char>(va_arg(args, int));
    case Length::kShort: return static_cast<short>(va_arg(args, int));
    case Length::kLong: return va_arg(args, long);
    case Length::kLongLong: return va_arg(args, long long);
    case Length::kSize: return static_cast<std::int64_t>(va_arg(args, std::size_t));
    case Length::kInt: break;
  }
  return va_arg(args, int);
}

std::uint64_t UnsignedArg(Length length, va_list& args) {
  switch (length) {
    case Length::kChar: return static_cast<unsigned char>(va_arg(args, unsigned));
    case Length::kShort: return static_cast<unsigned short>(va_arg(args, unsigned));
    case Length::kLong: return va_arg(args, unsigned long);
    case Length::kLongLong: return va_arg(args, unsigned long long);
    case Length::kSize: return va_arg(args, std::size_t);
    case Length::kInt: break;
  }
  return va_arg(args, unsigned);
}

}  // namespace

int FormatTextV(char* out, std::size_t size, const char* format, va_list args) {
  if (format == nullptr) {
    if (out != nullptr && size > 0) out[0] = '\0';
    return -1;
  }
  va_list list;
  va_copy(list, args);
  Sink sink(out, size);
  for (const char* f = format;;) {
    f = sink.PutLiteral(f);
    if (*f == '\0') break;
    ++f;
    // The usual forms first: a conversion alone.
    if (*f == 's') {
      ++f;
      const char* text = va_arg(list, const char*);
      if (text == nullptr) text = "(null)";
      sink.Put(text, std::strlen(text));
      continue;
    }
    if (*f == 'd') {
      ++f;
      const int v = va_arg(list, int);
      PutDecimal(sink, v < 0, v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v));
      continue;
    }
    if (*f == 'u') {
      ++f;
      PutDecimal(sink, false, va_arg(list, unsigned));
      continue;
    }
    if (f[0] == '0' && f[1] >= '1' && f[1] <= '9' && (f[2] == 'x' || f[2] == 'u')) {
      // "%02x": an unsigned number zero-padded to a width of one digit.
      PutZeroPadded(sink, va_arg(list, unsigned), static_cast<unsigned>(f[1] - '0'), f[2] == 'x');
      f += 3;
      continue;
    }
    Directive s;
    if (!ReadDirective(&f, &s)) {
      // The library writes the whole text anew from the caller's list.
      va_end(list);
      return std::vsnprintf(out, size, format, args);
    }
    switch (s.conversion) {
      case 'f':
        if (!PutFixed(sink, s, va_arg(list, double))) {
          va_end(list);
          return std::vsnprintf(out, size, format, args);
        }
        break;
      case '%':
        sink.PutChar('%');
        break;
      case 'c': {
        const char ch = static_cast<char>(va_arg(list, int));
        PutPadded(sink, s, &ch, 1);
        break;
      }
      case 's': {
        const char* text = va_arg(list, const char*);
        if (text == nullptr) text = "(null)";
        PutPadded(sink, s, text, std::strlen(text));
        break;
      }
      case 'd':
      case 'i': {
        const std::int64_t v = SignedArg(s.length, list);
        const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        PutNumber(sink, s, v < 0, magnitude);
        break;
      }
      default:
        PutNumber(sink, s, false, UnsignedArg(s.length, list));
        break;
    }
  }
  va_end(list);
  return sink.Finish(out, size);
}

int FormatText(char* out, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatTextV(out, size, format, args);
  va_end(args);
  return n;
}
