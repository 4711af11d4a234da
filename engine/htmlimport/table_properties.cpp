/*
 * Turns option strings into fields of four kinds of raw table records: table begin, table
 * properties, tab properties and border. ParseTableProperties picks the handler by signature and
 * first grows a short record, which lets the handlers write at fixed offsets without checks. In
 * the handlers here, an absent option mostly leaves its field as it was. A nonzero newRecord adds
 * defaults for a fresh record, while zero means an existing record is changed, so bits of the old
 * setting are cleared. OptionTwips is the shared conversion from inches.
 */
#include "htmlimport/table_properties.h"

#include "compose/border_info.h"
#include "htmlimport/font_changes.h"
#include "session/color_palette.h"
#include "session/color_parsers.h"
#include "session/font_change_text.h"
#include "session/option_string.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// No bounds check: the record must already have its full size, which ParseTableProperties sees to.
WORD Get16(const std::vector<BYTE>& r, DWORD at) {
  WORD v;
  std::memcpy(&v, r.data() + at, 2);
  return v;
}
DWORD Get32(const std::vector<BYTE>& r, DWORD at) {
  DWORD v;
  std::memcpy(&v, r.data() + at, 4);
  return v;
}
void Put16(std::vector<BYTE>& r, DWORD at, WORD v) { std::memcpy(r.data() + at, &v, 2); }
void Put32(std::vector<BYTE>& r, DWORD at, DWORD v) { std::memcpy(r.data() + at, &v, 4); }

bool Starts(const char* text, const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }
bool Is(const char* text, const char* word) { return strcasecmp(text, word) == 0; }

// The value of key into value; false when absent.
bool Option(const char* options, const char* key, char (&value)[kOptionValueSize]) {
  return GetOptionValue(options, key, value) != 0;
}

void TableBegin(std::vector<BYTE>& r, const char* options) {
  char v[kOptionValueSize];
  WORD flags = Get16(r, 12);
  if (Option(options, "TableWidth=", v) && Starts(v, "FIT")) flags |= 0x0001;
  // RowDisplay= decides when given, and any value but BASIC sets the bit. TabSide= alone also sets
  // it, as it implies a tabbed table.
  if (Option(options, "RowDisplay=", v)) {
    if (Is(v, "BASIC")) {
      flags &= ~0x0040;
    } else {
      flags |= 0x0040;
    }
  } else if (Option(options, "TabSide=", v)) {
    flags |= 0x0040;
  }
  if (Option(options, "CellBorderStyle=", v)) {
    // Both bits are cleared first because the two groups exclude each other; any other style
    // leaves a plain border.
    flags &= ~0x000C;
    if (Starts(v, "Groove") || Starts(v, "Emboss")) flags |= 0x0004;
    if (Starts(v, "Ridge") || Starts(v, "Extrude")) flags |= 0x0008;
  }
  if (Option(options, "TableColorStyle=", v)) {
    // SOLID is the union of the bits of the other styles, and the same mask is what NONE clears.
    static const struct {
      const char* name;
      WORD bits;
    } kStyles[] = {{"SOLID", 0x6F80},           {"ALTERNATING_ROWS", 0x0800}, {"ALTERNATING_COLUMNS", 0x0400},
                   {"LEFT_TOP", 0x0080},        {"LEFT", 0x0200},             {"RIGHT_TOP", 0x2000},
                   {"RIGHT", 0x4000},           {"TOP", 0x0100}};
    if (Is(v, "NONE")) flags &= ~0x6F80;
    for (const auto& style : kStyles) {
      if (Is(v, style.name)) flags |= style.bits;
    }
  }
  Put16(r, 12, flags);
}

STATUS TabProperties(std::vector<BYTE>& r, const char* options, int newRecord, const FaceNameList* faces) {
  char v[kOptionValueSize];
  if (Option(options, "TabIndent=", v)) Put16(r, 14, OptionTwips(options, "TabIndent=", 0));
  if (Option(options, "TabsEqual=", v)) Put16(r, 12, Is(v, "YES") ? 1 : 0);
  // The word at 40 tells whether the record has room in use for a font; below 14 the font bytes
  // are left alone.
  if (Get16(r, 40) < 14 || !Option(options, "TabFont=", v)) return 0;
  if (newRecord != 0) {
    r[48] = 1;
    r[49] = 0;
    r[50] = 0;
    r[51] = 10;
  }
  FontChangeSpec specs[2];
  FontChangeFlags given[2];
  const STATUS parsed = ParseFontSpec(v, nullptr, faces, specs, given);
  if (parsed != 0) return parsed;
  FONTID font = Get32(r, 48);
  DWORD colour = 0;
  WORD colourFlags = 0;
  ApplyFontChange(&font, &colour, &colourFlags, specs[0], given[0]);
  const BYTE index = static_cast<BYTE>(font >> 16);
  // Without an explicit colour, the index in bits 16 to 23 of the font is looked up in the
  // palette. A font of 0x00020001 takes entry 2, and its empty top byte then becomes 10, giving
  // 0x0A020001.
  if (colour == 0 && index < 240) colour = ColorPalette[index];
  if ((font >> 24) == 0) font |= FONTID{10} << 24;
  Put32(r, 48, font);
  Put16(r, 56, 1);
  r[58] = static_cast<BYTE>(colour);
  r[59] = static_cast<BYTE>(colour >> 8);
  r[60] = static_cast<BYTE>(colour >> 16);
  r[61] = 0;
  return 0;
}

STATUS TableProperties(std::vector<BYTE>& r, const char* options, int newRecord) {
  char v[kOptionValueSize];
  char name[kOptionValueSize];
  DWORD flags = Get32(r, 4);
  BYTE mode = r[20];
  // A fresh record has no old bits to remove, so most clearing is limited to existing ones.
  const bool changing = newRecord == 0;
  if (Option(options, "RowDisplay=", v)) {
    if (Is(v, "BASIC")) {
      mode = 0;
      if (changing) flags &= ~0x80u;
    } else if (Is(v, "TABBED")) {
      mode = 4;
      if (changing) flags &= ~0x80u;
    } else if (Is(v, "TABBED_PROGRAMMABLE")) {
      mode = 5;
      // Mode 5 is shared with PROGRAMMABLE; bit 0x80 is what tells the tabbed form apart, and the
      // TabSide= tests below rely on it.
      flags |= 0x88;
    } else if (Is(v, "PROGRAMMABLE")) {
      mode = 5;
      flags |= 0x08;
      if (changing) flags &= ~0x80u;
    } else if (Is(v, "ANIMATED")) {
      char transition[kOptionValueSize];
      // Without a Transition= the rows advance on a click. An unknown transition keeps the mode
      // the record had.
      if (!Option(options, "Transition=", transition) || Is(transition, "ADVANCE_ON_CLICK")) {
        mode = 1;
      } else if (Is(transition, "CONTINUALLY")) {
        mode = 2;
      } else if (Is(transition, "ONCE")) {
        mode = 3;
      } else if (Is(transition, "ONCE_ON_CLICK")) {
        mode = 6;
      }
      if (changing) flags &= ~0x80u;
    } else if (Is(v, "CAPTIONS")) {
      mode = 8;
      if (changing) flags &= ~0x80u;
    }
  } else if (Option(options, "TabSide=", v) && (flags & 0x80) == 0) {
    mode = 4;
  }
  r[20] = mode;
  if ((mode == 4 || (flags & 0x80) != 0) && Option(options, "TabSide=", v)) {
    DWORD side = 0;
    if (Is(v, "Left")) side = 0x100;
    if (Is(v, "Bottom")) side = 0x200;
    if (Is(v, "Right")) side = 0x400;
    // The old side is cleared only for a recognised word, so an unknown one keeps it. Top has no
    // bit and shows as all three being clear.
    if (changing && (side != 0 || Is(v, "Top"))) flags &= ~0x700u;
    flags |= side;
  }
  if (Option(options, "BorderEffects=", v)) {
    if (Is(v, "DROP_SHADOW")) {
      flags |= 0x04;
    } else {
      flags &= ~0x04u;
    }
  }
  WORD index = 0;
  DWORD rgb = 0;
  if (Option(options, "CellBorderColor=", v) && ParseColorName(v, &index, &rgb) == 0) {
    Put16(r, 36, static_cast<WORD>(Get16(r, 36) | 0x0001));
    r[38] = static_cast<BYTE>(rgb);
    r[39] = static_cast<BYTE>(rgb >> 8);
    r[40] = static_cast<BYTE>(rgb >> 16);
    // Black is stored like any colour but switches bit 0x20 off.
    if (rgb != 0) {
      flags |= 0x20;
    } else {
      flags &= ~0x20u;
    }
  } else if (newRecord != 0) {
    Put16(r, 36, 1);
  }
  if (Option(options, "TableColorStyle=", v) && !Is(v, "NONE") && newRecord != 0) {
    // Default colours for a new styled table; they must come before the two explicit colours
    // below, which replace them.
    Put32(r, 32, 0xC0C0C0);
    Put32(r, 28, 0x808080);
  }
  if (Option(options, "TableColor=", v)) Put32(r, 32, ParseCssColor(v));
  if (Option(options, "TableBodyColor=", v)) Put32(r, 28, ParseCssColor(v));
  if (Option(options, "MinRowHeight=", v)) Put16(r, 22, OptionTwips(options, "MinRowHeight=", 0));
  if (Option(options, "TableName=", name)) {
    // The record grows with the name (a zero pad byte keeps it even).
    DWORD length = static_cast<DWORD>(std::strlen(name));
    // The stored name length includes the pad: "abc" is counted as 4, and the record length grows
    // by 4. Resizing to the fixed size plus the name also drops a longer earlier name.
    const DWORD even = (length + 1) & ~1u;
    r.resize(kTablePropertiesSize + even);
    std::memcpy(r.data() + kTablePropertiesSize, name, length);
    if (even > length) r[kTablePropertiesSize + length] = 0;
    Put16(r, 42, static_cast<WORD>(even));
    Put16(r, 2, static_cast<WORD>(kTablePropertiesSize + even));
  }
  if (Option(options, "TableWidth=", v)) {
    // Tested before the shorter prefix, which would match this value too and leave out bit 0x40.
    if (Is(v, "FIT_TO_WINDOW")) {
      flags |= 0x41;
    } else if (Starts(v, "FIT")) {
      flags |= 0x01;
    } else if (changing) {
      flags &= ~0x41u;
    }
  }
  Put32(r, 4, flags);
  return 0;
}

}  // namespace

// Reads inches and cuts the result to whole twips: "1.5" gives 2160. The default applies only when
// the key is absent; unreadable, zero and negative values give 0, and 46 inches, 66240 twips, is
// capped at 65535.
WORD OptionTwips(const char* options, const char* key, WORD def) {
  char v[kOptionValueSize];
  if (GetOptionValue(options, key, v) == 0) return def;
  char* end = nullptr;
  const double inches = std::strtod(v, &end);
  if (end == v || !std::isfinite(inches)) return 0;
  const double twips = inches * 1440.0;
  if (twips <= 0) return 0;
  if (twips >= 65535) return 65535;
  return static_cast<WORD>(twips);
}

// Bytes added to a short record are zero, and a longer record keeps its size on entry. A null
// record or an unknown signature is left alone and reported as success.
STATUS ParseTableProperties(WORD signature, std::vector<BYTE>* record, const char* options, int newRecord,
                            const FaceNameList* faces) {
  if (record == nullptr) return 0;
  std::vector<BYTE>& r = *record;
  switch (signature) {
    case kTableBeginSignature:
    case kNestedTableBeginSignature:
      if (r.size() < kTableBeginSize) r.resize(kTableBeginSize);
      TableBegin(r, options);
      return 0;
    case kTabPropertiesSignature:
      if (r.size() < kTabPropertiesSize) r.resize(kTabPropertiesSize);
      return TabProperties(r, options, newRecord, faces);
    case kTablePropertiesSignature:
      if (r.size() < kTablePropertiesSize) r.resize(kTablePropertiesSize);
      return TableProperties(r, options, newRecord);
    case kTableBorderSignature:
      if (r.size() < kBorderInfoSize) r.resize(kBorderInfoSize);
      return ComposeBorderInfo(signature, r.data(), options, newRecord);
    default:
      return 0;
  }
}
