// The catalogue of structure layouts behind ODSReadMemory, ODSWriteMemory
// and ODSLength, and the measuring of a layout.
//
// A layout is a list of fields in stored order, separated by blanks: B byte,
// W word (16-bit), D double word (32-bit), Q 8-byte float; a count before a
// field repeats it ("32B", "4D"); a group in parentheses is a nested
// structure, aligned and padded as one ("4(WQBB)"). Canonical form packs the
// fields with no padding, little-endian; host form aligns every field to its
// own size and a structure to its widest field, as on the platform's 64-bit
// builds. A time-date is "2D", a universal ID "4D", a note link "10D".
#pragma once

#include "nnotes/global.h"

#include <cstddef>
#include <string_view>

namespace nn::ods {

struct Layout {
  WORD type;
  WORD host;          // host size; must equal what the fields measure
  const char* fields; // see above
  const char* name;
  // True where nothing describes the fields: a natural layout of the host
  // size (words, with double words where the stored records show padding).
  bool natural;
};

struct Measure {
  std::size_t canonical = 0;
  std::size_t host = 0;
  std::size_t align = 1;
  bool ok = true;
};

constexpr std::size_t AlignUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

// Width of a scalar field code, 0 for none.
constexpr std::size_t ScalarSize(char c) {
  switch (c) {
  case 'B': return 1;
  case 'W': return 2;
  case 'D': return 4;
  case 'Q': return 8;
  default: return 0;
  }
}

// One field of a layout: a count and a scalar code, or a count and the
// inner list of a group. kind is 0 at the end of the list, '?' on a fault.
struct Token {
  std::size_t count = 1;
  char kind = 0;          // 'B', 'W', 'D', 'Q', '(' for a group
  std::string_view group; // inside the parentheses
  std::size_t next = 0;   // where the following field starts
};

constexpr Token NextToken(std::string_view spec, std::size_t i) {
  Token t;
  while (i < spec.size() && spec[i] == ' ') ++i;
  t.next = i;
  if (i >= spec.size()) return t;
  std::size_t count = 0;
  bool counted = false;
  while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') {
    count = count * 10 + static_cast<std::size_t>(spec[i] - '0');
    counted = true;
    ++i;
  }
  if (counted) t.count = count;
  t.kind = '?';
  if (i >= spec.size()) return t;
  if (spec[i] != '(') {
    if (ScalarSize(spec[i]) != 0) t.kind = spec[i];
    t.next = i + 1;
    return t;
  }
  int depth = 0;
  for (std::size_t j = i; j < spec.size(); ++j) {
    if (spec[j] == '(') ++depth;
    if (spec[j] == ')' && --depth == 0) {
      t.kind = '(';
      t.group = spec.substr(i + 1, j - i - 1);
      t.next = j + 1;
      return t;
    }
  }
  return t;
}

// Measures a field list as a structure: canonical size, host size (padded
// to the structure's alignment) and alignment.
constexpr Measure MeasureFields(std::string_view spec) {
  Measure m;
  for (Token t = NextToken(spec, 0); t.kind != 0; t = NextToken(spec, t.next)) {
    if (t.kind == '?') return Measure{0, 0, 1, false};
    Measure one;
    if (t.kind == '(') {
      one = MeasureFields(t.group);
      if (!one.ok) return one;
    } else {
      std::size_t s = ScalarSize(t.kind);
      one = Measure{s, s, s, true};
    }
    for (std::size_t k = 0; k < t.count; ++k) {
      m.host = AlignUp(m.host, one.align) + one.host;
      m.canonical += one.canonical;
    }
    if (one.align > m.align) m.align = one.align;
  }
  m.host = AlignUp(m.host, m.align);
  return m;
}

// The layout of a type, or null.
const Layout* FindLayout(WORD type);

// The catalogue in type order, for building lookup forms of it.
std::size_t LayoutCount();
const Layout& LayoutAt(std::size_t index);

} // namespace nn::ods
