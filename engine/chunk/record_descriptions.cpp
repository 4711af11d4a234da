#include "chunk/record_descriptions.h"

#include "NurvoRTItem.h"
#include "item/item_state.h"
#include "session/color_palette.h"
#include "session/color_text.h"
#include "session/text_state.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A CDCOLOR: byte header, then flags word and red, green, blue, spare; a
// 14-byte record adds the gradient's colour value.
constexpr DWORD kColourFlags = 2;
constexpr DWORD kColourRed = 4;
constexpr DWORD kShortColour = 8;
constexpr DWORD kGradientRed = 10;

const char* FaceName(const NurvoRTItem* item, BYTE face) {
  if (item == nullptr || item->State == nullptr) return "";
  const RTItemState* state = item->State;
  for (WORD i = 0; i < state->FaceCount && i < kFaceTableSize; ++i) {
    if (state->Faces[i].Face == face) return state->Faces[i].Name;
  }
  return "";
}

// The colour word of a font: its index's name, or the colour record's RGB.
std::string ColourText(DWORD fontId, const BYTE* colour, DWORD length) {
  const BYTE index = FontColor(fontId);
  bool byName = colour == nullptr || length < kShortColour;
  WORD flags = 0;
  if (!byName) {
    std::memcpy(&flags, colour + kColourFlags, 2);
    const DWORD rgb = colour[kColourRed] | (colour[kColourRed + 1] << 8) | (colour[kColourRed + 2] << 16);
    byName = (flags & 0x0001) == 0 || (length == kShortColour && index < 16 && ColorPalette[index] == rgb);
  }
  char text[64];
  if (byName) {
    if (index < 16) {
      ColorIndexToText(index, text, 0);
    } else {
      std::snprintf(text, sizeof text, "COLOR%d", index);
    }
    return text;
  }
  std::snprintf(text, sizeof text, "RGB%d,%d,%d", colour[kColourRed], colour[kColourRed + 1], colour[kColourRed + 2]);
  std::string out = text;
  if ((flags & 0x0011) == 0x0011 && length >= kGradientRed + 3) {
    std::snprintf(text, sizeof text, " GRADIENT%d,%d,%d", colour[kGradientRed], colour[kGradientRed + 1],
                  colour[kGradientRed + 2]);
    out += text;
  }
  return out;
}

} // namespace

void DescribeFont(DWORD fontId, const BYTE* colour, DWORD colourLength, const NurvoRTItem* item, char* out,
                  WORD propertyId) {
  std::string text;
  const BYTE attributes = FontAttributes(fontId);
  if (propertyId == kFontPropFont || propertyId == kFontPropAttributes) {
    WORD flags = 0;
    if (colour != nullptr && colourLength >= kShortColour) std::memcpy(&flags, colour + kColourFlags, 2);
    if (attributes == 0 && (flags & 0xF000) == 0) text += "Plain ";
    static constexpr struct {
      BYTE bit;
      const char* word;
    } kAttributes[] = {{0x01, "Bold "},        {0x02, "Italic "},      {0x04, "Underline "},
                       {0x08, "Strikethrough "}, {0x10, "Superscript "}, {0x20, "Subscript "}};
    for (const auto& a : kAttributes) {
      if ((attributes & a.bit) != 0) text += a.word;
    }
    if ((flags & 0x8000) != 0) text += "HighlightYellow ";
    if ((flags & 0x4000) != 0) text += "HighlightPink ";
    if ((flags & 0x2000) != 0) text += "HighlightBlue ";
    if ((attributes & 0x80) != 0) {
      const BYTE effect = attributes & 0x30;
      text += effect == 0x10 ? "Embossed " : effect == 0x20 ? "Extruded " : effect == 0 ? "Shadowed " : "";
    }
  }
  if (propertyId == kFontPropFont || propertyId == kFontPropColor) text += ColourText(fontId, colour, colourLength) + " ";
  if (propertyId == kFontPropFont || propertyId == kFontPropPointSize) {
    text += std::to_string(FontPoints(fontId)) + "pt ";
  }
  if (propertyId == kFontPropFont || propertyId == kFontPropFace) text += FaceName(item, FontFace(fontId));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::snprintf(out, kFontTextSize, "%s", text.c_str());
}
