// The keys of a collection's sort: a title or category text compared as
// text (case-blind by ASCII letters, or byte order) or as a number, either
// way ascending or descending.
#pragma once

#include <string>

struct SortOrder {
  bool Sorted = true;      // "no": not sorted by this key
  bool Descending = false;  // "desc"
  bool CaseSensitive = false;  // "case" or "sens": byte order
  bool Numeric = false;     // "num"
};

// The words of a TitleSort=, Cat1Sort= or Cat2Sort= value, found anywhere
// in it without regard to case; an empty value: ascending case-blind text.
SortOrder ParseSortOrder(const std::string& value);

// The number at the start of text: optional blanks, sign, digits, point,
// digits, exponent. Anything else reads 0 ("nan", "inf", hex digits);
// values past the double range clamp to its largest finite value.
double NumericSortKey(const char* text);

// <0, 0 or >0 as a comes before, with or after b in the order.
int CompareSortKeys(const char* a, const char* b, const SortOrder& order);
