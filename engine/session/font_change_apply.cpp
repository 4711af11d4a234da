// ApplyFontChange: a font change applied to a font ID, attributes removed
// exactly as named (unlike ApplyFontChangeWithColor, which spares effects
// and positions the font does not have).
#include "session/font_change_apply.h"

namespace {

// The highlight bits of a colour value's flags.
constexpr WORD kHighlightBits = 0xF000;

} // namespace

STATUS ApplyFontChange(FONTID* fontId, DWORD* colour, WORD* colourFlags, const FontChangeSpec& spec,
                       const FontChangeFlags& given) {
  if (fontId == nullptr) return NOERROR;
  if (given.Face) SetFontIdByte(fontId, kFontIdFace, spec.Face);
  if (given.Size) SetFontIdByte(fontId, kFontIdSize, spec.PointSize);
  if (given.Color) {
    SetFontIdByte(fontId, kFontIdColor, spec.ColorIndex);
    if (colour != nullptr) *colour = spec.Rgb;
  }
  if (given.ColorFlagsSet && colourFlags != nullptr) {
    *colourFlags = static_cast<WORD>(spec.ColorFlags & kHighlightBits);
  }
  BYTE attributes = static_cast<BYTE>(*fontId >> 8 * kFontIdAttributes);
  if (given.AttributesSet) attributes = spec.Attributes;
  if (given.AttributesAdded) attributes |= spec.AttributesToAdd;
  if (given.AttributesRemoved) attributes &= static_cast<BYTE>(~spec.AttributesToRemove);
  SetFontIdByte(fontId, kFontIdAttributes, attributes);
  return NOERROR;
}
