// Sort keys of a collection (collection_sort_keys.h). Numbers are read by
// hand rather than by strtod, which also takes "nan", "inf" and hex: the
// keys must be finite so that they order totally.
#include "collection/collection_sort_keys.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

bool Contains(const std::string& value, const char* word) {
  return strcasestr(value.c_str(), word) != nullptr;
}

int FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The four flags are read independently and words combine: "desc,num" gives a descending numeric
// order with Sorted still true. CompareSortKeys tests Numeric first, so CaseSensitive has no
// effect beside it.
SortOrder ParseSortOrder(const std::string& value) {
  SortOrder order;
  order.Sorted = !Contains(value, "no");
  order.Descending = Contains(value, "desc");
  order.CaseSensitive = Contains(value, "case") || Contains(value, "sens");
  order.Numeric = Contains(value, "num");
  return order;
}

// Point digits join the mantissa and lower the exponent: "-1.25e2" gives mantissa 125 and exponent
// -2 + 2 = 0, so -125.
double NumericSortKey(const char* text) {
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long double mantissa = 0;
  long exponent = 0;
  bool digits = false;
  for (; IsDigit(*p); ++p, digits = true) mantissa = mantissa * 10 + (*p - '0');
  if (*p == '.') {
    for (++p; IsDigit(*p); ++p, digits = true) {
      mantissa = mantissa * 10 + (*p - '0');
      --exponent;
    }
  }
  if (!digits) return 0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool expNegative = false;
    if (*q == '+' || *q == '-') expNegative = *q++ == '-';
    // An "e" without digits after it is not an exponent, so "3em" reads 3.
    if (IsDigit(*q)) {
      long e = 0;
      for (; IsDigit(*q); ++q) {
        // Further digits are dropped once e reaches 100000, which keeps it below 1000000 and the
        // long from overflowing.
        if (e < 100000) e = e * 10 + (*q - '0');
      }
      exponent += expNegative ? -e : e;
    }
  }
  long double value = mantissa * std::pow(10.0L, static_cast<long double>(exponent));
  // The sign is applied after the clamp, so an upper bound is enough for negative numbers too.
  if (!std::isfinite(static_cast<double>(value)) || value > DBL_MAX) value = DBL_MAX;
  double result = static_cast<double>(value);
  return negative ? -result : result;
}

int CompareSortKeys(const char* a, const char* b, const SortOrder& order) {
  int c = 0;
  if (order.Numeric) {
    double x = NumericSortKey(a);
    double y = NumericSortKey(b);
    // Equal numbers such as "1" and "1.0" tie, and a stable sort then keeps their order.
    c = x < y ? -1 : x > y ? 1 : 0;
  } else if (order.CaseSensitive) {
    c = std::strcmp(a, b);
  } else {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    // Testing only a's end is enough: if b is shorter, its final 0 differs from a's byte and stops
    // the loop. "ab" against "abc" ends with 0 - 'c', which is negative.
    while (*p != 0 && FoldAscii(*p) == FoldAscii(*q)) {
      ++p;
      ++q;
    }
    c = FoldAscii(*p) - FoldAscii(*q);
  }
  if (order.Descending) c = -c;
  return c;
}
