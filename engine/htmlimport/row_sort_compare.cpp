// Row sort comparators (see row_sort_compare.h).
#include "htmlimport/row_sort_compare.h"

#include "nnotes/nls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

WORD g_collation = 0;  // constant-initialised: no static constructor

// Characters of a key read as a number; longer keys are read from their start.
constexpr std::size_t kNumberTextMax = 127;

// The zeroed buffer is one byte longer than the most that is copied, so strtod finds a terminator
// although the key is measured by KeyLength. Reading stops where the number ends: "12 pcs" gives
// 12, while a null or empty key, or one such as "abc", gives 0 and ties with "0".
double KeyNumber(const SortRowEntry* e) {
  char text[kNumberTextMax + 1] = {};
  if (e->Key != nullptr) std::memcpy(text, e->Key, std::min<std::size_t>(e->KeyLength, kNumberTextMax));
  return std::strtod(text, nullptr);
}

std::string_view KeyText(const SortRowEntry* e) {
  return e->Key != nullptr ? std::string_view(e->Key, e->KeyLength) : std::string_view();
}

// Compares instead of subtracting: RowNumber is unsigned, so 2 - 5 would wrap to a large positive
// value.
int ByRow(const SortRowEntry* a, const SortRowEntry* b) {
  if (a->RowNumber == b->RowNumber) return 0;
  return a->RowNumber < b->RowNumber ? -1 : 1;
}

// Title rows first, in their order; 0 when neither is a title row.
int ByTitle(const SortRowEntry* a, const SortRowEntry* b, bool* decided) {
  *decided = true;
  if (a->TitleRow && b->TitleRow) return ByRow(a, b);
  if (a->TitleRow) return -1;
  if (b->TitleRow) return 1;
  *decided = false;
  return 0;
}

// The descending flag turns round the key comparison alone. Keys "9" and "10" in rows 1 and 2 give
// -1 ascending and 1 descending, but "9" and "9.0" give -1 both ways.
int Numeric(const SortRowEntry* a, const SortRowEntry* b, bool descending) {
  bool decided;
  int title = ByTitle(a, b, &decided);
  if (decided) return title;
  double x = KeyNumber(a);
  double y = KeyNumber(b);
  if (x == y) return ByRow(a, b);
  bool aFirst = descending ? x > y : x < y;
  return aFirst ? -1 : 1;
}

int Text(const SortRowEntry* a, const SortRowEntry* b, bool descending) {
  bool decided;
  int title = ByTitle(a, b, &decided);
  if (decided) return title;
  int order = nn::LmbcsCompare(KeyText(a), KeyText(b), g_collation);
  if (order == 0) return ByRow(a, b);
  // Ties have already returned by row, so only a real difference is reversed here.
  if (descending) return order < 0 ? 1 : -1;
  return order;
}

} // namespace

void SetRowSortCollation(WORD flags) { g_collation = flags; }

int CompareNumericDescending(const SortRowEntry* a, const SortRowEntry* b) { return Numeric(a, b, true); }
int CompareNumericAscending(const SortRowEntry* a, const SortRowEntry* b) { return Numeric(a, b, false); }
int CompareTextDescending(const SortRowEntry* a, const SortRowEntry* b) { return Text(a, b, true); }
int CompareTextAscending(const SortRowEntry* a, const SortRowEntry* b) { return Text(a, b, false); }
