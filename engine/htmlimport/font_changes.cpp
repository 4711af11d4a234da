// ApplyFontChange.
#include "htmlimport/font_changes.h"

namespace {

// The highlight bits of a colour value's flags.
constexpr WORD kHighlightMask = 0xF000;

// Clears the eight bits at the index before putting the value in, so the other three bytes
// survive: 0x02 written at index 2 of 0x0A010400 gives 0x0A020400.
void SetByte(FONTID* fontId, int index, BYTE value) {
  const unsigned shift = 8u * static_cast<unsigned>(index);
  *fontId = (*fontId & ~(FONTID(0xFF) << shift)) | FONTID(value) << shift;
}

BYTE ByteOf(FONTID fontId, int index) { return static_cast<BYTE>(fontId >> (8 * index)); }

// Byte positions of the font ID's parts.
constexpr int kFaceByte = 0;
constexpr int kAttributeByte = 1;
constexpr int kColorByte = 2;
constexpr int kSizeByte = 3;

} // namespace

// With a null font ID nothing is written, the colour outputs included. Otherwise only the parts
// marked in given change, and colour and colourFlags may each be null.
STATUS ApplyFontChange(FONTID* fontId, DWORD* colour, WORD* colourFlags, const FontChangeSpec& spec,
                       const FontChangeFlags& given) {
  if (fontId == nullptr) return NOERROR;
  if (given.Face) SetByte(fontId, kFaceByte, spec.Face);
  if (given.Size) SetByte(fontId, kSizeByte, spec.PointSize);
  if (given.Color) {
    SetByte(fontId, kColorByte, spec.ColorIndex);
    if (colour != nullptr) *colour = spec.Rgb;
  }
  if (given.ColorFlagsSet && colourFlags != nullptr) {
    *colourFlags = static_cast<WORD>(spec.ColorFlags & kHighlightMask);
  }
  // Set, add and remove run in this order on the same byte, each seeing the result before it, so a
  // bit named in both the additions and the removals ends cleared.
  if (given.AttributesSet) SetByte(fontId, kAttributeByte, spec.Attributes);
  if (given.AttributesAdded) {
    SetByte(fontId, kAttributeByte, static_cast<BYTE>(ByteOf(*fontId, kAttributeByte) | spec.AttributesToAdd));
  }
  if (given.AttributesRemoved) {
    SetByte(fontId, kAttributeByte,
            static_cast<BYTE>(ByteOf(*fontId, kAttributeByte) & ~spec.AttributesToRemove));
  }
  return NOERROR;
}
