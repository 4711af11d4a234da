/*
 * Binary rich-text records become key=value text here, and for horizontal rules and colours such
 * text is also written back into a record. The describing functions check a record's length, read
 * fields at fixed offsets and mostly append to the caller's string; DescribeFont fills a buffer
 * instead, and DescribeParagraph clears its string first. Table, graphic and layer keys pass
 * through Take, which combines the caller's selector with a mask of keys already written. Several
 * records can therefore describe one object with the same mask, and the first to supply a key
 * wins.
 */
#include "chunk/record_descriptions.h"

#include "NurvoRTItem.h"
#include "item/item_state.h"
#include "session/color_palette.h"
#include "session/color_parsers.h"
#include "session/color_text.h"
#include "session/css_length_text.h"
#include "session/option_string.h"
#include "session/paragraph_definition.h"
#include "records/record_fields.h"
#include "records/signatures.h"
#include "session/lookup_tables.h"
#include "session/text_state.h"

#include <algorithm>
#include <cstdarg>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

namespace {

// A CDCOLOR: byte header, then flags word and red, green, blue, spare; a
// 14-byte record adds the gradient's colour value.
constexpr DWORD kColourFlags = 2;
// Green and blue follow red in the next two bytes.
constexpr DWORD kColourRed = 4;
// Both the size of a colour record without a gradient and the offset at which the gradient's own
// flags word begins in a longer one.
constexpr DWORD kShortColour = 8;
constexpr DWORD kGradientRed = 10;

// Looks the face number up in the item's face table. An unknown face or a missing item gives empty
// text, so DescribeFont then simply ends without a face name. The result is borrowed and must not
// be freed.
const char* FaceName(const NurvoRTItem* item, BYTE face) {
  if (item == nullptr || item->State == nullptr) return "";
  const RTItemState* state = item->State;
  // The second bound keeps the loop inside the array even if the count is larger than the table.
  for (WORD i = 0; i < state->FaceCount && i < kFaceTableSize; ++i) {
    if (state->Faces[i].Face == face) return state->Faces[i].Name;
  }
  return "";
}

// The colour word of a font: its index's name, or the colour record's RGB.
std::string ColourText(DWORD fontId, const BYTE* colour, DWORD length) {
  // The index is the fallback whenever the colour record is absent, too short or not marked as
  // holding RGB.
  const BYTE index = FontColor(fontId);
  bool byName = colour == nullptr || length < kShortColour;
  WORD flags = 0;
  if (!byName) {
    std::memcpy(&flags, colour + kColourFlags, 2);
    // Red goes in the low byte, the form in which ColorPalette is compared: 255,0,0 becomes
    // 0x0000FF.
    const DWORD rgb = colour[kColourRed] | (colour[kColourRed + 1] << 8) | (colour[kColourRed + 2] << 16);
    // Bit 0x0001 says the RGB bytes are in use. An 8-byte record that merely repeats the palette
    // colour of the font's index is written by name; a longer one keeps its RGB form, since a
    // gradient may have to follow.
    byName = (flags & 0x0001) == 0 || (length == kShortColour && index < 16 && ColorPalette[index] == rgb);
  }
  char text[64];
  if (byName) {
    // Names exist here for the first 16 indexes; index 20 reads COLOR20.
    if (index < 16) {
      ColorIndexToText(index, text, 0);
    } else {
      std::snprintf(text, sizeof text, "COLOR%d", index);
    }
    return text;
  }
  std::snprintf(text, sizeof text, "RGB%d,%d,%d", colour[kColourRed], colour[kColourRed + 1], colour[kColourRed + 2]);
  std::string out = text;
  // A gradient needs both the RGB bit 0x0001 and the gradient bit 0x0010, and at least 13 bytes so
  // that its three colour bytes are present.
  if ((flags & 0x0011) == 0x0011 && length >= kGradientRed + 3) {
    std::snprintf(text, sizeof text, " GRADIENT%d,%d,%d", colour[kGradientRed], colour[kGradientRed + 1],
                  colour[kGradientRed + 2]);
    out += text;
  }
  return out;
}

} // namespace

// Builds the parts that propertyId asks for, in the fixed order attributes, colour, size, face;
// kFontPropFont asks for all of them. A part ends in a space and the last space is removed at the
// end. Bold, colour index 20 without a colour record, 12 points and an unknown face give "Bold
// COLOR20 12pt". The buffer at out must hold kFontTextSize bytes.
void DescribeFont(DWORD fontId, const BYTE* colour, DWORD colourLength, const NurvoRTItem* item, char* out,
                  WORD propertyId) {
  std::string text;
  const BYTE attributes = FontAttributes(fontId);
  if (propertyId == kFontPropFont || propertyId == kFontPropAttributes) {
    WORD flags = 0;
    // Copied bytewise because the record need not be aligned; without a usable record the flags
    // stay 0 and no highlight is written.
    if (colour != nullptr && colourLength >= kShortColour) std::memcpy(&flags, colour + kColourFlags, 2);
    // Plain means neither an attribute nor a highlight; the four top flag bits count as
    // highlights. A colour alone leaves the font plain.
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
  // Text longer than the buffer is cut and still terminated.
  std::snprintf(out, kFontTextSize, "%s", text.c_str());
}

namespace {


// The key of index is wanted and not written yet; marks it written.
bool Take(WORD index, WORD selector, WORD all, DWORD* written) {
  // Tests and marks in one step, so callers put their length checks and "worth writing" tests
  // before it. Called earlier, it would mark a key as written with no text behind it and block a
  // later record that has the value.
  if (selector != index && selector != all) return false;
  // The mask has 32 bits. A key numbered 32 or higher has no bit, so it is granted whenever
  // selected and the shift is never made out of range.
  if (index < 32 && (*written & (DWORD{1} << index)) != 0) return false;
  if (index < 32) *written |= DWORD{1} << index;
  return true;
}

// The text comes straight from a record and has no terminator, so its length travels with it.
void AppendQuoted(std::string* out, const char* key, const char* text, DWORD n) {
  // The quote character is chosen from the text itself. Empty text is passed as a literal, because
  // the pointer may then stand at the very end of the record.
  const char quote = ChooseQuoteChar(n == 0 ? "" : text, static_cast<WORD>(n));
  *out += key;
  *out += '=';
  *out += quote;
  // Appends exactly n bytes, whatever they contain.
  out->append(text, n);
  *out += quote;
  *out += ' ';
}

// The attribute lets the compiler check the arguments against the format, which is the second
// parameter.
void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats through a 256-byte buffer and cuts what is longer, so it is used for numbers and fixed
// words; texts from records go through AppendQuoted or are appended directly.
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
  // The top byte is masked off, so that it cannot spoil the palette search.
  const WORD index = PaletteIndexOf(colour & 0x00FFFFFF);
  char text[64];
  // Index 0 counts as not found, so black is written as RGB0,0,0 and not by name.
  if (colour != 0 && index != 0) {
    ColorIndexToText(index, text, 0);
  } else {
    std::snprintf(text, sizeof text, "RGB%u,%u,%u", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  }
  return text;
}

// These numbers serve twice: as selector values and as bit positions in the written mask. The two
// table records below share them, so renumbering one key affects both.
constexpr WORD kTableWidth = 0, kRowDisplay = 1, kTransition = 3, kCellBorderStyle = 4, kCellBorderColor = 5,
               kTableColorStyle = 6, kTableColor = 7, kTableBodyColor = 8, kBorderEffects = 11;

} // namespace

// The record holds six length words followed by six texts packed end to end without terminators.
// Key numbers run from firstIndex in the order of kKeys, and prefix is put in front of each key.
void DescribeHtmlAttributes(const BYTE* record, DWORD length, std::string* out, const char* prefix,
                            WORD selector, WORD firstIndex, WORD all, DWORD* written) {
  if (record == nullptr || length < cdoff::kIdNameTexts) return;
  // If even one of the six keys has been written, the whole record is passed over, so attributes
  // of two records are not mixed.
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
    // The position moves on before the key is tested, since an unwanted text must still be stepped
    // over. With lengths 3, 0 and 5, the third text starts 3 bytes after the first.
    at += n;
    const WORD index = static_cast<WORD>(firstIndex + k);
    // When everything is wanted, empty texts are left out; a key asked for by number is written
    // even when empty.
    const bool wanted = selector == all ? n != 0 : selector == index;
    if (!wanted) continue;
    if (index < 32) *written |= DWORD{1} << index;
    AppendQuoted(out, (std::string(prefix) + kKeys[k]).c_str(), text, n);
  }
}

// Shares its mask with DescribeAltText: caption is key 1, alternative text key 0.
void DescribeCaption(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written) {
  if (record == nullptr || length < cdoff::kCaptionText || !Take(1, selector, kGraphicKeyCount, written)) return;
  // The stored length is capped at the bytes that really follow, so a record cut short gives a
  // shorter caption.
  const DWORD n = std::min<DWORD>(recfield::Word(record, length, cdoff::kCaptionLength), length - cdoff::kCaptionText);
  AppendQuoted(out, "Caption", reinterpret_cast<const char*>(record + cdoff::kCaptionText), n);
}

void DescribeAltText(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written) {
  // The length test comes first in the chain, so a record that is too short leaves the key free.
  if (record == nullptr || length < cdoff::kAltTextStart || !Take(0, selector, kGraphicKeyCount, written)) return;
  const DWORD n = std::min<DWORD>(recfield::Word(record, length, cdoff::kAltTextLength), length - cdoff::kAltTextStart);
  AppendQuoted(out, "AltText", reinterpret_cast<const char*>(record + cdoff::kAltTextStart), n);
}

// Writes keys that DescribeTableLayout also writes, from a single flags word. With a shared mask,
// whichever of the two runs first decides a common key; this one cannot tell a table fitted to the
// window from one fitted with margins.
void DescribeTableFlags(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written) {
  if (record == nullptr || length < cdoff::kTableFlags + 2) return;
  const WORD flags = recfield::Word(record, length, cdoff::kTableFlags);
  const WORD all = kTableKeyCount;
  if (Take(kTableWidth, selector, all, written)) {
    Append(out, "TableWidth=%s ", (flags & 0x0001) != 0 ? "FIT_WITH_MARGINS" : "FIXED");
  }
  // This record is given no other row display, so BASIC is fixed.
  if (Take(kRowDisplay, selector, all, written)) *out += "RowDisplay=BASIC ";
  if (Take(kTableColorStyle, selector, all, written)) {
    const char* style = "NONE";
    // Solid is all seven style bits together. It must be tested before the loop, which would
    // otherwise stop at 0x0800 and report Alternating_Rows.
    if ((flags & 0x6F80) == 0x6F80) {
      style = "Solid";
    } else {
      static constexpr struct {
        WORD bit;
        const char* name;
      } kStyles[] = {{0x0800, "Alternating_Rows"}, {0x0400, "Alternating_Columns"}, {0x0080, "Left_Top"},
                     {0x0200, "Left"},             {0x2000, "Right_Top"},           {0x4000, "Right"},
                     {0x0100, "Top"}};
      // The first matching bit in list order wins: 0x0300 gives Left, not Top.
      for (const auto& s : kStyles) {
        if ((flags & s.bit) != 0) {
          style = s.name;
          break;
        }
      }
    }
    Append(out, "TableColorStyle=%s ", style);
  }
  // Without a style bit the key is skipped and stays unmarked, unless it was asked for by number;
  // then it reads SOLID.
  const bool borderStyle = (flags & 0x000C) != 0 || selector == kCellBorderStyle;
  if (borderStyle && Take(kCellBorderStyle, selector, all, written)) {
    Append(out, "CellBorderStyle=%s ", (flags & 0x0004) != 0 ? "GROOVE" : (flags & 0x0008) != 0 ? "RIDGE" : "SOLID");
  }
  if (Take(kCellBorderColor, selector, all, written)) *out += "CellBorderColor=RGB0,0,0 ";
}

void DescribeTableLayout(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written) {
  // Covers the inner border's flags word and its three colour bytes, the furthest bytes read
  // directly below.
  if (record == nullptr || length < cdoff::kPreTableInnerBorder + 5) return;
  const DWORD flags = recfield::Dword(record, length, cdoff::kPreTableFlags);
  const WORD all = kTableKeyCount;
  if (Take(kTableWidth, selector, all, written)) {
    // Bit 0x0040 matters only once 0x0001 is set: 0x0040 alone is still FIXED, 0x0041 is
    // FIT_TO_WINDOW.
    Append(out, "TableWidth=%s ", (flags & 0x0001) == 0 ? "FIXED" : (flags & 0x0040) != 0 ? "FIT_TO_WINDOW" : "FIT_WITH_MARGINS");
  }
  if (Take(kRowDisplay, selector, all, written)) {
    std::string display;
    // Kinds 1, 2, 3 and 6 differ only in their transition, which is written as part of the same
    // text.
    switch (record[cdoff::kPreTableDisplayKind]) {
      case 1: display = "ANIMATED Transition=ADVANCE_ON_CLICK"; break;
      case 2: display = "ANIMATED Transition=CONTINUALLY"; break;
      case 3: display = "ANIMATED Transition=ONCE"; break;
      case 6: display = "ANIMATED Transition=ONCE_ON_CLICK"; break;
      case 4:
        display = "TABBED";
        // The first side bit that is set wins; with none of them no TabSide is written.
        if ((flags & 0x0100) != 0) display += " TabSide=LEFT";
        else if ((flags & 0x0200) != 0) display += " TabSide=BOTTOM";
        else if ((flags & 0x0400) != 0) display += " TabSide=RIGHT";
        break;
      case 5: display = (flags & 0x0080) != 0 ? "PROGRAMMABLE_TABBED" : "PROGRAMMABLE"; break;
      case 8: display = "CAPTIONS"; break;
      default: display = "BASIC"; break;
    }
    // An animated display has already named its transition, so that key is marked as written along
    // with the row display.
    if (display.rfind("ANIMATED", 0) == 0) *written |= DWORD{1} << kTransition;
    *out += "RowDisplay=" + display + " ";
  }
  if (Take(kTableBodyColor, selector, all, written)) {
    *out += "TableBodyColor=" + TableColour(recfield::Dword(record, length, cdoff::kPreTableStyleColor1)) + " ";
  }
  if (Take(kTableColor, selector, all, written)) {
    *out += "TableColor=" + TableColour(recfield::Dword(record, length, cdoff::kPreTableStyleColor2)) + " ";
  }
  // The colour bytes come after the border's two-byte flags word.
  const BYTE* border = record + cdoff::kPreTableInnerBorder + 2;
  const bool anyBorder = border[0] != 0 || border[1] != 0 || border[2] != 0;
  // A black inner border looks the same as none and is left out unless asked for by number. The
  // value test stands before Take, so that skipping does not mark the key.
  if ((anyBorder || selector == kCellBorderColor) && Take(kCellBorderColor, selector, all, written)) {
    Append(out, "CellBorderColor=RGB%d,%d,%d ", border[0], border[1], border[2]);
  }
  const bool shadow = (flags & 0x0004) != 0;
  // The same pattern: a missing shadow is reported as NONE only on direct request.
  if ((shadow || selector == kBorderEffects) && Take(kBorderEffects, selector, all, written)) {
    Append(out, "BorderEffects=%s ", shadow ? "DROP_SHADOW" : "NONE");
  }
}

// Describes a rule together with the record after it, which refines the colour when it is a colour
// record. Here written points to two words, one for the colour and one for the gradient colour,
// and bit 0 of each is used. The remaining keys are not tracked and are written on every call.
void DescribeRule(const BYTE* record, DWORD length, const BYTE* next, WORD nextSignature, DWORD nextLength,
                  std::string* out, DWORD* written) {
  constexpr DWORD kFlags = 4, kWidth = 8, kHeight = 10, kColour = 12, kGradient = 14;
  // The gradient index at offset 14 is the last field, so 16 bytes are needed.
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
    // A following colour record takes precedence over the rule's own index, which may only
    // approximate the colour.
    if (next != nullptr && nextSignature == cdsig::kColor && nextLength >= kShortColour) {
      const WORD cflags = recfield::Word(next, nextLength, kColourFlags);
      const DWORD rgb = next[kColourRed] | (next[kColourRed + 1] << 8) | (next[kColourRed + 2] << 16);
      // The special bits are tested before the RGB bytes, because a record marked system or none
      // may carry the RGB bit as well.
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
        // As in ColourText, a gradient needs both bits and 13 bytes.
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
  // One bit decides the unit of the width. When set, the word is a percentage, so 100 gives 100%;
  // otherwise it is in twips, 1440 to the inch, and 2160 gives 1.5.
  if ((flags & 0x0004) != 0) {
    Append(out, "Width='%d%%' ", width);
  } else {
    Append(out, "Width='%3.1f' ", width / 1440.0);
  }
  Append(out, "Height='%3.1f' ", height / 1440.0);
}

namespace {

// Table keys of the tab record and the timer; layer keys of positioning.
constexpr WORD kRowCycle = 2, kTabsEqual = 26, kTabsIndent = 27, kTabFont = 28;
// Layer keys start again from 0, so a layer needs a mask of its own and cannot share a table's.
constexpr WORD kLayerTop = 0, kLayerLeft = 1, kLayerScheme = 8, kLayerZIndex = 9, kLayerBrowserLeft = 10,
               kLayerBrowserRight = 11;

// CDTIMERINFO: the interval after the byte header and its padding.
constexpr DWORD kTimerInterval = 4;
// Tab record 0xFF5C: tabs-equal word, indent in twips; the font part.
constexpr DWORD kTabsEqualWord = 12;
constexpr DWORD kTabIndentWord = 14;
// Six bytes of colour: a flags word, three colour bytes and a spare, laid out like a CDCOLOR after
// its two-byte header.
constexpr DWORD kTabColourEnd = cdoff::kTabColor + 6;
// CDPOSITIONING: scheme, z-index, four length values (top, left, bottom,
// right; 24 bytes each: flags, the number, its unit), two offsets.
constexpr DWORD kPositionScheme = 2;
constexpr DWORD kPositionZIndex = 4;
constexpr DWORD kPositionTop = 8;
constexpr DWORD kPositionLeft = 32;
constexpr DWORD kPositionLengthValue = 8;
constexpr DWORD kPositionLengthUnit = 16;
// Four values of 24 bytes starting at 8 end at 104; two 8-byte numbers then complete the 120
// bytes.
constexpr DWORD kPositionBrowserLeft = 104;
constexpr DWORD kPositionBrowserRight = 112;
constexpr DWORD kPositionSize = 120;
// Map region: the tab index after the shape.
constexpr DWORD kAreaTabIndex = 10;

// Copies the bytes because the offset need not be aligned for a double. It checks no length;
// DescribeLayerPosition makes sure of the whole record first.
double DoubleAt(const BYTE* record, DWORD offset) {
  double v;
  std::memcpy(&v, record + offset, sizeof v);
  return v;
}

// Fills a LengthValue field by field from its 24 bytes in the record and lets FormatCssLength
// write it. The caller has checked the length.
std::string CssLengthAt(const BYTE* record, DWORD offset) {
  LengthValue value{};
  std::memcpy(&value.Flags, record + offset, 2);
  value.Value = DoubleAt(record, offset + kPositionLengthValue);
  value.Unit = record[offset + kPositionLengthUnit];
  // Starts as empty text, so there is a valid string to return even if nothing is written into it.
  char text[96] = "";
  FormatCssLength(&value, text, sizeof text);
  return text;
}

// A paragraph's spacing code as its word.
const char* Spacing(WORD code) { return code == 0 ? "SINGLE" : code == 2 ? "DOUBLE" : "1.5"; }

} // namespace

void DescribeRowCycle(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written) {
  if (record == nullptr || length < kTimerInterval + 4 || !Take(kRowCycle, selector, kTableKeyCount, written)) return;
  // The interval is read as signed, so 0xFFFFFFFF would print as -1.
  Append(out, "RowCycleMilliseconds=%ld ", static_cast<long>(static_cast<LONG>(recfield::Dword(record, length, kTimerInterval))));
}

// Three keys come from one record: indent, equal tabs and font. The font lies further back and has
// its own length test, so a shorter record still yields the first two.
void DescribeTableTabs(const BYTE* record, DWORD length, const NurvoRTItem* item, std::string* out, WORD selector,
                       DWORD* written) {
  if (record == nullptr || length < kTabIndentWord + 2) return;
  const WORD all = kTableKeyCount;
  const WORD indent = recfield::Word(record, length, kTabIndentWord);
  // When everything is wanted, a zero indent is omitted and its key stays free. An indent of 720
  // is written as 0.50 inches.
  if ((selector != all || indent != 0) && Take(kTabsIndent, selector, all, written)) {
    Append(out, "TabIndent=\"%4.2f\" ", indent / 1440.0);
  }
  const WORD equal = recfield::Word(record, length, kTabsEqualWord);
  if ((selector != all || equal != 0) && Take(kTabsEqual, selector, all, written)) {
    Append(out, "TabsEqual=%s ", equal != 0 ? "Yes" : "No");
  }
  // The font part must say it is at least 14 bytes long and the record must reach the end of the
  // font id.
  if (length < cdoff::kTabFont + 4 || recfield::Word(record, length, cdoff::kTabFontPartSize) < 14) return;
  if (!Take(kTabFont, selector, all, written)) return;
  // The tab colour value becomes the CDCOLOR DescribeFont reads.
  BYTE colour[kShortColour] = {static_cast<BYTE>(cdsig::kColor), static_cast<BYTE>(kShortColour)};
  // A record that ends before the colour still has a usable font; it is then described with the
  // colour of the font's own index.
  const bool coloured = length >= kTabColourEnd;
  // The source has the same layout as a CDCOLOR body, so one copy after the header set above is
  // enough.
  if (coloured) std::memcpy(colour + kColourFlags, record + cdoff::kTabColor, 6);
  char text[kFontTextSize];
  DescribeFont(recfield::Dword(record, length, cdoff::kTabFont), coloured ? colour : nullptr,
               coloured ? kShortColour : 0, item, text, kFontPropFont);
  *out += std::string("TabFont='") + text + "' ";
}

// The length is checked once for the whole structure, so the reads below need no checks of their
// own. Keys come out in the order of the code, not of their numbers.
void DescribeLayerPosition(const BYTE* record, DWORD length, std::string* out, WORD selector, DWORD* written) {
  if (record == nullptr || length < kPositionSize) return;
  const WORD all = kLayerKeyCount;
  if (Take(kLayerZIndex, selector, all, written)) {
    Append(out, "ZIndex=%d ", static_cast<int>(static_cast<LONG>(recfield::Dword(record, length, kPositionZIndex))));
  }
  if (Take(kLayerScheme, selector, all, written)) {
    const BYTE scheme = record[kPositionScheme];
    // Any scheme other than 0, 2 and 3 is written as absolute.
    Append(out, "Scheme=%s ", scheme == 0 ? "static" : scheme == 2 ? "relative" : scheme == 3 ? "fixed" : "absolute");
  }
  if (Take(kLayerBrowserLeft, selector, all, written)) {
    // The stored offset is a floating-point number and loses its fraction: 12.9 becomes 12.
    Append(out, "BrowserLeftOffset=%ld ", static_cast<long>(DoubleAt(record, kPositionBrowserLeft)));
  }
  if (Take(kLayerBrowserRight, selector, all, written)) {
    Append(out, "BrowserRightOffset=%ld ", static_cast<long>(DoubleAt(record, kPositionBrowserRight)));
  }
  if (Take(kLayerTop, selector, all, written)) *out += "Top='" + CssLengthAt(record, kPositionTop) + "' ";
  if (Take(kLayerLeft, selector, all, written)) *out += "Left='" + CssLengthAt(record, kPositionLeft) + "' ";
}

// Records of another signature add nothing, so a caller may pass whatever record it stands on.
// There is no selector or mask here: each call with a fitting record writes the name.
void DescribeMapName(const BYTE* record, WORD signature, DWORD length, std::string* out) {
  if (record == nullptr || signature != cdsig::kMapElement || length < cdoff::kMapName) return;
  // Takes the stored length, but no more than the bytes after the fixed part.
  const DWORD n = std::min<DWORD>(recfield::Word(record, length, cdoff::kMapNameLength), length - cdoff::kMapName);
  *out += "MapName='";
  out->append(reinterpret_cast<const char*>(record + cdoff::kMapName), n);
  *out += "' ";
}

void DescribeMapArea(const BYTE* record, WORD signature, DWORD length, std::string* out) {
  if (record == nullptr || signature != cdsig::kAreaElement || length < kAreaTabIndex + 2) return;
  const WORD shape = recfield::Word(record, length, cdoff::kAreaShape);
  // Shape codes other than 2, 3 and 4 are written as rectangle.
  Append(out, "Shape=%s ", shape == 2 ? "circle" : shape == 3 ? "polygon" : shape == 4 ? "default" : "rectangle");
  Append(out, "TabIndex=%d ", recfield::Word(record, length, kAreaTabIndex));
}

// Mode 0 writes the values in full; any other mode omits most values that equal their defaults,
// such as a left margin of 1440 twips (one inch). The string is cleared first, and its final
// length is returned.
DWORD DescribeParagraph(const BYTE* record, DWORD length, std::string* out, DWORD mode) {
  out->clear();
  // Starts zeroed, so fields beyond the end of a short record read as 0 and a null record is
  // described as all zeros. A longer record is cut to the structure.
  CDPABDEFEXT d{};
  if (record != nullptr) std::memcpy(&d, record, std::min<DWORD>(length, sizeof d));
  const bool all = mode == 0;
  const WORD f2 = d.Flags2;
  // Margins.
  if ((f2 & kPab2LeftMarginOffset) != 0 && d.LeftMarginOffset != 0) {
    // An offset is used only when it is flagged and not zero; otherwise the percentage and then
    // the plain margin are tried, so at most one form is written.
    if (all || d.LeftMarginOffset != 1440) Append(out, "LeftMarginOffset=\"%4.2f\" ", d.LeftMarginOffset / 1440.0);
  } else if ((f2 & kPab2LeftMarginPercent) != 0) {
    if (all || d.LeftMarginPercent != 0) Append(out, "LeftMarginPercent=\"%d%%\" ", d.LeftMarginPercent);
  } else if (all || d.LeftMargin != 1440) {
    Append(out, "LeftMargin=\"%4.2f\" ", d.LeftMargin / 1440.0);
  }
  // On the right the flag alone selects the offset, and it is written in both modes. A percentage
  // of 0 falls through to the plain margin, whose default is 0 here.
  if ((f2 & kPab2RightMarginOffset) != 0) {
    Append(out, "RightMarginOffset=\"%4.2f\" ", d.RightMarginOffset / 1440.0);
  } else if ((f2 & kPab2RightMarginPercent) != 0 && d.RightMarginPercent != 0) {
    Append(out, "RightMarginPercent=\"%d%%\" ", d.RightMarginPercent);
  } else if (all || d.RightMargin != 0) {
    Append(out, "RightMargin=\"%4.2f\" ", d.RightMargin / 1440.0);
  }
  // The same choice as for the left margin, with one inch as the default again.
  if ((f2 & kPab2FirstLineOffset) != 0 && d.FirstLineLeftMarginOffset != 0) {
    if (all || d.FirstLineLeftMarginOffset != 1440) {
      Append(out, "FirstLeftMarginOffset=\"%4.2f\" ", d.FirstLineLeftMarginOffset / 1440.0);
    }
  } else if ((f2 & kPab2FirstLinePercent) != 0) {
    if (all || d.FirstLineLeftMarginPercent != 0) {
      Append(out, "FirstLeftMarginPercent=\"%d%%\" ", d.FirstLineLeftMarginPercent);
    }
  } else if (all || d.FirstLineLeftMargin != 1440) {
    Append(out, "LeftMarginFirst=\"%4.2f\" ", d.FirstLineLeftMargin / 1440.0);
  }
  // Spacing.
  if (all || d.ParagraphSpacingBefore != 0) Append(out, "Above=\"%s\" ", Spacing(d.ParagraphSpacingBefore));
  // Spacing codes 0 and 2 read SINGLE and DOUBLE, other codes 1.5; 0 is the default.
  if (all || d.ParagraphSpacingAfter != 0) Append(out, "Below=\"%s\" ", Spacing(d.ParagraphSpacingAfter));
  if (all || d.LineSpacing != 0) Append(out, "InterLine=\"%s\" ", Spacing(d.LineSpacing));
  // Tabs: the stops, or without stops the interval in the first tab word.
  if (d.Tabs > 0) {
    std::string tabs = "Tabs=\"";
    // Two bits per stop pick the letter, the lowest pair belonging to the first stop. Types 0x0009
    // with stops at 720 and 1440 give R0.50;D1.00.
    static constexpr char kTypes[4] = {'L', 'R', 'D', 'C'};
    // Bounded by the array as well as by the stored count.
    for (WORD j = 0; j < d.Tabs && j < kPabMaxTabs; ++j) {
      char stop[32];
      std::snprintf(stop, sizeof stop, "%c%4.2f;", kTypes[(d.TabTypes >> (2 * j)) & 3], d.Tab[j] / 1440.0);
      tabs += stop;
    }
    // The semicolon after the last stop turns into the closing quote.
    tabs.back() = '"';
    *out += tabs + " ";
  } else if (all) {
    // No stored interval means the default of half an inch, which is spelled out when everything
    // is wanted.
    if (d.Tab[0] == 0) {
      *out += "TabInterval=\"0.5\" ";
    } else {
      Append(out, "TabInterval=\"%4.2f\" ", d.Tab[0] / 1440.0);
    }
  } else if (d.Tab[0] != 0 && d.Tab[0] != 720) {
    // Reached only for an interval that is neither absent nor the default 720 twips.
    Append(out, "TabInterval=\"%4.2f\" ", d.Tab[0] / 1440.0);
  }
  if (all || d.JustifyMode != 0) {
    static constexpr const char* kJustify[4] = {"LEFT", "RIGHT", "FULL", "CENTER"};
    // The range test protects the array; modes from 4 up read NONE.
    Append(out, "Justify=\"%s\" ", d.JustifyMode < 4 ? kJustify[d.JustifyMode] : "NONE");
  }
  // Flag words.
  const WORD f = d.Flags;
  if (f == 0 && f2 != 1) {
    *out += "NO_FLAGS";
  } else {
    static constexpr struct {
      WORD bit;
      const char* word;
    } kFlagWords[] = {{0x0001, "PAGINATE_BEFORE "}, {0x0002, "KEEP_WITH_NEXT "},    {0x0004, "KEEP_TOGETHER "},
                      {0x0008, "PROPAGATE "},       {0x0010, "HIDE_READ "},         {0x2000, "HIDE_PREVIEW_READ "},
                      {0x0020, "HIDE_EDIT "},       {0x4000, "HIDE_PREVIEW_EDIT "}, {0x0040, "HIDE_PRINT "},
                      {0x0080, "DISPLAY_RIGHT "},   {0x0200, "HIDE_COPY "}};
    // Several words can be written; their order is that of the list, not of the bit values.
    for (const auto& w : kFlagWords) {
      if ((f & w.bit) != 0) *out += w.word;
    }
    // The kind of list is held in the second flags word. Bullets use single bits, numbered lists
    // combinations of them. The triple 0x1802 has to be tested first, because a value holding it
    // also matches the pairs 0x1002, 0x1800 and 0x0802.
    if ((f & kPabBullet) != 0) {
      *out += (f2 & 0x0002) != 0   ? "Checked_List "
              : (f2 & 0x0800) != 0 ? "Circle_List "
              : (f2 & 0x1000) != 0 ? "Square_List "
              : (f2 & 0x2000) != 0 ? "Unchecked_List "
                                   : "Bullet ";
    } else if ((f & kPabNumberedList) != 0) {
      *out += (f2 & 0x1802) == 0x1802   ? "Lower_Alpha_List "
              : (f2 & 0x1002) == 0x1002 ? "Lower_Roman_List "
              : (f2 & 0x1800) == 0x1800 ? "Upper_Alpha_List "
              : (f2 & 0x0802) == 0x0802 ? "Upper_Roman_List "
                                        : "Numbered_List ";
    }
    if ((f & kPabHideNotes) != 0) *out += "HIDE_NOTES ";
    if ((f2 & kPab2HideWeb) != 0) *out += "HIDE_WEB ";
    if ((f2 & kPab2Rtl) != 0) *out += "RTL ";
  }
  if (!out->empty() && out->back() == ' ') out->pop_back();
  return static_cast<DWORD>(out->size());
}

namespace {

// The writers check no bounds, so the vector must already be long enough; ApplyRuleProperties
// sizes it before calling them. The readers pass the vector's size along.
void Put16(std::vector<BYTE>* r, DWORD at, WORD v) { std::memcpy(r->data() + at, &v, 2); }
void Put32(std::vector<BYTE>* r, DWORD at, DWORD v) { std::memcpy(r->data() + at, &v, 4); }
WORD Get16(const std::vector<BYTE>& r, DWORD at) { return recfield::Word(r.data(), static_cast<DWORD>(r.size()), at); }
DWORD Get32(const std::vector<BYTE>& r, DWORD at) { return recfield::Dword(r.data(), static_cast<DWORD>(r.size()), at); }

// A Yes or No key switches bit in the rule's flags; other values nothing.
void YesNo(const char* properties, const char* key, DWORD bit, std::vector<BYTE>* r) {
  char value[kOptionValueSize];
  // A key that is not given leaves the flag as it was.
  if (GetOptionValue(properties, key, value) == 0) return;
  DWORD flags = Get32(*r, 4);
  if (strcasecmp(value, "Yes") == 0) flags |= bit;
  else if (strcasecmp(value, "No") == 0) flags &= ~bit;
  // The whole word is read, changed and put back, so the other flags survive.
  Put32(r, 4, flags);
}

// Stores red first from the low byte, the reverse of how the describing functions assemble a
// colour: 0x0000FF becomes the bytes FF 00 00.
void PutRgb(std::vector<BYTE>* r, DWORD at, DWORD rgb) {
  (*r)[at] = static_cast<BYTE>(rgb);
  (*r)[at + 1] = static_cast<BYTE>(rgb >> 8);
  (*r)[at + 2] = static_cast<BYTE>(rgb >> 16);
}

} // namespace

// Edits a rule or a colour record in place from an option string; other signatures and a null
// record are left alone. A rule stores palette indexes while a colour record stores RGB, so the
// same string can be applied to both. Keys not given keep their present values, and a colour that
// cannot be parsed changes nothing; the result is NOERROR in these cases too.
STATUS ApplyRuleProperties(WORD signature, std::vector<BYTE>* record, const char* properties, int newRecord) {
  if (record == nullptr) return NOERROR;
  std::vector<BYTE>& r = *record;
  char value[kOptionValueSize];
  WORD index = 0;
  DWORD rgb = 0;
  if (signature == cdsig::kHorizontalRule) {
    constexpr DWORD kRuleSize = 16;
    if (newRecord != 0) {
      // Discards any earlier contents; the defaults are laid down first, so that the given
      // properties can override them.
      r.assign(kRuleSize, 0);
      Put16(&r, 0, cdsig::kHorizontalRule);
      Put16(&r, 2, kRuleSize);
      // Together with the 100 two lines down, this makes a new rule span 100 percent, since the
      // bit makes the width a percentage.
      Put32(&r, 4, 0x0004);
      Put16(&r, 8, 100);
      Put16(&r, 10, 7);
    }
    // A shorter existing record is padded with zeros, so the writes up to offset 15 stay inside
    // it.
    if (r.size() < kRuleSize) r.resize(kRuleSize, 0);
    YesNo(properties, "FitToWindow=", 0x0004, &r);
    YesNo(properties, "No3DShadow=", 0x0008, &r);
    if (GetOptionValue(properties, "Color=", value) != 0) {
      if (strcasecmp(value, "none") == 0) {
        // With the bit cleared DescribeRule writes no colour at all; the index is overwritten so
        // that no old colour remains.
        Put32(&r, 4, Get32(r, 4) & ~DWORD{0x0001});
        Put16(&r, 12, 0xFFFF);
      } else if (ParseColorName(value, &index, &rgb) == NOERROR) {
        Put32(&r, 4, Get32(r, 4) | 0x0001);
        // Only the palette index fits in a rule; the exact RGB value belongs in the colour record.
        Put16(&r, 12, index);
      }
    }
    if (GetOptionValue(properties, "GradientColor=", value) != 0) {
      if (strcasecmp(value, "none") == 0) {
        Put32(&r, 4, Get32(r, 4) & ~DWORD{0x0002});
        Put16(&r, 14, 0xFFFF);
      } else if (ParseColorName(value, &index, &rgb) == NOERROR) {
        // The gradient follows the same pattern with bit 0x0002 and the word at offset 14.
        Put32(&r, 4, Get32(r, 4) | 0x0002);
        Put16(&r, 14, index);
      }
    }
    return NOERROR;
  }
  if (signature != cdsig::kColor) return NOERROR;
  if (newRecord != 0) {
    r.assign(kShortColour, 0);
    r[0] = static_cast<BYTE>(cdsig::kColor);
    r[1] = kShortColour;
    // A new colour record is black with its RGB bytes marked as in use.
    Put16(&r, kColourFlags, 0x0001);
  }
  if (r.size() < kShortColour) r.resize(kShortColour, 0);
  if (GetOptionValue(properties, "Color=", value) != 0) {
    WORD flags = Get16(r, kColourFlags);
    const bool none = strcasecmp(value, "none") == 0;
    const bool system = strcasecmp(value, "system") == 0;
    if (none || system) {
      // Both values include the in-use bit 0x0001; 0x0004 is the bit DescribeRule tests for none,
      // 0x0008 the one for system. The RGB bytes are zeroed, as they no longer mean a colour.
      Put16(&r, kColourFlags, static_cast<WORD>(flags | (none ? 0x0005 : 0x0009)));
      PutRgb(&r, kColourRed, 0);
    } else if (ParseColorName(value, &index, &rgb) == NOERROR) {
      // A real colour must also clear the bits for none and system, which DescribeRule tests
      // before it looks at the RGB bytes.
      Put16(&r, kColourFlags, static_cast<WORD>((flags | 0x0001) & ~0x000C));
      PutRgb(&r, kColourRed, rgb);
    }
  }
  if (GetOptionValue(properties, "GradientColor=", value) != 0) {
    constexpr DWORD kLongColour = 14;
    if (strcasecmp(value, "none") == 0) {
      // Cutting the record to 8 bytes removes the gradient value; the describing functions write a
      // gradient only from 13 bytes up.
      r.resize(kShortColour);
      r[1] = kShortColour;
    } else if (ParseColorName(value, &index, &rgb) == NOERROR) {
      r.resize(kLongColour, 0);
      // The second header byte is the record's length and has to follow every change of the
      // vector's size.
      r[1] = kLongColour;
      // The gradient value starts with a flags word of its own, marked as RGB like the first.
      Put16(&r, kShortColour, 0x0001);
      PutRgb(&r, kGradientRed, rgb);
      // The flags are read again here, so a change made by the Color key just above is kept. The
      // added bit 0x0010 is what readers require, along with 0x0001, before they write the
      // gradient.
      Put16(&r, kColourFlags, static_cast<WORD>(Get16(r, kColourFlags) | 0x0010));
    }
  }
  return NOERROR;
}
