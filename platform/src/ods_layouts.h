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

// Index just past the group that opens at spec[open] ('('), or npos.
constexpr std::size_t GroupEnd(std::string_view spec, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < spec.size(); ++i) {
    if (spec[i] == '(') ++depth;
    if (spec[i] == ')' && --depth == 0) return i + 1;
  }
  return std::string_view::npos;
}

// Measures a field list as a structure: canonical size, host size (padded
// to the structure's alignment) and alignment.
constexpr Measure MeasureFields(std::string_view spec) {
  Measure m;
  std::size_t i = 0;
  while (i < spec.size()) {
    if (spec[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t count = 0;
    bool counted = false;
    while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') {
      count = count * 10 + static_cast<std::size_t>(spec[i] - '0');
      counted = true;
      ++i;
    }
    if (!counted) count = 1;
    if (i >= spec.size()) return Measure{0, 0, 1, false};
    Measure one;
    if (spec[i] == '(') {
      std::size_t end = GroupEnd(spec, i);
      if (end == std::string_view::npos) return Measure{0, 0, 1, false};
      one = MeasureFields(spec.substr(i + 1, end - i - 2));
      if (!one.ok) return one;
      i = end;
    } else {
      std::size_t s = ScalarSize(spec[i]);
      if (s == 0) return Measure{0, 0, 1, false};
      one = Measure{s, s, s, true};
      ++i;
    }
    for (std::size_t k = 0; k < count; ++k) {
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

} // namespace nn::ods
