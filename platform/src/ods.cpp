// ODSReadMemory, ODSWriteMemory and ODSLength: each field of a structure's
// layout (ods_layouts.h) moves between its packed little-endian place in
// canonical form and its aligned place in host form. The layouts' text
// notation is compiled once into field offsets, so a conversion is a few
// copies.
#include "nnotes/ods.h"

#include "nnotes/log.h"
#include "nnotes/status.h"
#include "ods_layouts.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using nn::ods::Layout;
using nn::ods::Measure;

enum class Direction { kRead, kWrite };

// One scalar field, or a run of fields that lie back to back in both
// forms: where it starts in canonical and in host form, and its bytes.
struct Span {
  std::uint32_t canonical;
  std::uint32_t host;
  std::uint32_t size;
};

// A layout as the converters walk it: its fields in stored order (a walk
// over part of a record stops at the first field not wholly present), the
// same fields joined into runs for whole structures (a structure whose two
// forms are the same bytes is one run).
struct CompiledLayout {
  std::vector<Span> fields;
  std::vector<Span> runs;
  std::size_t canonical = 0;
  std::size_t host = 0;
};

// Lays the fields of a list out from host offset base, canonical offset
// *canonical onwards. The layouts are checked when built, so every token
// here is sound.
void AddFields(std::string_view spec, std::size_t base, std::size_t* canonical, std::vector<Span>* out) {
  std::size_t h = 0;
  for (nn::ods::Token t = nn::ods::NextToken(spec, 0); t.kind != 0; t = nn::ods::NextToken(spec, t.next)) {
    const Measure m = t.kind == '(' ? nn::ods::MeasureFields(t.group)
                                    : Measure{0, nn::ods::ScalarSize(t.kind), nn::ods::ScalarSize(t.kind), true};
    for (std::size_t k = 0; k < t.count; ++k) {
      h = nn::ods::AlignUp(h, m.align);
      if (t.kind == '(') {
        AddFields(t.group, base + h, canonical, out);
      } else {
        out->push_back(Span{static_cast<std::uint32_t>(*canonical), static_cast<std::uint32_t>(base + h),
                            static_cast<std::uint32_t>(m.host)});
        *canonical += m.host;
      }
      h += m.host;
    }
  }
}

CompiledLayout Compile(const Layout& layout) {
  CompiledLayout c;
  AddFields(layout.fields, 0, &c.canonical, &c.fields);
  c.host = layout.host;
  for (const Span& f : c.fields) {
    if (!c.runs.empty() && c.runs.back().canonical + c.runs.back().size == f.canonical &&
        c.runs.back().host + c.runs.back().size == f.host) {
      c.runs.back().size += f.size;
    } else {
      c.runs.push_back(f);
    }
  }
  return c;
}

// Every layout compiled once, at first use, with an index by type.
struct Catalogue {
  std::vector<CompiledLayout> layouts;
  std::vector<std::uint16_t> byType = std::vector<std::uint16_t>(0x10000, 0);  // index + 1; 0 for none

  Catalogue() {
    layouts.reserve(nn::ods::LayoutCount());
    for (std::size_t i = 0; i < nn::ods::LayoutCount(); ++i) {
      const Layout& l = nn::ods::LayoutAt(i);
      layouts.push_back(Compile(l));
      byType[l.type] = static_cast<std::uint16_t>(i + 1);
    }
  }
};

const CompiledLayout* Find(WORD type) {
  static const Catalogue catalogue;
  const std::uint16_t i = catalogue.byType[type];
  return i == 0 ? nullptr : &catalogue.layouts[i - 1];
}

const CompiledLayout* Lookup(WORD type) {
  const CompiledLayout* layout = Find(type);
  if (!layout)
    AddInLogMessageText("ODS: unknown structure type %u", nnstatus::kBadArgument,
                        static_cast<unsigned>(type));
  return layout;
}

// Canonical form is little-endian, as the host is: a field moves as its
// bytes.
static_assert(std::endian::native == std::endian::little, "the conversions assume a little-endian host");

// Copies one span. Spans are mostly a few bytes long: those move through
// registers (two overlapping loads and stores) rather than a call.
inline void CopySpan(BYTE* to, const BYTE* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
}

// Converts one structure; the canonical side holds avail bytes. Returns the
// canonical bytes converted: all of them, or the fields wholly present.
std::size_t Convert(Direction dir, const CompiledLayout& layout, BYTE* canonical, BYTE* host,
                    std::size_t avail) {
  const bool whole = avail >= layout.canonical;
  const std::vector<Span>& spans = whole ? layout.runs : layout.fields;
  std::size_t done = 0;
  for (const Span& s : spans) {
    if (!whole && s.canonical + s.size > avail) break;
    if (dir == Direction::kRead) {
      CopySpan(host + s.host, canonical + s.canonical, s.size);
    } else {
      CopySpan(canonical + s.canonical, host + s.host, s.size);
    }
    done = s.canonical + s.size;
  }
  return done;
}

} // namespace

void ODSReadMemory(void** src, WORD type, void* dest, WORD count) {
  if (!src || !*src || !dest) return;
  const CompiledLayout* layout = Lookup(type);
  if (!layout) return;
  const std::size_t canonical = layout->canonical;
  auto* in = static_cast<BYTE*>(*src);
  auto* out = static_cast<BYTE*>(dest);
  for (WORD i = 0; i < count; ++i) {
    Convert(Direction::kRead, *layout, in, out, canonical);
    in += canonical;
    out += layout->host;
  }
  *src = in;
}

void ODSWriteMemory(void** dest, WORD type, const void* src, WORD count) {
  if (!dest || !*dest || !src) return;
  const CompiledLayout* layout = Lookup(type);
  if (!layout) return;
  const std::size_t canonical = layout->canonical;
  auto* out = static_cast<BYTE*>(*dest);
  // The walk reads the host side only.
  auto* in = const_cast<BYTE*>(static_cast<const BYTE*>(src));
  for (WORD i = 0; i < count; ++i) {
    Convert(Direction::kWrite, *layout, out, in, canonical);
    out += canonical;
    in += layout->host;
  }
  *dest = out;
}

WORD ODSLength(WORD type) {
  const CompiledLayout* layout = Lookup(type);
  if (!layout) return 0;
  return static_cast<WORD>(layout->canonical);
}

namespace nn {

WORD ODSHostLength(WORD type) {
  const CompiledLayout* layout = Find(type);
  return layout ? static_cast<WORD>(layout->host) : 0;
}

std::size_t ODSReadPartial(const void* src, std::size_t avail, WORD type, void* dest) {
  if (!src || !dest) return 0;
  const CompiledLayout* layout = Lookup(type);
  if (!layout) return 0;
  return Convert(Direction::kRead, *layout,
                 const_cast<BYTE*>(static_cast<const BYTE*>(src)),
                 static_cast<BYTE*>(dest), avail);
}

std::size_t ODSWritePartial(void* dest, std::size_t avail, WORD type, const void* src) {
  if (!src || !dest) return 0;
  const CompiledLayout* layout = Lookup(type);
  if (!layout) return 0;
  return Convert(Direction::kWrite, *layout, static_cast<BYTE*>(dest),
                 const_cast<BYTE*>(static_cast<const BYTE*>(src)), avail);
}

} // namespace nn
