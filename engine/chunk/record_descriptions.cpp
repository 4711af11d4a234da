#include "chunk/record_descriptions.h"

#include "NurvoRTItem.h"
#include "item/item_state.h"
#include "session/color_palette.h"
#include "session/color_text.h"
#include "records/record_fields.h"
#include "records/signatures.h"
#include "session/lookup_tables.h"
#include "session/text_state.h"

#include <algorithm>
#include <cstdarg>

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

namespace {


// The key of index is wanted and not written yet; marks it written.
bool Take(WORD index, WORD selector, WORD all, DWORD* written) {
  if (selector != index && selector != all) return false;
  if (index < 32 && (*written & (DWORD{1} << index)) != 0) return false;
  if (index < 32) *written |= DWORD{1} << index;
  return true;
}

void AppendQuoted(std::string* out, const char* key, const char* text, DWORD n) {
  const char quote = ChooseQuoteChar(n == 0 ? "" : text, static_cast<WORD>(n));
  *out += key;
  *out += '=';
  *out += quote;
  out->append(text, n);
  *out += quote;
  *out += ' ';
}

void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string* out, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  *out += text;
}

// A colour word of a pre-table record: a palette name, else RGBr,g,b.
std::string TableColour(DWORD colour) {
  const WORD index = PaletteIndexOf(colour & 0x00FFFFFF);
  char text[64];
  if (colour != 0 && index != 0) {
    ColorIndexToText(index, text, 0);
  } else {
    std::snprintf(text, sizeof text, "RGB%u,%u,%u", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  }
  return text;
}

constexpr WORD kTableWidth = 0, kRowDisplay = 1, kTransition = 3, kCellBorderStyle = 4, kCellBorderColor = 5,
               kTableColorStyle = 6, kTableColor = 7, kTableBodyColor = 8, kBorderEffects = 11;

} // namespace

void DescribeHtmlAttributes(const BYTE* record, DWORD length, std::string* out, const char* prefix,
                            WORD selector, WORD firstIndex, WORD all, DWORD* written) {
  if (record == nullptr || length < cdoff::kIdNameTexts) return;
  for (WORD k = 0; k < 6; ++k) {
    const WORD index = static_cast<WORD>(firstIndex + k);
    if (index < 32 && (*written & (DWORD{1} << index)) != 0) return;
  }
  static constexpr const char* kKeys[6] = {"HTMLId", "HTMLClass", "HTMLStyle", "HTMLTitle", "HTMLOther", "HTMLName"};
  DWORD at = cdoff::kIdNameTexts;
  for (WORD k = 0; k < 6; ++k) {
    const DWORD n = recfield::Word(record, length, cdoff::kIdNameLengths + 2 * k);
    if (at + n > length) return;  // the texts run past the record: the rest is absent
    const char* text = reinterpret_cast<const char*>(record + at);
    at += n;
    const WORD index = static_cast<WORD>(firstIndex + k);
    const bool wanted = selector == all ? n != 0 : selector == index;
    if (!wanted) continue;
    if (index < 32) *written |= DWORD{1} << index;
    AppendQuoted(out, (std::string(prefix) + kKeys[k]).c_str(), text, n);
  }
}

void DescribeCaption(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written) {
  if (record == nullptr || length < cdoff::kCaptionText || !Take(1, selector, kGraphicKeyCount, written)) return;
  const DWORD n = std::min<DWORD>(recfield::Word(record, length, cdoff::kCaptionLength), length - cdoff::kCaptionText);
  AppendQuoted(out, "Caption", reinterpret_cast<const char*>(record + cdoff::kCaptionText), n);
}

void DescribeAltText(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written) {
  if (record == nullptr || length < cdoff::kAltTextStart || !Take(0, selector, kGraphicKeyCount, written)) return;
  const DWORD n = std::min<DWORD>(recfield::Word(record, length, cdoff::kAltTextLength), length - cdoff::kAltTextStart);
  AppendQuoted(out, "AltText", reinterpret_cast<const char*>(record + cdoff::kAltTextStart), n);
}

void DescribeTableFlags(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written) {
  if (record == nullptr || length < cdoff::kTableFlags + 2) return;
  const WORD flags = recfield::Word(record, length, cdoff::kTableFlags);
  const WORD all = kTableKeyCount;
  if (Take(kTableWidth, selector, all, written)) {
    Append(out, "TableWidth=%s ", (flags & 0x0001) != 0 ? "FIT_WITH_MARGINS" : "FIXED");
  }
  if (Take(kRowDisplay, selector, all, written)) *out += "RowDisplay=BASIC ";
  if (Take(kTableColorStyle, selector, all, written)) {
    const char* style = "NONE";
    if ((flags & 0x6F80) == 0x6F80) {
      style = "Solid";
    } else {
      static constexpr struct {
        WORD bit;
        const char* name;
      } kStyles[] = {{0x0800, "Alternating_Rows"}, {0x0400, "Alternating_Columns"}, {0x0080, "Left_Top"},
                     {0x0200, "Left"},             {0x2000, "Right_Top"},           {0x4000, "Right"},
                     {0x0100, "Top"}};
      for (const auto& s : kStyles) {
        if ((flags & s.bit) != 0) {
          style = s.name;
          break;
        }
      }
    }
    Append(out, "TableColorStyle=%s ", style);
  }
  const bool borderStyle = (flags & 0x000C) != 0 || selector == kCellBorderStyle;
  if (borderStyle && Take(kCellBorderStyle, selector, all, written)) {
    Append(out, "CellBorderStyle=%s ", (flags & 0x0004) != 0 ? "GROOVE" : (flags & 0x0008) != 0 ? "RIDGE" : "SOLID");
  }
  if (Take(kCellBorderColor, selector, all, written)) *out += "CellBorderColor=RGB0,0,0 ";
}

void DescribeTableLayout(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written) {
  if (record == nullptr || length < cdoff::kPreTableInnerBorder + 5) return;
  const DWORD flags = recfield::Dword(record, length, cdoff::kPreTableFlags);
  const WORD all = kTableKeyCount;
  if (Take(kTableWidth, selector, all, written)) {
    Append(out, "TableWidth=%s ", (flags & 0x0001) == 0 ? "FIXED" : (flags & 0x0040) != 0 ? "FIT_TO_WINDOW" : "FIT_WITH_MARGINS");
  }
  if (Take(kRowDisplay, selector, all, written)) {
    std::string display;
    switch (record[cdoff::kPreTableDisplayKind]) {
      case 1: display = "ANIMATED Transition=ADVANCE_ON_CLICK"; break;
      case 2: display = "ANIMATED Transition=CONTINUALLY"; break;
      case 3: display = "ANIMATED Transition=ONCE"; break;
      case 6: display = "ANIMATED Transition=ONCE_ON_CLICK"; break;
      case 4:
        display = "TABBED";
        if ((flags & 0x0100) != 0) display += " TabSide=LEFT";
        else if ((flags & 0x0200) != 0) display += " TabSide=BOTTOM";
        else if ((flags & 0x0400) != 0) display += " TabSide=RIGHT";
        break;
      case 5: display = (flags & 0x0080) != 0 ? "PROGRAMMABLE_TABBED" : "PROGRAMMABLE"; break;
      case 8: display = "CAPTIONS"; break;
      default: display = "BASIC"; break;
    }
    if (display.rfind("ANIMATED", 0) == 0) *written |= DWORD{1} << kTransition;
    *out += "RowDisplay=" + display + " ";
  }
  if (Take(kTableBodyColor, selector, all, written)) {
    *out += "TableBodyColor=" + TableColour(recfield::Dword(record, length, cdoff::kPreTableStyleColor1)) + " ";
  }
  if (Take(kTableColor, selector, all, written)) {
    *out += "TableColor=" + TableColour(recfield::Dword(record, length, cdoff::kPreTableStyleColor2)) + " ";
  }
  const BYTE* border = record + cdoff::kPreTableInnerBorder + 2;
  const bool anyBorder = border[0] != 0 || border[1] != 0 || border[2] != 0;
  if ((anyBorder || selector == kCellBorderColor) && Take(kCellBorderColor, selector, all, written)) {
    Append(out, "CellBorderColor=RGB%d,%d,%d ", border[0], border[1], border[2]);
  }
  const bool shadow = (flags & 0x0004) != 0;
  if ((shadow || selector == kBorderEffects) && Take(kBorderEffects, selector, all, written)) {
    Append(out, "BorderEffects=%s ", shadow ? "DROP_SHADOW" : "NONE");
  }
}

void DescribeRule(const BYTE* record, DWORD length, const BYTE* next, WORD nextSignature, DWORD nextLength,
                  std::string* out, DWORD* written) {
  constexpr DWORD kFlags = 4, kWidth = 8, kHeight = 10, kColour = 12, kGradient = 14;
  if (record == nullptr || length < kGradient + 2) return;
  const DWORD flags = recfield::Dword(record, length, kFlags);
  const WORD width = recfield::Word(record, length, kWidth);
  const WORD height = recfield::Word(record, length, kHeight);
  const WORD colour = recfield::Word(record, length, kColour);
  if ((flags & 0x0004) != 0) *out += "FitToWindow='Yes' ";
  if ((flags & 0x0008) != 0) *out += "No3DShadow='Yes' ";
  if ((flags & 0x0001) != 0 && (written[0] & 1) == 0) {
    written[0] |= 1;
    std::string text;
    char buffer[64];
    if (next != nullptr && nextSignature == cdsig::kColor && nextLength >= kShortColour) {
      const WORD cflags = recfield::Word(next, nextLength, kColourFlags);
      const DWORD rgb = next[kColourRed] | (next[kColourRed + 1] << 8) | (next[kColourRed + 2] << 16);
      if ((cflags & 0x0008) != 0) {
        text = "system";
      } else if ((cflags & 0x0004) != 0) {
        text = "none";
      } else if ((nextLength == kShortColour && colour < 16 && ColorPalette[colour] == rgb) || (cflags & 0x0001) == 0) {
        if (colour < 16) {
          ColorIndexToText(colour, buffer, 0);
        } else {
          std::snprintf(buffer, sizeof buffer, "COLOR%d", colour);
        }
        text = buffer;
      } else {
        std::snprintf(buffer, sizeof buffer, "RGB%d,%d,%d", next[kColourRed], next[kColourRed + 1], next[kColourRed + 2]);
        text = buffer;
        if ((cflags & 0x0011) == 0x0011 && nextLength >= kGradientRed + 3) {
          std::snprintf(buffer, sizeof buffer, " GRADIENT%d,%d,%d", next[kGradientRed], next[kGradientRed + 1],
                        next[kGradientRed + 2]);
          text += buffer;
        }
      }
    } else {
      ColorIndexToText(colour, buffer, 0);
      text = buffer;
    }
    *out += "Color='" + text + "' ";
  }
  if ((flags & 0x0002) != 0 && (written[1] & 1) == 0) {
    written[1] |= 1;
    char buffer[kColorTextSize];
    ColorIndexToText(recfield::Word(record, length, kGradient), buffer, 0);
    *out += std::string("GradientColor='") + buffer + "' ";
  }
  if ((flags & 0x0004) != 0) {
    Append(out, "Width='%d%%' ", width);
  } else {
    Append(out, "Width='%3.1f' ", width / 1440.0);
  }
  Append(out, "Height='%3.1f' ", height / 1440.0);
}
