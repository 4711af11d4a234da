// FontMatchesFilter and ApplyFontChangeWithColor.
#include "htmlimport/font_color_change.h"

#include "htmlimport/font_changes.h"
#include "htmlimport/font_filters.h"

namespace {

// The 16 standard colours by index, as 0xRRGGBB.
constexpr DWORD kStandardColors[16] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF, 0xFFFF00, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x800080, 0x808000, 0x008080, 0x808080, 0xC0C0C0,
};

// Emboss is the shadow bit plus the superscript bit (0x80 | 0x10), and extrude is shadow plus
// subscript (0x80 | 0x20). A single bit therefore does not tell which kind is meant; the
// combination has to be read as a whole.
constexpr BYTE kShadow = 0x80;
constexpr BYTE kEmboss = 0x90;
constexpr BYTE kExtrude = 0xA0;
constexpr BYTE kSuperscript = 0x10;
constexpr BYTE kSubscript = 0x20;
constexpr BYTE kEffectBits = 0xB0;  // effects and positions share these

// The RGB of a spec holds red in its lowest byte, the reverse of the table above, so it is taken
// apart here before it meets that table's order.
BYTE Red(DWORD rgb) { return static_cast<BYTE>(rgb); }
BYTE Green(DWORD rgb) { return static_cast<BYTE>(rgb >> 8); }
BYTE Blue(DWORD rgb) { return static_cast<BYTE>(rgb >> 16); }

// Index of the standard colour of these components, or -1.
int StandardColorIndex(BYTE red, BYTE green, BYTE blue) {
  // Rebuilt in the table's byte order: red 0xFF with green and blue 0 becomes 0xFF0000, index 2.
  DWORD rrggbb = DWORD{red} << 16 | DWORD{green} << 8 | blue;
  for (int i = 0; i < 16; ++i) {
    if (kStandardColors[i] == rrggbb) return i;
  }
  return -1;
}

bool ColourMatches(const ColorValue* colour, const FontChangeSpec& spec) {
  // Without a colour value to compare, only a spec whose RGB is zero matches.
  if (colour == nullptr) return spec.Rgb == 0;
  if ((spec.ColorFlags & kColorFlagRgb) == (colour->Flags & kColorFlagRgb)) return true;
  if ((colour->Flags & kColorFlagRgb) && colour->Red == Red(spec.Rgb) && colour->Green == Green(spec.Rgb) &&
      colour->Blue == Blue(spec.Rgb)) {
    return true;
  }
  return StandardColorIndex(colour->Red, colour->Green, colour->Blue) == spec.ColorIndex;
}

// Kinds of the effect and position bits, read together.
enum class Effect { None, Subscript, Superscript, Shadow, Emboss, Extrude };

// The three effects are compared as whole patterns first; a position counts only while the shadow
// bit is clear. With both position bits set (0x30) subscript wins, being tested first, and 0xB0
// fits no kind and gives None.
Effect FontEffect(BYTE bits) {
  bits &= kEffectBits;
  if (bits == kShadow) return Effect::Shadow;
  if (bits == kEmboss) return Effect::Emboss;
  if (bits == kExtrude) return Effect::Extrude;
  if ((bits & (kShadow | kSubscript)) == kSubscript) return Effect::Subscript;
  if ((bits & (kShadow | kSuperscript)) == kSuperscript) return Effect::Superscript;
  return Effect::None;
}

// A removal that names an effect or position the font does not have keeps
// out the bits it shares with what the font has.
BYTE ReduceRemoval(BYTE attributes, BYTE removal) {
  struct Row {
    Effect font;
    Effect removal;
    BYTE keptOut;
  };
  // The rows are the pairs of different kinds whose bits overlap; other pairs share no bits, so
  // their removal needs no reduction. For a font with emboss (0x90) and a removal of 0x81, the
  // emboss and shadow row keeps out 0x80: only 0x01 is removed and the emboss stays whole.
  static constexpr Row kRows[] = {
      {Effect::Subscript, Effect::Extrude, kExtrude},  {Effect::Superscript, Effect::Emboss, kEmboss},
      {Effect::Shadow, Effect::Emboss, kEmboss},       {Effect::Shadow, Effect::Extrude, kExtrude},
      {Effect::Emboss, Effect::Superscript, kSuperscript}, {Effect::Emboss, Effect::Shadow, kShadow},
      {Effect::Emboss, Effect::Extrude, kExtrude},     {Effect::Extrude, Effect::Subscript, kSubscript},
      {Effect::Extrude, Effect::Shadow, kShadow},      {Effect::Extrude, Effect::Emboss, kEmboss},
  };
  Effect has = FontEffect(attributes);
  Effect names = FontEffect(removal);
  for (const Row& row : kRows) {
    if (row.font == has && row.removal == names) return static_cast<BYTE>(removal & ~row.keptOut);
  }
  return removal;
}

BYTE Attributes(FONTID fontId) { return static_cast<BYTE>(fontId >> 8); }

// The flag words of spec count only when their mark in given is set.
bool AsksForSystemColour(const FontChangeSpec& spec, const FontChangeFlags& given) {
  return (given.ColorFlagsAdded && (spec.ColorFlagsToAdd & kColorFlagSystem)) ||
         (given.ColorFlagsSet && (spec.ColorFlags & kColorFlagSystem));
}

// Makes the colour value a real RGB colour: the RGB flag goes on and the no-colour flag off, while
// highlight bits stay. An existing system flag survives only when system is true; it is not added
// here.
void SetRgb(ColorValue* colour, DWORD rgb, bool system) {
  colour->Flags = static_cast<WORD>((colour->Flags | kColorFlagRgb) & ~kColorFlagNoColor);
  if (!system) colour->Flags &= static_cast<WORD>(~kColorFlagSystem);
  colour->Red = Red(rgb);
  colour->Green = Green(rgb);
  colour->Blue = Blue(rgb);
  colour->Component4 = 0;
}

// Takes over only the highlight bits and the system flag and clears nothing. The system flag
// brings the RGB flag with it.
void AddColourFlags(ColorValue* colour, WORD flags) {
  colour->Flags |= flags & kColorFlagHighlightMask;
  if (flags & kColorFlagSystem) colour->Flags |= kColorFlagSystem | kColorFlagRgb;
}

} // namespace

int FontMatchesFilter(FONTID fontId, const ColorValue* colour, const FontChangeSpec& spec,
                      const FontChangeFlags& given) {
  if (!FontIdMatchesFilter(fontId, spec, given)) return 0;
  if (given.Color && !ColourMatches(colour, spec)) return 0;
  if (given.ColorFlagsSet && colour != nullptr && (colour->Flags & kColorFlagHighlightMask) != 0) return 0;
  if (given.ColorFlagsAdded) {
    // A missing colour value counts as having no flags, so it fails as soon as one is asked for.
    // With a value, one flag of those asked for is enough.
    if (colour == nullptr ? spec.ColorFlagsToAdd != 0 : (colour->Flags & spec.ColorFlagsToAdd) == 0) return 0;
  }
  if (given.ColorFlagsRemoved) {
    if (colour == nullptr ? spec.ColorFlagsToRemove != 0 : (colour->Flags & spec.ColorFlagsToRemove) != 0) {
      return 0;
    }
  }
  return 1;
}

STATUS ApplyFontChangeWithColor(FONTID* fontId, ColorValue* colour, DWORD* colourInUse, DWORD* effect,
                                FontChangeSpec& spec, const FontChangeFlags& given) {
  // The effect is zeroed before the null test, so it is defined even when there is no font;
  // *colourInUse is left untouched in that case.
  if (effect != nullptr) *effect = 0;
  if (fontId == nullptr) return NOERROR;
  if (given.Face) SetFontIdByte(fontId, kFontIdFace, spec.Face);
  if (given.Size) SetFontIdByte(fontId, kFontIdSize, spec.PointSize);
  // The flag changes come before the colour itself, because the colour step below decides by the
  // system flag they leave behind.
  if (colour != nullptr) {
    if (given.ColorFlagsSet) AddColourFlags(colour, spec.ColorFlags);
    if (given.ColorFlagsAdded) AddColourFlags(colour, spec.ColorFlagsToAdd);
    if (given.ColorFlagsRemoved) {
      colour->Flags &= static_cast<WORD>(~(spec.ColorFlagsToRemove & kColorFlagHighlightMask));
      if (spec.ColorFlagsToRemove & kColorFlagSystem) colour->Flags &= static_cast<WORD>(~kColorFlagSystem);
    }
  }
  if (given.Color) {
    SetFontIdByte(fontId, kFontIdColor, spec.ColorIndex);
    bool system = AsksForSystemColour(spec, given);
    if (colour != nullptr && spec.Rgb != 0) {
      SetRgb(colour, spec.Rgb, system);
    } else if (colour != nullptr && spec.ColorIndex == 0) {
      // Index 0 with a zero RGB drops the RGB flag of an ordinary colour value. One carrying the
      // system flag gets zero components instead, and unless spec asks for the system colour it
      // loses that flag but keeps its RGB and no-colour flags as they were. A zero RGB with
      // another index leaves the colour value alone.
      if ((colour->Flags & kColorFlagSystem) == 0) {
        colour->Flags &= static_cast<WORD>(~kColorFlagRgb);
      } else {
        WORD keep = colour->Flags & (kColorFlagRgb | kColorFlagNoColor);
        SetRgb(colour, 0, system);
        if (!system) colour->Flags = static_cast<WORD>((colour->Flags & ~(kColorFlagRgb | kColorFlagNoColor)) | keep);
      }
    }
  }
  if (colourInUse != nullptr) {
    if (colour != nullptr) {
      *colourInUse = colour->Flags != 0 ? 1 : 0;
    } else {
      // With no colour value to ask, the answer comes from the flags in spec, where a removal
      // outweighs an addition.
      WORD flags = static_cast<WORD>((spec.ColorFlags | spec.ColorFlagsToAdd) & ~spec.ColorFlagsToRemove);
      *colourInUse = flags != 0 ? 1 : 0;
    }
  }
  // This writes to the caller's spec, so it must follow the flag computation above, which still
  // reads the old ColorFlags.
  if (colour == nullptr && spec.Rgb != 0) {
    spec.ColorFlags = kColorFlagRgb;
    spec.Red = Red(spec.Rgb);
    spec.Green = Green(spec.Rgb);
    spec.Blue = Blue(spec.Rgb);
    spec.Reserved = 0;
    if (colourInUse != nullptr) *colourInUse = 1;
  }
  // The changes are gathered in a local byte and stored once. ReduceRemoval sees the attributes
  // after set and add, so an effect added by this same call is protected too.
  BYTE attributes = Attributes(*fontId);
  if (given.AttributesSet) attributes = spec.Attributes;
  if (given.AttributesAdded) attributes |= spec.AttributesToAdd;
  if (given.AttributesRemoved) attributes &= static_cast<BYTE>(~ReduceRemoval(attributes, spec.AttributesToRemove));
  SetFontIdByte(fontId, kFontIdAttributes, attributes);
  // All three effects contain the shadow bit and neither position does, so this one test covers
  // them.
  if (effect != nullptr) *effect = (attributes & kShadow) ? 1 : 0;
  return NOERROR;
}
