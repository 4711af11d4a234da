// Formatting of short texts as the C library's vsnprintf does, without its
// stream machinery for the plain conversions the writers use most.
#pragma once

#include <cstdarg>
#include <cstddef>

// The same bytes, terminator and return value as std::vsnprintf(out, size,
// format, args). Formats made only of literal text and the conversions
// %d %i %u %x %X %c %s %% (flags '0' and '-', a width of digits, length
// l, ll, h, hh or z; %s without either) and %f (the flags, a width, a
// precision of at most six digits; finite values below 10^12 under the
// default rounding mode) are written here; any other format goes to
// std::vsnprintf whole. A null format writes an empty text and
// answers -1.
int FormatTextV(char* out, std::size_t size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
int FormatText(char* out, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
