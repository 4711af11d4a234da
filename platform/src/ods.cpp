// ODSReadMemory, ODSWriteMemory and ODSLength: a walk over the fields of a
// structure's layout (ods_layouts.h) that moves each field between its
// packed little-endian place in canonical form and its aligned place in
// host form.
#include "nnotes/ods.h"

#include "nnotes/log.h"
#include "nnotes/status.h"
#include "ods_layouts.h"

#include <cstdint>
#include <cstring>

namespace {

using nn::ods::Layout;
using nn::ods::Measure;

enum class Direction { kRead, kWrite };

// One conversion of one structure. The canonical side is bounded by avail;
// a field that would cross it stops the walk, so a shorter stored version
// converts exactly its wholly present fields.
class FieldWalk {
 public:
  FieldWalk(Direction dir, BYTE* canonical, BYTE* host, std::size_t avail)
      : dir_(dir), canonical_(canonical), host_(host), avail_(avail) {}

  // Walks a field list whose host form starts at offset base. The layouts
  // are checked when built, so every token here is sound.
  void Fields(std::string_view spec, std::size_t base) {
    std::size_t h = 0;
    for (nn::ods::Token t = nn::ods::NextToken(spec, 0); t.kind != 0 && !stopped_;
         t = nn::ods::NextToken(spec, t.next)) {
      Measure m = t.kind == '(' ? nn::ods::MeasureFields(t.group)
                                : Measure{0, nn::ods::ScalarSize(t.kind),
                                          nn::ods::ScalarSize(t.kind), true};
      for (std::size_t k = 0; k < t.count && !stopped_; ++k) {
        h = nn::ods::AlignUp(h, m.align);
        if (t.kind == '(') {
          Fields(t.group, base + h);
        } else {
          Scalar(m.host, base + h);
        }
        h += m.host;
      }
    }
  }

  std::size_t converted() const { return done_; }

 private:
  void Scalar(std::size_t size, std::size_t hostOffset) {
    if (size > avail_ - done_) {
      stopped_ = true;
      return;
    }
    BYTE* c = canonical_ + done_;
    BYTE* h = host_ + hostOffset;
    if (dir_ == Direction::kRead) {
      std::uint64_t v = 0;
      for (std::size_t b = 0; b < size; ++b) v |= std::uint64_t{c[b]} << (8 * b);
      StoreHost(h, v, size);
    } else {
      std::uint64_t v = LoadHost(h, size);
      for (std::size_t b = 0; b < size; ++b) c[b] = static_cast<BYTE>(v >> (8 * b));
    }
    done_ += size;
  }

  static void StoreHost(BYTE* p, std::uint64_t v, std::size_t size) {
    switch (size) {
    case 1: *p = static_cast<BYTE>(v); return;
    case 2: { auto x = static_cast<std::uint16_t>(v); std::memcpy(p, &x, 2); return; }
    case 4: { auto x = static_cast<std::uint32_t>(v); std::memcpy(p, &x, 4); return; }
    default: std::memcpy(p, &v, 8); return;
    }
  }

  static std::uint64_t LoadHost(const BYTE* p, std::size_t size) {
    switch (size) {
    case 1: return *p;
    case 2: { std::uint16_t x; std::memcpy(&x, p, 2); return x; }
    case 4: { std::uint32_t x; std::memcpy(&x, p, 4); return x; }
    default: { std::uint64_t x; std::memcpy(&x, p, 8); return x; }
    }
  }

  Direction dir_;
  BYTE* canonical_;
  BYTE* host_;
  std::size_t avail_;
  std::size_t done_ = 0;
  bool stopped_ = false;
};

const Layout* Lookup(WORD type) {
  const Layout* layout = nn::ods::FindLayout(type);
  if (!layout)
    AddInLogMessageText("ODS: unknown structure type %u", nnstatus::kBadArgument,
                        static_cast<unsigned>(type));
  return layout;
}

std::size_t Convert(Direction dir, const Layout& layout, BYTE* canonical, BYTE* host,
                    std::size_t avail) {
  FieldWalk walk(dir, canonical, host, avail);
  walk.Fields(layout.fields, 0);
  return walk.converted();
}

} // namespace

void ODSReadMemory(void** src, WORD type, void* dest, WORD count) {
  if (!src || !*src || !dest) return;
  const Layout* layout = Lookup(type);
  if (!layout) return;
  std::size_t canonical = nn::ods::MeasureFields(layout->fields).canonical;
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
  const Layout* layout = Lookup(type);
  if (!layout) return;
  std::size_t canonical = nn::ods::MeasureFields(layout->fields).canonical;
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
  const Layout* layout = Lookup(type);
  if (!layout) return 0;
  return static_cast<WORD>(nn::ods::MeasureFields(layout->fields).canonical);
}

namespace nn {

WORD ODSHostLength(WORD type) {
  const ods::Layout* layout = ods::FindLayout(type);
  return layout ? layout->host : 0;
}

std::size_t ODSReadPartial(const void* src, std::size_t avail, WORD type, void* dest) {
  if (!src || !dest) return 0;
  const ods::Layout* layout = Lookup(type);
  if (!layout) return 0;
  return Convert(Direction::kRead, *layout,
                 const_cast<BYTE*>(static_cast<const BYTE*>(src)),
                 static_cast<BYTE*>(dest), avail);
}

std::size_t ODSWritePartial(void* dest, std::size_t avail, WORD type, const void* src) {
  if (!src || !dest) return 0;
  const ods::Layout* layout = Lookup(type);
  if (!layout) return 0;
  return Convert(Direction::kWrite, *layout, static_cast<BYTE*>(dest),
                 const_cast<BYTE*>(static_cast<const BYTE*>(src)), avail);
}

} // namespace nn
