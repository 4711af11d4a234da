// Font-change texts ("RED +BOLD", "Arial 12 -Italic", "HIGHLIGHTYELLOW",
// "COLOR3 PLAIN") parsed into a font change and the switches that say which
// of its parts were given. A consumer applies only the given parts.
//
// One parser serves two kinds of caller: those that take a font change for
// each of two texts (ParseFontSpec) and those that keep the parsed font of
// one text as a record (ParseFontText: chunk-definition FONT clauses, the
// font of new text).
#pragma once

#include "nnotes/global.h"

// One parsed font change. The first four bytes are laid out as a font ID
// (face, attributes, colour index, point size).
struct FontChangeSpec {
  BYTE Face;        // face id
  // Bits that replace the font's attributes when AttributesSet is given:
  // 0x01 bold, 0x02 italic, 0x04 underline, 0x08 strike, 0x10 superscript,
  // 0x20 subscript, 0x80 shadow, 0x90 emboss, 0xA0 extrude.
  BYTE Attributes;
  BYTE ColorIndex;  // 0-239, see ColorPalette
  BYTE PointSize;   // points, 1-200 when given
  BYTE AttributesToAdd;
  BYTE AttributesToRemove;
  WORD ColorFlagsToAdd;     // kColorFlag* bits
  WORD ColorFlagsToRemove;
  DWORD Rgb;                // 0x00BBGGRR, 0 = none
  // Colour value; the parser fills only the flags word, the consumer that
  // applies the change fills the rest.
  WORD ColorFlags;
  BYTE Red;
  BYTE Green;
  BYTE Blue;
  BYTE Reserved;
  DWORD ColorExtra;
};

// Colour flag bits of a colour value.
constexpr WORD kColorFlagRgb = 0x0001;
constexpr WORD kColorFlagSystem = 0x0008;
constexpr WORD kColorFlagHighlightBlue = 0x2000;
constexpr WORD kColorFlagHighlightPink = 0x4000;
constexpr WORD kColorFlagHighlightYellow = 0x8000;

// Which parts of a FontChangeSpec were given: 1 given, 0 not.
struct FontChangeFlags {
  DWORD Face;
  DWORD Size;
  DWORD Color;
  DWORD AttributesSet;
  DWORD AttributesAdded;
  DWORD AttributesRemoved;
  DWORD ColorFlagsSet;
  DWORD ColorFlagsAdded;
  DWORD ColorFlagsRemoved;
};

// The parsed font of one text, kept as one record.
struct ParsedFont {
  FontChangeSpec Spec;
  FontChangeFlags Given;
};

// The face names a font text may name (an item's face table), read through
// NameAt so that any owner's table layout serves.
struct FaceNameList {
  const void* Table;
  WORD Count;
  // Entry i: its zero-terminated name (at most 31 characters) and face id.
  const char* (*NameAt)(const void* table, WORD i, BYTE* face);
};

// Parses first into element 0 and second (may be null) into element 1 of
// specs and flags, after zeroing both elements. faces may be null (no face
// names known). 1028 when first is null (nothing written), else 0.
STATUS ParseFontSpec(const char* first, const char* second, const FaceNameList* faces,
                     FontChangeSpec specs[2], FontChangeFlags flags[2]);

// Parses one text into font (zeroed first). 1028 when text is null.
STATUS ParseFontText(const char* text, const FaceNameList* faces, ParsedFont* font);

// The font ID (face, attributes, colour index, point size from the low byte
// up) that a spec's first four bytes describe.
constexpr DWORD FontIdOf(const FontChangeSpec& spec) {
  return static_cast<DWORD>(spec.Face) | static_cast<DWORD>(spec.Attributes) << 8 |
         static_cast<DWORD>(spec.ColorIndex) << 16 | static_cast<DWORD>(spec.PointSize) << 24;
}
